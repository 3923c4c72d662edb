/*
 * Turns user text into changes on an open effect, and an effect's values back into text. A single
 * assignment is split at its equals sign and goes by index to the host parameter, or by label and
 * entry to the editor control. A preset is read whole into lines, each line is checked, and the
 * collected values are set only once the last line has passed. Saving runs the other way: the text
 * is built from the session, staged in a file and then committed. The two directions meet in the
 * line format, where anything after a # is for the reader and is dropped on loading.
 */
#include "settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "audio_file.h"
#include "host_error.h"
#include "interrupt.h"
#include "plugin_library.h"

namespace fs = std::filesystem;

namespace {

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  // An empty or all-blank text ends here; below, both searches are sure to find a character.
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// The lambda takes unsigned char because tolower is undefined for negative values, which plain
// char can give for bytes above 127.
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
  // Without this, strtod would stop at the terminator of an empty text, the end test would pass,
  // and back() would be called on an empty string.
  if (s.empty()) return false;
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  // The last character must be a digit as well, which keeps out words strtod accepts, such as
  // "inf" and "nan".
  return *end == '\0' && (std::isdigit(static_cast<unsigned char>(s.back())) != 0);
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "\"" : ", \"") + i + "\"";
  return out;
}

// Parses a parameter value: a number from 0 to 1, as the nearest float. A number too small
// for a float is one from 0 to 1 all the same; it becomes 0 or the nearest subnormal.
float ParseValue(const std::string& text, const std::string& what) {
  const std::string t = Trim(text);
  char* end = nullptr;
  // strtof sets errno on a range error but does not clear it on success, so an old ERANGE would be
  // misread.
  errno = 0;
  const float v = std::strtof(t.c_str(), &end);
  // ERANGE covers both ends of the range. "1e-60" comes back near zero and counts as tiny; "1e50"
  // comes back as infinity and counts as huge.
  const bool tiny = errno == ERANGE && std::fabs(v) < FLT_MIN;
  const bool huge = errno == ERANGE && !tiny;
  // The end test refuses trailing text such as "0.5x". A typed "inf" sets no ERANGE and is called
  // no number, while an overflowing number passes here to be reported as out of range below.
  if (t.empty() || end != t.c_str() + t.size() || (!huge && !std::isfinite(v)))
    throw HostError(what + ": \"" + Echo(t) + "\" is not a number from 0 to 1");
  // "-1e-60" may round to negative zero, which is not less than 0, so its sign bit is tested.
  if (huge || v < 0.0f || v > 1.0f || (tiny && std::signbit(v)))
    throw HostError(what + ": " + Echo(t) + " is outside 0 to 1");
  return v;
}

int ParseIndex(const EffectSession& session, const std::string& text, const std::string& what) {
  const std::string t = Trim(text);
  const int count = session.ParameterCount();
  // The order matters: stoi runs only on one to six digits, so it can neither throw nor overflow.
  // With 12 parameters, "11" passes and "12" is refused.
  if (!AllDigits(t) || t.size() > 6 || std::stoi(t) >= count)
    throw HostError(what + ": \"" + Echo(t) + "\" is not a parameter index; it must be 0 to " +
                    std::to_string(count - 1));
  return std::stoi(t);
}

// Gives the one control a label stands for. All labels are gathered on the way so that the error
// for an unknown one can list them.
int FindControl(const EffectSession& session, const std::string& label) {
  std::vector<std::string> labels;
  std::vector<int> matches;
  for (int c = 0; c < session.ControlCount(); ++c) {
    const std::string full = session.ControlLabel(c);
    labels.push_back(full);
    // A label matches in full ("Pre EQ, Treble") or by the row caption alone ("Treble").
    const auto comma = full.rfind(", ");
    // The split is at the last comma and space, so the group part may hold commas itself. If two
    // groups each have a "Treble" row, "Treble" matches both and is refused as ambiguous; the full
    // label tells them apart.
    const std::string row = comma == std::string::npos ? full : full.substr(comma + 2);
    if (Lower(full) == Lower(label) || Lower(row) == Lower(label)) matches.push_back(c);
  }
  if (matches.size() == 1) return matches[0];
  if (matches.empty())
    throw HostError("unknown parameter \"" + Echo(label) + "\" (valid: " + Join(labels) + ")");
  std::vector<std::string> ambiguous;
  for (int c : matches) ambiguous.push_back(session.ControlLabel(c));
  throw HostError("parameter \"" + Echo(label) + "\" is ambiguous (say one of: " + Join(ambiguous) +
                  ")");
}

