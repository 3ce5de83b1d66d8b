// A capturing sink for tests that check the library's diagnostic records.
#pragma once

#include <string>
#include <vector>

#include "log/log.h"

namespace orvane_tavrin::testing {

struct LogRecord {
  log::Level level;
  std::string target;
  std::string message;
  bool operator==(const LogRecord&) const = default;
};

// Installs itself for its lifetime and collects every record.
class CaptureLog {
 public:
  CaptureLog() { log::set_sink(&CaptureLog::receive, this); }
  ~CaptureLog() { log::set_sink(nullptr); }
  CaptureLog(const CaptureLog&) = delete;
  CaptureLog& operator=(const CaptureLog&) = delete;

  const std::vector<LogRecord>& records() const { return records_; }

 private:
  static void receive(log::Level level, std::string_view target, std::string_view message, void* user) {
    static_cast<CaptureLog*>(user)->records_.push_back({level, std::string(target), std::string(message)});
  }
  std::vector<LogRecord> records_;
};

}  // namespace orvane_tavrin::testing
