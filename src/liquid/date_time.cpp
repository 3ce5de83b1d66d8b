/*
 * Reads dates from loose text into a Moment and formats a Moment with strftime-style conversions.
 * DateReader scans the text token by token (words, clock times, numeric dates, zone offsets and
 * bare numbers) into Fields. finish then checks the fields and turns them into UTC epoch seconds,
 * keeping the offset. format_moment breaks the moment into local civil fields with break_down.
 * format_into then walks the format, reading flags, width and a colon before each conversion
 * letter, and expands composite conversions by recursion. Both directions convert dates through
 * days_from_civil and civil_from_days.
 */
#include "liquid/date_time.h"

#include <array>
#include <cstdio>

#include "liquid/text.h"

namespace orvane_tavrin::liquid {
namespace {

// About 3 million years either side of 1970: civil date arithmetic stays in range.
constexpr std::int64_t kMaxEpochSeconds = 100'000'000'000'000;

// Used both for %B and %A output and, lower-cased, for matching names in name_value.
constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};
constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

struct Civil {
  std::int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Counts years from March, so January and February belong to the year before and a leap day
  // falls last. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 -
  // 719468 = 0.
  y -= m <= 2;
  // Floors the division so that negative years land in the right 400-year era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Civil civil_from_days(std::int64_t z) {
  // Shifts the day count so that day 0 is 0000-03-01, inverting days_from_civil.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return Civil{yoe + era * 400 + (m <= 2), m, d};
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(std::int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Month (1..12) or weekday (101..107) named by a word or its three-letter abbreviation.
int name_value(const std::string& word) {
  // A word shorter than three letters never matches. "sept" is also taken for September, and
  // Sunday is 101.
  if (word.size() < 3) return 0;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    const std::string full = text::to_lower(kMonths[i]);
    if (word == full || word == full.substr(0, 3) || (word == "sept" && i == 8))
      return static_cast<int>(i) + 1;
  }
  for (std::size_t i = 0; i < kWeekdays.size(); ++i) {
    const std::string full = text::to_lower(kWeekdays[i]);
    if (word == full || word == full.substr(0, 3)) return 101 + static_cast<int>(i);
  }
  return 0;
}

struct Fields {
  std::optional<std::int64_t> year;
  std::optional<int> month, day;
  int hour = 0, minute = 0, second = 0;
  bool has_time = false;
  std::optional<bool> pm;
  int offset = 0;
};

class DateReader {
 public:
  explicit DateReader(std::string_view s) : s_(s) {}

  std::optional<Moment> read() {
    while (true) {
      // Whitespace, commas and dots separate tokens. Reaching the end hands the fields to finish.
      skip_separators();
      if (i_ >= s_.size()) break;
      // One token that cannot be read rejects the whole text.
      if (!token()) return std::nullopt;
    }
    return finish();
  }

 private:
  void skip_separators() {
    while (i_ < s_.size() && (text::is_space(s_[i_]) || s_[i_] == ',' || s_[i_] == '.')) ++i_;
  }

  std::int64_t number(std::size_t& digits) {
    std::int64_t v = 0;
    digits = 0;
    // Stops after 12 digits, so the value fits in int64_t; a 13th digit starts the next token.
    while (i_ < s_.size() && is_digit(s_[i_]) && digits < 12) {
      v = v * 10 + (s_[i_++] - '0');
      ++digits;
    }
    return v;
  }

  bool token() {
    const char c = s_[i_];
    if (is_alpha(c)) return word();
    // A sign is read as a zone offset only after a clock time. Otherwise it is not a digit, and
    // the token is rejected.
    if ((c == '+' || c == '-') && f_.has_time) return zone_offset();
    if (!is_digit(c)) return false;
    std::size_t digits;
    const std::int64_t n = number(digits);
    if (i_ < s_.size() && s_[i_] == ':') return clock(n);
    // A four-digit number followed by '-' or '/', before any year is known, starts a
    // year-month-day date.
    if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '/') && !f_.year && digits == 4) return numeric_date(n);
    // "5 March 2024" gives day 5, month March and year 2024. In "March 5 24", 24 becomes the year
    // because day and month are already set. A second year, or a third small number, is rejected.
    if (digits >= 3 || n > 31 || (f_.day && f_.month)) {
      if (f_.year) return false;
      f_.year = n;
    } else if (!f_.day) {
      f_.day = static_cast<int>(n);
    } else {
      return false;
    }
    return true;
  }

