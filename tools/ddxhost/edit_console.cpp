// `ddxhost edit`: the plug-in's editor presented as a console for a screen reader. Every
// action prints plain lines, most of them one; nothing is redrawn or addressed by cursor.
#include "edit_console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "audio_file.h"
#include "commands.h"
#include "host_error.h"
#include "interrupt.h"
#include "plugin_library.h"
#include "settings.h"

namespace {

// Runs a plug-in's editor as a line-by-line console over one effect session. Input reaches it in
// two ways: on a terminal, raw bytes are decoded into actions by a key reader, otherwise lines
// from stdin are looked up as words. Both feed the same console object, which keeps the focused
// control, the mode and a snapshot of the parameter values last saved. The mode decides whether
// the next input is an action, an answer to the quit question or a file name, so the loop has to
// check it before each read. A false result from the console means its closing line has been
// printed and the loop must stop.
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
  Help,
  Quit,
  Discard,
  Stay,
  Escape,
  EndOfInput,
  Interrupt,
  Unknown,
  None
};

// Entries a Page Up or Page Down moves, as many as a dropped-down list shows.
constexpr int kPageEntries = 8;
// How long the rest of a key's escape sequence may take to arrive after its Escape.
constexpr int kEscapeTimeoutMs = 100;

const char* const kKeySummary =
    "Keys: Tab and Shift+Tab move, arrows choose, Space toggles, Enter reads, v values, s saves, "
    "? help, q quits.";
const char* const kWordSummary =
    "Words: tab, shift-tab, up, down, left, right, page-up, page-down, home, end, space, enter, "
    "values, save, help, quit.";

// The list is built on the first call and shared by the running console and EditHelpText. The 8 in
// the text is written out by hand, so it has to change together with kPageEntries, here and in
// WordHelp.
const std::vector<std::string>& KeyHelp() {
  static const std::vector<std::string> lines = {
      "Tab and Shift+Tab move to the next and the previous control.",
      "Up or Left chooses the previous entry, Down or Right the next; Page Up and Page Down move "
      "8 entries, Home and End go to the first and the last.",
      "Space toggles a check box. Enter reads the current control again.",
      "v reads every control's value. s saves the preset, asking for a file name when none was "
      "given.",
      "? or F1 reads these keys. q quits, asking first when there are unsaved changes. Ctrl+C "
      "closes at once.",
  };
  return lines;
}

const std::vector<std::string>& WordHelp() {
  static const std::vector<std::string> lines = {
      "One word per line, in any case.",
      "tab and shift-tab move to the next and the previous control.",
      "up or left chooses the previous entry, down or right the next; page-up and page-down "
      "move 8 entries, home and end go to the first and the last.",
      "space toggles a check box. enter reads the current control again.",
      "values reads every control's value. save saves the preset; without a file name given, "
      "the next line names the file.",
      "help reads these words. quit closes, asking first when there are unsaved changes: answer "
      "save, discard or stay.",
  };
  return lines;
}

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Looks the lowered word up in the table, where several spellings may share an action: left gives
// Up just as the left arrow key does. An empty word gives None, which the console passes over
// silently, while a word not in the table gives Unknown and a message.
Action ParseWord(const std::string& text) {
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
      {"escape", Action::Escape},
  };
  const std::string word = Lower(text);
  for (const auto& w : kWords)
    if (word == w.word) return w.action;
  return word.empty() ? Action::None : Action::Unknown;
}