// An entry named in full, or by the start of exactly one entry ("10" for "10 - Intimidating").
int FindEntry(const EffectSession& session, int control, const std::string& entry) {
  const std::vector<std::string> entries = session.Entries(control);
  const std::string wanted = Lower(Trim(entry));
  // A full match is looked for first, so an entry "1" can be chosen even when "10" starts the same
  // way.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (Lower(Trim(entries[i])) == wanted) return static_cast<int>(i);
  // These words come after the check box's own entries, so an entry that bears one of them wins.
  // Entry 1 is taken as ticked and 0 as cleared.
  if (session.ControlKind(control) == ddxKindCheckBox) {
    for (const char* yes : {"on", "yes", "true", "1", "checked"})
      if (wanted == yes) return 1;
    for (const char* no : {"off", "no", "false", "0", "not checked", "unchecked"})
      if (wanted == no) return 0;
  }
  std::vector<int> starts;
  // An empty text is the start of every entry; skipping the search makes it an unknown entry
  // instead of an ambiguous one.
  if (!wanted.empty())
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (Lower(Trim(entries[i])).rfind(wanted, 0) == 0) starts.push_back(static_cast<int>(i));
  if (starts.size() == 1) return starts[0];
  const std::string label = session.ControlLabel(control);
  if (starts.size() > 1) {
    std::vector<std::string> matching;
    for (int i : starts) matching.push_back(entries[static_cast<std::size_t>(i)]);
    throw HostError("\"" + Echo(Trim(entry)) + "\" matches several entries of \"" + label +
                    "\" (say one of: " + Join(matching) + ")");
  }
  throw HostError("\"" + label + "\" has no entry \"" + Echo(Trim(entry)) +
                  "\" (valid: " + Join(entries) + ")");
}

std::string PresetText(const EffectSession& session) {
  std::ostringstream out;
  out << "# ddxhost preset: one parameter per line, INDEX = VALUE (0 to 1)\n";
  out << "effect: " << session.Library().Name() << "\n";
  for (int index = 0; index < session.ParameterCount(); ++index) {
    // Lines are numbered by parameter, not by tab order, so the control is looked up for its label
    // and shown entry. Both go behind the #, and only the index and value are read back.
    const int c = session.ControlForParameter(index);
    out << index << " = " << FormatValue(session.Parameter(index)) << "  # "
        << session.ControlLabel(c) << ": " << session.SelectionText(c) << "\n";
  }
  return out.str();
}

// The longest preset read: far more than any effect's parameters take, and a bound for a file
// that never ends (/dev/zero).
constexpr std::size_t kMaxPresetBytes = 64 * 1024;

// The lines of a preset file: a UTF-8 byte-order mark is skipped, and lines may end in LF, CR
// LF or CR alone. Throws HostError for a folder, an unreadable file or one too long for a
// preset. A FIFO that keeps it waiting can be interrupted.
std::vector<std::string> PresetLines(const std::string& path) {
  // With an error code the file tests return false instead of throwing, so a missing path gets as
  // far as open, which gives the reason.
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw HostError("preset '" + path + "' is a folder");
  std::string text;
  {
    // A FIFO waits for its writer; a file never keeps a read waiting long.
    std::optional<InterruptibleWait> wait;
    // Must exist before open, because opening a FIFO for reading blocks until a writer appears.
    if (!fs::is_regular_file(path, ec)) wait.emplace();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      throw HostError("cannot read preset '" + path + "': " + std::string(std::strerror(errno)));
    char chunk[4096];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof(chunk));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // close may change errno, so the reason is kept first.
        const int why = errno;
        close(fd);
        throw HostError("cannot read preset '" + path + "': " + std::string(std::strerror(why)));
      }
      if (n == 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
      // Checked after each chunk, so the text never grows beyond the limit by more than one chunk
      // of 4096 bytes.
      if (text.size() > kMaxPresetBytes) {
        close(fd);
        throw HostError("preset '" + path + "' is longer than 64 KiB, too long for a preset");
      }
    }
    close(fd);
  }
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') {
      line += text[i];
      continue;
    }
    // The LF of a CR LF pair is stepped over, or each such line would be followed by an empty one
    // and the line numbers in messages would be wrong.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back(line);
    line.clear();
  }
  // Keeps a last line that has no line end. Empty lines inside the file were kept above, so
  // positions still match the file.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

