#include "parsing/quix_nested_filter.h"

#include <utility>

#include "parsing/quix_filter.h"
#include "parsing/regex.h"
#include "encoding/utf8.h"
#include "parsing/work_meter.h"
#include "parsing/xml_text.h"

namespace orvane_tavrin::parsing {
namespace {

// Whitespace before a tag belongs to its match. The patterns leave out that leading `\s*`: a tag
// starts with '<', which is not whitespace, so dropping it changes neither where a match ends nor
// which of two tags comes first, and a search no longer retries every blank of a long run.
const Regex& tool_call_open_re() {
  static const Regex re(R"(<\s*quix:tool_call\s+([^>]*)>)", "invalid tool_call open regex");
  return re;
}
const Regex& tool_call_close_re() {
  static const Regex re(R"(</\s*quix:tool_call\s*>)", "invalid tool_call close regex");
  return re;
}
const Regex& value_open_re() {
  static const Regex re(R"(<\s*quix:value\s+([^>]*)>)", "invalid value open regex");
  return re;
}
// Closes containers, and leaves as well: with its leading `\s*` gone it is the leaf pattern.
const Regex& value_close_re() {
  static const Regex re(R"(</\s*quix:value\s*>)", "invalid value close regex");
  return re;
}

constexpr std::string_view kCallKeyword = "quix:tool_call";
constexpr std::string_view kValueKeyword = "quix:value";

// Bytes of the run of characters at the start of the text that `\s` matches: Unicode white space,
// and U+180E, which the regular expressions still count as a blank.
std::size_t blank_run(std::string_view text) {
  constexpr std::string_view kMongolianVowelSeparator = "\u180E";
  std::size_t n = 0;
  while (true) {
    n += utf8::leading_whitespace_bytes(text.substr(n));
    if (!text.substr(n).starts_with(kMongolianVowelSeparator)) return n;
    n += kMongolianVowelSeparator.size();
  }
}

// The capture group of an open tag's match: what follows the keyword and its blanks, up to '>'.
std::string_view attribute_text(std::string_view text, detail::TagSpan tag, std::string_view keyword) {
  const std::string_view match = text.substr(tag.start, tag.end - tag.start);
  const std::size_t from = match.find(keyword) + keyword.size();
  std::string_view attrs = match.substr(from, match.size() - 1 - from);
  attrs.remove_prefix(blank_run(attrs));
  return attrs;
}

std::optional<std::string> decoded_attr(std::string_view attrs, std::string_view name) {
  const std::optional<std::string_view> value = extract_attr(attrs, name);
  if (!value) return std::nullopt;
  return decode_xml_entities(*value);
}

using Outcome = detail::TagProgress::Outcome;

}  // namespace

namespace detail {

TagProgress::Result TagProgress::read(std::string_view text, std::size_t from) {
  const Result result = advance(text, from);
  work_meter::add(result.at - from + 1);
  return result;
}

TagProgress::Result TagProgress::advance(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    switch (phase_) {
      case Phase::Start:
        if (text[at] != '<') return {Outcome::RuledOut, at};
        ++at;
        phase_ = Phase::AfterLt;
        break;
      case Phase::AfterLt:
        // A close tag has its '/' right after the '<'; an open tag may have blanks there.
        closing_ = text[at] == '/' && !close_keyword_.empty();
        if (closing_) {
          ++at;
        } else if (open_keyword_.empty()) {
          return {Outcome::RuledOut, at};
        }
        phase_ = Phase::BeforeKeyword;
        break;
      case Phase::BeforeKeyword:
        at += blank_run(text.substr(at));
        if (at < text.size()) phase_ = Phase::Keyword;
        break;
      case Phase::Keyword: {
        const std::string_view keyword = closing_ ? close_keyword_ : open_keyword_;
        if (text[at] != keyword[keyword_matched_]) return {Outcome::RuledOut, at};
        ++at;
        if (++keyword_matched_ == keyword.size()) phase_ = Phase::AfterKeyword;
        break;
      }
      case Phase::AfterKeyword: {
        const std::size_t blanks = blank_run(text.substr(at));
        at += blanks;
        if (!closing_ && blanks > 0) {
          phase_ = Phase::Attributes;  // which take blanks as well
        } else if (at < text.size()) {
          // After a close tag's keyword only its '>'; an open tag's keyword needs a blank.
          if (closing_ && text[at] == '>') return {Outcome::Complete, at + 1};
          return {Outcome::RuledOut, at};
        }
        break;
      }
      case Phase::Attributes: {
        const std::size_t gt = text.find('>', at);
        if (gt == std::string_view::npos) return {Outcome::Unfinished, text.size()};
        return {Outcome::Complete, gt + 1};
      }
    }
  }
  return {Outcome::Unfinished, text.size()};
}

LeafClose find_leaf_close(std::string_view text, std::size_t from) {
  if (const std::optional<RegexMatch> m = value_close_re().search(text, from)) {
    return {{SpecialTokenMatch::Kind::Full, std::string(text.substr(m->start, m->end - m->start)), m->start},
            std::nullopt};
  }
  // Only the last '<' can begin a close tag that the text ends inside of: the tag holds no other.
  const std::size_t lt = text.substr(from).rfind('<');
  work_meter::add(text.size() - from - (lt == std::string_view::npos ? 0 : lt));
  if (lt != std::string_view::npos) {
    TagProgress progress({}, kValueKeyword);
    if (progress.read(text, from + lt).outcome == Outcome::Unfinished) {
      return {{SpecialTokenMatch::Kind::Partial, {}, from + lt}, progress};
    }
  }
  return {SpecialTokenMatch::none(), std::nullopt};
}

}  // namespace detail

