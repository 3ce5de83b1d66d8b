// Parameter values of JSON tool calls read as named pieces (processed mode): the progress within
// one value. The handlers themselves are members of ActionReader (param_filter.cpp), since a
// value's end also ends the parameter or the call.
#pragma once

#include <cstdint>

namespace orvane_tavrin::parsing {

enum class ParamValueState : std::uint8_t {
  Beginning = 0,  // no character of the value seen yet
  Complex = 1,    // a string, array or object: ends where its JSON value is complete
  Basic = 2,      // a number or literal: ends at the next ',' or '}'
  End = 3,        // the value is over: the next ',' or '}' ends the parameter
};

}  // namespace orvane_tavrin::parsing
