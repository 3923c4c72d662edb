// The editor console of `ddxhost edit`, driven as its users drive it: with keys on a terminal
// (a pseudo-terminal here) and with words through a pipe. Each case is a sequence of inputs
// and the lines they must produce.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "tools/host_runner.h"
#include "tools/terminal.h"

namespace {

using namespace ddxtest;

// In the pipe test this is the second line of output for each case, and it also ends the reply to
// an unknown word, so a change to the list of words must be made here once.
const std::string kWords =
    "Words: tab, shift-tab, up, down, left, right, page-up, page-down, home, end, space, enter, "
    "values, save, help, quit.";
// The terminal's counterpart of the word list: the second line after the start, and the tail of
// both "Unknown key." and "Nothing to cancel.".
const std::string kKeys =
    "Keys: Tab and Shift+Tab move, arrows choose, Space toggles, Enter reads, v values, s saves, "
    "? help, q quits.";

// The help, as the console reads it: whole words on lines of at most 80 columns.
const std::vector<std::string> kWordHelp = {
    "One word per line, in any case.",
    "tab and shift-tab move to the next and the previous control.",
    "up or left chooses the previous entry, down or right the next; page-up and",
    "page-down move 8 entries, home and end go to the first and the last.",
    "space toggles a check box. enter reads the current control again.",
    "values reads every control's value. save saves the preset; without a file name",
    "given, the next line names the file.",
    "help reads these words. quit closes, asking first when there are unsaved",
    "changes: answer save, discard or stay."};
// One entry for each printed line. The terminal test reads as many lines as there are entries
// here, so a help text that wraps differently needs its entries split the same way.
const std::vector<std::string> kKeyHelp = {
    "Tab and Shift+Tab move to the next and the previous control.",
    "Up or Left chooses the previous entry, Down or Right the next; Page Up and Page",
    "Down move 8 entries, Home and End go to the first and the last.",
    "Space toggles a check box. Enter reads the current control again.",
    "v reads every control's value. s saves the preset, asking for a file name when",
    "none was given.",
    "? or F1 reads these keys. q quits, asking first when there are unsaved changes.",
    "Ctrl+C closes at once."};

class EditConsole : public HostTest {
 protected:
  void SetUp() override {
    // Assigned before the base class sets up, so that whatever happens there already sees this
    // program path.
    host = DDX_HOST_PATH;
    HostTest::SetUp();
  }
};

// One exchange with the console. On the terminal each step is typed and its lines are read before
// the next one starts; through the pipe the steps are joined into one input and one list of lines,
// so there the division only helps the reader.
struct Step {
  std::string input;  // keys typed, or words (one per line) piped
  // Complete lines in order, without their line ends. On the terminal this includes the echo of a
  // typed file name, which is an empty string when Enter or Escape comes before any text.
  std::vector<std::string> lines;
};

struct Case {
  const char* what;
  // The pipe cases name the preamp here themselves. The terminal test puts "gildwood" in front, so
  // its cases hold only the options that follow it.
  std::vector<std::string> args;  // after "edit"
  std::vector<Step> steps;
  // 1 when the input ends with changes unsaved or when a save failed, even if the user then
  // discards the changes; 0 when the user discards them by choice without a failed save.
  int exitCode;
};

// The terminal test compares this line; the pipe test drops its first line without comparing it.
const std::string kTitle = "Gildwood Preamp V1.0 (edition for the blind)";

// The cases share one directory, and files they save stay there until the checks after the loop. A
// new case therefore needs file names of its own, or it changes what a later case or check finds.
TEST_F(EditConsole, WordsThroughAPipe) {
  // Without --save-preset the first save has to ask for a file name. Cases that need a name from
  // the start spell out their arguments instead.
  const std::vector<std::string> gildwood = {"gildwood"};
  // The state as opened. The heading takes index 0, so the first control is at index 1 and the
  // sixth at index 6; the cases below pick lines by these indexes.
  const std::vector<std::string> values = {"Values, 6 controls:",
                                           "Bass Gain: 0db, 11 of 21",
                                           "Mids Centre Freq: 800 Hz, 5 of 9",
                                           "Mids Width: 3.5 Oct, 6 of 13",
                                           "Treble Gain: -4db, 9 of 21",
                                           "Mids Drive: 4, 5 of 11",
                                           "Mids Gain: 0db, 11 of 21"};
  // Takes the first list by value, so appending leaves the caller's list as it was. Calls nest:
  // the inner one adds the "Changed" line to a list of values, the outer one puts the replies to
  // the moves before it.
  auto with = [](std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  // The values after one "down" on the first control: entry 11 of 21 becomes 12, and 0db becomes
  // +2db.
  std::vector<std::string> changed = values;
  changed[1] = "Bass Gain: +2db, 12 of 21";
  // Moves stop at the ends of a list: page-down from entry 6 of 9 would reach 14 and gives 9, and
  // page-up from 9 gives 1. "Last entry." and "First entry." are said only when nothing moved.
  // Changes are measured against the last save: after saving +2db, going back to 0db counts as a
  // change although that was the opening value. An unknown word of 100 letters is repeated as 80
  // letters and three dots.
  const std::vector<Case> cases = {
      {"moves within a list, in any case, and says where the list ends",
       gildwood,
       {{"TAB", {"Mids Centre Freq: 800 Hz, 5 of 9"}},
        {"Right", {"Mids Centre Freq: 1.28 KHz, 6 of 9"}},
        {"PAGE-DOWN", {"Mids Centre Freq: 3.2 KHz, 9 of 9"}},
        {"Down", {"Last entry. Mids Centre Freq: 3.2 KHz, 9 of 9"}},
        {"page-up", {"Mids Centre Freq: 200 Hz, 1 of 9"}},
        {"left", {"First entry. Mids Centre Freq: 200 Hz, 1 of 9"}},
        {"end", {"Mids Centre Freq: 3.2 KHz, 9 of 9"}},
        {"home", {"Mids Centre Freq: 200 Hz, 1 of 9"}},
        {"enter", {"Mids Centre Freq: 200 Hz, 1 of 9"}},
        {"", {"Closed Gildwood Preamp; changes not saved."}}},
       1},  // the words ended with changes unsaved
      {"wraps between the last and the first control and explains Space and unknown words",
       gildwood,
       {{"shift-tab", {"Wrapped to the last control. Mids Gain: 0db, 11 of 21"}},
        {"tab", {"Wrapped to the first control. Bass Gain: 0db, 11 of 21"}},
        {"space", {"Space toggles check boxes only. Bass Gain: 0db, 11 of 21"}},
        {"bogus", {"Unknown word \"bogus\". " + kWords}},
        {"quit", {"Closed Gildwood Preamp."}}},
       0},
      {"announces a check box with its role",
       {"dewprism"},
       {{"tab\ntab\ntab\ntab\ntab",
         {"Distortion: Off, 1 of 21", "Mode: Cut, 1 of 2", "Granularity: 96 ms, 6 of 6",
          "Depth: 10, 11 of 21", "Contour: 5 (flat), 6 of 11"}},
        {"tab", {"Residuals, check box, not checked"}},
        {"space", {"Residuals, check box, checked"}},
        {"up",
         {"Arrows choose entries of lists; Space toggles this check box. Residuals, check box, "
          "checked"}},
        {"quit\ndiscard",
         {"Unsaved changes. Say save to save and quit, discard to discard them and quit, or "
          "stay.",
          "Closed Dew Prism; changes discarded."}}},
       0},
      {"reads every value and says changed only after a change since opening or saving",
       {"gildwood", "--save-preset", "mine.txt"},
       {{"values", with(values, {"Unchanged since opened."})},
        {"down", {"Bass Gain: +2db, 12 of 21"}},
        {"values", with(changed, {"Changed since opened: Bass Gain."})},
        {"save", {"Saved preset mine.txt."}},
        {"values", with(changed, {"Unchanged since saved."})},
        {"tab\ntab\ntab\ntab\nup\nvalues",
         with({"Mids Centre Freq: 800 Hz, 5 of 9", "Mids Width: 3.5 Oct, 6 of 13",
               "Treble Gain: -4db, 9 of 21", "Mids Drive: 4, 5 of 11", "Mids Drive: 3, 4 of 11"},
              with({changed[0], changed[1], changed[2], changed[3], changed[4],
                    "Mids Drive: 3, 4 of 11", changed[6]},
                   {"Changed since saved: Mids Drive."}))},
        {"shift-tab\nshift-tab\nshift-tab\nshift-tab\nup\nvalues",
         with({"Treble Gain: -4db, 9 of 21", "Mids Width: 3.5 Oct, 6 of 13",
               "Mids Centre Freq: 800 Hz, 5 of 9", "Bass Gain: +2db, 12 of 21",
               "Bass Gain: 0db, 11 of 21"},
              with({values[0], values[1], values[2], values[3], values[4], "Mids Drive: 3, 4 of 11",
                    values[6]},
                   {"Changed since saved: Bass Gain, Mids Drive."}))},
        {"save\nquit", {"Saved preset mine.txt.", "Closed Gildwood Preamp."}}},
       0},
      {"asks before losing changes and stays when told",
       gildwood,
       {{"down", {"Bass Gain: +2db, 12 of 21"}},
        {"quit",
         {"Unsaved changes. Say save to save and quit, discard to discard them and quit, or "
          "stay."}},
        {"maybe", {"Say save, discard or stay."}},
        {"STAY", {"Staying. Bass Gain: +2db, 12 of 21"}},
        {"up", {"Bass Gain: 0db, 11 of 21"}},
        {"quit", {"Closed Gildwood Preamp."}}},  // back as opened: nothing to lose
       0},
      {"save asks for a file name when none was given, and quits after saving",
       gildwood,
       {{"down", {"Bass Gain: +2db, 12 of 21"}},
        {"save", {"Save to which file? Give its name on the next line; an empty line cancels."}},
        {"", {"Not saved. Bass Gain: +2db, 12 of 21"}},
        {"quit\nsave",
         {"Unsaved changes. Say save to save and quit, discard to discard them and quit, or "
          "stay.",
          "Save to which file? Give its name on the next line; an empty line cancels."}},
        {"named.txt", {"Saved preset named.txt.", "Closed Gildwood Preamp."}}},
       0},
      {"a failed save is said and makes the exit status non-zero",
       gildwood,
       {{"down\nsave",
         {"Bass Gain: +2db, 12 of 21",
          "Save to which file? Give its name on the next line; an empty line cancels."}},
        {"no/such.txt", {"Not saved: folder 'no' for the preset 'no/such.txt' does not exist."}},
        {"quit\ndiscard",
         {"Unsaved changes. Say save to save and quit, discard to discard them and quit, or "
          "stay.",
          "Closed Gildwood Preamp; changes discarded."}}},
       1},
      {"help reads the words, wrapped at words within 80 columns",
       gildwood,
       {{"Help", kWordHelp}, {"quit", {"Closed Gildwood Preamp."}}},
       0},
      {"an unknown word is repeated cut short, with its control bytes shown",
       gildwood,
       {{"bo\x1b[2Jgus", {"Unknown word \"bo\\x1B[2Jgus\". " + kWords}},
        {std::string(100, 'w'), {"Unknown word \"" + std::string(80, 'w') + "...\". " + kWords}},
        {"quit", {"Closed Gildwood Preamp."}}},
       0},
      {"a file name with control bytes is refused",
       gildwood,
       {{"save\nbad\x1b[Bname.txt",
         {"Save to which file? Give its name on the next line; an empty line cancels.",
          "Not saved: a file name cannot hold control characters. Bass Gain: 0db, 11 of 21"}},
        {"quit", {"Closed Gildwood Preamp."}}},
       0},
      {"a save asks before replacing a file that is not a preset, not before a preset",
       gildwood,
       {{"down\nsave\nsong.wav",
         {"Bass Gain: +2db, 12 of 21",
          "Save to which file? Give its name on the next line; an empty line cancels.",
          "'song.wav' exists and is not a preset. Replace it? Say yes or no."}},
        {"maybe", {"Say yes or no."}},
        {"no", {"Not saved; 'song.wav' is kept. Bass Gain: +2db, 12 of 21"}},
        {"save\nkept.txt",
         {"Save to which file? Give its name on the next line; an empty line "
          "cancels.",
          "Saved preset kept.txt."}},
        {"down\nsave", {"Bass Gain: +4db, 13 of 21", "Saved preset kept.txt."}},
        {"quit", {"Closed Gildwood Preamp."}}},
       0},
      {"yes replaces it, and a quit that saves closes after it",
       {"gildwood", "--save-preset", "song2.wav"},
       {{"down\nquit\nsave",
         {"Bass Gain: +2db, 12 of 21",
          "Unsaved changes. Say save to save and quit, discard to discard them and quit, or "
          "stay.",
          "'song2.wav' exists and is not a preset. Replace it? Say yes or no."}},
        {"YES", {"Saved preset song2.wav.", "Closed Gildwood Preamp."}}},
       0},
  };
  // A WAV file serves as the file that exists and is not a preset. Its bytes are kept to show
  // later that a refused save left them alone.
  const std::string wav = ReadFile(dir / "in.wav");
  std::ofstream(dir / "song.wav", std::ios::binary) << wav;
  // A second copy, because one case must keep its file and another must replace it; both outcomes
  // are checked after the loop.
  std::ofstream(dir / "song2.wav", std::ios::binary) << wav;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string input;
    std::vector<std::string> expected;
    for (const Step& s : c.steps) {
      // Each input becomes a line, also an empty one, which is how a file name is cancelled:
      // "save", "", "quit" gives "save\n\nquit\n". Only an empty input in the last step adds
      // nothing, so it stands for the end of the input. The test for the last step compares
      // addresses, which works because s is a reference into c.steps.
      if (!s.input.empty() || &s != &c.steps.back()) input += s.input + "\n";
      // Replies are collected in step order, since the whole output is compared at once after the
      // program has ended.
      expected.insert(expected.end(), s.lines.begin(), s.lines.end());
    }
    std::vector<std::string> args = {"edit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args, input);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    // Guards the index and the erase below, which need three lines. A failure here leaves the
    // whole test, so later cases and the file checks do not run.
    ASSERT_GE(lines.size(), 3u) << r.out << r.err;
    EXPECT_EQ(lines[1], kWords);
    lines.erase(lines.begin(), lines.begin() + 3);  // title, words, first control
    EXPECT_EQ(lines, expected);
  }
  // A preset stores the entry's position from 0 to 1, which is (entry - 1) / (entries - 1). Entry
  // 11 of 21 gives 10 / 20 = 0.5, and Mids Drive at entry 4 of 11 gives 3 / 10 = 0.3. This is the
  // file as the second save of its case left it, with Bass Gain back at 0db.
  EXPECT_NE(ReadFile(dir / "mine.txt").find("0 = 0.5  # Bass Gain: 0db"), std::string::npos);
  EXPECT_NE(ReadFile(dir / "mine.txt").find("3 = 0.3  # Mids Drive: 3"), std::string::npos);
  // Entry 12 of 21 is 11 / 20 = 0.55. It shows that the save made on the way out wrote the change
  // before closing.
  EXPECT_NE(ReadFile(dir / "named.txt").find("0 = 0.55  # Bass Gain: +2db"), std::string::npos);
  // The answer "no" must leave each byte in place.
  EXPECT_EQ(ReadFile(dir / "song.wav"), wav);
  // Entry 13 of 21 is 12 / 20 = 0.6, the value of the second save. That save neither asked for the
  // name again nor asked before replacing, because the file was already a preset.
  EXPECT_NE(ReadFile(dir / "kept.txt").find("0 = 0.6  # Bass Gain: +4db"), std::string::npos);
  EXPECT_NE(ReadFile(dir / "song2.wav").find("0 = 0.55  # Bass Gain: +2db"), std::string::npos);
  // The refusal must come before a file is created, so the name with the raw escape byte may not
  // exist.
  EXPECT_FALSE(fs::exists(dir / "bad\x1b[Bname.txt"));
}

// Each case gets a console of its own in the shared directory. Unlike the pipe test, this one
// waits for the reply to a step before it types the next, so a wrong reply is reported at the keys
// that caused it.
TEST_F(EditConsole, KeysOnATerminal) {
  const std::string closed = "Closed Gildwood Preamp.";
  // The terminal asks for single keys where the pipe asks for words, so the two wordings are kept
  // apart.
  const std::string question =
      "Unsaved changes. Press s to save and quit, d to discard them and quit, or Escape to stay.";
  const std::vector<std::string>& help = kKeyHelp;
  // Arrows and F1 come in more than one encoding, such as ESC [ B and ESC O B for Down. Escape is
  // also the first byte of those sequences, so a lone one is tried both with a key right behind it
  // and with none. While a file name is typed, the expected echo shows the editing: Ctrl+A and
  // Left leave no trace, "keys" is echoed, two deletes each print backspace, space, backspace and
  // leave "ke", and "ys.txt" completes "keys.txt".
  const std::vector<Case> cases = {
      {"arrows, pages, Home, End and Enter in the encodings terminals send",
       {},
       {{"\t", {"Mids Centre Freq: 800 Hz, 5 of 9"}},
        {"\x1b[C", {"Mids Centre Freq: 1.28 KHz, 6 of 9"}},
        {"\x1b[6~", {"Mids Centre Freq: 3.2 KHz, 9 of 9"}},
        {"\x1bOB", {"Last entry. Mids Centre Freq: 3.2 KHz, 9 of 9"}},
        {"\x1b[5~", {"Mids Centre Freq: 200 Hz, 1 of 9"}},
        {"\x1b[D", {"First entry. Mids Centre Freq: 200 Hz, 1 of 9"}},
        {"\x1b[F", {"Mids Centre Freq: 3.2 KHz, 9 of 9"}},
        {"\x1b[1~", {"Mids Centre Freq: 200 Hz, 1 of 9"}},
        {"\x1b[A", {"First entry. Mids Centre Freq: 200 Hz, 1 of 9"}},
        {"\r", {"Mids Centre Freq: 200 Hz, 1 of 9"}},
        {"\x1b[Z", {"Bass Gain: 0db, 11 of 21"}},
        {"\x1b[Z", {"Wrapped to the last control. Mids Gain: 0db, 11 of 21"}},
        {"q", {question}},
        {"d", {"Closed Gildwood Preamp; changes discarded."}}},
       0},
      {"a lone Escape keeps the key after it, whether it comes at once or later",
       {},
       {{"\x1b\t", {"Nothing to cancel. " + kKeys, "Mids Centre Freq: 800 Hz, 5 of 9"}},
        {"\x1b", {"Nothing to cancel. " + kKeys}},
        {"\t", {"Mids Width: 3.5 Oct, 6 of 13"}},
        {"q", {closed}}},
       0},
      {"? and F1 read the keys, an unknown key names them",
       {},
       {{"?", help},
        {"\x1bOP", help},
        {"\x1b[11~", help},
        {"x", {"Unknown key. " + kKeys}},
        {"q", {closed}}},
       0},
      {"q asks before losing changes; Escape stays, s saves under a typed name and quits",
       {},
       {{"\x1b[B", {"Bass Gain: +2db, 12 of 21"}},
        {"q", {question}},
        {"\x1b", {"Staying. Bass Gain: +2db, 12 of 21"}},
        {"q", {question}},
        {"s", {"Save to which file? Type its name and press Enter; an empty line cancels."}},
        {"typed.txt\r", {"typed.txt", "Saved preset typed.txt.", closed}}},
       0},
      {"the file name takes text only: keys and control bytes are passed over",
       {},
       {{"s", {"Save to which file? Type its name and press Enter; an empty line cancels."}},
        {"\x1b[B\x1b[B\x1bOP\x1b[6~\r", {"", "Not saved. Bass Gain: 0db, 11 of 21"}},
        {"\x1b[Bs",
         {"Bass Gain: +2db, 12 of 21",
          "Save to which file? Type its name and press Enter; an empty line cancels."}},
        {"ke\x01y\x1b[Ds\x7f\x7fys.txt\r",
         {"keys\b \b\b \bys.txt", "Saved preset keys.txt."}},  // as typed, two erased
        {"q", {closed}}},
       0},
      {"Escape at the file name cancels, and the next save asks again",
       {},
       {{"\x1b[Bs",
         {"Bass Gain: +2db, 12 of 21",
          "Save to which file? Type its name and press Enter; an empty line cancels."}},
        {"gone\x1b", {"gone", "Not saved. Bass Gain: +2db, 12 of 21"}},
        {"s", {"Save to which file? Type its name and press Enter; an empty line cancels."}},
        {"\x1b", {"", "Not saved. Bass Gain: +2db, 12 of 21"}},
        {"q", {question}},
        {"d", {"Closed Gildwood Preamp; changes discarded."}}},
       0},
      {"a save asks before replacing a file that is not a preset",
       {"--save-preset", "song.wav"},
       {{"\x1b[Bs",
         {"Bass Gain: +2db, 12 of 21",
          "'song.wav' exists and is not a preset. Replace it? Press y to replace it, or n or "
          "Escape to keep it."}},
        {"n", {"Not saved; 'song.wav' is kept. Bass Gain: +2db, 12 of 21"}},
        {"q", {question}},
        {"s",
         {"'song.wav' exists and is not a preset. Replace it? Press y to replace it, or n or "
          "Escape to keep it."}},
        {"\x1b", {"Not saved; 'song.wav' is kept. Bass Gain: +2db, 12 of 21"}},
        {"q", {question}},
        {"d", {"Closed Gildwood Preamp; changes discarded."}}},
       0},
  };
  const std::string wav = ReadFile(dir / "in.wav");
  // Written before the loop because the last case names it as its preset and must find it there.
  std::ofstream(dir / "song.wav", std::ios::binary) << wav;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The terminal is given the whole command, so the program path comes first; Run in the pipe
    // test takes only the arguments.
    std::vector<std::string> args = {host, "edit", "gildwood"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Terminal terminal(args, dir);
    // Reading the three opening lines first means that no key is typed before the console has
    // announced its first control.
    EXPECT_EQ(terminal.ReadLines(3),
              (std::vector<std::string>{kTitle, kKeys, "Bass Gain: 0db, 11 of 21"}));
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.input);
      terminal.Type(s.input);
      // Reads only as many lines as the step expects. A surplus line is not lost: it shifts the
      // comparison of the next step, or is found by the check of the rest after the last one.
      EXPECT_EQ(terminal.ReadLines(s.lines.size()), s.lines);
    }
    EXPECT_EQ(terminal.ExitStatus(), c.exitCode);
    // Nothing may follow the closing line.
    EXPECT_EQ(terminal.Rest(), "");
  }
  EXPECT_NE(ReadFile(dir / "typed.txt").find("0 = 0.55  # Bass Gain: +2db"), std::string::npos);
  EXPECT_NE(ReadFile(dir / "keys.txt").find("0 = 0.55  # Bass Gain: +2db"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "song.wav"), wav);
  // The exact list also shows that the name "gone", cancelled with Escape, created no file and
  // that saving left no others behind.
  EXPECT_EQ(Files(), (std::vector<std::string>{"in.wav", "keys.txt", "song.wav", "typed.txt"}));
}