void ApplySetting(EffectSession& session, const std::string& assignment) {
  // The first equals sign splits, so an entry's text may contain one but a label may not.
  const auto eq = assignment.find('=');
  if (eq == std::string::npos)
    throw HostError("setting \"" + Echo(Trim(assignment)) +
                    "\" is not of the form INDEX=VALUE or LABEL=ENTRY");
  const std::string left = Trim(assignment.substr(0, eq));
  const std::string right = assignment.substr(eq + 1);
  const std::string what = "setting \"" + Echo(Trim(assignment)) + "\"";
  // "-1" or "2.5" is sent to ParseIndex to be refused as an index, rather than reported as an
  // unknown label.
  if (AllDigits(left) || LooksNumeric(left)) {
    const int index = ParseIndex(session, left, what);
    session.SetParameter(index, ParseValue(right, what));
    return;
  }
  const int control = FindControl(session, left);
  const int entry = FindEntry(session, control, right);
  if (!session.Choose(control, entry))
    throw HostError("the editor refused \"" + Echo(Trim(right)) + "\" for \"" + Echo(left) + "\"");
}

void LoadPreset(EffectSession& session, const std::string& path) {
  const std::vector<std::string> lines = PresetLines(path);
  const std::string effectName = session.Library().Name();
  const std::string shortName = ShortNameOf(session.Library());
  std::vector<std::pair<int, float>> values;
  std::map<int, std::size_t> setOnLine;
  bool named = false;
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    const std::string& line = lines[number - 1];
    const std::string where = "preset '" + path + "' line " + std::to_string(number);
    const auto hash = line.find('#');
    const std::string content = Trim(hash == std::string::npos ? line : line.substr(0, hash));
    if (content.empty()) continue;
    if (Lower(content).rfind("effect:", 0) == 0) {
      const std::string name = Trim(content.substr(7));
      // The short name is compared as it stands with the lowered name, so it has to be lower case.
      // For an unlisted library it is empty, and the empty test keeps a bare "effect:" from
      // matching it.
      if (Lower(name) != Lower(effectName) && (shortName.empty() || Lower(name) != shortName))
        throw HostError("preset '" + path + "' is for \"" + Echo(name) + "\", not \"" + effectName +
                        "\"");
      named = true;
      continue;
    }
    const auto eq = content.find('=');
    if (eq == std::string::npos) throw HostError(where + ": expected INDEX = VALUE");
    const int index = ParseIndex(session, content.substr(0, eq), where);
    // emplace leaves an existing entry alone, so for a repeated index it yields the line that set
    // it first.
    const auto [first, fresh] = setOnLine.emplace(index, number);
    if (!fresh)
      throw HostError(where + ": parameter " + std::to_string(index) +
                      " is set again (first on line " + std::to_string(first->second) + ")");
    values.emplace_back(index, ParseValue(content.substr(eq + 1), where));
  }
  // Tested after the loop, so the effect line may stand anywhere in the file.
  if (!named)
    throw HostError("preset '" + path + "' names no effect; add the line \"effect: " + effectName +
                    "\"");
  // Parameters the preset does not mention keep their present values.
  for (const auto& [index, value] : values) session.SetParameter(index, value);
}

std::string FormatValue(float value) {
  char text[32];
  // The shortest text that reads back as the same float.
  const auto result = std::to_chars(text, text + sizeof(text), value);
  // to_chars writes no terminator, so the end pointer sets the length. 0.5 gives "0.5".
  return std::string(text, result.ptr);
}

// Closing here brings write errors out before Commit, while the target is still untouched.
StagedPreset::StagedPreset(const EffectSession& session, const std::string& path)
    : file(std::make_unique<StagedFile>(path, "preset")) {
  file->WriteAll(PresetText(session));
  file->Close();
}

// Defined here because destroying the unique_ptr needs the full StagedFile type, which the header
// only declares.
StagedPreset::~StagedPreset() = default;

void StagedPreset::Commit() {
  file->Commit();
}

void SavePreset(const EffectSession& session, const std::string& path) {
  StagedPreset(session, path).Commit();
}