SpecialTokenMatch find_leaf_value_close(std::string_view text) {
  return detail::find_leaf_close(text, 0).match;
}

// One hand-over: the text, the deltas so far and the position up to which the text is consumed.
struct QuixNestedReader::Scan {
  std::string_view text;
  const FilterSettings& settings;
  std::vector<FilterOutput> outputs;
  std::size_t pos = 0;
  std::optional<HeldTag> held;  // left by the last call at the start of the text; for the first step
  detail::NextTag call_open;
  detail::NextTag call_close;
  detail::NextTag value_open;
  detail::NextTag value_close;

  Scan(std::string_view t, const FilterSettings& s)
      : text(t),
        settings(s),
        call_open(t, tool_call_open_re()),
        call_close(t, tool_call_close_re()),
        value_open(t, value_open_re()),
        value_close(t, value_close_re()) {}

  std::string_view rest() const { return text.substr(pos); }
};

ModeResult QuixNestedReader::parse_quix_nested_actions(std::string_view text,
                                                       const FilterSettings& settings) {
  Scan scan(text, settings);
  // Anything else is not the text the held tag was found in.
  if (held_tag_ && held_tag_->checked <= text.size() && text[held_tag_->start] == '<') scan.held = held_tag_;
  held_tag_.reset();
  bool progressed = true;
  while (progressed && scan.pos < text.size()) {
    switch (nested_state_) {
      case NestedState::NestedOutsideToolCall:
        progressed = read_outside_tool_call(scan);
        break;
      case NestedState::NestedInToolCall:
        progressed = read_in_tool_call(scan);
        break;
      case NestedState::InContainer:
        progressed = read_in_container(scan);
        break;
      case NestedState::JsonLeaf:
      case NestedState::StringLeaf:
        progressed = read_leaf(scan);
        break;
    }
  }
  return {std::move(scan.outputs), scan.pos};
}

bool QuixNestedReader::resume_held_tag(Scan& scan) {
  const std::optional<HeldTag> held = std::exchange(scan.held, std::nullopt);
  if (!held) return true;
  detail::TagProgress progress = held->progress;
  const detail::TagProgress::Result read = progress.read(scan.text, held->checked);
  switch (read.outcome) {
    case Outcome::Unfinished:
      hold_tag(scan, held->start, progress);
      return false;
    case Outcome::RuledOut:
      // Up to the character that does not fit, the held text holds no other '<': it can never be
      // part of a tag.
      scan.pos = read.at;
      return true;
    case Outcome::Complete:
      break;  // the searches find it at the scan position
  }
  return true;
}

// A tag ends at the first '>' after its '<', so every beginning of a tag before the last '>' is
// complete or ruled out by now; of those after it, the first one that can still be completed waits
// and the text before it, which can never be part of a tag, is consumed.
bool QuixNestedReader::wait_for_unfinished_tag(Scan& scan, AwaitedTags awaited) {
  const std::string_view rest = scan.rest();
  const std::size_t gt = rest.rfind('>');
  std::size_t at = gt == std::string_view::npos ? 0 : gt + 1;
  work_meter::add(rest.size() - at);
  while ((at = work_meter::find(rest, '<', at)) != std::string_view::npos) {
    detail::TagProgress progress(awaited.open_keyword, awaited.close_keyword);
    const detail::TagProgress::Result read = progress.read(rest, at);
    if (read.outcome == Outcome::Unfinished) {
      scan.pos += at;
      hold_tag(scan, scan.pos, progress);
      return false;
    }
    at = read.at;
  }
  scan.pos = scan.text.size();
  return false;
}

void QuixNestedReader::hold_tag(const Scan& scan, std::size_t tag_start,
                                const detail::TagProgress& progress) {
  held_tag_ = HeldTag{tag_start - scan.pos, scan.text.size() - scan.pos, progress};
}

