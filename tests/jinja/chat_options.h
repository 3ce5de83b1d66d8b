// The whitespace options chat templates are rendered with, shared by the engine's tests.
#pragma once

#include "jinja/environment.h"

namespace orvane_tavrin::jinja {

inline EnvironmentOptions chat_options() {
  EnvironmentOptions o;
  o.trim_blocks = true;
  o.lstrip_blocks = true;
  return o;
}

}  // namespace orvane_tavrin::jinja
