// The library's logging facade: diagnostic records with a level, a target (the module path that
// wrote them) and a message. The library installs no sink; a caller may install one.
#pragma once

#include <string>
#include <string_view>

namespace orvane_tavrin::log {

enum class Level { Error, Warn };

// Receives every record while installed. Called on the thread that wrote the record.
using Sink = void (*)(Level level, std::string_view target, std::string_view message, void* user);

// Installs `sink` (nullptr removes it). Not thread-safe against concurrent records; install it
// before any filter runs.
void set_sink(Sink sink, void* user = nullptr);

// True when a sink is installed: lets callers skip building a message nobody reads.
bool enabled();

void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }

}  // namespace orvane_tavrin::log
