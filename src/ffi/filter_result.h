// The C records of a filter result: conversion from the filter's aggregated result, release, and
// the guarded result of a write or flush.
#pragma once

#include <string>

#include "ffi/c_text.h"
#include "ffi/fault_guard.h"
#include "ffi/tavrin.h"
#include "parsing/types.h"

namespace orvane_tavrin::ffi {

// Copies `result` into new C records. A text holding a NUL byte is an InternalFault; what was
// built up to then is released first.
CFilterAggregatedResult* to_c_result(const parsing::FilterAggregatedResult& result);

// Releases a converted result and everything in it; NULL is ignored.
void release_c_result(CFilterAggregatedResult* result) noexcept;

// Releases a write or flush result, success or error; NULL is ignored.
void release_filter_result(CFilterResult* result) noexcept;

// Runs `work`, which yields a FilterAggregatedResult, and converts its value under the guard: the
// record holds the converted result, or the fault text when anything failed.
template <class Work>
CFilterResult* guarded_filter_result(Work&& work) noexcept {
  return run_guarded([&] { return new CFilterResult{to_c_result(work()), nullptr}; },
                     [](const std::string& error) { return new CFilterResult{nullptr, copy_text(error, "fault text")}; });
}

}  // namespace orvane_tavrin::ffi