  bool word() {
    std::string w;
    while (i_ < s_.size() && is_alpha(s_[i_])) w.push_back(static_cast<char>(s_[i_++] | 0x20));
    if (w == "am" || w == "pm") {
      f_.pm = w == "pm";
      return true;
    }
    // Zone names leave the offset at 0. A lone "t" is the separator between date and time.
    if (w == "utc" || w == "gmt" || w == "z") return true;
    if (w == "t") return true;
    const int v = name_value(w);
    // Only the first month name is taken; a second one fails because v > 100 is false. Weekday
    // names are accepted and ignored.
    if (v >= 1 && v <= 12 && !f_.month) {
      f_.month = v;
      return true;
    }
    return v > 100;
  }

  // Minutes and seconds need exactly two digits. Any fraction of a second is skipped and a
  // trailing Z is consumed. The hour is range-checked in finish.
  bool clock(std::int64_t hour) {
    std::size_t digits;
    f_.hour = static_cast<int>(hour);
    ++i_;
    f_.minute = static_cast<int>(number(digits));
    if (digits != 2) return false;
    if (i_ < s_.size() && s_[i_] == ':') {
      ++i_;
      f_.second = static_cast<int>(number(digits));
      if (digits != 2) return false;
      if (i_ < s_.size() && s_[i_] == '.' && i_ + 1 < s_.size() && is_digit(s_[i_ + 1])) {
        ++i_;
        while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
      }
    }
    f_.has_time = true;
    if (i_ < s_.size() && (s_[i_] == 'Z' || s_[i_] == 'z')) ++i_;
    return true;
  }

  bool numeric_date(std::int64_t year) {
    const char sep = s_[i_++];
    std::size_t digits;
    const std::int64_t month = number(digits);
    // Month and day take one or two digits, and both separators must match: "2024/1/5" is read but
    // "2024-1/5" is rejected. Ranges are checked in finish.
    if (digits == 0 || digits > 2 || i_ >= s_.size() || s_[i_] != sep) return false;
    ++i_;
    const std::int64_t day = number(digits);
    if (digits == 0 || digits > 2) return false;
    f_.year = year;
    f_.month = static_cast<int>(month);
    f_.day = static_cast<int>(day);
    if (i_ < s_.size() && (s_[i_] == 'T' || s_[i_] == 't')) ++i_;
    return true;
  }

  bool zone_offset() {
    const int sign = s_[i_++] == '-' ? -1 : 1;
    std::size_t digits;
    std::int64_t hh = number(digits);
    std::int64_t mm = 0;
    // Reads +HHMM, +HH:MM and +HH: "-0530" gives hh 5 and mm 30, an offset of -19800.
    if (digits == 4) {
      mm = hh % 100;
      hh /= 100;
    } else if (digits == 2 && i_ < s_.size() && s_[i_] == ':') {
      ++i_;
      mm = number(digits);
      if (digits != 2) return false;
    } else if (digits != 2) {
      return false;
    }
    if (hh > 23 || mm > 59) return false;
    f_.offset = sign * static_cast<int>(hh * 3600 + mm * 60);
    return true;
  }

  std::optional<Moment> finish() {
    // Year, month and day are required; with no time the moment is midnight.
    if (!f_.year || !f_.month || !f_.day) return std::nullopt;
    if (*f_.month < 1 || *f_.month > 12 || *f_.day < 1 || *f_.day > days_in_month(*f_.year, *f_.month)) {
      return std::nullopt;
    }
    int hour = f_.hour;
    if (f_.pm) {
      // With am or pm the hour must be 1..12: 12am gives 0, 12pm gives 12 and 3pm gives 15.
      if (hour < 1 || hour > 12) return std::nullopt;
      hour = hour % 12 + (*f_.pm ? 12 : 0);
    }
    // A second of 60 is accepted.
    if (hour > 23 || f_.minute > 59 || f_.second > 60) return std::nullopt;
    if (*f_.year > 999999 || *f_.year < -999999) return std::nullopt;
    const std::int64_t local =
        days_from_civil(*f_.year, *f_.month, *f_.day) * 86400 + hour * 3600 + f_.minute * 60 + f_.second;
    // UTC seconds are local time less the offset: 10:00 at +02:00 is 08:00 UTC.
    return Moment{local - f_.offset, f_.offset};
  }

