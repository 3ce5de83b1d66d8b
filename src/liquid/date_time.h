// Dates for the date filter: reading the common written forms of a date and time, and strftime
// formatting. Times without a zone are taken as UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane_tavrin::liquid {

struct Moment {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  int offset = 0;            // the zone the time was written in, in seconds east of UTC
};

// Reads "2016-03-14", "2016-03-14T10:20:30+01:00", "March 14, 2016", "14 Mar 2016 10:20",
// "Mon, 14 Mar 2016 10:20:30 GMT" and the like; nullopt for anything else.
std::optional<Moment> parse_moment(std::string_view text);

// Whole seconds since the epoch, or nullopt when out of the supported years.
std::optional<Moment> moment_from_epoch(std::int64_t seconds);

// strftime with the usual conversions and the -, _, 0, ^ and # flags; an unknown conversion is
// copied as written.
std::string format_moment(const Moment& m, std::string_view format);

}  // namespace orvane_tavrin::liquid