// What is not words: a line without end, or one far longer than any word, ends the console
// with one line on stderr and a non-zero status, after reading no more than it must.
TEST_F(EditConsole, OverlongLinesEndTheConsole) {
  // The whole of stderr, line end included, so a second message would fail the comparison.
  const std::string tooLong =
      "ddxhost: a console line is longer than 4096 bytes; give one word per line\n";
  // The limit is tried from both sides. 4097 bytes without a line end fail, as a word and as a
  // file name after "save"; 4096 bytes pass, and the line end is not counted. That longest line is
  // only an unknown word, so "quit" after it still ends with status 0.
  const struct {
    const char* what;
    // A full shell command in which the program path is already quoted. The loop quotes it once
    // more as a whole, so that the pipes and redirections run inside the shell that timeout
    // controls.
    std::string command;
    int exitCode;
    std::string err;
  } cases[] = {
      {"endless zeros", Quote(host) + " edit gildwood </dev/zero", 1, tooLong},
      {"a line one byte too long",
       "head -c 4097 /dev/zero | tr '\\0' w | " + Quote(host) + " edit gildwood", 1, tooLong},
      {"a file name one byte too long",
       "{ echo save; head -c 4097 /dev/zero | tr '\\0' w; } | " + Quote(host) + " edit gildwood", 1,
       tooLong},
      {"a line of the longest length is read",
       "{ head -c 4096 /dev/zero | tr '\\0' w; echo; echo quit; } | " + Quote(host) +
           " edit gildwood",
       0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Bounded in time, so that a console that reads on without end fails instead of hanging.
    const Result r = Shell("timeout 60 sh -c " + Quote(c.command));
    // When the time runs out, timeout gives 124, which is neither of the expected statuses.
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, c.err);
  }
}

