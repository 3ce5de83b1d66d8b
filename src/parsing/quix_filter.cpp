#include "parsing/quix_filter.h"

#include <algorithm>
#include <utility>

#include "parsing/regex.h"
#include "parsing/token_search.h"
#include "parsing/work_meter.h"
#include "parsing/xml_text.h"

namespace orvane_tavrin::parsing {
namespace {

// The open tags end with a blank; their attributes run up to the next '>'.
constexpr std::string_view kCallOpen = "<quix:tool_call ";
constexpr std::string_view kCallClose = "</quix:tool_call>";
constexpr std::string_view kParamOpen = "<quix:tool_param ";
constexpr std::string_view kParamClose = "</quix:tool_param>";

std::string decoded_attr(std::string_view attrs, std::string_view name) {
  return decode_xml_entities(extract_attr(attrs, name).value_or(""));
}

}  // namespace

namespace detail {

FilterOutput tool_call_output(std::size_t index, std::string id, std::string name,
                              std::string raw_param_delta) {
  FilterToolCallDelta delta;
  delta.id = std::move(id);
  delta.name = std::move(name);
  delta.raw_param_delta = std::move(raw_param_delta);
  delta.index = index;
  FilterOutput out;
  out.tool_call_delta = std::move(delta);
  return out;
}

FilterOutput tool_param_output(std::size_t index, std::string name, std::string value_delta) {
  FilterOutput out = tool_call_output(index, {}, {}, {});
  out.tool_call_delta->param_delta = FilterToolParameter{std::move(name), std::move(value_delta)};
  return out;
}

std::optional<TagSpan> NextTag::at_or_after(std::size_t from) {
  const bool still_valid = searched_ && from >= searched_from_ && (!found_ || found_->start >= from);
  if (!still_valid) {
    found_ = search(from);
    searched_ = true;
    searched_from_ = from;
  }
  return found_;
}

std::optional<TagSpan> NextTag::search(std::size_t from) {
  if (pattern_ != nullptr) {
    // Every tag ends with a '>': the engine is given the text up to the last one only, so that no
    // attempt can run on to the end of the text in vain.
    if (!pattern_text_end_) {
      const std::size_t gt = text_.rfind('>');
      work_meter::add(text_.size() - (gt == std::string_view::npos ? 0 : gt));
      pattern_text_end_ = gt == std::string_view::npos ? 0 : gt + 1;
    }
    if (from >= *pattern_text_end_) return std::nullopt;
    const std::optional<RegexMatch> m = pattern_->search(text_.substr(0, *pattern_text_end_), from);
    if (!m) return std::nullopt;
    return TagSpan{m->start, m->end};
  }
  const std::size_t at = work_meter::find(text_, literal_, from);
  if (at == std::string_view::npos) return std::nullopt;
  return TagSpan{at, at + literal_.size()};
}

}  // namespace detail

// One hand-over: the text, the deltas so far and the position up to which the text is consumed.
struct QuixReader::Scan {
  std::string_view text;
  const FilterSettings& settings;
  std::vector<FilterOutput> outputs;
  std::size_t pos = 0;
  std::size_t tag_checked = 0;  // see held_tag_checked_: about the tag at the start of the text
  detail::NextTag call_open;
  detail::NextTag call_close;
  detail::NextTag param_open;

  Scan(std::string_view t, const FilterSettings& s)
      : text(t), settings(s), call_open(t, kCallOpen), call_close(t, kCallClose), param_open(t, kParamOpen) {}

