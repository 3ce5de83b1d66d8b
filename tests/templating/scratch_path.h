// A path for a test's scratch file that no other test process shares: builds of other trees run the
// same tests at the same time, and a fixed name in the shared temporary folder lets one run read or
// remove what another wrote.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace orvane_tavrin::testing_support {

inline std::string scratch_path(const std::string& name) {
  return ::testing::TempDir() + "tavrin_" + std::to_string(::getpid()) + "_" + name;
}

}  // namespace orvane_tavrin::testing_support
