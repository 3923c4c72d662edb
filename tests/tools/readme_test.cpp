// The README's examples, run as typed in a fresh folder after what `make demo` does there, and
// its lists of effects against the build's list.
#include <cctype>
#include <regex>

#include "ddx_roster.h"
#include "tools/host_runner.h"

namespace {

using namespace ddxtest;

// The ```sh blocks of a Markdown text.
std::vector<std::string> ShellBlocks(const std::string& markdown) {
  std::vector<std::string> blocks;
  std::string block;
  bool inside = false;
  for (const std::string& line : Lines(markdown)) {
    if (!inside && line == "```sh") {
      inside = true;
      block.clear();
    } else if (inside && line == "```") {
      inside = false;
      blocks.push_back(block);
    } else if (inside) {
      block += line + "\n";
    }
  }
  return blocks;
}

// The commands of a Makefile target's recipe.
std::string Recipe(const std::string& makefile, const std::string& target) {
  std::string recipe;
  bool inside = false;
  for (const std::string& line : Lines(makefile)) {
    if (line.rfind(target + ":", 0) == 0) {
      inside = true;
    } else if (inside && !line.empty() && line[0] == '\t') {
      recipe += line.substr(1) + "\n";
    } else if (inside) {
      break;
    }
  }
  return recipe;
}

class Readme : public HostTest {
 protected:
  void SetUp() override {
    host = DDX_HOST_PATH;
    HostTest::SetUp();
  }
};

TEST_F(Readme, ExamplesWorkAsTypedAfterTheDemo) {
  // The folder stands for the top of the source tree: the build is where the build put it.
  fs::create_directory_symlink(fs::path(host).parent_path().parent_path(), dir / "build");
  const std::string demo = Recipe(ReadFile(fs::path(DDX_SOURCE_DIR) / "Makefile"), "demo");
  ASSERT_NE(demo, "");
  Result r = Shell(demo);
  ASSERT_EQ(r.exitCode, 0) << demo << r.err;

  const std::vector<std::string> blocks =
      ShellBlocks(ReadFile(fs::path(DDX_SOURCE_DIR) / "README.md"));
  int run = 0;
  for (const std::string& block : blocks) {
    if (std::regex_search(block, std::regex("^c?make ", std::regex::multiline)))
      continue;  // the build and the install
    SCOPED_TRACE(block);
    r = Shell("set -e\n" + block);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("ddxhost: "), std::string::npos) << r.err;  // no error and no warning
    ++run;
  }
  EXPECT_GT(run, 0);
}

// The rows of the README's table whose header starts with header, as their cells.
std::vector<std::vector<std::string>> TableRows(const std::string& markdown,
                                                const std::string& header) {
  std::vector<std::vector<std::string>> rows;
  bool inside = false;
  for (const std::string& line : Lines(markdown)) {
    if (!inside) {
      inside = line.rfind(header, 0) == 0;
      continue;
    }
    if (line.rfind("|", 0) != 0) break;
    if (line.rfind("|---", 0) == 0) continue;
    std::vector<std::string> cells;
    for (std::size_t at = 1; at < line.size();) {
      const std::size_t end = line.find(" |", at);
      if (end == std::string::npos) break;
      cells.push_back(line.substr(at + 1, end - at - 1));
      at = end + 2;
    }
    rows.push_back(cells);
  }
  return rows;
}

// The stable URI stem of a display name, as the README states it.
std::string UriStem(const std::string& name) {
  std::string stem = "urn:ddx-effects:";
  for (char c : name)
    stem += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return stem;
}

// Every effect of the build's list, in its order, in each of the README's lists of effects:
// the table of short names and libraries, the LV2 URIs and the help pages' names.
TEST(ReadmeLists, TheEffectsOfTheBuildsList) {
  const std::string readme = ReadFile(fs::path(DDX_SOURCE_DIR) / "README.md");
  std::vector<std::vector<std::string>> effects, uris;
  for (const TRosterEffect& e : kRoster) {
    effects.push_back({e.shortName, "`build/plugins/" + std::string(e.library) + ".so`",
                       std::string(e.name) + ": " + e.summary});
    uris.push_back({e.name, "`" + UriStem(e.name) + ":stereo`", "`" + UriStem(e.name) + ":mono`"});
  }
  EXPECT_EQ(TableRows(readme, "| short name | library | effect |"), effects);
  EXPECT_EQ(TableRows(readme, "| effect | stereo | mono |"), uris);

  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(readme, m, std::regex(R"(under the name it registers \(([^)]*)\))")));
  std::vector<std::string> pages;
  const std::string named = m[1];
  const std::regex quoted("`([^`]*)`");
  for (std::sregex_iterator i(named.begin(), named.end(), quoted), end; i != end; ++i)
    pages.push_back((*i)[1]);
  std::vector<std::string> registered;
  for (const TRosterEffect& e : kRoster) registered.push_back(e.helpFile);
  EXPECT_EQ(pages, registered);
}

}  // namespace