// Puts the terminal into single-key mode, without echo, for the lifetime of the object; the
// saved mode comes back on every way out, and for a typed file name.
class RawTerminal {
 public:
  // If the mode cannot be read or set, active stays false and the terminal is left as it was, with
  // nothing to restore later. Only line editing and echo are switched off; signal keys stay on, so
  // Ctrl+C still raises a signal instead of arriving as a byte.
  RawTerminal() {
    if (tcgetattr(0, &saved) != 0) return;
    raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // One byte is enough for read to return, and with no timer it waits for that byte without
    // limit. Timeouts are left to poll in ReadByte.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active = tcsetattr(0, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() { Restore(); }
  // A copy would restore the terminal when it is destroyed, while the original still relies on
  // single-key mode.
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  void Restore() {
    if (active) tcsetattr(0, TCSANOW, &saved);
  }

 private:
  termios saved{}, raw{};
  bool active = false;
};

// These results are negative so that they cannot be mistaken for a byte, which is 0 to 255.
// ReadLine and Escaped rely on that when they test for values below or above zero.
constexpr int kEndOfInput = -1;
constexpr int kTimedOut = -2;
constexpr int kSignalled = -3;

// One byte from the terminal; with a timeout, kTimedOut when none arrived in time.
int ReadByte(int timeoutMs = -1) {
  // A signal that cuts poll or read short leads back to the top, where a pending interrupt is
  // noticed before waiting again. Reading goes straight to descriptor 0, not through a buffered
  // stream, because bytes held in a buffer would be invisible to poll and an escape sequence would
  // seem to have stopped half way.
  for (;;) {
    if (PendingInterrupt()) return kSignalled;
    if (timeoutMs >= 0) {
      pollfd p{0, POLLIN, 0};
      const int ready = poll(&p, 1, timeoutMs);
      if (ready == 0) return kTimedOut;
      if (ready < 0) {
        if (errno == EINTR) continue;
        return kEndOfInput;
      }
    }
    unsigned char c;
    const ssize_t got = read(0, &c, 1);
    if (got == 1) return c;
    if (got < 0 && errno == EINTR) continue;
    return kEndOfInput;
  }
}

// Reads keys: Tab, Shift+Tab, arrows, Page Up and Down, Home, End and F1 in their common
// encodings. A lone Escape is told from the start of a sequence by a short wait; a byte after
// it that starts no sequence is read as a key of its own.
class KeyReader {
 public:
  Action Read() {
    const int c = Next(-1);
    switch (c) {
      case kSignalled:
        return Action::Interrupt;
      case kEndOfInput:
      // In single-key mode the terminal no longer turns Ctrl+D into an end of input, so it arrives
      // as byte 4 and is translated here.
      case 4:  // Ctrl+D
        return Action::EndOfInput;
      case '\t':
        return Action::Tab;
      case ' ':
        return Action::Space;
      case '\r':
      case '\n':
        return Action::Enter;
      case 's':
      case 'S':
        return Action::Save;
      case 'v':
      case 'V':
        return Action::Values;
      case 'q':
      case 'Q':
        return Action::Quit;
      case 'd':
      case 'D':
        return Action::Discard;
      case '?':
        return Action::Help;
      case 27:
        return Escaped();
      default:
        return Action::Unknown;
    }
  }

  // A line for a file name, echoed here as it is typed: the terminal stays in single-key mode,
  // so keys typed before the question appeared are echoed too. Empty when cancelled.
  std::string ReadLine() {
    std::string line;
    for (;;) {
      const int c = Next(-1);
      // An interrupt or the end of input also ends the line, and what was typed so far is
      // returned. The caller therefore has to check for an interrupt before using the result as a
      // file name.
      if (c < 0 || c == '\n' || c == '\r') break;
      if (c == 0x7f || c == '\b') {
        if (!line.empty()) {
          line.pop_back();
          // Steps back, overwrites the character with a space and steps back again, since a
          // backspace alone only moves the cursor.
          std::fputs("\b \b", stdout);
          std::fflush(stdout);
        }
        continue;
      }
      line += static_cast<char>(c);
      std::putchar(c);
      std::fflush(stdout);
    }
    std::putchar('\n');
    std::fflush(stdout);
    return line;
  }

 private:
  // Hands out the held byte before reading a new one. Escaped sets held only after a call to Next
  // has emptied it, so one slot is enough.
  int Next(int timeoutMs) {
    if (held >= 0) {
      const int c = held;
      held = -1;
      return c;
    }
    return ReadByte(timeoutMs);
  }