bool QuixNestedReader::read_outside_tool_call(Scan& scan) {
  if (!resume_held_tag(scan)) return false;
  const std::optional<detail::TagSpan> open = scan.call_open.at_or_after(scan.pos);
  // Text outside calls would be skipped with the next call's open tag, or dropped when the section
  // ends.
  if (!open) return wait_for_unfinished_tag(scan, {kCallKeyword, {}});
  const std::string_view attrs = attribute_text(scan.text, *open, kCallKeyword);
  if (scan.settings.stream_tool_actions) {
    std::string id = decoded_attr(attrs, "id").value_or("");
    std::string name = decoded_attr(attrs, "name").value_or("");
    if (!id.empty())
      scan.outputs.push_back(detail::tool_call_output(nested_tool_index_, std::move(id), {}, {}));
    if (!name.empty())
      scan.outputs.push_back(detail::tool_call_output(nested_tool_index_, {}, std::move(name), {}));
  }
  nested_stack_.assign(1, QuixNestedContainer{QuixNestedContainer::Kind::Root, false});
  nested_state_ = NestedState::NestedInToolCall;
  scan.pos = open->end;
  return true;
}

bool QuixNestedReader::read_in_tool_call(Scan& scan) {
  if (!resume_held_tag(scan)) return false;
  const std::optional<detail::TagSpan> value = scan.value_open.at_or_after(scan.pos);
  const std::optional<detail::TagSpan> close = scan.call_close.at_or_after(scan.pos);
  if (value && (!close || value->start < close->start)) {
    handle_nested_open_value(scan, *value);
    return true;
  }
  // Text between tags is skipped once a tag follows it.
  if (!close) return wait_for_unfinished_tag(scan, {kValueKeyword, kCallKeyword});
  if (scan.settings.stream_tool_actions && !scan.settings.stream_processed_params) {
    const bool has_members = !nested_stack_.empty() && nested_stack_.front().flag;
    scan.outputs.push_back(detail::tool_call_output(nested_tool_index_, {}, {}, has_members ? "}" : "{}"));
  }
  ++nested_tool_index_;
  nested_stack_.clear();
  nested_param_name_.clear();
  nested_state_ = NestedState::NestedOutsideToolCall;
  scan.pos = close->end;
  return true;
}

bool QuixNestedReader::read_in_container(Scan& scan) {
  if (!resume_held_tag(scan)) return false;
  const std::optional<detail::TagSpan> value = scan.value_open.at_or_after(scan.pos);
  const std::optional<detail::TagSpan> close = scan.value_close.at_or_after(scan.pos);
  if (value && (!close || value->start < close->start)) {
    handle_nested_open_value(scan, *value);
    return true;
  }
  if (!close) return wait_for_unfinished_tag(scan, {kValueKeyword, kValueKeyword});
  // The top is a Dict or a List here: the call's Root is never closed by a value close tag.
  if (nested_stack_.size() > 1) {
    const bool is_dict = nested_stack_.back().kind == QuixNestedContainer::Kind::Dict;
    emit_nested_stream_delta(scan, is_dict ? "}" : "]");
    nested_stack_.pop_back();
  }
  nested_state_ = state_after_value();
  scan.pos = close->end;
  return true;
}

detail::LeafClose QuixNestedReader::find_leaf_end(Scan& scan) {
  const std::string_view rest = scan.rest();
  std::size_t from = 0;
  if (std::optional<HeldTag> held = std::exchange(scan.held, std::nullopt)) {
    const detail::TagProgress::Result read = held->progress.read(rest, held->checked);
    switch (read.outcome) {
      case Outcome::Unfinished:
        return {{SpecialTokenMatch::Kind::Partial, {}, held->start}, held->progress};
      case Outcome::Complete:
        return {{SpecialTokenMatch::Kind::Full, std::string(rest.substr(held->start, read.at - held->start)),
                 held->start},
                std::nullopt};
      case Outcome::RuledOut:
        from = read.at;  // leaf text up to there
        break;
    }
  }
  return detail::find_leaf_close(rest, from);
}

