// What the C face's opaque handles hold.
#pragma once

#include "ffi/tavrin.h"
#include "parsing/filter.h"
#include "parsing/options.h"

struct FilterOptions {
  orvane_tavrin::parsing::FilterOptions value;
};

struct FilterImpl {
  orvane_tavrin::parsing::FilterImpl value;
};
