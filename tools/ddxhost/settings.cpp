#include "settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "host_error.h"
#include "plugin_library.h"

namespace {

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool AllDigits(const std::string& s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "\"" : ", \"") + i + "\"";
  return out;
}

// Parses a parameter value: a finite number from 0 to 1.
float ParseValue(const std::string& text, const std::string& what) {
  const std::string t = Trim(text);
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(t.c_str(), &end);
  if (t.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
    throw HostError(what + ": '" + text + "' is not a number");
  if (v < 0.0f || v > 1.0f) throw HostError(what + ": " + t + " is outside 0 … 1");
  return v;
}

int ParseIndex(const EffectSession& session, const std::string& text, const std::string& what) {
  const std::string t = Trim(text);
  const int count = session.ParameterCount();
  if (!AllDigits(t) || t.size() > 6 || std::stoi(t) >= count)
    throw HostError(what + ": '" + text + "' is not a parameter index (0 … " +
                    std::to_string(count - 1) + ")");
  return std::stoi(t);
}

int FindControl(const EffectSession& session, const std::string& label) {
  std::vector<std::string> labels;
  std::vector<int> matches;
  for (int c = 0; c < session.ControlCount(); ++c) {
    const std::string full = session.ControlLabel(c);
    labels.push_back(full);
    // A label matches in full ("Pre EQ, Treble") or by the row caption alone ("Treble").
    const auto comma = full.rfind(", ");
    const std::string row = comma == std::string::npos ? full : full.substr(comma + 2);
    if (Lower(full) == Lower(label) || Lower(row) == Lower(label)) matches.push_back(c);
  }
  if (matches.size() == 1) return matches[0];
  if (matches.empty())
    throw HostError("unknown parameter \"" + label + "\" (valid: " + Join(labels) + ")");
  std::vector<std::string> ambiguous;
  for (int c : matches) ambiguous.push_back(session.ControlLabel(c));
  throw HostError("parameter \"" + label + "\" is ambiguous (say one of: " + Join(ambiguous) + ")");
}

int FindEntry(const EffectSession& session, int control, const std::string& entry) {
  const std::vector<std::string> entries = session.Entries(control);
  const std::string wanted = Lower(Trim(entry));
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (Lower(entries[i]) == wanted) return static_cast<int>(i);
  if (session.ControlKind(control) == ddxKindCheckBox) {
    for (const char* yes : {"on", "yes", "true", "1"})
      if (wanted == yes) return 1;
    for (const char* no : {"off", "no", "false", "0"})
      if (wanted == no) return 0;
  }
  throw HostError("\"" + session.ControlLabel(control) + "\" has no entry \"" + Trim(entry) +
                  "\" (valid: " + Join(entries) + ")");
}

}  // namespace

void ApplySetting(EffectSession& session, const std::string& assignment) {
  const auto eq = assignment.find('=');
  if (eq == std::string::npos)
    throw HostError("setting '" + assignment + "' is not of the form INDEX=VALUE or LABEL=ENTRY");
  const std::string left = Trim(assignment.substr(0, eq));
  const std::string right = assignment.substr(eq + 1);
  if (AllDigits(left)) {
    const int index = ParseIndex(session, left, "setting '" + assignment + "'");
    session.SetParameter(index, ParseValue(right, "setting '" + assignment + "'"));
    return;
  }
  const int control = FindControl(session, left);
  const int entry = FindEntry(session, control, right);
  if (!session.Choose(control, entry))
    throw HostError("the editor refused \"" + Trim(right) + "\" for \"" + left + "\"");
}

void LoadPreset(EffectSession& session, const std::string& path) {
  std::ifstream in(path);
  if (!in) throw HostError("cannot read preset '" + path + "'");
  const std::string effectName = session.Library().Name();
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = "preset '" + path + "' line " + std::to_string(number);
    const auto hash = line.find('#');
    const std::string content = Trim(hash == std::string::npos ? line : line.substr(0, hash));
    if (content.empty()) continue;
    if (content.rfind("effect:", 0) == 0) {
      const std::string name = Trim(content.substr(7));
      if (name != effectName)
        throw HostError("preset '" + path + "' is for \"" + name + "\", not \"" + effectName +
                        "\"");
      continue;
    }
    const auto eq = content.find('=');
    if (eq == std::string::npos) throw HostError(where + ": expected INDEX = VALUE");
    const int index = ParseIndex(session, content.substr(0, eq), where);
    session.SetParameter(index, ParseValue(content.substr(eq + 1), where));
  }
}

std::string FormatValue(float value) {
  char text[32];
  // The shortest text that reads back as the same float.
  const auto result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}

void SavePreset(const EffectSession& session, const std::string& path) {
  std::ostringstream out;
  out << "# ddxhost preset: one parameter per line, INDEX = VALUE (0 to 1)\n";
  out << "effect: " << session.Library().Name() << "\n";
  for (int index = 0; index < session.ParameterCount(); ++index) {
    const int c = session.ControlForParameter(index);
    out << index << " = " << FormatValue(session.Parameter(index)) << "  # "
        << session.ControlLabel(c) << ": " << session.SelectionText(c) << "\n";
  }
  const std::string temporary = path + ".partial";
  {
    std::ofstream file(temporary, std::ios::trunc);
    if (!(file << out.str()) || !file.flush()) {
      std::remove(temporary.c_str());
      throw HostError("cannot write preset '" + path + "'");
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw HostError("cannot write preset '" + path + "'");
  }
}
