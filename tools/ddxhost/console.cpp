#include "console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio_file.h"
#include "host_error.h"
#include "interrupt.h"
#include "plugin_library.h"
#include "settings.h"

namespace fs = std::filesystem;

namespace {

enum class Action {
  Tab,
  ShiftTab,
  Up,
  Down,
  PageUp,
  PageDown,
  Home,
  End,
  Space,
  Enter,
  Save,
  Values,
  Status,
  Help,
  Quit,
  Discard,
  Stay,
  Yes,
  No,
  Escape,
  EndOfInput,
  Interrupt,
  Stopped,
  Unknown,
  None
};

// Entries a Page Up or Page Down moves, as many as a dropped-down list shows.
constexpr int kPageEntries = 8;
// How long the rest of a key's escape sequence may take to arrive after its Escape.
constexpr int kEscapeTimeoutMs = 100;
// Columns a help line fills at most.
constexpr std::size_t kHelpColumns = 80;

std::string KeySummary(bool status) {
  return std::string(
             "Keys: Tab and Shift+Tab move, arrows choose, Space toggles, Enter reads, v "
             "values, s saves, ") +
         (status ? "i status, " : "") + "? help, q quits.";
}

std::string WordSummary(bool status) {
  return std::string(
             "Words: tab, shift-tab, up, down, left, right, page-up, page-down, home, "
             "end, space, enter, values, save, ") +
         (status ? "status, " : "") + "help, quit.";
}

// The help, one paragraph per entry; the console and --help wrap them.
std::vector<std::string> KeyHelp(bool status) {
  std::vector<std::string> lines = {
      "Tab and Shift+Tab move to the next and the previous control.",
      "Up or Left chooses the previous entry, Down or Right the next; Page Up and Page Down move "
      "8 entries, Home and End go to the first and the last.",
      "Space toggles a check box. Enter reads the current control again.",
      "v reads every control's value. s saves the preset, asking for a file name when none was "
      "given.",
  };
  if (status)
    lines.push_back(
        "i reads the rate, the period, the latency, the CPU load and the xruns since the start.");
  lines.push_back(
      "? or F1 reads these keys. q quits, asking first when there are unsaved changes. Ctrl+C "
      "closes at once.");
  return lines;
}

std::vector<std::string> WordHelp(bool status) {
  std::vector<std::string> lines = {
      "One word per line, in any case.",
      "tab and shift-tab move to the next and the previous control.",
      "up or left chooses the previous entry, down or right the next; page-up and page-down "
      "move 8 entries, home and end go to the first and the last.",
      "space toggles a check box. enter reads the current control again.",
      "values reads every control's value. save saves the preset; without a file name given, "
      "the next line names the file.",
  };
  if (status)
    lines.push_back(
        "status reads the rate, the period, the latency, the CPU load and the xruns since the "
        "start.");
  lines.push_back(
      "help reads these words. quit closes, asking first when there are unsaved changes: answer "
      "save, discard or stay.");
  return lines;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

bool IsControlByte(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

Action ParseWord(const std::string& text, bool status) {
  static const struct {
    const char* word;
    Action action;
  } kWords[] = {
      {"tab", Action::Tab},
      {"shift-tab", Action::ShiftTab},
      {"shifttab", Action::ShiftTab},
      {"up", Action::Up},
      {"down", Action::Down},
      {"left", Action::Up},
      {"right", Action::Down},
      {"page-up", Action::PageUp},
      {"pageup", Action::PageUp},
      {"page-down", Action::PageDown},
      {"pagedown", Action::PageDown},
      {"home", Action::Home},
      {"end", Action::End},
      {"space", Action::Space},
      {"enter", Action::Enter},
      {"save", Action::Save},
      {"values", Action::Values},
      {"help", Action::Help},
      {"?", Action::Help},
      {"quit", Action::Quit},
      {"discard", Action::Discard},
      {"stay", Action::Stay},
      {"yes", Action::Yes},
      {"no", Action::No},
      {"escape", Action::Escape},
  };
  const std::string word = Lower(text);
  if (status && word == "status") return Action::Status;
  for (const auto& w : kWords)
    if (word == w.word) return w.action;
  return word.empty() ? Action::None : Action::Unknown;
}

// Puts the terminal into single-key mode, without echo, for the lifetime of the object; the
// saved mode comes back on every way out.
class RawTerminal {
 public:
  RawTerminal() {
    if (tcgetattr(0, &saved) != 0) return;
    raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active = tcsetattr(0, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() {
    if (active) tcsetattr(0, TCSANOW, &saved);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  termios saved{}, raw{};
  bool active = false;
};

constexpr int kEndOfInput = -1;
constexpr int kTimedOut = -2;
constexpr int kSignalled = -3;
constexpr int kStopped = -4;

// Bytes from stdin, read in chunks, while also watching the host's stop descriptor.
class Input {
 public:
  explicit Input(int stopFd) : stopFd(stopFd) {}

  // The next byte; with a timeout, kTimedOut when none arrived in time.
  int Next(int timeoutMs = -1) {
    if (holding) {
      holding = false;
      return held;
    }
    for (;;) {
      if (PendingInterrupt()) return kSignalled;
      if (at < size) return buffer[at++];
      if (ended) return kEndOfInput;
      pollfd p[2] = {{0, POLLIN, 0}, {stopFd, POLLIN, 0}};
      const int ready = poll(p, stopFd >= 0 ? 2 : 1, timeoutMs);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return kEndOfInput;
      }
      if (stopFd >= 0 && p[1].revents != 0) return kStopped;
      if (ready == 0) return kTimedOut;
      const ssize_t got = read(0, buffer, sizeof(buffer));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ended = true;
        return kEndOfInput;
      }
      at = 0;
      size = static_cast<std::size_t>(got);
    }
  }

  // Gives a byte back, to be read first by the next call.
  void Hold(int c) {
    held = c;
    holding = true;
  }

 private:
  int stopFd;
  unsigned char buffer[4096];
  std::size_t at = 0, size = 0;
  bool ended = false;
  bool holding = false;
  int held = 0;
};

[[noreturn]] void LineTooLong() {
  throw HostError("a console line is longer than " + std::to_string(kMaxConsoleLine) +
                  " bytes; give one word per line");
}

// One line of words, without its end. A last line without an end counts as a line; kEndOfInput,
// kSignalled or kStopped instead of 0 when there is none.
int ReadWordLine(Input& input, std::string& line) {
  line.clear();
  for (;;) {
    const int c = input.Next();
    if (c == '\n') return 0;
    if (c < 0) return c == kEndOfInput && !line.empty() ? 0 : c;
    if (line.size() == kMaxConsoleLine) LineTooLong();
    line += static_cast<char>(c);
  }
}

// Reads keys: Tab, Shift+Tab, arrows, Page Up and Down, Home, End and F1 in their common
// encodings. A lone Escape is told from the start of a sequence by a short wait; a byte after
// it that starts no sequence is read as a key of its own.
class KeyReader {
 public:
  KeyReader(Input& input, bool status) : input(input), status(status) {}

  Action Read() {
    const int c = input.Next();
    switch (c) {
      case kSignalled:
        return Action::Interrupt;
      case kStopped:
        return Action::Stopped;
      case kEndOfInput:
      case 4:  // Ctrl+D
        return Action::EndOfInput;
      case '\t':
        return Action::Tab;
      case ' ':
        return Action::Space;
      case '\r':
      case '\n':
        return Action::Enter;
      case 27:
        return Escaped();
      case '?':
        return Action::Help;
      default:
        break;
    }
    switch (std::tolower(c)) {
      case 's':
        return Action::Save;
      case 'v':
        return Action::Values;
      case 'q':
        return Action::Quit;
      case 'd':
        return Action::Discard;
      case 'y':
        return Action::Yes;
      case 'n':
        return Action::No;
      case 'i':
        return status ? Action::Status : Action::Unknown;
      default:
        return Action::Unknown;
    }
  }

  // A file name typed after a save asked for one, echoed as it is typed: the terminal stays in
  // single-key mode, so keys typed before the question appeared are echoed too. Only text is
  // taken: navigation and function keys and control bytes are passed over, Backspace removes
  // the last character, Enter ends the name and a lone Escape cancels (nullopt); so does a
  // signal, a stop or the end of input, which Ended then tells.
  std::optional<std::string> ReadName() {
    std::string line;
    std::optional<std::string> result;
    ended = 0;
    for (;;) {
      const int c = input.Next();
      if (c == '\n' || c == '\r') {
        result = line;
        break;
      }
      if (c < 0) {
        ended = c;
        break;
      }
      if (c == 27) {
        if (Escaped() == Action::Escape) break;
        continue;
      }
      if (c == 0x7f || c == '\b') {
        if (line.empty()) continue;
        // A whole character goes: its continuation bytes and its lead byte.
        while (line.size() > 1 && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80)
          line.pop_back();
        line.pop_back();
        std::fputs("\b \b", stdout);
        std::fflush(stdout);
        continue;
      }
      if (IsControlByte(static_cast<unsigned char>(c))) continue;
      if (line.size() == kMaxConsoleLine) LineTooLong();
      line += static_cast<char>(c);
      std::putchar(c);
      std::fflush(stdout);
    }
    std::putchar('\n');
    std::fflush(stdout);
    return result;
  }

  // Why the last ReadName ended without a name: kSignalled, kStopped, kEndOfInput; else 0.
  int Ended() const { return ended; }

 private:
  // After an Escape: the key its sequence encodes, Escape for a lone one (a byte after it
  // that starts no sequence is held for the next read), Unknown for an unknown sequence.
  Action Escaped() {
    const int intro = input.Next(kEscapeTimeoutMs);
    if (intro == kSignalled) return Action::Interrupt;
    if (intro == kTimedOut || intro == kEndOfInput || intro == kStopped) {
      if (intro == kStopped) input.Hold(intro);
      return Action::Escape;
    }
    if (intro == 'O') {
      switch (input.Next(kEscapeTimeoutMs)) {
        case 'A':
          return Action::Up;
        case 'B':
        case 'C':
          return Action::Down;
        case 'D':
          return Action::Up;
        case 'H':
          return Action::Home;
        case 'F':
          return Action::End;
        case 'P':
          return Action::Help;  // F1
        default:
          return Action::Unknown;
      }
    }
    if (intro != '[') {
      input.Hold(intro);  // Escape, then a key of its own
      return Action::Escape;
    }
    // CSI: parameter bytes, then one final byte.
    std::string params;
    int final = input.Next(kEscapeTimeoutMs);
    if (final == '[') {  // the Linux console's F1 to F5: ESC [ [ A and on
      return input.Next(kEscapeTimeoutMs) == 'A' ? Action::Help : Action::Unknown;
    }
    while (final >= 0x20 && final < 0x40) {
      params += static_cast<char>(final);
      final = input.Next(kEscapeTimeoutMs);
    }
    const std::string first = params.substr(0, params.find(';'));
    switch (final) {
      case 'A':
        return Action::Up;
      case 'B':
        return Action::Down;
      case 'C':
        return Action::Down;
      case 'D':
        return Action::Up;
      case 'H':
        return Action::Home;
      case 'F':
        return Action::End;
      case 'Z':
        return Action::ShiftTab;
      case '~':
        if (first == "1" || first == "7") return Action::Home;
        if (first == "4" || first == "8") return Action::End;
        if (first == "5") return Action::PageUp;
        if (first == "6") return Action::PageDown;
        if (first == "11") return Action::Help;  // F1
        return Action::Unknown;
      default:
        return Action::Unknown;
    }
  }

  Input& input;
  bool status;
  int ended = 0;
};

// Whether path holds something that a save may replace without asking: nothing, an empty
// file, or a preset (text naming its effect). Anything else, a sound file for one, is asked
// about first.
bool SafeToReplace(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return true;
  if (!fs::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  std::string head(64 * 1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (head.empty()) return true;
  if (head.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  while (start < head.size()) {
    const auto end = head.find('\n', start);
    const std::string line =
        Lower(Trim(head.substr(start, end == std::string::npos ? end : end - start)));
    if (line.rfind("effect:", 0) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// Where a key goes: to the editor, to the question asked before unsaved changes are lost, to
// the file name asked for by a save, or to the question asked before a save replaces a file
// that is not a preset.
enum class Mode { Editing, AskingToQuit, AskingForFile, AskingToReplace };

class Console {
 public:
  Console(EffectSession& session, std::string savePreset, bool keys, ConsoleHost& host)
      : session(session),
        savePreset(std::move(savePreset)),
        keys(keys),
        host(host),
        status(host.HasStatus()) {
    saved = Snapshot();
  }

  void Start() {
    Say(session.Title());
    for (const std::string& line : host.Introduction()) Say(line);
    Say(Summary());
    Say(Describe(focus));
  }

  Mode CurrentMode() const { return mode; }
  int ExitStatus() const { return failed ? 1 : 0; }

  // Performs one action; false when the console should close.
  bool Perform(Action action, const std::string& word) {
    const bool open = Act(action, word);
    host.ActionDone();
    return open;
  }

  // The file name typed or given after a save asked for one (nullopt: cancelled); false when
  // the console closes.
  bool FileNamed(const std::optional<std::string>& name) {
    mode = Mode::Editing;
    const std::string path = name ? Trim(*name) : "";
    if (path.empty()) {
      quitAfterSave = false;
      Say("Not saved. " + Describe(focus));
      return true;
    }
    if (std::any_of(path.begin(), path.end(),
                    [](char c) { return IsControlByte(static_cast<unsigned char>(c)); })) {
      quitAfterSave = false;
      Say("Not saved: a file name cannot hold control characters. " + Describe(focus));
      return true;
    }
    return SaveOrAsk(path, true);
  }

 private:
  bool Act(Action action, const std::string& word) {
    if (action == Action::Interrupt) {
      Say("Closed " + session.Library().Name() + ": interrupted" +
          (Changed() ? ", changes not saved." : "."));
      return false;
    }
    if (action == Action::Stopped) {
      Say(host.StopReason());
      Say("Closed " + session.Library().Name() + (Changed() ? "; changes not saved." : "."));
      failed = true;
      return false;
    }
    if (action == Action::EndOfInput) {
      if (keys && mode == Mode::Editing) return Quit();
      // Piped words that stop short of saving leave a non-zero status for the script.
      if (Changed()) failed = true;
      Say("Closed " + session.Library().Name() + (Changed() ? "; changes not saved." : "."));
      return false;
    }
    if (mode == Mode::AskingToQuit) return Answer(action);
    if (mode == Mode::AskingToReplace) return AnswerReplace(action);
    switch (action) {
      case Action::None:
        return true;
      case Action::Quit:
        return Quit();
      case Action::Tab:
      case Action::ShiftTab:
        MoveFocus(action == Action::Tab ? 1 : -1);
        return true;
      case Action::Up:
      case Action::Down:
      case Action::PageUp:
      case Action::PageDown:
      case Action::Home:
      case Action::End:
        Move(action);
        return true;
      case Action::Space:
        if (session.ControlKind(focus) == ddxKindCheckBox) {
          session.Choose(focus, session.Selection(focus) == 1 ? 0 : 1);
          Say(Describe(focus));
        } else {
          Say("Space toggles check boxes only. " + Describe(focus));
        }
        return true;
      case Action::Enter:
        Say(Describe(focus));
        return true;
      case Action::Save:
        return Save(false);
      case Action::Values:
        Values();
        return true;
      case Action::Status:
        Say(host.Status());
        return true;
      case Action::Help:
        for (const std::string& paragraph : keys ? KeyHelp(status) : WordHelp(status))
          for (const std::string& line : WrapWords(paragraph, kHelpColumns)) Say(line);
        return true;
      case Action::Escape:
        Say("Nothing to cancel. " + Summary());
        return true;
      default:
        if (keys)
          Say("Unknown key. " + Summary());
        else
          Say("Unknown word \"" + Echo(word) + "\". " + Summary());
        return true;
    }
  }

  std::string Summary() const { return keys ? KeySummary(status) : WordSummary(status); }

  bool Quit() {
    if (!Changed()) return Close();
    mode = Mode::AskingToQuit;
    Say(keys ? "Unsaved changes. Press s to save and quit, d to discard them and quit, or Escape "
               "to stay."
             : "Unsaved changes. Say save to save and quit, discard to discard them and quit, or "
               "stay.");
    return true;
  }

  bool Answer(Action action) {
    switch (action) {
      case Action::Save:
        mode = Mode::Editing;
        return Save(true);
      case Action::Discard:
        Say("Closed " + session.Library().Name() + "; changes discarded.");
        return false;
      case Action::Escape:
      case Action::Stay:
        mode = Mode::Editing;
        Say("Staying. " + Describe(focus));
        return true;
      case Action::None:
        return true;
      default:
        Say(keys ? "Press s to save and quit, d to discard the changes and quit, or Escape to "
                   "stay."
                 : "Say save, discard or stay.");
        return true;
    }
  }

  bool AnswerReplace(Action action) {
    switch (action) {
      case Action::Yes:
        mode = Mode::Editing;
        return SaveTo(pendingPath, pendingTyped);
      case Action::No:
      case Action::Escape:
      case Action::Stay:
        mode = Mode::Editing;
        quitAfterSave = false;
        Say("Not saved; '" + pendingPath + "' is kept. " + Describe(focus));
        return true;
      case Action::None:
        return true;
      default:
        Say(keys ? "Press y to replace it, or n or Escape to keep it." : "Say yes or no.");
        return true;
    }
  }

  bool Close() {
    Say("Closed " + session.Library().Name() + ".");
    return false;
  }

  // Saves to the preset file, asking for one when none is known; false when the console closes.
  bool Save(bool quitAfter) {
    quitAfterSave = quitAfter;
    if (savePreset.empty()) {
      mode = Mode::AskingForFile;
      Say(keys ? "Save to which file? Type its name and press Enter; an empty line cancels."
               : "Save to which file? Give its name on the next line; an empty line cancels.");
      return true;
    }
    return SaveOrAsk(savePreset, false);
  }

  // Saves to path, or first asks when that would replace a file that is not a preset. typed:
  // the name was given at the prompt and becomes the file later saves write.
  bool SaveOrAsk(const std::string& path, bool typed) {
    if (!SafeToReplace(path)) {
      mode = Mode::AskingToReplace;
      pendingPath = path;
      pendingTyped = typed;
      Say("'" + path + "' exists and is not a preset. " +
          (keys ? "Replace it? Press y to replace it, or n or Escape to keep it."
                : "Replace it? Say yes or no."));
      return true;
    }
    return SaveTo(path, typed);
  }

  // false when the console closes after the save.
  bool SaveTo(const std::string& path, bool typed) {
    const bool quitAfter = std::exchange(quitAfterSave, false);
    try {
      SavePreset(session, path);
    } catch (const HostError& e) {
      failed = true;
      Say(std::string("Not saved: ") + e.what() + ".");
      return true;
    }
    failed = false;
    if (typed) savePreset = path;
    saved = Snapshot();
    Say("Saved preset " + path + ".");
    everSaved = true;
    return quitAfter ? Close() : true;
  }

  std::vector<float> Snapshot() const {
    std::vector<float> values;
    for (int index = 0; index < session.ParameterCount(); ++index)
      values.push_back(session.Parameter(index));
    return values;
  }

  bool Changed() const { return !ChangedControls().empty(); }

  // Labels of the controls whose parameter differs from when the editor opened or was last
  // saved, in tab order.
  std::vector<std::string> ChangedControls() const {
    const std::vector<float> now = Snapshot();
    std::vector<std::string> labels;
    for (int c = 0; c < session.ControlCount(); ++c) {
      const int index = session.ControlParameter(c);
      if (index < 0 || index >= static_cast<int>(now.size())) continue;
      const auto i = static_cast<std::size_t>(index);
      // Bits compared, so that a stored NaN counts as unchanged.
      if (std::memcmp(&now[i], &saved[i], sizeof(float)) != 0)
        labels.push_back(session.ControlLabel(c));
    }
    return labels;
  }

  void MoveFocus(int step) {
    const int count = session.ControlCount();
    const int next = (focus + step + count) % count;
    const bool wrapped = step > 0 ? next <= focus : next >= focus;
    focus = next;
    if (wrapped)
      Say(std::string(step > 0 ? "Wrapped to the first control. "
                               : "Wrapped to the last control. ") +
          Describe(focus));
    else
      Say(Describe(focus));
  }

  void Move(Action action) {
    if (session.ControlKind(focus) == ddxKindCheckBox) {
      Say("Arrows choose entries of lists; Space toggles this check box. " + Describe(focus));
      return;
    }
    const int n = static_cast<int>(session.Entries(focus).size());
    const int current = session.Selection(focus);
    const bool back = action == Action::Up || action == Action::PageUp || action == Action::Home;
    int wanted = current;
    switch (action) {
      case Action::Home:
        wanted = 0;
        break;
      case Action::End:
        wanted = n - 1;
        break;
      case Action::Up:
        wanted = current < 0 ? 0 : current - 1;
        break;
      case Action::Down:
        wanted = current < 0 ? 0 : current + 1;
        break;
      case Action::PageUp:
        wanted = current < 0 ? 0 : current - kPageEntries;
        break;
      case Action::PageDown:
        wanted = current < 0 ? 0 : current + kPageEntries;
        break;
      default:
        break;
    }
    wanted = std::clamp(wanted, 0, n - 1);
    if (wanted == current) {
      Say(std::string(back ? "First entry. " : "Last entry. ") + Describe(focus));
      return;
    }
    if (!session.Choose(focus, wanted)) {
      Say("The editor refused that entry. " + Describe(focus));
      return;
    }
    Say(Describe(focus));
  }

  std::string Describe(int control) const {
    const std::string label = session.ControlLabel(control);
    if (session.ControlKind(control) == ddxKindCheckBox)
      return label + ", check box, " + session.SelectionText(control);
    const int n = static_cast<int>(session.Entries(control).size());
    const int i = session.Selection(control);
    if (i < 0) return label + ": no entry, " + std::to_string(n) + " entries";
    return label + ": " + session.SelectionText(control) + ", " + std::to_string(i + 1) + " of " +
           std::to_string(n);
  }

  void Values() const {
    const int count = session.ControlCount();
    Say("Values, " + std::to_string(count) + " controls:");
    for (int c = 0; c < count; ++c) Say(Describe(c));
    const char* since = everSaved ? "saved" : "opened";
    const std::vector<std::string> changed = ChangedControls();
    if (changed.empty()) {
      Say(std::string("Unchanged since ") + since + ".");
      return;
    }
    std::string names;
    for (const std::string& label : changed) names += (names.empty() ? "" : ", ") + label;
    Say(std::string("Changed since ") + since + ": " + names + ".");
  }

  static void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

  EffectSession& session;
  std::string savePreset;
  bool keys;
  ConsoleHost& host;
  bool status;
  int focus = 0;
  Mode mode = Mode::Editing;
  bool quitAfterSave = false;
  bool failed = false;
  bool everSaved = false;
  std::string pendingPath;
  bool pendingTyped = false;
  std::vector<float> saved;
};

}  // namespace

std::vector<std::string> WrapWords(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string ConsoleHelpText(bool status) {
  std::string text = "On a terminal, keys:\n";
  for (const std::string& paragraph : KeyHelp(status))
    for (const std::string& line : WrapWords(paragraph, kHelpColumns - 2))
      text += "  " + line + "\n";
  text += "With stdin not a terminal, words:\n";
  for (const std::string& paragraph : WordHelp(status))
    for (const std::string& line : WrapWords(paragraph, kHelpColumns - 2))
      text += "  " + line + "\n";
  return text;
}

int RunConsole(EffectSession& session, const std::string& savePreset, ConsoleHost& host) {
  const bool keys = isatty(0) != 0;
  Console console(session, savePreset, keys, host);
  Input input(host.StopDescriptor());
  bool open = true;
  if (keys) {
    RawTerminal raw;
    KeyReader reader(input, host.HasStatus());
    console.Start();
    while (open) {
      if (console.CurrentMode() != Mode::AskingForFile) {
        open = console.Perform(reader.Read(), "");
        continue;
      }
      const std::optional<std::string> name = reader.ReadName();
      if (reader.Ended() == kSignalled)
        open = console.Perform(Action::Interrupt, "");
      else if (reader.Ended() == kStopped)
        open = console.Perform(Action::Stopped, "");
      else
        open = console.FileNamed(name);
    }
  } else {
    console.Start();
    std::string line;
    while (open) {
      const int got = ReadWordLine(input, line);
      if (got == kSignalled)
        open = console.Perform(Action::Interrupt, "");
      else if (got == kStopped)
        open = console.Perform(Action::Stopped, "");
      else if (got == kEndOfInput)
        open = console.Perform(Action::EndOfInput, "");
      else if (console.CurrentMode() == Mode::AskingForFile)
        open = console.FileNamed(line);
      else
        open = console.Perform(ParseWord(Trim(line), host.HasStatus()), Trim(line));
    }
  }
  if (const int s = PendingInterrupt()) return 128 + s;
  return console.ExitStatus();
}