// Help on every surface keeps whole words on lines of at most 80 columns.
TEST_F(EditConsole, HelpLinesFitEightyColumns) {
  const Result r = Run({"edit", "--help"});
  ASSERT_EQ(r.exitCode, 0);
  const std::vector<std::string> lines = Lines(r.out);
  // The part after this heading is compared as a whole up to the end of the output, so the word
  // help must stay the last section of --help.
  const auto words = std::find(lines.begin(), lines.end(), "With stdin not a terminal, words:");
  // Without the heading, the range starting one past it would begin beyond the end of the lines.
  ASSERT_NE(words, lines.end()) << r.out;
  std::vector<std::string> indented;
  for (const std::string& line : kWordHelp) indented.push_back("  " + line);
  // --help indents by two: the same words, wrapped two columns earlier where that matters.
  std::vector<std::string> shown(words + 1, lines.end());
  while (!shown.empty() && shown.back().empty()) shown.pop_back();
  // The indent moves some line breaks: a line of 79 columns would become 81 and has to wrap
  // earlier. Joining the lines with single spaces removes the breaks, so only the words and their
  // order are compared.
  std::string joinedShown, joinedHelp;
  for (const std::string& line : shown) {
    EXPECT_LE(line.size(), 80u) << line;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // line begins with two spaces.
    EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
    joinedShown += line.substr(2) + " ";
  }
  for (const std::string& line : kWordHelp) joinedHelp += line + " ";
  EXPECT_EQ(joinedShown, joinedHelp);
  // The loop above covered only the word help; this one holds the rest of --help to the same
  // width.
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
}