  std::string_view s_;
  std::size_t i_ = 0;
  Fields f_;
};

struct Broken {
  Civil date;
  int hour, minute, second;
  int weekday;  // 0 = Sunday
  int yday;     // 0-based
};

Broken break_down(const Moment& m) {
  const std::int64_t local = m.seconds + m.offset;
  std::int64_t days = local / 86400;
  std::int64_t secs = local % 86400;
  // Floors toward earlier days: local -1 gives day -1 and 86399 seconds, which is 1969-12-31
  // 23:59:59.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  Broken b;
  b.date = civil_from_days(days);
  b.hour = static_cast<int>(secs / 3600);
  b.minute = static_cast<int>(secs / 60 % 60);
  b.second = static_cast<int>(secs % 60);
  // days % 7 can be as low as -6, and adding 11 keeps the sum positive: day 0 gives 4 (Thursday)
  // and day -1 gives 3 (Wednesday).
  b.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  b.yday = static_cast<int>(days - days_from_civil(b.date.year, 1, 1));
  return b;
}

// '-' means no padding, '_' pads with spaces and '0' with zeros; cased upper-cases for both '^'
// and '#'.
struct Spec {
  char pad = 0;  // 0: the conversion's own padding
  bool upper = false;
  bool swap = false;
  int width = -1;
};

