// The build step that expands include markers (cmake/EmbedTemplates.cmake), run on small fixtures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/templating/scratch_path.h"

namespace {

namespace fs = std::filesystem;

// ok reflects only the command's exit status; text stays empty when no expanded file was written.
struct Expansion {
  bool ok = false;
  std::string text;  // the expanded t.liquid
};

// Writes `files` (path relative to a fresh base folder → content), embeds templates/t.liquid.
Expansion expand(const std::map<std::string, std::string>& files) {
  // The folder is cleared first so that files left by an earlier run cannot satisfy an include.
  const fs::path base = orvane_tavrin::testing_support::scratch_path("embed_fixture");
  fs::remove_all(base);
  for (const auto& [path, content] : files) {
    fs::create_directories((base / path).parent_path());
    std::ofstream(base / path, std::ios::binary) << content;
  }
  // The CMake binary and the script path come from build definitions; each argument is
  // single-quoted for the shell and all output is discarded, so only the exit status reaches the
  // test.
  const std::string command = std::string("'") + TAVRIN_CMAKE_COMMAND + "' -DBASE_DIR='" + base.string() +
                              "' -DOUTPUT_DIR='" + (base / "out").string() + "' -DOUTPUT_CPP='" +
                              (base / "out" / "data.cpp").string() + "' -DTEMPLATES='" +
                              (base / "templates" / "t.liquid").string() + "' -P '" + TAVRIN_EMBED_SCRIPT +
                              "' >/dev/null 2>&1";
  Expansion result;
  result.ok = std::system(command.c_str()) == 0;
  // The output is read even after a failed run; if it is absent, text stays empty.
  if (std::ifstream in(base / "out" / "t.liquid", std::ios::binary); in) {
    result.text.assign(std::istreambuf_iterator<char>(in), {});
  }
  fs::remove_all(base);
  return result;
}

TEST(EmbedTemplates, ExpandsNestedMarkersAndDropsOneFinalNewlinePerFile) {
  const Expansion expanded = expand({
      {"templates/t.liquid", "A[[include:prose/x.txt]]B\n[[include:prose/y.txt]]\n"},
      {"prose/x.txt", "x[[include:parts/z.txt]]x\n"},
      {"parts/z.txt", "z\n\n"},
      {"prose/y.txt", "y;${v}\\[\"]"},
  });
  ASSERT_TRUE(expanded.ok);
  // Trace: z.txt keeps one of its two newlines, giving "xz\nx" once x.txt drops its own; the
  // template's final newline goes too, and ${v}, the backslash and the brackets pass through
  // untouched.
  EXPECT_EQ(expanded.text, "Axz\nxB\ny;${v}\\[\"]");
}

TEST(EmbedTemplates, FailsOnACycleAMissingFileOrAnOpenMarker) {
  // Each must fail: a.txt and b.txt include each other, none.txt does not exist, and the last
  // marker never closes.
  EXPECT_FALSE(expand({{"templates/t.liquid", "[[include:a.txt]]"}, {"a.txt", "[[include:b.txt]]"}, {"b.txt", "[[include:a.txt]]"}}).ok);
  EXPECT_FALSE(expand({{"templates/t.liquid", "[[include:none.txt]]"}}).ok);
  EXPECT_FALSE(expand({{"templates/t.liquid", "[[include:a.txt"}, {"a.txt", "a"}}).ok);
}

}  // namespace