  std::string_view rest() const { return text.substr(pos); }
};

ModeResult QuixReader::parse_quix_actions(std::string_view text, const FilterSettings& settings) {
  if (text.empty()) return {};
  if (settings.quix_nested) return nested_reader_.parse_quix_nested_actions(text, settings);
  Scan scan(text, settings);
  scan.tag_checked = std::exchange(held_tag_checked_, 0);
  if (scan.tag_checked > text.size()) scan.tag_checked = 0;  // not the text it was about
  bool progressed = true;
  while (progressed && scan.pos < text.size()) {
    switch (quix_state_) {
      case QuixState::OutsideToolCall:
        progressed = read_outside_tool_call(scan);
        break;
      case QuixState::InToolCall:
        progressed = read_in_tool_call(scan);
        break;
      case QuixState::InParam:
        progressed = read_param_text(scan);
        break;
    }
  }
  return {std::move(scan.outputs), scan.pos};
}

bool QuixReader::read_outside_tool_call(Scan& scan) {
  const std::optional<detail::TagSpan> open = scan.call_open.at_or_after(scan.pos);
  if (!open) {
    // Text outside calls would be skipped with the next call's open tag, or dropped when the
    // section ends: only a beginning of that tag at the end is kept, so junk is read once.
    scan.pos = scan.text.size() - partial_suffix_length(scan.rest(), kCallOpen);
    return false;
  }
  const std::optional<std::size_t> gt = open_tag_end(scan, open->start, open->end);
  if (!gt) return wait_for_tag_end(scan, open->start);
  const std::string_view attrs = scan.text.substr(open->end, *gt - open->end);
  if (scan.settings.stream_tool_actions) {
    std::string id = decoded_attr(attrs, "id");
    std::string name = decoded_attr(attrs, "name");
    if (!id.empty())
      scan.outputs.push_back(detail::tool_call_output(quix_tool_index_, std::move(id), {}, {}));
    if (!name.empty())
      scan.outputs.push_back(detail::tool_call_output(quix_tool_index_, {}, std::move(name), {}));
  }
  quix_args_opened_ = false;
  quix_state_ = QuixState::InToolCall;
  scan.pos = *gt + 1;
  return true;
}

bool QuixReader::read_in_tool_call(Scan& scan) {
  const std::optional<detail::TagSpan> param = scan.param_open.at_or_after(scan.pos);
  // No close tag can come before a parameter tag right at the position (one waiting for its '>'
  // need not be searched past).
  const std::optional<detail::TagSpan> close =
      param && param->start == scan.pos ? std::nullopt : scan.call_close.at_or_after(scan.pos);
  if (param && (!close || param->start < close->start)) return handle_quix_open_param(scan, param->start);
  if (close) {
    handle_quix_close_tool_call(scan, close->start);
    return true;
  }
  // Text between a call's tags is skipped once a tag follows it: only a beginning of a tag at the
  // end is kept.
  const std::string_view rest = scan.rest();
  scan.pos = scan.text.size() -
             std::max(partial_suffix_length(rest, kParamOpen), partial_suffix_length(rest, kCallClose));
  return false;
}

std::optional<std::size_t> QuixReader::open_tag_end(Scan& scan, std::size_t tag_start,
                                                    std::size_t attrs_start) {
  std::size_t from = attrs_start;
  const std::size_t checked = std::exchange(scan.tag_checked, 0);
  if (tag_start == 0) from = std::max(from, checked);
  const std::size_t gt = work_meter::find(scan.text, '>', from);
  if (gt == std::string_view::npos) return std::nullopt;
  return gt;
}

bool QuixReader::wait_for_tag_end(Scan& scan, std::size_t tag_start) {
  // The text before the tag would be skipped with it in any case.
  scan.pos = tag_start;
  held_tag_checked_ = scan.text.size() - tag_start;
  return false;
}

bool QuixReader::handle_quix_open_param(Scan& scan, std::size_t tag_start) {
  const std::size_t attrs_start = tag_start + kParamOpen.size();
  const std::optional<std::size_t> gt = open_tag_end(scan, tag_start, attrs_start);
  if (!gt) return wait_for_tag_end(scan, tag_start);
  const std::string_view attrs = scan.text.substr(attrs_start, *gt - attrs_start);
  std::string name = decoded_attr(attrs, "name");
  const bool is_string = extract_attr(attrs, "string") != "false";
  if (scan.settings.stream_tool_actions) {
    if (scan.settings.stream_processed_params) {
      scan.outputs.push_back(detail::tool_param_output(quix_tool_index_, name, ""));
      if (is_string) scan.outputs.push_back(detail::tool_param_output(quix_tool_index_, name, "\""));
    } else {
      std::string prefix = quix_args_opened_ ? ", \"" : "{\"";
      quix_args_opened_ = true;
      prefix += json_escape_string_content(name);
      prefix += "\": ";
      scan.outputs.push_back(detail::tool_call_output(quix_tool_index_, {}, {}, std::move(prefix)));
      if (is_string) scan.outputs.push_back(detail::tool_call_output(quix_tool_index_, {}, {}, "\""));
    }
  }
  quix_param_name_ = std::move(name);
  quix_param_is_string_ = is_string;
  param_json_ = {};
  quix_state_ = QuixState::InParam;
  scan.pos = *gt + 1;
  return true;
}

void QuixReader::handle_quix_close_tool_call(Scan& scan, std::size_t tag_start) {
  if (scan.settings.stream_tool_actions && !scan.settings.stream_processed_params) {
    scan.outputs.push_back(
        detail::tool_call_output(quix_tool_index_, {}, {}, quix_args_opened_ ? "}" : "{}"));
  }
  ++quix_tool_index_;
  quix_args_opened_ = false;
  quix_state_ = QuixState::OutsideToolCall;
  quix_param_name_.clear();
  scan.pos = tag_start + kCallClose.size();
}

bool QuixReader::read_param_text(Scan& scan) {
  const std::string_view rest = scan.rest();
  const SpecialTokenMatch close = find_partial(rest, kParamClose);
  const bool found = close.kind == SpecialTokenMatch::Kind::Full;
  const std::string_view region =
      close.kind == SpecialTokenMatch::Kind::None ? rest : rest.substr(0, close.start);
  const bool decode = scan.settings.xml_text_decode;
  const EntityHoldback split = decode ? split_xml_entity_holdback(region, found) : EntityHoldback{region, {}};
  if (scan.settings.stream_tool_actions && (!split.use.empty() || found)) {
    std::string piece = decode ? decode_xml_entities(split.use) : std::string(split.use);
    if (quix_param_is_string_) {
      piece = json_escape_string_content(piece);
      if (found) piece += '"';
    } else {
      param_json_.escape(piece);
    }
    if (!piece.empty()) {
      scan.outputs.push_back(
          scan.settings.stream_processed_params
              ? detail::tool_param_output(quix_tool_index_, quix_param_name_, std::move(piece))
              : detail::tool_call_output(quix_tool_index_, {}, {}, std::move(piece)));
    }
  }
  if (!found) {
    scan.pos += split.use.size();
    return false;
  }
  quix_state_ = QuixState::InToolCall;
  scan.pos += close.start + kParamClose.size();
  return true;
}

}  // namespace orvane_tavrin::parsing
