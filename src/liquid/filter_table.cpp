/*
 * Maps filter names to their argument bounds and implementation through a constant table searched
 * by binary search. The table must stay sorted by name, or `lower_bound` can miss entries. An
 * alias is just a second row with the same function, as `h` is for `escape`. `check_result_size`
 * is the shared cap that filters call before building large strings.
 */
#include <algorithm>
#include <array>

#include "liquid/error.h"
#include "liquid/filter_functions.h"
#include "liquid/filters.h"

namespace orvane_tavrin::liquid {
namespace {

namespace f = filters;

// Sorted by name for binary search.
constexpr std::array kFilters = {
    FilterSpec{"abs", 0, 0, false, f::abs},
    FilterSpec{"append", 1, 1, false, f::append},
    FilterSpec{"at_least", 1, 1, false, f::at_least},
    FilterSpec{"at_most", 1, 1, false, f::at_most},
    FilterSpec{"base64_decode", 0, 0, false, f::base64_decode},
    FilterSpec{"base64_encode", 0, 0, false, f::base64_encode},
    FilterSpec{"base64_url_safe_decode", 0, 0, false, f::base64_url_safe_decode},
    FilterSpec{"base64_url_safe_encode", 0, 0, false, f::base64_url_safe_encode},
    FilterSpec{"capitalize", 0, 0, false, f::capitalize},
    FilterSpec{"ceil", 0, 0, false, f::ceil},
    FilterSpec{"compact", 0, 1, false, f::compact},
    FilterSpec{"concat", 1, 1, false, f::concat},
    FilterSpec{"date", 1, 1, false, f::date},
    FilterSpec{"default", 0, 1, true, f::default_value},
    FilterSpec{"divided_by", 1, 1, false, f::divided_by},
    FilterSpec{"downcase", 0, 0, false, f::downcase},
    FilterSpec{"escape", 0, 0, false, f::escape},
    FilterSpec{"escape_once", 0, 0, false, f::escape_once},
    FilterSpec{"find", 1, 2, false, f::find},
    FilterSpec{"find_index", 1, 2, false, f::find_index},
    FilterSpec{"first", 0, 0, false, f::first},
    FilterSpec{"floor", 0, 0, false, f::floor},
    FilterSpec{"h", 0, 0, false, f::escape},
    FilterSpec{"has", 1, 2, false, f::has},
    FilterSpec{"join", 0, 1, false, f::join},
    FilterSpec{"last", 0, 0, false, f::last},
    FilterSpec{"lstrip", 0, 0, false, f::lstrip},
    FilterSpec{"map", 1, 1, false, f::map},
    FilterSpec{"minus", 1, 1, false, f::minus},
    FilterSpec{"modulo", 1, 1, false, f::modulo},
    FilterSpec{"newline_to_br", 0, 0, false, f::newline_to_br},
    FilterSpec{"plus", 1, 1, false, f::plus},
    FilterSpec{"prepend", 1, 1, false, f::prepend},
    FilterSpec{"reject", 1, 2, false, f::reject},
    FilterSpec{"remove", 1, 1, false, f::remove},
    FilterSpec{"remove_first", 1, 1, false, f::remove_first},
    FilterSpec{"remove_last", 1, 1, false, f::remove_last},
    FilterSpec{"replace", 1, 2, false, f::replace},
    FilterSpec{"replace_first", 1, 2, false, f::replace_first},
    FilterSpec{"replace_last", 2, 2, false, f::replace_last},
    FilterSpec{"reverse", 0, 0, false, f::reverse},
    FilterSpec{"round", 0, 1, false, f::round},
    FilterSpec{"rstrip", 0, 0, false, f::rstrip},
    FilterSpec{"size", 0, 0, false, f::size},
    FilterSpec{"slice", 1, 2, false, f::slice},
    FilterSpec{"sort", 0, 1, false, f::sort},
    FilterSpec{"sort_natural", 0, 1, false, f::sort_natural},
    FilterSpec{"split", 1, 1, false, f::split},
    FilterSpec{"strip", 0, 0, false, f::strip},
    FilterSpec{"strip_html", 0, 0, false, f::strip_html},
    FilterSpec{"strip_newlines", 0, 0, false, f::strip_newlines},
    FilterSpec{"sum", 0, 1, false, f::sum},
    FilterSpec{"times", 1, 1, false, f::times},
    FilterSpec{"truncate", 0, 2, false, f::truncate},
    FilterSpec{"truncatewords", 0, 2, false, f::truncatewords},
    FilterSpec{"uniq", 0, 1, false, f::uniq},
    FilterSpec{"upcase", 0, 0, false, f::upcase},
    FilterSpec{"url_decode", 0, 0, false, f::url_decode},
    FilterSpec{"url_encode", 0, 0, false, f::url_encode},
    FilterSpec{"where", 1, 2, false, f::where},
};

}  // namespace

const FilterSpec* find_filter(std::string_view name) {
  // `lower_bound` with a mixed comparator finds the first row whose name is not less than `name`.
  // For `h` that lands between `floor` and `has`.
  const auto it = std::lower_bound(kFilters.begin(), kFilters.end(), name,
                                   [](const FilterSpec& spec, std::string_view n) { return spec.name < n; });
  // The exact-match check is needed because `lower_bound` also stops at the next larger name when
  // there is no match.
  return (it != kFilters.end() && it->name == name) ? &*it : nullptr;
}

void check_result_size(std::size_t bytes) {
  // The comparison is strict, so a result of exactly `kMaxStringBytes` (64 MiB) is allowed.
  if (bytes > kMaxStringBytes) throw RenderFailure("filter result too large");
}

}  // namespace orvane_tavrin::liquid
