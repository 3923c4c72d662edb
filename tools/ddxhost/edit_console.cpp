// `ddxhost edit`: the plug-in's editor presented as a console for a screen reader. Every
// action prints exactly one plain line; nothing is redrawn or addressed by cursor.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "commands.h"
#include "host_error.h"
#include "plugin_library.h"
#include "settings.h"

namespace {

enum class Action { Tab, ShiftTab, Up, Down, Home, End, Space, Save, Values, Quit, Unknown, None };

Action ParseWord(const std::string& word) {
  static const struct {
    const char* word;
    Action action;
  } kWords[] = {{"tab", Action::Tab},       {"shift-tab", Action::ShiftTab},
                {"up", Action::Up},         {"down", Action::Down},
                {"home", Action::Home},     {"end", Action::End},
                {"space", Action::Space},   {"save", Action::Save},
                {"values", Action::Values}, {"quit", Action::Quit}};
  for (const auto& w : kWords)
    if (word == w.word) return w.action;
  return word.empty() ? Action::None : Action::Unknown;
}

// Puts the terminal into single-key mode for the lifetime of the object.
class RawTerminal {
 public:
  RawTerminal() {
    if (tcgetattr(0, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active = tcsetattr(0, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() {
    if (active) tcsetattr(0, TCSANOW, &saved);
  }

 private:
  termios saved{};
  bool active = false;
};

int ReadByte() {
  unsigned char c;
  return read(0, &c, 1) == 1 ? c : -1;
}

// Reads one key: Tab, Shift+Tab (ESC [ Z), arrows, Home and End in their common encodings.
Action ReadKey() {
  const int c = ReadByte();
  switch (c) {
    case -1:
    case 'q':
    case 4:  // Ctrl+D
      return Action::Quit;
    case '\t':
      return Action::Tab;
    case ' ':
      return Action::Space;
    case 's':
      return Action::Save;
    case 'v':
      return Action::Values;
    case 27:
      break;
    default:
      return Action::Unknown;
  }
  const int intro = ReadByte();
  if (intro != '[' && intro != 'O') return Action::Unknown;
  int code = ReadByte();
  if (code >= '0' && code <= '9') {
    const int tilde = ReadByte();
    if (tilde != '~') return Action::Unknown;
    if (code == '1' || code == '7') return Action::Home;
    if (code == '4' || code == '8') return Action::End;
    return Action::Unknown;
  }
  switch (code) {
    case 'A':
      return Action::Up;
    case 'B':
      return Action::Down;
    case 'H':
      return Action::Home;
    case 'F':
      return Action::End;
    case 'Z':
      return Action::ShiftTab;
    default:
      return Action::Unknown;
  }
}

class EditConsole {
 public:
  EditConsole(EffectSession& session, std::string savePreset)
      : session(session), savePreset(std::move(savePreset)) {}

  void Start() {
    Say(session.Title());
    if (session.ControlCount() > 0) Say(Describe(focus));
  }

  // Performs one action; false when the console should close.
  bool Perform(Action action, const std::string& word) {
    const int count = session.ControlCount();
    switch (action) {
      case Action::None:
        return true;
      case Action::Quit:
        Say("Closed " + session.Library().Name() + ".");
        return false;
      case Action::Tab:
        focus = (focus + 1) % count;
        Say(Describe(focus));
        return true;
      case Action::ShiftTab:
        focus = (focus + count - 1) % count;
        Say(Describe(focus));
        return true;
      case Action::Up:
      case Action::Down:
      case Action::Home:
      case Action::End:
        Move(action);
        Say(Describe(focus));
        return true;
      case Action::Space:
        if (session.ControlKind(focus) == ddxKindCheckBox)
          session.Choose(focus, session.Selection(focus) == 1 ? 0 : 1);
        Say(Describe(focus));
        return true;
      case Action::Save:
        if (savePreset.empty()) {
          Say("No preset file to save to: start with --save-preset FILE.");
        } else {
          try {
            SavePreset(session, savePreset);
            Say("Saved preset " + savePreset + ".");
          } catch (const HostError& e) {
            Say(std::string("Not saved: ") + e.what() + ".");
          }
        }
        return true;
      case Action::Values:
        Say(Values());
        return true;
      case Action::Unknown:
        Say(word.empty() ? std::string("Unknown key.")
                         : "Unknown action \"" + word +
                               "\" (tab, shift-tab, up, down, home, end, space, save, values, "
                               "quit).");
        return true;
    }
    return true;
  }

 private:
  void Move(Action action) {
    if (session.ControlKind(focus) == ddxKindCheckBox) return;
    const int n = static_cast<int>(session.Entries(focus).size());
    const int current = session.Selection(focus);
    int wanted = current;
    if (action == Action::Home) wanted = 0;
    if (action == Action::End) wanted = n - 1;
    if (action == Action::Up) wanted = current < 0 ? 0 : current - 1;
    if (action == Action::Down) wanted = current < 0 ? 0 : current + 1;
    if (wanted >= 0 && wanted < n && wanted != current) session.Choose(focus, wanted);
  }

  std::string Describe(int control) const {
    const std::string label = session.ControlLabel(control);
    if (session.ControlKind(control) == ddxKindCheckBox)
      return label + ": " + session.SelectionText(control);
    const int n = static_cast<int>(session.Entries(control).size());
    const int i = session.Selection(control);
    if (i < 0) return label + ": no entry, " + std::to_string(n) + " entries";
    return label + ": " + session.SelectionText(control) + ", " + std::to_string(i + 1) + " of " +
           std::to_string(n);
  }

  std::string Values() const {
    std::string line = "Values:";
    for (int index = 0; index < session.ParameterCount(); ++index) {
      line += (index ? "; " : " ") + session.ControlLabel(session.ControlForParameter(index)) +
              " " + FormatValue(session.Parameter(index));
    }
    return line + (session.Dirty() ? "; changed since saved." : "; unchanged.");
  }

  static void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

  EffectSession& session;
  std::string savePreset;
  int focus = 0;
};

}  // namespace

int RunEdit(const std::string& plugin, const std::string& preset, const std::string& savePreset) {
  PluginLibrary library(ResolvePlugin(plugin));
  EffectSession session(library);
  if (!preset.empty()) LoadPreset(session, preset);
  if (session.ControlCount() == 0) throw HostError(library.Name() + " has no controls");
  EditConsole console(session, savePreset);
  console.Start();
  if (isatty(0)) {
    RawTerminal raw;
    while (console.Perform(ReadKey(), "")) {
    }
  } else {
    std::string word;
    bool open = true;
    while (open && std::getline(std::cin, word)) {
      const auto first = word.find_first_not_of(" \t\r");
      const auto last = word.find_last_not_of(" \t\r");
      word = first == std::string::npos ? "" : word.substr(first, last - first + 1);
      open = console.Perform(ParseWord(word), word);
    }
    if (open) console.Perform(Action::Quit, "");
  }
  return 0;
}
