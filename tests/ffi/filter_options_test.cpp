// The option functions of the C face, checked against the builders they stand for.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ffi/handles.h"
#include "ffi/tavrin.h"

namespace orvane_tavrin::ffi {
namespace {

using parsing::FilterMode;
using Options = parsing::FilterOptions;
using Strings = std::vector<std::string>;

// Frees each handle through the C face when it leaves scope, including after a failed assertion;
// ::FilterOptions is the C-side handle, whose value member holds the parsing::FilterOptions
// aliased here as Options.
struct OptionsDeleter {
  void operator()(::FilterOptions* o) const { tavrin_filter_options_free(o); }
};
using Handle = std::unique_ptr<::FilterOptions, OptionsDeleter>;

Handle new_handle() { return Handle(tavrin_filter_options_new()); }

TEST(FilterOptionsApi, NewHoldsTheDefaults) { EXPECT_EQ(new_handle()->value, Options{}); }

// Each function applies its own builder, in place, over what the handle already holds.
TEST(FilterOptionsApi, EachFunctionAppliesItsBuilder) {
  // Pairs a C function with the builder it should call; running the builder on a copy and the C
  // function on the handle, then comparing the two, shows that the function applies exactly that
  // builder.
  struct Case {
    const char* name;
    void (*c_function)(::FilterOptions*);
    std::function<void(Options&)> builder;
  };
  const Case cases[] = {
      {"vrn3", tavrin_filter_options_vrn3, [](Options& o) { o.vrn3(); }},
      {"vrn4", tavrin_filter_options_vrn4, [](Options& o) { o.vrn4(); }},
      {"vrn5", tavrin_filter_options_vrn5, [](Options& o) { o.vrn5(); }},
      {"handle_rag", tavrin_filter_options_handle_rag, [](Options& o) { o.handle_rag(); }},
      {"handle_multi_hop", tavrin_filter_options_handle_multi_hop, [](Options& o) { o.handle_multi_hop(); }},
      {"handle_search_query", tavrin_filter_options_handle_search_query,
       [](Options& o) { o.handle_search_query(); }},
      {"with_left_trimmed", tavrin_filter_options_with_left_trimmed, [](Options& o) { o.with_left_trimmed(); }},
      {"with_right_trimmed", tavrin_filter_options_with_right_trimmed,
       [](Options& o) { o.with_right_trimmed(); }},
      {"stream_non_grounded_answer", tavrin_filter_options_stream_non_grounded_answer,
       [](Options& o) { o.with_stream_non_grounded_answer(); }},
      {"stream_tool_actions", tavrin_filter_options_stream_tool_actions,
       [](Options& o) { o.with_stream_tool_actions(); }},
      {"stream_processed_params", tavrin_filter_options_stream_processed_params,
       [](Options& o) { o.with_stream_processed_params(); }},
      {"quix_no_xml_text_decode", tavrin_filter_options_quix_no_xml_text_decode,
       [](Options& o) { o.quix_no_xml_text_decode(); }},
      {"quix_nested_xml", tavrin_filter_options_quix_nested_xml, [](Options& o) { o.quix_nested_xml(); }},
  };
  // Two starting points: the defaults, and a set that a preset has already filled.
  const std::function<void(Options&)> starts[] = {[](Options&) {}, [](Options& o) { o.vrn5().with_chunk_size(4); }};
  for (const auto& start : starts) {
    for (const auto& c : cases) {
      // A fresh handle per case keeps earlier cases from accumulating into the next one.
      Handle handle = new_handle();
      start(handle->value);
      // Recorded to check that the function changes the options in place rather than replacing the
      // handle's object.
      const ::FilterOptions* address = handle.get();
      // Copied after the start runs, so the builder is applied over the preset; for the second
      // start, vrn3 must give the same as vrn5().with_chunk_size(4).vrn3().
      Options expected = handle->value;
      c.builder(expected);
      c.c_function(handle.get());
      EXPECT_EQ(handle->value, expected) << c.name;
      EXPECT_EQ(handle.get(), address) << c.name;
    }
  }
}

TEST(FilterOptionsApi, ChunkSizeIsStoredUnchanged) {
  Handle handle = new_handle();
  // Zero and SIZE_MAX are stored as given, with no clamping or rejection; the one handle is
  // reused, so each call overwrites the last.
  for (size_t size : {size_t{0}, size_t{7}, SIZE_MAX}) {
    tavrin_filter_options_with_chunk_size(handle.get(), size);
    EXPECT_EQ(handle->value.settings.chunk_size, size);
  }
}

TEST(FilterOptionsApi, StopListsAreReplacedAndDecoded) {
  Handle handle = new_handle();
  const char* first[] = {"END", "HALT"};
  const char* second[] = {"b\xFFz", "", "b\xFFz"};
  tavrin_filter_options_with_exclusive_stops(handle.get(), first, 2);
  // The second call replaces the first list instead of appending to it; decoding turns each 0xFF
  // byte into a replacement character, while the duplicate and the empty entry are kept, giving
  // three entries.
  tavrin_filter_options_with_exclusive_stops(handle.get(), second, 3);
  EXPECT_EQ(handle->value.exclusive_stops, (Strings{"b\xEF\xBF\xBDz", "", "b\xEF\xBF\xBDz"}));
  EXPECT_TRUE(handle->value.inclusive_stops.empty());

  tavrin_filter_options_with_inclusive_stops(handle.get(), first, 2);
  tavrin_filter_options_with_inclusive_stops(handle.get(), nullptr, 3);  // NULL array: unchanged
  EXPECT_EQ(handle->value.inclusive_stops, (Strings{"END", "HALT"}));
  tavrin_filter_options_with_inclusive_stops(handle.get(), first, 0);  // empty array: emptied
  EXPECT_TRUE(handle->value.inclusive_stops.empty());
  // Edits of the inclusive list leave the three exclusive stops untouched.
  EXPECT_EQ(handle->value.exclusive_stops.size(), 3u);
}

TEST(FilterOptionsApi, RemoveTokenRemovesOnlyThatKey) {
  Handle handle = new_handle();
  tavrin_filter_options_vrn4(handle.get());
  const char* stops[] = {"<|END_TEXT|>"};
  tavrin_filter_options_with_inclusive_stops(handle.get(), stops, 1);
  // Taken after vrn4 and the stop are in place, so the only expected difference is the missing
  // special-token key; the inclusive stop with the same text stays.
  Options expected = handle->value;
  expected.special_tokens.erase("<|END_TEXT|>");

  tavrin_filter_options_remove_token(handle.get(), "<|END_TEXT|>");
  EXPECT_EQ(handle->value, expected);
  // A second removal, an unknown key and a null key are each a no-op.
  tavrin_filter_options_remove_token(handle.get(), "<|END_TEXT|>");
  tavrin_filter_options_remove_token(handle.get(), "not a token");
  tavrin_filter_options_remove_token(handle.get(), nullptr);
  EXPECT_EQ(handle->value, expected);
}

TEST(FilterOptionsApi, QuixNestedAfterVrn5) {
  Handle handle = new_handle();
  tavrin_filter_options_vrn5(handle.get());
  tavrin_filter_options_quix_nested_xml(handle.get());
  // Pins the concrete fields: over the vrn5 preset, quix_nested_xml sets quix_nested and clears
  // xml_text_decode, leaving the rest as vrn5 set it.
  Options expected = Options{}.vrn5();
  expected.settings.quix_nested = true;
  expected.settings.xml_text_decode = false;
  EXPECT_EQ(handle->value, expected);
}

TEST(FilterOptionsApi, NullHandleOrArgumentsChangeNothing) {
  const char* stops[] = {"x"};
  tavrin_filter_options_free(nullptr);
  tavrin_filter_options_with_exclusive_stops(nullptr, stops, 1);
  Handle handle = new_handle();
  tavrin_filter_options_with_exclusive_stops(handle.get(), nullptr, 1);
  tavrin_filter_options_remove_token(handle.get(), nullptr);
  // Neither the null handle nor the null array and key stored anything, so the handle still equals
  // the defaults.
  EXPECT_EQ(handle->value, Options{});
}

}  // namespace
}  // namespace orvane_tavrin::ffi
