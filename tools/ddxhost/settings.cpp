/*
 * Turns text into parameter values and back, for single assignments and for preset files. A
 * numeric left side sets the parameter directly on the effect, while a label finds a control and
 * makes its choice through the editor. LoadPreset reads and checks the whole file before it sets
 * anything. Saving goes through StagedPreset, which writes a temporary file when constructed and
 * renames it over the destination in Commit; without a Commit the destructor deletes it. Bad input
 * is reported by throwing HostError.
 */
#include "settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "audio_file.h"
#include "host_error.h"
#include "plugin_library.h"

namespace fs = std::filesystem;

namespace {

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  // Blank text has no first character to keep, and substr would throw if given npos as its start.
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

// Text a user may have meant as an index: digits with a sign or a fraction ("-1", "2.5").
bool LooksNumeric(const std::string& s) {
  if (s.empty()) return false;
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  return *end == '\0' && (std::isdigit(static_cast<unsigned char>(s.back())) != 0);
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
  // strtof sets errno on overflow or underflow but doesn't clear it, so an older value would look
  // like a failure.
  errno = 0;
  const float v = std::strtof(t.c_str(), &end);
  // Empty text needs its own test, since strtof stops at once on the terminator and the end test
  // passes. isfinite refuses "inf" and "nan"; nan would otherwise slip through both range
  // comparisons below.
  if (t.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
    throw HostError(what + ": \"" + t + "\" is not a number from 0 to 1");
  if (v < 0.0f || v > 1.0f) throw HostError(what + ": " + t + " is outside 0 to 1");
  return v;
}

int ParseIndex(const EffectSession& session, const std::string& text, const std::string& what) {
  const std::string t = Trim(text);
  const int count = session.ParameterCount();
  // The length limit comes before stoi, so a long run of digits is refused here and can't overflow
  // it. With 20 parameters, "19" passes and "20" doesn't.
  if (!AllDigits(t) || t.size() > 6 || std::stoi(t) >= count)
    throw HostError(what + ": \"" + t + "\" is not a parameter index; it must be 0 to " +
                    std::to_string(count - 1));
  return std::stoi(t);
}

// Comparison ignores case. If "Pre EQ, Treble" and "Post EQ, Treble" both exist, "treble" matches
// two controls and is refused, while either full label matches one.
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

// An entry named in full, or by the start of exactly one entry ("10" for "10 - Intimidating").
int FindEntry(const EffectSession& session, int control, const std::string& entry) {
  const std::vector<std::string> entries = session.Entries(control);
  const std::string wanted = Lower(Trim(entry));
  // A full match is looked for first, so an entry that is also the start of a longer one can still
  // be chosen.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (Lower(Trim(entries[i])) == wanted) return static_cast<int>(i);
  if (session.ControlKind(control) == ddxKindCheckBox) {
    for (const char* yes : {"on", "yes", "true", "1", "checked"})
      if (wanted == yes) return 1;
    for (const char* no : {"off", "no", "false", "0", "not checked", "unchecked"})
      if (wanted == no) return 0;
  }
  std::vector<int> starts;
  // Any entry starts with the empty text, so that is left out. Given "1 - Low" and "10 - High",
  // "1" starts both and is ambiguous, while "10" starts only one.
  if (!wanted.empty())
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (Lower(Trim(entries[i])).rfind(wanted, 0) == 0) starts.push_back(static_cast<int>(i));
  if (starts.size() == 1) return starts[0];
  const std::string label = session.ControlLabel(control);
  if (starts.size() > 1) {
    std::vector<std::string> matching;
    for (int i : starts) matching.push_back(entries[static_cast<std::size_t>(i)]);
    throw HostError("\"" + Trim(entry) + "\" matches several entries of \"" + label +
                    "\" (say one of: " + Join(matching) + ")");
  }
  throw HostError("\"" + label + "\" has no entry \"" + Trim(entry) +
                  "\" (valid: " + Join(entries) + ")");
}

// The short name of the library's effect, when it is one of the known five.
std::string ShortName(const EffectSession& session) {
  const std::string stem = fs::path(session.Library().Path()).stem().string();
  for (const KnownEffect& e : KnownEffects())
    if (stem == e.deliverable) return e.shortName;
  return "";
}

std::string PresetText(const EffectSession& session) {
  std::ostringstream out;
  out << "# ddxhost preset: one parameter per line, INDEX = VALUE (0 to 1)\n";
  out << "effect: " << session.Library().Name() << "\n";
  for (int index = 0; index < session.ParameterCount(); ++index) {
    const int c = session.ControlForParameter(index);
    out << index << " = " << FormatValue(session.Parameter(index)) << "  # "
        << session.ControlLabel(c) << ": " << session.SelectionText(c) << "\n";
  }
  return out.str();
}

}  // namespace

void ApplySetting(EffectSession& session, const std::string& assignment) {
  // The first = splits the text, so an entry may contain one but a label can't.
  const auto eq = assignment.find('=');
  if (eq == std::string::npos)
    throw HostError("setting \"" + Trim(assignment) +
                    "\" is not of the form INDEX=VALUE or LABEL=ENTRY");
  const std::string left = Trim(assignment.substr(0, eq));
  const std::string right = assignment.substr(eq + 1);
  const std::string what = "setting \"" + Trim(assignment) + "\"";
  // Numbers such as "-1" or "2.5" go to ParseIndex too, so the error states the valid index range
  // instead of calling them an unknown label.
  if (AllDigits(left) || LooksNumeric(left)) {
    const int index = ParseIndex(session, left, what);
    session.SetParameter(index, ParseValue(right, what));
    return;
  }
  const int control = FindControl(session, left);
  const int entry = FindEntry(session, control, right);
  if (!session.Choose(control, entry))
    throw HostError("the editor refused \"" + Trim(right) + "\" for \"" + left + "\"");
}

void LoadPreset(EffectSession& session, const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw HostError("preset '" + path + "' is a folder");
  std::ifstream in(path);
  if (!in) throw HostError("cannot read preset '" + path + "'");
  const std::string effectName = session.Library().Name();
  const std::string shortName = ShortName(session);
  // Values wait here until the file has been read to the end, so an error halfway leaves the
  // session as it was. An index given twice ends up with the later value.
  std::vector<std::pair<int, float>> values;
  bool named = false;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = "preset '" + path + "' line " + std::to_string(number);
    const auto hash = line.find('#');
    // The remarks that PresetText adds are cut off here: "3 = 0.5  # Treble: 5" becomes "3 = 0.5".
    // A line with only a remark becomes empty and is skipped.
    const std::string content = Trim(hash == std::string::npos ? line : line.substr(0, hash));
    if (content.empty()) continue;
    if (Lower(content).rfind("effect:", 0) == 0) {
      const std::string name = Trim(content.substr(7));
      // A library outside the known five has no short name; the empty test keeps a bare "effect:"
      // line from matching it.
      if (Lower(name) != Lower(effectName) && (shortName.empty() || Lower(name) != shortName))
        throw HostError("preset '" + path + "' is for \"" + name + "\", not \"" + effectName +
                        "\"");
      named = true;
      continue;
    }
    const auto eq = content.find('=');
    if (eq == std::string::npos) throw HostError(where + ": expected INDEX = VALUE");
    const int index = ParseIndex(session, content.substr(0, eq), where);
    values.emplace_back(index, ParseValue(content.substr(eq + 1), where));
  }
  if (!named)
    throw HostError("preset '" + path + "' names no effect; add the line \"effect: " + effectName +
                    "\"");
  for (const auto& [index, value] : values) session.SetParameter(index, value);
}

