// The README's examples, run as typed in a fresh folder after what `make demo` does there.
#include <regex>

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

}  // namespace