// padded(5, 2, '0') gives "05". The sign counts toward the width, so -5 at width 3 gives "-05".
// Negating through uint64_t also handles INT64_MIN.
std::string padded(std::int64_t v, int default_width, char default_pad, const Spec& spec) {
  const bool negative = v < 0;
  std::string digits =
      std::to_string(negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
  const int width = spec.width >= 0 ? spec.width : default_width;
  const char pad = spec.pad == 0 ? default_pad : spec.pad;
  if (pad != '-') {
    while (static_cast<int>(digits.size()) + (negative ? 1 : 0) < width) digits.insert(digits.begin(), pad);
  }
  return (negative ? "-" : "") + digits;
}

std::string cased(std::string s, const Spec& spec) {
  if (spec.upper || spec.swap) s = text::to_upper(s);
  // Names are padded only to an explicit width, with spaces unless the '0' flag is given.
  if (spec.width > static_cast<int>(s.size()) && spec.pad != '-') {
    s.insert(0, static_cast<std::size_t>(spec.width) - s.size(), spec.pad == '0' ? '0' : ' ');
  }
  return s;
}

// -19800 gives "-0530", or "-05:30" with the colon.
std::string zone(int offset, bool colon) {
  char buf[16];
  const int a = offset < 0 ? -offset : offset;
  std::snprintf(buf, sizeof buf, colon ? "%c%02d:%02d" : "%c%02d%02d", offset < 0 ? '-' : '+', a / 3600,
                a / 60 % 60);
  return buf;
}

// Days before the year's first first_weekday are week 0: if Jan 1 is a Thursday, %U gives (0 + 7 -
// 4) / 7 = 0.
int week_number(const Broken& b, int first_weekday) {
  const int wday = (b.weekday - first_weekday + 7) % 7;
  return (b.yday + 7 - wday) / 7;
}

void format_into(const Moment& m, const Broken& b, std::string_view f, std::string& out, int depth) {
  for (std::size_t i = 0; i < f.size(); ++i) {
    // A '%' as the last character is copied as is.
    if (f[i] != '%' || i + 1 >= f.size()) {
      out.push_back(f[i]);
      continue;
    }
    const std::size_t start = i++;
    Spec spec;
    for (; i < f.size(); ++i) {
      const char c = f[i];
      if (c == '-' || c == '_' || c == '0') {
        spec.pad = c == '_' ? ' ' : c;
      } else if (c == '^') {
        spec.upper = true;
      } else if (c == '#') {
        spec.swap = true;
      } else {
        break;
      }
    }
    // Reading stops once the width reaches 100, so a width is at most 999.
    while (i < f.size() && is_digit(f[i]) && spec.width < 100)
      spec.width = (spec.width < 0 ? 0 : spec.width * 10) + (f[i++] - '0');
    bool colon = false;
    if (i < f.size() && f[i] == ':') {
      colon = true;
      ++i;
    }
    // Flags or a width with no conversion letter after them are copied as written.
    if (i >= f.size()) {
      out.append(f.substr(start));
      break;
    }
    const int hour12 = b.hour % 12 == 0 ? 12 : b.hour % 12;
    const auto sub = [&](std::string_view composite) {
      // Composites are expanded to at most two levels; the composites written here contain no
      // composites, so one level is used.
      if (depth < 2) format_into(m, b, composite, out, depth + 1);
    };
    switch (f[i]) {
      case 'Y':
        out += padded(b.date.year, 1, '0', spec);
        break;
      case 'C':
        out += padded(b.date.year / 100, 2, '0', spec);
        break;
      case 'y':
        // Keeps %y within 0..99 for negative years: -5 gives 95.
        out += padded(((b.date.year % 100) + 100) % 100, 2, '0', spec);
        break;
      case 'm':
        out += padded(b.date.month, 2, '0', spec);
        break;
      case 'B':
        out += cased(kMonths[static_cast<std::size_t>(b.date.month - 1)], spec);
        break;
      case 'b':
      case 'h':
        out += cased(std::string(kMonths[static_cast<std::size_t>(b.date.month - 1)]).substr(0, 3), spec);
        break;
      case 'd':
        out += padded(b.date.day, 2, '0', spec);
        break;
      case 'e':
        out += padded(b.date.day, 2, ' ', spec);
        break;
      case 'j':
        out += padded(b.yday + 1, 3, '0', spec);
        break;
      case 'H':
        out += padded(b.hour, 2, '0', spec);
        break;
      case 'k':
        out += padded(b.hour, 2, ' ', spec);
        break;
      case 'I':
        out += padded(hour12, 2, '0', spec);
        break;
      case 'l':
        out += padded(hour12, 2, ' ', spec);
        break;
      case 'M':
        out += padded(b.minute, 2, '0', spec);
        break;
      case 'S':
        out += padded(b.second, 2, '0', spec);
        break;
      case 'L':
        // A Moment holds whole seconds, so milliseconds and nanoseconds are always zeros.
        out += padded(0, 3, '0', spec);
        break;
      case 'N':
        out += padded(0, 9, '0', spec);
        break;
      case 'p':
        out += cased(b.hour < 12 ? "AM" : "PM", spec);
        break;
      case 'P':
        out += b.hour < 12 ? "am" : "pm";
        break;
      case 'A':
        out += cased(kWeekdays[static_cast<std::size_t>(b.weekday)], spec);
        break;
      case 'a':
        out += cased(std::string(kWeekdays[static_cast<std::size_t>(b.weekday)]).substr(0, 3), spec);
        break;
      case 'u':
        out += padded(b.weekday == 0 ? 7 : b.weekday, 1, '0', spec);
        break;
      case 'w':
        out += padded(b.weekday, 1, '0', spec);
        break;
      case 'U':
        out += padded(week_number(b, 0), 2, '0', spec);
        break;
      case 'W':
        out += padded(week_number(b, 1), 2, '0', spec);
        break;
      case 's':
        out += padded(m.seconds, 1, '0', spec);
        break;
      case 'z':
        out += zone(m.offset, colon);
        break;
      case 'Z':
        // %Z names only the zero offset, as UTC; any other offset writes nothing.
        out += m.offset == 0 ? "UTC" : "";
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case '%':
        out.push_back('%');
        break;
      case 'c':
        sub("%a %b %e %H:%M:%S %Y");
        break;
      case 'D':
      case 'x':
        sub("%m/%d/%y");
        break;
      case 'F':
        sub("%Y-%m-%d");
        break;
      case 'T':
      case 'X':
        sub("%H:%M:%S");
        break;
      case 'R':
        sub("%H:%M");
        break;
      case 'r':
        sub("%I:%M:%S %p");
        break;
      case 'v':
        sub("%e-%^b-%Y");
        break;
      default:
        // An unknown conversion is copied literally, with its flags and width.
        out.append(f.substr(start, i - start + 1));
    }
  }
}

}  // namespace

std::optional<Moment> parse_moment(std::string_view text) { return DateReader(text).read(); }

std::optional<Moment> moment_from_epoch(std::int64_t seconds) {
  // Keeps the civil date arithmetic in break_down within range.
  if (seconds > kMaxEpochSeconds || seconds < -kMaxEpochSeconds) return std::nullopt;
  return Moment{seconds, 0};
}

std::string format_moment(const Moment& m, std::string_view format) {
  std::string out;
  format_into(m, break_down(m), format, out, 0);
  return out;
}

}  // namespace orvane_tavrin::liquid