  // Decodes what follows an Escape byte. Every further byte is read with the short timeout, so a
  // sequence that breaks off ends as Unknown instead of blocking until the next key.
  Action Escaped() {
    const int intro = Next(kEscapeTimeoutMs);
    if (intro == kSignalled) return Action::Interrupt;
    if (intro == kTimedOut || intro == kEndOfInput) return Action::Escape;
    // Arrows, Home, End and F1 may come as Escape, O and a letter instead of the bracket form,
    // depending on the terminal and its mode.
    if (intro == 'O') {
      switch (Next(kEscapeTimeoutMs)) {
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
      // The byte is kept for the next Read. Escape followed quickly by s at the quit question thus
      // first stays in the console and then saves, rather than losing the s.
      held = intro;  // Escape, then a key of its own
      return Action::Escape;
    }
    // CSI: parameter bytes, then one final byte.
    std::string params;
    int final = Next(kEscapeTimeoutMs);
    // This has to be tested before the parameter loop: a second bracket lies outside the parameter
    // range, so it would be taken for the final byte and the letter after it would be read as a
    // key of its own.
    if (final == '[') {  // the Linux console's F1 to F5: ESC [ [ A and on
      return Next(kEscapeTimeoutMs) == 'A' ? Action::Help : Action::Unknown;
    }
    // Collects bytes from 0x20 to 0x3f. Timeouts and other negative results fall outside that
    // range, so they end the loop and reach the default case below.
    while (final >= 0x20 && final < 0x40) {
      params += static_cast<char>(final);
      final = Next(kEscapeTimeoutMs);
    }
    // Only the first parameter is looked at, so modifiers are ignored. For ESC [ 5 ; 2 ~ the
    // parameters are "5;2" and first is "5", which gives Page Up. Without a semicolon, find
    // returns npos and the whole text is kept.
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

  int held = -1;
};

// Where a key goes: to the editor, to the question asked before unsaved changes are lost, or
// to the file name asked for by a save.
enum class Mode { Editing, AskingToQuit, AskingForFile };

// Holds the state of the dialogue and does no reading itself. The caller passes a file name to
// FileNamed when CurrentMode is AskingForFile and an action to Perform otherwise, and stops as
// soon as either returns false.
class EditConsole {
 public:
  EditConsole(EffectSession& session, std::string savePreset, bool keys)
      : session(session), savePreset(std::move(savePreset)), keys(keys) {
    // The values at construction count as saved, so a preset loaded into the session beforehand is
    // not reported as a change.
    saved = Snapshot();
  }

  void Start() {
    Say(session.Title());
    Say(keys ? kKeySummary : kWordSummary);
    Say(Describe(focus));
  }

  Mode CurrentMode() const { return mode; }
  // Reflects the latest save attempt only: a failed save followed by a successful one gives 0.
  int ExitStatus() const { return lastSaveFailed ? 1 : 0; }

  // Performs one action; false when the console should close.
  bool Perform(Action action, const std::string& word) {
    // Interrupt and end of input come before the mode check, so that they close the console even
    // while the quit question is open.
    if (action == Action::Interrupt) {
      Say("Closed " + session.Library().Name() + ": interrupted" +
          (Changed() ? ", changes not saved." : "."));
      return false;
    }
    if (action == Action::EndOfInput) {
      // On a terminal, Ctrl+D while editing acts like q and may ask about unsaved changes. At the
      // question itself a second one closes without saving, so an input that has really ended
      // cannot keep the loop asking. With words there is nobody left to answer, so the console
      // closes directly.
      if (keys && mode == Mode::Editing) return Quit();
      Say("Closed " + session.Library().Name() + (Changed() ? "; changes not saved." : "."));
      return false;
    }
    if (mode == Mode::AskingToQuit) return Answer(action);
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
          // A selection of 1 is the checked state; any other value is turned into 1.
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
        Save(false);
        return true;
      case Action::Values:
        Values();
        return true;
      case Action::Help:
        for (const std::string& line : keys ? KeyHelp() : WordHelp()) Say(line);
        return true;
      case Action::Escape:
        Say(std::string("Nothing to cancel. ") + (keys ? kKeySummary : kWordSummary));
        return true;
      // Discard and Stay also land here while editing, because they have a meaning only as answers
      // to the quit question.
      default:
        if (keys)
          Say(std::string("Unknown key. ") + kKeySummary);
        else
          Say("Unknown word \"" + word + "\". " + kWordSummary);
        return true;
    }
  }

  // The file name typed or given after a save asked for one; false when the console closes.
  bool FileNamed(const std::string& name) {
    // The wish to quit is copied and cleared before anything else, so a cancelled or failed save
    // returns to editing and does not make a later save close the console.
    const bool quitAfter = quitAfterSave;
    mode = Mode::Editing;
    quitAfterSave = false;
    const auto first = name.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
      Say("Not saved. " + Describe(focus));
      return true;
    }
    const auto last = name.find_last_not_of(" \t\r");
    const std::string path = name.substr(first, last - first + 1);
    if (!SaveTo(path)) return true;
    // The name is remembered only once a save to it has succeeded. After a failure the next save
    // asks for a name again.
    savePreset = path;
    if (quitAfter) return Close();
    return true;
  }