// Ctrl+C while the console waits on a FIFO that sends nothing closes it with 130.
TEST_F(EditConsole, CtrlCWhileWaitingOnAFifo) {
  const fs::path fifo = dir / "words";
  // Must succeed, since otherwise the redirections below would create a plain file or fail to
  // open.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The sleeping writer keeps the FIFO open without sending a byte, so the console blocks in its
  // wait instead of seeing the end of input. The half second lets it get that far before the
  // signal. The writer's process id is saved before the second background command replaces $!, and
  // the console's status before kill replaces $?.
  const Result r = Shell("sleep 30 >" + Quote(fifo.string()) + " & writer=$!\n" + Quote(host) +
                         " edit gildwood <" + Quote(fifo.string()) +
                         " & sleep 0.5; kill -INT $!; wait $!; status=$?; kill $writer; "
                         "exit $status");
  // 128 plus 2, the number of SIGINT.
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  // Nothing was changed, so the line does not speak of unsaved changes, unlike the one in the next
  // test.
  EXPECT_EQ(lines.back(), "Closed Gildwood Preamp: interrupted.");
}

// Ctrl+C closes the editor with a last line and leaves the terminal as it found it, even when
// nothing else restores it.
TEST_F(EditConsole, CtrlCRestoresTheTerminalAndSaysTheEditorClosed) {
  // The shell ignores SIGINT, so it outlives the console and can print the status and the terminal
  // modes. The program path is passed after the script and becomes $0, which spares quoting it
  // inside the script.
  Terminal terminal(
      {"/bin/sh", "-c", "trap '' INT; \"$0\" edit gildwood; echo \"status $?\"; stty -a", host},
      dir);
  ASSERT_EQ(terminal.ReadLines(3).size(), 3u);
  // One change, so that the closing line has to mention that changes were not saved.
  terminal.Type("\x1b[B");
  EXPECT_EQ(terminal.ReadLines(1), std::vector<std::string>{"Bass Gain: +2db, 12 of 21"});
  terminal.Type("\x03");
  EXPECT_EQ(terminal.ReadLines(2),
            (std::vector<std::string>{"Closed Gildwood Preamp: interrupted, changes not saved.",
                                      "status 130"}));
  // This is the status of stty, the shell's last command; the console's own 130 was printed in the
  // line before.
  EXPECT_EQ(terminal.ExitStatus(), 0);
  // stty writes a mode that is off with a dash, as in "-echo". Searching for the name with a space
  // on both sides finds it only when it is on, and the added spaces let a mode at either end of
  // the text match too.
  const std::string modes = " " + terminal.Rest() + " ";
  for (const char* restored : {" icanon ", " echo "})
    EXPECT_NE(modes.find(restored), std::string::npos) << restored << modes;
}

}  // namespace
