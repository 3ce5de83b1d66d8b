// The date filter: formats a timestamp or a written date with strftime conversions. Input that
// is not a date is returned unchanged, as is any input when the format is empty.
#include <ctime>

#include "liquid/date_time.h"
#include "liquid/filter_functions.h"
#include "liquid/text.h"
#include "liquid/value_ops.h"

namespace orvane_tavrin::liquid::filters {
namespace {

std::optional<Moment> moment_of(const Value& input) {
  if (input.kind() == Value::Kind::Int) return moment_from_epoch(input.as_int());
  if (input.kind() != Value::Kind::String || input.as_string().empty()) return std::nullopt;
  const std::string s = text::to_lower(text::strip(input.as_string()));
  if (s == "now" || s == "today") return moment_from_epoch(static_cast<std::int64_t>(std::time(nullptr)));
  if (!s.empty() && s.size() <= 15 && s.find_first_not_of("0123456789") == std::string::npos) {
    return moment_from_epoch(std::stoll(s));
  }
  return parse_moment(s);
}

}  // namespace

Value date(const FilterArgs& a) {
  const std::string format = to_text(a.arg(0));
  if (format.empty()) return a.input;
  const auto moment = moment_of(a.input);
  if (!moment) return a.input;
  return Value::string(format_moment(*moment, format));
}

}  // namespace orvane_tavrin::liquid::filters