std::string FormatValue(float value) {
  char text[32];
  // The shortest text that reads back as the same float.
  const auto result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}

StagedPreset::StagedPreset(const EffectSession& session, const std::string& path) : path(path) {
  CheckWritableDestination(path, "preset");
  temporary = TemporaryBeside(path);
  std::ofstream file(temporary, std::ios::trunc);
  const std::string text = PresetText(session);
  // The flush makes buffered write errors show up here and not after the rename.
  if (!file || !(file << text) || !file.flush()) {
    // errno is saved before close and remove, which may change it. The destructor won't run after
    // this throw, so the partial file is removed here.
    const int why = errno;
    file.close();
    std::remove(temporary.c_str());
    temporary.clear();
    throw HostError("cannot write preset '" + path + "'" +
                    (why ? std::string(": ") + std::strerror(why) : std::string()));
  }
}

StagedPreset::~StagedPreset() {
  if (!temporary.empty()) std::remove(temporary.c_str());
}

void StagedPreset::Commit() {
  if (std::rename(temporary.c_str(), path.c_str()) != 0)
    throw HostError("cannot write preset '" + path + "': " + std::strerror(errno));
  // The temporary name no longer exists, so the destructor has nothing to remove. After a failed
  // rename it stays set and the destructor deletes the file.
  temporary.clear();
}

void SavePreset(const EffectSession& session, const std::string& path) {
  // The staged object lives to the end of this statement, so its file is removed even when Commit
  // throws.
  StagedPreset(session, path).Commit();
}