bool QuixNestedReader::read_leaf(Scan& scan) {
  const std::string_view rest = scan.rest();
  const std::size_t rest_start = scan.pos;
  const detail::LeafClose leaf_end = find_leaf_end(scan);
  const SpecialTokenMatch& close = leaf_end.match;
  const bool found = close.kind == SpecialTokenMatch::Kind::Full;
  const std::string_view region =
      close.kind == SpecialTokenMatch::Kind::None ? rest : rest.substr(0, close.start);
  const bool decode = scan.settings.xml_text_decode;
  const EntityHoldback split = decode ? split_xml_entity_holdback(region, found) : EntityHoldback{region, {}};
  if (scan.settings.stream_tool_actions && (!split.use.empty() || found)) {
    std::string piece = decode ? decode_xml_entities(split.use) : std::string(split.use);
    if (nested_state_ == NestedState::StringLeaf) {
      piece = json_escape_string_content(piece);
      if (found) piece += '"';
    } else if (piece.empty() && found && !leaf_has_text_) {
      piece = "null";  // a json leaf without text
    } else if (!piece.empty()) {
      leaf_has_text_ = true;
      leaf_json_.escape(piece);
    }
    emit_nested_stream_delta(scan, std::move(piece));
  }
  if (!found) {
    scan.pos += split.use.size();
    if (leaf_end.progress) hold_tag(scan, rest_start + close.start, *leaf_end.progress);
    return false;
  }
  nested_state_ = state_after_value();
  scan.pos += close.start + close.token.size();
  return true;
}

void QuixNestedReader::handle_nested_open_value(Scan& scan, const detail::TagSpan& tag) {
  const std::string_view attrs = attribute_text(scan.text, tag, kValueKeyword);
  const std::optional<std::string> name = decoded_attr(attrs, "name");
  const std::optional<std::string_view> type = extract_attr(attrs, "type");
  if (type == "dict" || type == "list") {
    const bool is_dict = type == "dict";
    emit_nested_container_open(scan, name, is_dict ? "{" : "[");
    nested_stack_.push_back(
        {is_dict ? QuixNestedContainer::Kind::Dict : QuixNestedContainer::Kind::List, true});
    nested_state_ = NestedState::InContainer;
  } else {
    const bool is_json = type == "json";
    emit_nested_leaf_open(scan, name, !is_json);
    nested_state_ = is_json ? NestedState::JsonLeaf : NestedState::StringLeaf;
    leaf_has_text_ = false;
    leaf_json_ = {};
  }
  scan.pos = tag.end;
}

QuixNestedReader::Entry QuixNestedReader::begin_nested_entry(const std::optional<std::string>& name,
                                                             const FilterSettings& settings) {
  Entry entry;
  if (nested_stack_.empty()) return entry;
  QuixNestedContainer& top = nested_stack_.back();
  const std::string quoted_name = '"' + json_escape_string_content(name.value_or("")) + "\": ";
  std::string prefix;
  switch (top.kind) {
    case QuixNestedContainer::Kind::Root:
      prefix = (top.flag ? ", " : "{") + quoted_name;
      top.flag = true;
      break;
    case QuixNestedContainer::Kind::Dict:
      prefix = (top.flag ? "" : ", ") + quoted_name;
      top.flag = false;
      break;
    case QuixNestedContainer::Kind::List:
      // List elements have no name, whatever the markup says.
      prefix = top.flag ? "" : ", ";
      top.flag = false;
      break;
  }
  if (!settings.stream_tool_actions) return entry;
  if (top.kind == QuixNestedContainer::Kind::Root && settings.stream_processed_params) {
    nested_param_name_ = name.value_or("");
    entry.outputs.push_back(detail::tool_param_output(nested_tool_index_, nested_param_name_, ""));
    return entry;
  }
  entry.prefix = std::move(prefix);
  return entry;
}

void QuixNestedReader::emit_nested_leaf_open(Scan& scan, const std::optional<std::string>& name,
                                             bool is_string) {
  Entry entry = begin_nested_entry(name, scan.settings);
  for (auto& out : entry.outputs) scan.outputs.push_back(std::move(out));
  if (is_string) entry.prefix += '"';
  emit_nested_stream_delta(scan, std::move(entry.prefix));
}

void QuixNestedReader::emit_nested_container_open(Scan& scan, const std::optional<std::string>& name,
                                                  std::string_view bracket) {
  Entry entry = begin_nested_entry(name, scan.settings);
  for (auto& out : entry.outputs) scan.outputs.push_back(std::move(out));
  entry.prefix += bracket;
  emit_nested_stream_delta(scan, std::move(entry.prefix));
}

void QuixNestedReader::emit_nested_stream_delta(Scan& scan, std::string piece) {
  if (!scan.settings.stream_tool_actions || piece.empty()) return;
  scan.outputs.push_back(
      scan.settings.stream_processed_params
          ? detail::tool_param_output(nested_tool_index_, nested_param_name_, std::move(piece))
          : detail::tool_call_output(nested_tool_index_, {}, {}, std::move(piece)));
}

NestedState QuixNestedReader::state_after_value() const {
  return nested_stack_.size() > 1 ? NestedState::InContainer : NestedState::NestedInToolCall;
}

}  // namespace orvane_tavrin::parsing
