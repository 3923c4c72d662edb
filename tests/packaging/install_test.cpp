// The README's install without root, run as typed with a fresh home folder: ddxhost from
// ~/.local/bin finds every library and its help page, and lilv's default search finds the
// bundles in ~/.lv2.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lv2/lv2_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace lv2test;

// The README's shell block that holds the given text, or "".
std::string ReadmeBlock(const std::string& holding) {
  std::ifstream in(fs::path(DDX_SOURCE_DIR) / "README.md");
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside && line == "```sh") {
      inside = true;
      block.clear();
    } else if (inside && line == "```") {
      inside = false;
      if (block.find(holding) != std::string::npos) return block;
    } else if (inside) {
      block += line + "\n";
    }
  }
  return "";
}

TEST(UserInstall, FindsEverythingWhereTheReadmePutsIt) {
  const std::string block = ReadmeBlock("--component lv2-user --strip");
  ASSERT_NE(block, "");
  const fs::path home =
      fs::temp_directory_path() / ("ddx_install_test_" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  const std::string env = "HOME=" + Quote(home.string()) + " ";
  // From the top of the source tree, whose build tree is the one under test.
  const CommandResult install =
      RunCommand("cd " + Quote(DDX_SOURCE_DIR) + " && " + env + "sh -e -c " + Quote(block));
  ASSERT_EQ(install.status, 0) << install.output;

  const std::string host = (home / ".local/bin/ddxhost").string();
  for (const Bundle& b : Bundles()) {
    SCOPED_TRACE(b.shortName);
    const CommandResult info = RunCommand(env + Quote(host) + " info " + b.shortName);
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Help page:        " + (home / ".local/share/doc").string()),
              std::string::npos)
        << info.output;
  }
  // lilv's own list of folders (LV2_PATH unset) holds ~/.lv2.
  const CommandResult ls = RunCommand("env -u LV2_PATH " + env + "lv2ls");
  ASSERT_EQ(ls.status, 0) << ls.output;
  for (const Bundle& b : Bundles())
    for (const char* variant : {":stereo", ":mono"})
      EXPECT_NE(ls.output.find(std::string(b.uriStem) + variant + "\n"), std::string::npos)
          << ls.output;
  fs::remove_all(home);
}

}  // namespace

namespace {

TEST(MakeClean, RemovesTheBuildTreesAndKeepsTheUsersFiles) {
  const fs::path top = fs::temp_directory_path() / ("ddx_clean_test_" + std::to_string(getpid()));
  fs::remove_all(top);
  const std::vector<std::string> trees = {"build",      "build-tsan",  "build-asan",
                                          "build-fuzz", "build-win32", "build-package"};
  for (const std::string& tree : trees) {
    fs::create_directories(top / tree / "bin");
    std::ofstream(top / tree / "bin" / "made") << "x";
  }
  fs::create_directories(top / "out");
  std::ofstream(top / "out" / "warm.txt") << "effect: gildwood\n";
  const CommandResult r =
      RunCommand("make --no-print-directory -C " + Quote(top.string()) + " -f " +
                 Quote(std::string(DDX_SOURCE_DIR) + "/Makefile") + " clean");
  ASSERT_EQ(r.status, 0) << r.output;
  for (const std::string& tree : trees) EXPECT_FALSE(fs::exists(top / tree)) << tree;
  EXPECT_TRUE(fs::exists(top / "out" / "warm.txt"));
  fs::remove_all(top);
}

}  // namespace
