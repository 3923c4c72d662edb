// The manual page against ddxhost itself: every command and every option that ddxhost's own
// help lists is described in ddxhost(1), so the page cannot fall behind the program.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "lv2/lv2_test_support.h"

namespace {

using namespace lv2test;

// The page as a reader sees its words: troff's escaped hyphens as plain ones.
std::string ManPage() {
  std::ifstream in(DDX_MAN_PAGE);
  std::ostringstream s;
  s << in.rdbuf();
  return std::regex_replace(s.str(), std::regex(R"(\\-)"), "-");
}

// The names listed in a section of CLI11's help ("Subcommands:", "Options:").
std::vector<std::string> Listed(const std::string& help, const std::string& section,
                                const std::regex& name) {
  std::vector<std::string> names;
  std::istringstream in(help);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line == section) {
      inside = true;
    } else if (line.empty() || line[0] != ' ') {
      inside = false;
    } else if (inside) {
      const std::string first = line.substr(2, line.find(' ', 2) - 2);
      for (std::sregex_iterator m(first.begin(), first.end(), name), end; m != end; ++m)
        names.push_back(m->str());
    }
  }
  return names;
}

TEST(ManPage, DescribesEveryCommandAndOptionDdxhostLists) {
  const std::string page = ManPage();
  ASSERT_NE(page.find(".TH DDXHOST 1"), std::string::npos);
  const CommandResult top = RunCommand(Quote(DDX_HOST_PATH) + " --help");
  ASSERT_EQ(top.status, 0) << top.output;
  const std::vector<std::string> commands =
      Listed(top.output, "Subcommands:", std::regex("^[a-z]+$"));
  ASSERT_FALSE(commands.empty()) << top.output;
  std::vector<std::string> options = Listed(top.output, "Options:", std::regex("-[-a-zA-Z]+"));
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(std::regex_search(page, std::regex("\n\\.B[IR]? \"?" + command + "[ \"\n]")))
        << "no entry for the command";
    const CommandResult help = RunCommand(Quote(DDX_HOST_PATH) + " " + command + " --help");
    ASSERT_EQ(help.status, 0) << help.output;
    for (const std::string& o : Listed(help.output, "Options:", std::regex("-[-a-zA-Z]+")))
      options.push_back(o);
  }
  for (const std::string& option : std::set<std::string>(options.begin(), options.end()))
    EXPECT_TRUE(std::regex_search(page, std::regex("(^|[^-a-z])" + option + "([^-a-z]|$)")))
        << option << " is not in the manual page";
}

}  // namespace
