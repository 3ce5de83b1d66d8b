/*
 * Keeps one process-wide sink function with its user pointer; write forwards messages only while a
 * sink is set, and enabled reports whether one is.
 */
#include "log/log.h"

namespace orvane_tavrin::log {
namespace {
Sink g_sink = nullptr;
void* g_user = nullptr;
}  // namespace

void set_sink(Sink sink, void* user) {
  g_sink = sink;
  g_user = user;
}

bool enabled() { return g_sink != nullptr; }

void write(Level level, std::string_view target, std::string_view message) {
  if (g_sink != nullptr) g_sink(level, target, message, g_user);
}

}  // namespace orvane_tavrin::log
