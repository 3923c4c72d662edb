/*
 * Renders an effect's model and note as three Turtle texts: a manifest, the full plug-in
 * descriptions and the presets. DescribeBundle first settles the URI stem, the port symbols and
 * the preset entries, so a bad label or a symbol clash throws before any text is written. The same
 * stem, symbols and entry lists then feed all the writers, which keeps the references between the
 * texts in step. Port numbers come from TLv2PortLayout, which the running plug-in uses too.
 */
#include "lv2/ttl_writer.h"

#include <sstream>
#include <stdexcept>
#include <vector>

#include "ddx_version.h"
#include "lv2/port_layout.h"
#include "lv2/port_symbols.h"

namespace {

// Prefixes hold only within one Turtle document, so each of the three texts starts with this
// block. A new prefixed name in any writer, or a class in an effect note, needs its prefix here.
const char* const kPrefixes =
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// The project's version as LV2 reads it: the major number is fixed by the URI, the minor and
// micro numbers are the other two parts.
const char* const kVersionLines = "  lv2:minorVersion " DDX_VERSION_MINOR_TEXT
                                  " ;\n"
                                  "  lv2:microVersion " DDX_VERSION_PATCH_TEXT " ;\n";

// The project every plug-in belongs to, which names the maintainer that hosts show as the
// plug-ins' author.
const char* const kProject = "urn:ddx-effects";

// A Turtle string literal.
std::string Quoted(const std::string& text) {
  // Only quotes and backslashes are escaped, so the text must be a single line: a quoted Turtle
  // string of this form cannot hold a raw line break.
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// Ports refer to a group by this URI and DescribeBundle defines the group under it, so both must
// come from here.
std::string GroupUri(const std::string& stem, const std::string& group) {
  return "<" + stem + ":group:" + Slug(group) + ">";
}

// Distinct group headings, in the order the controls meet them.
std::vector<std::string> Groups(const TEffectModel& model) {
  std::vector<std::string> groups;
  for (const TEffectControl& c : model.controls) {
    if (c.group.empty()) continue;
    bool known = false;
    // A linear search keeps the order of first appearance, which a sorted set would lose.
    for (const std::string& g : groups) known = known || g == c.group;
    if (!known) groups.push_back(c.group);
  }
  return groups;
}

// Writes the inside of one port node; WritePlugin supplies the brackets. The port carries an entry
// number, not the engine's parameter value: three entries give the range 0 to 2. The entry list
// must not be empty, because size() - 1 is unsigned and would wrap.
void WriteControlPort(std::ostream& o, const std::string& stem, const TEffectControl& c,
                      const std::string& symbol, std::uint32_t index) {
  o << "    a lv2:InputPort, lv2:ControlPort ;\n"
    << "    lv2:index " << index << " ;\n"
    << "    lv2:symbol " << Quoted(symbol) << " ;\n"
    << "    lv2:name " << Quoted(c.name) << " ;\n"
    << "    lv2:default " << c.defaultEntry << " ;\n"
    << "    lv2:minimum 0 ;\n"
    << "    lv2:maximum " << c.entries.size() - 1 << " ;\n";
  if (c.toggle)
    o << "    lv2:portProperty lv2:integer, lv2:toggled ;\n";
  else
    o << "    lv2:portProperty lv2:integer, lv2:enumeration ;\n";
  if (!c.group.empty()) o << "    pg:group " << GroupUri(stem, c.group) << " ;\n";
  // A check box gets no scale points and is described by the toggled property alone; other
  // controls name each entry number with its text.
  if (!c.checkBox) {
    o << "    lv2:scalePoint";
    for (std::size_t i = 0; i < c.entries.size(); ++i)
      o << (i ? " ,\n      " : " ") << "[ rdfs:label " << Quoted(c.entries[i]) << " ; rdf:value "
        << i << " ]";
    o << " ;\n";
  }
}

void WritePlugin(std::ostream& o, const TEffectModel& model,
                 const std::vector<std::string>& symbols, const TLv2EffectNote& note,
                 const std::string& stem, TLv2Variant variant) {
  // Filled as the plug-in fills its own layout, so the indices agree. With 5 controls and a
  // latency port, stereo has latency at 5, inputs at 6 and 7, outputs at 8 and 9; mono has latency
  // at 5, input at 6 and output at 7.
  TLv2PortLayout layout;
  layout.controls = static_cast<std::uint32_t>(model.controls.size());
  layout.latency = model.latency;
  layout.channels = ChannelsOf(variant);
  const bool stereo = variant == TLv2Variant::Stereo;
  o << "<" << stem << SuffixOf(variant) << ">\n"
    << "  a lv2:Plugin, " << note.lv2Class << " ;\n"
    << "  doap:name " << Quoted(model.name + (stereo ? "" : " (mono)")) << " ;\n"
    << "  rdfs:comment " << Quoted(model.description) << " ;\n"
    << "  doap:license <http://opensource.org/licenses/MIT> ;\n"
    << "  lv2:project <" << kProject << "> ;\n"
    << kVersionLines << "  lv2:optionalFeature lv2:hardRTCapable, opts:options, urid:map ;\n"
    << "  opts:supportedOption bufsz:maxBlockLength, bufsz:nominalBlockLength ;\n";
  if (stereo) {
    o << "  pg:mainInput <" << stem << ":stereo:in> ;\n"
      << "  pg:mainOutput <" << stem << ":stereo:out> ;\n";
  }
  // Opens the first port node. Each later port first closes the one before it with "] , [", and
  // the end of the function closes the last, so the model must have at least one control.
  o << "  lv2:port [\n";
  for (std::uint32_t i = 0; i < layout.controls; ++i) {
    if (i) o << "  ] , [\n";
    WriteControlPort(o, stem, model.controls[i], symbols[i], i);
  }
  if (layout.latency) {
    o << "  ] , [\n"
      << "    a lv2:OutputPort, lv2:ControlPort ;\n"
      << "    lv2:index " << layout.LatencyIndex() << " ;\n"
      << "    lv2:symbol \"latency\" ;\n"
      << "    lv2:name \"Latency\" ;\n"
      << "    lv2:designation lv2:latency ;\n"
      << "    lv2:portProperty lv2:reportsLatency, lv2:integer, pprops:notOnGUI ;\n"
      << "    lv2:minimum 0 ;\n"
      << "    lv2:maximum 65536 ;\n"
      << "    units:unit units:frame ;\n";
  }
  const char* const sideSymbol[2] = {"l", "r"};
  const char* const sideName[2] = {"left", "right"};
  const char* const designation[2] = {"pg:left", "pg:right"};
  // The first pass writes the inputs and the second the outputs, which keeps the ports in index
  // order.
  for (int out = 0; out < 2; ++out) {
    for (std::uint32_t ch = 0; ch < layout.channels; ++ch) {
      const std::uint32_t index = (out ? layout.FirstAudioOut() : layout.FirstAudioIn()) + ch;
      // The symbols made from this word, "in" or "in_l" for example, must stay listed among the
      // reserved ones in ControlSymbols, or a control could take the same symbol.
      const std::string word = out ? "out" : "in";
      o << "  ] , [\n"
        << "    a lv2:" << (out ? "OutputPort" : "InputPort") << ", lv2:AudioPort ;\n"
        << "    lv2:index " << index << " ;\n"
        << "    lv2:symbol " << Quoted(stereo ? word + "_" + sideSymbol[ch] : word) << " ;\n"
        << "    lv2:name "
        << Quoted(std::string(out ? "Output" : "Input") +
                  (stereo ? std::string(" ") + sideName[ch] : ""))
        << " ;\n";
      // These group URIs are the ones named as main input and output above and defined in
      // DescribeBundle; the mono plug-in has no such groups.
      if (stereo)
        o << "    pg:group <" << stem << ":stereo:" << word << "> ;\n"
          << "    lv2:designation " << designation[ch] << " ;\n";
    }
  }
  o << "  ] .\n\n";
}

// One preset serves both plug-ins because their control symbols are the same. The entries must run
// parallel to symbols; entry 3 is written as 3.0, a decimal number.
void WritePreset(std::ostream& o, const std::vector<std::string>& symbols, const std::string& stem,
                 const std::string& label, const std::vector<int>& entries) {
  o << "<" << stem << ":preset:" << Slug(label) << ">\n"
    << "  a pset:Preset ;\n"
    << "  lv2:appliesTo <" << stem << ":stereo>, <" << stem << ":mono> ;\n"
    << "  rdfs:label " << Quoted(label) << " ;\n"
    << "  lv2:port";
  for (std::size_t i = 0; i < symbols.size(); ++i)
    o << (i ? " ,\n    " : " ") << "[ lv2:symbol " << Quoted(symbols[i]) << " ; pset:value "
      << entries[i] << ".0 ]";
  o << " .\n\n";
}

// Default entries with the preset's choices applied.
std::vector<int> PresetEntries(const TEffectModel& model, const TLv2PresetNote& preset) {
  std::vector<int> entries;
  for (const TEffectControl& c : model.controls) entries.push_back(c.defaultEntry);
  // Choices apply in order, so a control named twice keeps the later entry. An unknown control or
  // entry text throws rather than leaving the default in place unnoticed.
  for (const auto& [label, entry] : preset.choices) {
    const TEffectControl* c = model.FindControl(label);
    if (!c)
      throw std::runtime_error("preset \"" + std::string(preset.label) + "\": " + model.name +
                               " has no control \"" + label + "\"");
    const int e = c->FindEntry(entry);
    if (e < 0)
      throw std::runtime_error("preset \"" + std::string(preset.label) + "\": \"" + label +
                               "\" has no entry \"" + entry + "\"");
    // The found control lies inside model.controls, so its distance from the start is its index
    // there and in entries: the third control changes entries[2].
    entries[static_cast<std::size_t>(c - model.controls.data())] = e;
  }
  return entries;
}

}  // namespace

// The caller must save the plug-in text under pluginsName and the preset text as presets.ttl,
// since the manifest points to them by those names.
TLv2BundleFiles DescribeBundle(const TEffectModel& model, const TLv2EffectNote& note,
                               const std::string& binaryName, const std::string& pluginsName) {
  const std::string stem = UriStem(model.name);
  const std::vector<std::string> symbols = ControlSymbols(model);
  TLv2BundleFiles files;

  std::vector<std::pair<std::string, std::vector<int>>> presets;
  // With no choices, this preset holds the default entry of every control.
  presets.emplace_back("Default", PresetEntries(model, TLv2PresetNote{"Default", {}}));
  for (const TLv2PresetNote& p : note.presets)
    presets.emplace_back(p.label, PresetEntries(model, p));

  // Hosts read the manifest first, so it carries just enough to find the binary and the fuller
  // texts.
  std::ostringstream manifest;
  manifest << kPrefixes;
  for (TLv2Variant v : {TLv2Variant::Stereo, TLv2Variant::Mono})
    manifest << "<" << stem << SuffixOf(v) << ">\n"
             << "  a lv2:Plugin ;\n"
             << "  lv2:binary <" << binaryName << "> ;\n"
             << kVersionLines << "  rdfs:seeAlso <" << pluginsName << "> .\n\n";
  // The URI must be spelt as in WritePreset, or the manifest would announce a preset that
  // presets.ttl does not describe.
  for (const auto& [label, entries] : presets)
    manifest << "<" << stem << ":preset:" << Slug(label) << ">\n"
             << "  a pset:Preset ;\n"
             << "  lv2:appliesTo <" << stem << ":stereo>, <" << stem << ":mono> ;\n"
             << "  rdfs:seeAlso <presets.ttl> .\n\n";
  files.manifest = manifest.str();

  std::ostringstream plugins;
  plugins << kPrefixes;
  plugins << "<" << kProject << ">\n"
          << "  a doap:Project ;\n"
          << "  doap:name \"ddx effects\" ;\n"
          << "  doap:license <http://opensource.org/licenses/MIT> ;\n"
          << "  doap:maintainer [ a foaf:Organization ; foaf:name " << Quoted(DDX_MAINTAINER_NAME)
          << " ] .\n\n";
  // Groups are defined once and shared by the stereo and mono plug-ins, whose ports refer to them
  // by URI.
  for (const std::string& g : Groups(model))
    plugins << GroupUri(stem, g) << "\n"
            << "  a pg:Group ;\n"
            << "  lv2:symbol " << Quoted(SymbolFor(g)) << " ;\n"
            << "  rdfs:label " << Quoted(g) << " .\n\n";
  for (const char* word : {"in", "out"})
    plugins << "<" << stem << ":stereo:" << word << ">\n"
            << "  a pg:StereoGroup, pg:" << (word[0] == 'i' ? "InputGroup" : "OutputGroup")
            << " ;\n"
            << "  lv2:symbol " << Quoted(word) << " ;\n"
            << "  rdfs:label " << Quoted(word[0] == 'i' ? "Input" : "Output") << " .\n\n";
  for (TLv2Variant v : {TLv2Variant::Stereo, TLv2Variant::Mono})
    WritePlugin(plugins, model, symbols, note, stem, v);
  files.plugins = plugins.str();

  std::ostringstream presetText;
  presetText << kPrefixes;
  for (const auto& [label, entries] : presets)
    WritePreset(presetText, symbols, stem, label, entries);
  files.presets = presetText.str();
  return files;
}