 private:
  bool Quit() {
    // Asks only when there is something to lose; the answer arrives with the next Perform, which
    // hands it to Answer.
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
        // The mode is reset before Save is called, since Save may set it to AskingForFile;
        // resetting it afterwards would lose that question.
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
      // Other actions repeat the choices and leave the question open, so a stray key neither
      // closes the console nor changes a control.
      default:
        Say(keys ? "Press s to save and quit, d to discard the changes and quit, or Escape to "
                   "stay."
                 : "Say save, discard or stay.");
        return true;
    }
  }

  bool Close() {
    Say("Closed " + session.Library().Name() + ".");
    return false;
  }

  // Saves to the preset file, asking for one when none is known; false when the console closes.
  bool Save(bool quitAfter) {
    if (savePreset.empty()) {
      mode = Mode::AskingForFile;
      quitAfterSave = quitAfter;
      Say(keys ? "Save to which file? Type its name and press Enter; an empty line cancels."
               : "Save to which file? Give its name on the next line; an empty line cancels.");
      return true;
    }
    // A failed save keeps the console open even when quitting was asked for, so the changes are
    // still there to be saved elsewhere.
    if (!SaveTo(savePreset)) return true;
    return quitAfter ? Close() : true;
  }

  bool SaveTo(const std::string& path) {
    try {
      SavePreset(session, path);
    } catch (const HostError& e) {
      lastSaveFailed = true;
      Say(std::string("Not saved: ") + e.what() + ".");
      return false;
    }
    lastSaveFailed = false;
    // The new snapshot is taken only after the file was written, so a failed save leaves the
    // changes marked as unsaved.
    saved = Snapshot();
    Say("Saved preset " + path + ".");
    everSaved = true;
    return true;
  }

  std::vector<float> Snapshot() const {
    std::vector<float> values;
    for (int index = 0; index < session.ParameterCount(); ++index)
      values.push_back(session.Parameter(index));
    return values;
  }

  // Compares the values themselves, so a control moved away and back to the same parameter values
  // counts as unchanged.
  bool Changed() const { return Snapshot() != saved; }

  void MoveFocus(int step) {
    const int count = session.ControlCount();
    // Adding count keeps the left side from going negative, as the remainder would then be
    // negative too. With 3 controls, Shift+Tab on control 0 gives (0 - 1 + 3) % 3 = 2, and Tab on
    // control 2 gives 6 % 3 = 0.
    const int next = (focus + step + count) % count;
    // Moving forward to the same or a lower index means the end was passed. The equal case covers
    // a single control, where each move wraps onto itself.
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
        // With no entry selected, current is negative and there is nothing to move from, so the
        // arrow and page keys all start at the first entry.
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
    // Moves stop at the ends instead of wrapping. In a list of 20, Page Down from index 15 asks
    // for 23 and gets 19; pressed again it stays at 19, and the message below says that this is
    // the last entry.
    wanted = std::clamp(wanted, 0, n - 1);
    if (wanted == current) {
      Say(std::string(back ? "First entry. " : "Last entry. ") + Describe(focus));
      return;
    }
    // The session may turn the choice down, and the description then reads the selection back from
    // it rather than assuming the wanted entry.
    if (!session.Choose(focus, wanted)) {
      Say("The editor refused that entry. " + Describe(focus));
      return;
    }
    Say(Describe(focus));
  }

