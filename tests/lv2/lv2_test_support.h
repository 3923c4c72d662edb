// Shared by the LV2 tests: a bundle for every effect of the build's list, the editor of each
// effect as a host sees it through the exports and the window protocol, running a command, and
// reading lv2info.
#pragma once

#include <dlfcn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ddx_roster.h"
#include "framework/ddx_api.h"
#include "platform/host_window.h"

namespace lv2test {

struct Bundle {
  const char* deliverable;  // "GildwoodPreampX10B"
  const char* shortName;    // ddxhost's name, "gildwood"
  std::string uriStem;      // "urn:ddx-effects:gildwood-preamp"
  bool latency;             // reports a delay through a latency port
};

inline void PrintTo(const Bundle& b, std::ostream* os) {
  *os << b.shortName;
}

// The effects that delay their signal, by short name.
inline bool Delays(const std::string& shortName) {
  return shortName == "dewprism";
}

// The stable URI stem of a display name: "urn:ddx-effects:" and the name in lower case with
// its blanks as hyphens.
inline std::string UriStemOf(const std::string& name) {
  std::string stem = "urn:ddx-effects:";
  for (char c : name)
    stem += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return stem;
}

// One bundle per effect of the build's list.
inline const std::vector<Bundle>& Bundles() {
  static const std::vector<Bundle> bundles = [] {
    std::vector<Bundle> all;
    for (const TRosterEffect& e : kRoster)
      all.push_back({e.library, e.shortName, UriStemOf(e.name), Delays(e.shortName)});
    return all;
  }();
  return bundles;
}

// What a test expects of an effect, from its table keyed by effect. An effect of the build's
// list that the table lacks (a new one) is a failure that says so.
template <class Table>
const typename Table::mapped_type& ExpectedOf(const Table& table, const std::string& effect) {
  const auto found = table.find(effect);
  if (found == table.end())
    throw std::runtime_error("the test's table has no row for " + effect + ": add one");
  return found->second;
}

inline std::string BundleDir(const Bundle& b) {
  return std::string(DDX_LV2_DIR) + "/" + b.deliverable + ".lv2";
}

// One control of an editor, read through the window protocol.
struct EditorControl {
  std::string label;
  int kind = 0;       // DdxControlKind
  int parameter = 0;  // the control's tag
  std::vector<std::string> items;
  int selection = -1;
  float defaultValue = 0;  // the parameter's value in a new effect
  float chosenValue = 0;   // its value once the entry shown is chosen in the editor
};

inline std::string Text(DdxEditorWindow* w, int control, int which) {
  char text[256];
  w->ControlText(w, control, which, text, 255);
  return text;
}

// The controls of the effect's editor in tab order, as it shows them when connected to a new
// effect, read through the DDX library's exports as a host would; then each shown entry is
// chosen, as a user would, to learn the value it stores.
inline std::vector<EditorControl> ReadEditor(const Bundle& b) {
  const std::string path = std::string(DDX_PLUGIN_DIR) + "/" + b.deliverable + ".so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return {};
  auto create = reinterpret_cast<DelphiCreateEffectFn>(dlsym(lib, "DelphiCreateEffect"));
  auto freeEffect = reinterpret_cast<DelphiEffectFn>(dlsym(lib, "DelphiFreeEffect"));
  auto createEditor = reinterpret_cast<DelphiCreateEditorFn>(dlsym(lib, "DelphiCreateEditor"));
  auto connect = reinterpret_cast<DelphiConnectEditorFn>(dlsym(lib, "DelphiConnectEditor"));
  auto destroy = reinterpret_cast<DelphiEffectFn>(dlsym(lib, "DelphiDestroyEditor"));
  auto get = reinterpret_cast<DelphiGetParameterFn>(dlsym(lib, "DelphiGetParameter"));
  void* effect = create();
  DdxHostWindow host{DDX_WINDOW_PROTOCOL_VERSION, nullptr, nullptr};
  void* window = nullptr;
  void* form = nullptr;
  createEditor(0, &host, &window, &form);
  connect(effect, form);
  auto* w = static_cast<DdxEditorWindow*>(window);
  std::vector<EditorControl> controls;
  for (int c = 0; c < w->ControlCount(w); ++c) {
    EditorControl e;
    e.label = Text(w, c, ddxTextLabel);
    e.kind = w->ControlKind(w, c);
    e.parameter = w->ControlTag(w, c);
    if (e.kind == ddxKindList) {
      for (int i = 0; i < w->ItemCount(w, c); ++i) {
        char item[256];
        w->ItemText(w, c, i, item, 255);
        e.items.push_back(item);
      }
    }
    e.selection = w->Selection(w, c);
    e.defaultValue = get(effect, e.parameter);
    controls.push_back(e);
  }
  for (std::size_t c = 0; c < controls.size(); ++c) {
    w->Choose(w, static_cast<int>(c), controls[c].selection);
    controls[c].chosenValue = get(effect, controls[c].parameter);
  }
  destroy(effect);
  freeEffect(effect);
  dlclose(lib);
  return controls;
}

struct CommandResult {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// Runs a shell command with the bundles on the LV2 path.
inline CommandResult RunCommand(const std::string& command) {
  const std::string full = "LV2_PATH='" + std::string(DDX_LV2_DIR) + "' " + command + " 2>&1";
  CommandResult r;
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return r;
  char chunk[4096];
  std::size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) r.output.append(chunk, got);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A port as lv2info prints it.
struct InfoPort {
  std::vector<std::string> types;
  std::vector<std::string> properties;
  std::string symbol, name, designation;
  double minimum = 0, maximum = 0, defaultValue = 0;
  std::map<double, std::string> scalePoints;  // value → label
};

struct PluginInfo {
  std::string name;
  std::string latencyLine;  // the "Has latency" line
  std::vector<std::string> optionalFeatures, requiredFeatures;
  std::vector<std::string> presets;
  std::vector<InfoPort> ports;
};

inline std::string Trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Reads lv2info's report. Its sections are told apart by their first words; a line with no
// field name continues the field above it.
inline PluginInfo ParseLv2Info(const std::string& text) {
  PluginInfo info;
  std::string field;
  InfoPort* port = nullptr;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string raw = text.substr(at, end - at);
    at = end + 1;
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    if (line.rfind("Port ", 0) == 0 && line.back() == ':') {
      info.ports.emplace_back();
      port = &info.ports.back();
      field.clear();
      continue;
    }
    std::string value = line;
    const auto colon = line.find(':');
    if (colon != std::string::npos && line.find(" = ") == std::string::npos &&
        line.rfind("http", 0) != 0 && line.rfind("urn", 0) != 0) {
      field = line.substr(0, colon);
      value = Trim(line.substr(colon + 1));
    }
    if (!port) {
      if (field == "Name" && info.name.empty()) info.name = value;
      if (field == "Has latency") info.latencyLine = value;
      if (field == "Optional Features") info.optionalFeatures.push_back(value);
      if (field == "Required Features") info.requiredFeatures.push_back(value);
      if (field == "Presets" && !value.empty() && value != line) info.presets.push_back(value);
      if (field == "Presets" && value == line) info.presets.push_back(value);
      continue;
    }
    if (value.empty()) continue;
    if (field == "Type") port->types.push_back(value);
    if (field == "Properties") port->properties.push_back(value);
    if (field == "Symbol") port->symbol = value;
    if (field == "Name") port->name = value;
    if (field == "Designation") port->designation = value;
    if (field == "Minimum") port->minimum = std::atof(value.c_str());
    if (field == "Maximum") port->maximum = std::atof(value.c_str());
    if (field == "Default") port->defaultValue = std::atof(value.c_str());
    if (field == "Scale Points") {
      const auto eq = value.find(" = ");
      if (eq == std::string::npos) continue;
      std::string label = value.substr(eq + 3);
      if (label.size() >= 2 && label.front() == '"') label = label.substr(1, label.size() - 2);
      port->scalePoints[std::atof(value.substr(0, eq).c_str())] = label;
    }
  }
  return info;
}

inline bool Has(const std::vector<std::string>& list, const std::string& suffix) {
  for (const std::string& s : list)
    if (s.size() >= suffix.size() &&
        s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
      return true;
  return false;
}

}  // namespace lv2test
