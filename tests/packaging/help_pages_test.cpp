// The help pages: the template checks that keep a page true to its editor, and every built
// page against the editor a host sees through the library's exports, found where
// `ddxhost info` says it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "help_page.h"
#include "lv2/lv2_test_support.h"

namespace {

using namespace lv2test;

// Only these four fields are set; parameter keeps its initial value, which the first test expects
// to read 0 on the page. defaultEntry counts from zero, so 1 in {"Off", "<1>", "2"} picks "<1>".
TEffectControl List(const std::string& name, const std::string& group,
                    std::vector<std::string> entries, int defaultEntry) {
  TEffectControl c;
  c.name = name;
  c.group = group;
  c.entries = std::move(entries);
  c.defaultEntry = defaultEntry;
  return c;
}

// Two controls, the second under an editor heading.
TEffectModel SmallModel() {
  // The values are chosen to tell mistakes apart: "&" and "<1>" come out wrong unless they are
  // escaped, and parameter 4 on the second control cannot be confused with its place, 2 of 2.
  TEffectModel m;
  m.name = "Test & Co";
  m.controls.push_back(List("Drive", "", {"Off", "<1>", "2"}, 1));
  m.controls.push_back(List("Cab, Size", "Cab", {"small", "large"}, 0));
  m.controls.back().parameter = 4;
  return m;
}

// Parses and writes in one step, so an exception from either reaches the caller; the refusal test
// relies on that.
std::string Page(const std::string& templateText) {
  return WriteHelpPage(SmallModel(), ParseHelpTemplate(templateText), "<p>keys</p>\n", "9.8.7");
}

// The groups run opposite to SmallModel's order, so that page order and Tab order differ. Drive
// has no editor heading and may stand under "Tone", while "Cab, Size" must stand under "Cab". The
// refusal cases edit this text by pattern: reword a line they look for and the replacement changes
// nothing, so the page is accepted and the case fails.
const char* const kGood =
    "# comment\n"
    "summary: Adds <warmth>.\n"
    "intro:\n<p>Intro.</p>\n"
    "group: Cab\n"
    "control: Cab, Size\n<p>Size note.</p>\n"
    "group: Tone\n"
    "control: Drive\n<p>Drive note.</p>\n"
    "section: Delay\n<p>None.</p>\n";

TEST(HelpTemplate, FillsInEveryControlWithItsEntriesDefaultAndPlace) {
  const std::string page = Page(kGood);
  EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(page.find("<title>Test &amp; Co help</title>"), std::string::npos);
  // The summary is plain text and gets escaped, whereas the intro is HTML and passes through as
  // written.
  EXPECT_NE(page.find("<h1>Test &amp; Co</h1>\n<p>Adds &lt;warmth&gt;.</p>\n<p>Intro.</p>"),
            std::string::npos);
  // The page's order is the template's; the Tab order and the parameter are the editor's.
  const std::size_t cab = page.find("<h2 id=\"cab\">Cab</h2>");
  const std::size_t drive = page.find("<h3 id=\"drive\">Drive</h3>\n<p>Drive note.</p>\n");
  ASSERT_NE(cab, std::string::npos);
  ASSERT_NE(drive, std::string::npos);
  EXPECT_LT(cab, drive);
  EXPECT_NE(page.find("Default: <strong>&lt;1&gt;</strong>. Place in the Tab order: 1 of 2. "
                      "Host parameter 0."),
            std::string::npos);
  EXPECT_NE(page.find("Place in the Tab order: 2 of 2. Host parameter 4."), std::string::npos);
  EXPECT_NE(page.find("<li>Off</li>\n<li>&lt;1&gt; (default)</li>\n<li>2</li>\n</ol>"),
            std::string::npos);
  EXPECT_NE(page.find("<h2 id=\"delay\">Delay</h2>\n<p>None.</p>"), std::string::npos);
  // The template has no such section; its body is the third argument that Page hands to
  // WriteHelpPage.
  EXPECT_NE(page.find("<h2 id=\"keys\">Keys</h2>\n<p>keys</p>"), std::string::npos);
  EXPECT_NE(page.find("version 9.8.7"), std::string::npos);
}

TEST(HelpTemplate, RefusesAPageThatDriftsFromTheEditor) {
  // Each text breaks one rule, and message is the part of the error that must appear. "Delay!"
  // differs from "Delay" as a heading but comes down to the same anchor.
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"unknown control", std::regex_replace(kGood, std::regex("control: Drive"), "control: Dirve"),
       "has no control \"Dirve\""},
      {"left out", std::regex_replace(kGood, std::regex("control: Drive\n"), ""),
       "leaves out control \"Drive\""},
      {"twice", std::string(kGood) + "group: More\ncontrol: Drive\n",
       "\"Drive\" is described twice"},
      {"under another heading than the editor's",
       std::regex_replace(kGood, std::regex("group: Cab"), "group: Box"),
       "belongs under \"Cab\", not \"Box\""},
      {"name in another case",
       std::regex_replace(kGood, std::regex("control: Drive"), "control: drive"),
       "has no control \"drive\""},
      {"two headings with one anchor", std::string(kGood) + "section: Delay!\n",
       "share the anchor \"delay\""},
      {"control outside a group", "summary: s\ncontrol: Drive\n", "a control outside a group"},
      {"text outside a part", "<p>stray</p>\nsummary: s\n", "line 1: text outside any part"},
      {"no summary", "intro:\n<p>x</p>\n", "no summary"},
      {"heading without text", "summary: s\ngroup:\n", "a heading needs a text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // The returned page is dropped, since only the exception counts.
      Page(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// A file that cannot be opened yields "", which the caller has to check for.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value of a "Key:   value" line of ddxhost info.
std::string InfoLine(const std::string& info, const std::string& key) {
  // The key goes into the pattern unescaped, so it must hold no regex characters. Group 1 ties the
  // match to the start of a line; group 2 is the value after the padding, up to the line's end.
  std::smatch m;
  if (!std::regex_search(info, m, std::regex("(^|\n)" + key + ": +([^\n]*)"))) return "";
  return m[2];
}

class BuiltPage : public ::testing::TestWithParam<Bundle> {};

TEST_P(BuiltPage, ListsWhatTheEditorOffersUnderTheRegisteredName) {
  const Bundle& b = GetParam();
  const CommandResult info = RunCommand(Quote(DDX_HOST_PATH) + " info " + b.shortName);
  ASSERT_EQ(info.status, 0) << info.output;
  const std::string file = InfoLine(info.output, "Help file");
  const std::string path = InfoLine(info.output, "Help page");
  // Must come before the comparison below: with both lines missing, "" would equal "" and pass.
  ASSERT_FALSE(file.empty()) << info.output;
  ASSERT_EQ(std::filesystem::path(path).filename().string(), file) << info.output;
  const std::string page = ReadText(path);
  ASSERT_FALSE(page.empty()) << path;

  const std::vector<EditorControl> editor = ReadEditor(b);
  ASSERT_FALSE(editor.empty());
  for (std::size_t c = 0; c < editor.size(); ++c) {
    const EditorControl& e = editor[c];
    SCOPED_TRACE(e.label);
    // The control's part of the page: from its heading to the next heading.
    const std::size_t start = page.find(">" + e.label + "</h3>");
    ASSERT_NE(start, std::string::npos);
    // The search starts one past the ">" that closes the heading's own tag, so it finds the
    // following heading. If there is none, the length is huge and substr stops at the page's end.
    const std::string part = page.substr(start, page.find("<h", start + 1) - start);
    const std::string shown = e.kind == ddxKindList
                                  ? e.items.at(static_cast<std::size_t>(e.selection))
                                  : (e.selection ? "checked" : "not checked");
    EXPECT_NE(part.find("Default: <strong>" + shown + "</strong>. Place in the Tab order: " +
                        std::to_string(c + 1) + " of " + std::to_string(editor.size()) +
                        ". Host parameter " + std::to_string(e.parameter) + "."),
              std::string::npos)
        << part;
    if (e.kind != ddxKindList) {
      EXPECT_NE(part.find("A check box"), std::string::npos) << part;
      continue;
    }
    // The expected list is built whole and matched from the end of the opening tag to "</ol>", so
    // an extra, missing or reordered entry fails, as does a misplaced default mark.
    std::string list;
    for (std::size_t i = 0; i < e.items.size(); ++i)
      list += "<li>" + e.items[i] + (static_cast<int>(i) == e.selection ? " (default)" : "") +
              "</li>\n";
    EXPECT_NE(part.find("\">\n" + list + "</ol>"), std::string::npos) << part;
  }
}

// The short name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(AllEffects, BuiltPage, ::testing::ValuesIn(Bundles()),
                         [](const auto& info) { return std::string(info.param.shortName); });

}  // namespace