  // Reads the label, selection and entries from the session on each call, so the line shows the
  // state after a change. Positions are spoken from 1: index 0 in a list of 5 reads "1 of 5".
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
    Say(std::string(Changed() ? "Changed since " : "Unchanged since ") + since + ".");
  }

  static void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Flushed after each line, because output to a pipe would otherwise sit in a buffer while the
    // reader on the other end waits for an answer.
    std::fflush(stdout);
  }

  // Held by reference, so the session has to outlive the console.
  EffectSession& session;
  std::string savePreset;
  bool keys;
  int focus = 0;
  Mode mode = Mode::Editing;
  bool quitAfterSave = false;
  bool lastSaveFailed = false;
  bool everSaved = false;
  std::vector<float> saved;
};

// Carriage returns are stripped as well, so words from input with CRLF line ends are still
// recognised.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

}  // namespace

std::string EditHelpText() {
  std::string text = "On a terminal, keys:\n";
  for (const std::string& line : KeyHelp()) text += "  " + line + "\n";
  text += "With stdin not a terminal, words:\n";
  for (const std::string& line : WordHelp()) text += "  " + line + "\n";
  return text;
}

int RunEdit(const std::string& plugin, const std::string& preset, const std::string& savePreset) {
  // The destination is checked before the plug-in is loaded, so an unusable path is reported
  // before any editing is done.
  if (!savePreset.empty()) CheckWritableDestination(savePreset, "preset");
  PluginLibrary library(ResolvePlugin(plugin));
  // Declared after the library so that it is destroyed first, as the session works through the
  // library.
  EffectSession session(library);
  if (!preset.empty()) LoadPreset(session, preset);
  if (session.ControlCount() == 0) throw HostError(library.Name() + " has no controls");
  const bool keys = isatty(0) != 0;
  EditConsole console(session, savePreset, keys);
  if (keys) {
    // Lives only inside this block, so the terminal has its saved mode back before the exit status
    // is returned.
    RawTerminal raw;
    KeyReader reader;
    console.Start();
    for (;;) {
      if (console.CurrentMode() == Mode::AskingForFile) {
        const std::string name = reader.ReadLine();
        // ReadLine also returns when a signal arrives, with a name that may be half typed. Without
        // this check the preset would be saved under that name.
        if (PendingInterrupt()) {
          console.Perform(Action::Interrupt, "");
          break;
        }
        if (!console.FileNamed(name)) break;
        continue;
      }
      if (!console.Perform(reader.Read(), "")) break;
    }
  } else {
    console.Start();
    std::string line;
    bool open = true;
    while (open && std::getline(std::cin, line)) {
      if (console.CurrentMode() == Mode::AskingForFile) {
        // The line goes in as it is, not through ParseWord, so a file may be named like one of the
        // words. FileNamed trims it itself.
        open = console.FileNamed(line);
        continue;
      }
      const std::string word = Trim(line);
      open = console.Perform(ParseWord(word), word);
    }
    // Still open here means that the input ran out or was interrupted, so the closing line has yet
    // to be printed. When the console closed by itself it has already said so.
    if (open) console.Perform(PendingInterrupt() ? Action::Interrupt : Action::EndOfInput, "");
  }
  // An interrupt takes precedence over the save status and follows the shell convention of 128
  // plus the signal number, so SIGINT, number 2, gives 130.
  if (const int s = PendingInterrupt()) return 128 + s;
  return console.ExitStatus();
}
