/*
 * Turns a plug-in's name or path into a loaded library and its C exports into C++ calls.
 * ResolvePlugin finds the file, the PluginLibrary constructor binds every export, and Model()
 * reads the editor's controls once through a temporary session and keeps the result. An
 * EffectSession owns one effect with its editor: it answers questions about the controls' layout
 * from that model, and asks the editor window or the exports for current values. Sessions call
 * through the library's function pointers and borrow its model, so the library must outlive them.
 */
#include "plugin_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "ddx_roster.h"
#include "host_error.h"

namespace fs = std::filesystem;

namespace {

// Fn is deduced from the member that receives the pointer, so the cast takes the type declared
// there. A missing symbol throws, which means that no bound pointer is null once the constructor
// has finished.
template <class Fn>
void Resolve(void* handle, const char* name, Fn& fn, const std::string& path) {
  void* symbol = dlsym(handle, name);
  if (!symbol) throw HostError("'" + path + "' is not an effect library: it lacks " + name);
  fn = reinterpret_cast<Fn>(symbol);
}

std::string ReadString(DelphiStringFn fn) {
  // The buffer starts as zeros and the export is told of 511 bytes, so the last byte stays zero
  // and the text is terminated even when it fills the room offered.
  char text[512] = {};
  fn(text, static_cast<std::int32_t>(sizeof(text) - 1));
  return text;
}

std::string ReadGuid(DelphiGuidFn fn) {
  std::uint8_t bytes[16] = {};
  fn(bytes);
  return FormatGuid(bytes);
}

fs::path ExecutableDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // On Linux the link gives the program's real location, whatever the working directory or PATH.
  // If it cannot be read, the current directory stands in.
  return ec ? fs::current_path() : self.parent_path();
}

}  // namespace

// One token serves as both the symbol's name and the member to fill, so the two cannot drift
// apart.
#define DDX_RESOLVE(name) Resolve(handle, #name, name, path)

// RTLD_NOW makes a library with unresolved symbols fail here and not at some later call, perhaps
// during audio. RTLD_LOCAL keeps its symbols out of the global scope, which matters because the
// effect libraries all export the same names.
PluginLibrary::PluginLibrary(const std::string& path) : path(path) {
  if (!fs::exists(path)) throw HostError("plug-in library '" + path + "' does not exist");
  // An absolute name, so that the dynamic loader opens exactly this file instead of searching
  // its library path for one of that name.
  handle = dlopen(fs::absolute(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears its message when read, so it is called once; it may return null, which must
    // not be made into a string.
    const char* why = dlerror();
    throw HostError("cannot load '" + path + "': " + (why ? why : "unknown error"));
  }
  try {
    DDX_RESOLVE(DelphiDDXSDKVersion);
    DDX_RESOLVE(DelphiEffectCLSID);
    DDX_RESOLVE(DelphiPropertiesCLSID);
    DDX_RESOLVE(DelphiEffectName);
    DDX_RESOLVE(DelphiEffectDesc);
    DDX_RESOLVE(DelphiEffectHelpFile);
    DDX_RESOLVE(DelphiPropertiesName);
    DDX_RESOLVE(DelphiCreateEffect);
    DDX_RESOLVE(DelphiFreeEffect);
    DDX_RESOLVE(DelphiCheckInputFormat);
    DDX_RESOLVE(DelphiSetInputFormat);
    DDX_RESOLVE(DelphiSetParameter);
    DDX_RESOLVE(DelphiGetParameter);
    DDX_RESOLVE(DelphiGetParamsDirty);
    DDX_RESOLVE(DelphiSetParamsDirty);
    DDX_RESOLVE(DelphiStartTransform);
    DDX_RESOLVE(DelphiStopTransform);
    DDX_RESOLVE(DelphiTransformInPlace);
    DDX_RESOLVE(DelphiGetEditorSize);
    DDX_RESOLVE(DelphiCreateEditor);
    DDX_RESOLVE(DelphiConnectEditor);
    DDX_RESOLVE(DelphiFocusEditor);
    DDX_RESOLVE(DelphiDestroyEditor);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so a missing export has
    // to close the handle here.
    dlclose(handle);
    throw;
  }
  if (DelphiDDXSDKVersion() != kDDXSDKVersion)
    throw HostError("'" + path + "' speaks another interface version");
}

#undef DDX_RESOLVE

PluginLibrary::~PluginLibrary() {
  // After this the function pointers lead to unmapped code if this was the last handle on the
  // library.
  if (handle) dlclose(handle);
}

std::string PluginLibrary::Name() const {
  return ReadString(DelphiEffectName);
}
std::string PluginLibrary::Description() const {
  return ReadString(DelphiEffectDesc);
}
std::string PluginLibrary::HelpFile() const {
  return ReadString(DelphiEffectHelpFile);
}
std::string PluginLibrary::PropertiesName() const {
  return ReadString(DelphiPropertiesName);
}
std::string PluginLibrary::EffectClassId() const {
  return ReadGuid(DelphiEffectCLSID);
}
std::string PluginLibrary::PropertiesClassId() const {
  return ReadGuid(DelphiPropertiesCLSID);
}

// The first three fields of a GUID are stored low byte first and are printed reversed; the last
// eight bytes keep their order. Bytes 00 to 0F give {03020100-0504-0706-0809-0A0B0C0D0E0F}. That
// is 38 characters and the terminator, which fits in 40.
std::string FormatGuid(const std::uint8_t b[16]) {
  char text[40];
  std::snprintf(text, sizeof(text),
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3],
                b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

std::string ShortNameOf(const PluginLibrary& library) {
  // The file name without folder and extension is compared exactly, case included, so a renamed
  // copy of a library counts as unlisted and gets an empty name.
  const std::string stem = fs::path(library.Path()).stem().string();
  for (const TRosterEffect& e : kRoster)
    if (stem == e.library) return e.shortName;
  return "";
}

int NaturalChannels(const PluginLibrary& library) {
  const TRosterEffect* e = RosterEffect(ShortNameOf(library));
  // A library without an entry in the roster is taken as stereo.
  return e ? NaturalChannels(*e) : 2;
}

std::string MonoInsideNames() {
  std::string names;
  for (const TRosterEffect& e : kRoster)
    if (e.monoInside) names += (names.empty() ? "" : ", ") + std::string(e.shortName);
  return names;
}

std::string ShortNames() {
  std::string names;
  for (const TRosterEffect& e : kRoster)
    names += (names.empty() ? "" : ", ") + std::string(e.shortName);
  return names;
}

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The library of a listed effect, built beside this program or installed; empty when neither.
std::string FindBuilt(const TRosterEffect& e) {
  const std::string file = std::string(e.library) + ".so";
  const fs::path exe = ExecutableDir();
  const fs::path candidates[] = {exe / ".." / "plugins" / file,
                                 exe / ".." / "lib" / "ddxhost" / "plugins" / file,
                                 fs::path(DDX_INSTALLED_PLUGIN_DIR) / file};
  // The first candidate that exists wins, so a library beside the program goes before the
  // installed one. The path is returned without its "..": /opt/x/bin/../plugins/a.so becomes
  // /opt/x/plugins/a.so.
  for (const fs::path& c : candidates)
    if (fs::exists(c)) return fs::weakly_canonical(c).string();
  return "";
}

}  // namespace

bool NamesLibraryPath(const std::string& name) {
  const std::string ext = Lower(fs::path(name).extension().string());
  // A slash anywhere or a library extension in any case makes it a path: "./name" and "Name.SO"
  // are paths, a bare "name" is not.
  return name.find('/') != std::string::npos || ext == ".so" || ext == ".dll";
}

// Tries a path first, then a short name, then a display name. Only the last has to load libraries,
// so it comes at the end.
std::string ResolvePlugin(const std::string& nameOrPath) {
  if (NamesLibraryPath(nameOrPath)) {
    if (!fs::exists(nameOrPath))
      throw HostError("plug-in library '" + nameOrPath + "' does not exist");
    return nameOrPath;
  }
  const std::string wanted = Lower(nameOrPath);
  // A listed effect with no file on disk gets its own message here and does not fall through to
  // "unknown plug-in".
  if (const TRosterEffect* e = RosterEffect(wanted)) {
    const std::string path = FindBuilt(*e);
    if (path.empty())
      throw HostError("the " + std::string(e->shortName) + " library (" + e->library +
                      ".so) is not built or installed");
    return path;
  }
  // By display name ("Gildwood Preamp"), as each built library registers it.
  for (const TRosterEffect& e : kRoster) {
    const std::string path = FindBuilt(e);
    if (path.empty()) continue;
    try {
      // The library is loaded just for this comparison and closed at the end of the expression;
      // the caller opens the returned path again.
      if (Lower(PluginLibrary(path).Name()) == wanted) return path;
    } catch (const HostError&) {
      // A library that does not load has no name to match; the name is unknown as far as the
      // others go.
    }
  }
  throw HostError("unknown plug-in '" + Echo(nameOrPath) + "' (known: " + ShortNames() +
                  ", or an effect's full name, or a path to a library)");
}

namespace {

std::string WindowText(DdxEditorWindow* w, int control, int which) {
  char text[512] = {};
  w->ControlText(w, control, which, text, static_cast<std::int32_t>(sizeof(text) - 1));
  return text;
}

// The editor of a session as the model is read from it: through the window protocol, with the
// parameters read through the exports.
class ProtocolView : public TEditorView {
 public:
  // The window pointer is borrowed from the session, so a view must not outlive it.
  explicit ProtocolView(EffectSession& session) : session(session), w(session.Editor()) {}

  int ControlCount() const override { return w->ControlCount(w); }

  TEffectControl Describe(int control) const override {
    TEffectControl c;
    // Other kinds of control have no place in the model. The exception thrown for them is turned
    // into a HostError by Model(), which adds the library's path.
    const int kind = w->ControlKind(w, control);
    if (kind != ddxKindList && kind != ddxKindCheckBox)
      throw std::runtime_error("control " + std::to_string(control) +
                               " is neither a list nor a check box");
    c.checkBox = kind == ddxKindCheckBox;
    c.toggle = c.checkBox;
    c.objectName = WindowText(w, control, ddxTextName);
    c.name = WindowText(w, control, ddxTextLabel);
    c.group = WindowText(w, control, ddxTextGroup);
    c.parameter = w->ControlTag(w, control);
    const int n = w->ItemCount(w, control);
    for (int i = 0; i < n; ++i) {
      char text[512] = {};
      w->ItemText(w, control, i, text, static_cast<std::int32_t>(sizeof(text) - 1));
      c.entries.emplace_back(text);
    }
    // Model() reads a newly created effect, so the current selection is the default. A negative
    // answer, meaning no selection, becomes entry 0.
    c.defaultEntry = std::max(0, w->Selection(w, control));
    return c;
  }

  bool Choose(int control, int entry) override { return w->Choose(w, control, entry) == 0; }

  float Parameter(int index) const override { return session.Parameter(index); }

 private:
  EffectSession& session;
  DdxEditorWindow* w;
};

}  // namespace

const TEffectModel& PluginLibrary::Model() {
  // The model is stored only once it has been read completely, so a failed read leaves nothing
  // behind and the next call tries again. The returned reference stays valid as long as the
  // library object.
  if (model) return *model;
  auto read = std::make_unique<TEffectModel>();
  read->name = Name();
  read->description = Description();
  // The null model is essential: the public constructor asks for Model() and would recurse without
  // end. The scratch session can therefore be used only for its editor window and parameters.
  // Whatever is chosen through the view changes this effect alone and not one in use.
  EffectSession scratch(*this, nullptr);
  ProtocolView view(scratch);
  try {
    read->controls = ReadControls(view);
  } catch (const std::runtime_error& e) {
    throw HostError("'" + path + "' has an editor this host cannot read: " + e.what());
  }
  model = std::move(read);
  return *model;
}

EffectSession::EffectSession(PluginLibrary& library) : EffectSession(library, &library.Model()) {}

EffectSession::EffectSession(PluginLibrary& library, const TEffectModel* model)
    : library(library), model(model) {
  effect = library.DelphiCreateEffect();
  if (!effect) throw HostError("'" + library.Path() + "' could not create its effect");
  // The host's record is filled in before the editor is created, as the editor receives its
  // address. ControlChanged is null because this host takes no change notices and reads the values
  // when it needs them.
  hostWindow.version = DDX_WINDOW_PROTOCOL_VERSION;
  hostWindow.context = this;
  hostWindow.ControlChanged = nullptr;
  library.DelphiGetEditorSize(&width, &height);
  void* window = nullptr;
  void* form = nullptr;
  library.DelphiCreateEditor(0, &hostWindow, &window, &form);
  // The low byte of the version is its number and the rest is a tag. The test below needs the tag
  // to match before the number means anything, and accepts newer records as well.
  editorWindow = static_cast<DdxEditorWindow*>(window);
  // An editor record of any version of the protocol holds what version 1 does; what came later
  // is asked only of a record that has it.
  if (!editorWindow || !form || (editorWindow->version & ~0xffu) != DDX_WINDOW_PROTOCOL_TAG ||
      editorWindow->version < DDX_WINDOW_PROTOCOL_VERSION) {
    library.DelphiFreeEffect(effect);
    throw HostError("'" + library.Path() + "' has no editor this host can present");
  }
  // Until this call the editor form and the effect are separate objects; connecting them lets
  // choices in the window reach the effect's parameters.
  library.DelphiConnectEditor(effect, form);
}

EffectSession::~EffectSession() {
  // The editor goes first, because destroying it still needs the effect.
  library.DelphiDestroyEditor(effect);
  library.DelphiFreeEffect(effect);
}

const TEffectControl* EffectSession::At(int c) const {
  // Range check for the label, kind, parameter and entry lookups, which give an empty value or -1
  // for a bad index. It reads the model, so the session must have been made with one.
  return c >= 0 && c < ControlCount() ? &model->controls[static_cast<std::size_t>(c)] : nullptr;
}

int EffectSession::ControlCount() const {
  return static_cast<int>(model->controls.size());
}
std::string EffectSession::ControlLabel(int c) const {
  return At(c) ? At(c)->name : "";
}
int EffectSession::ControlKind(int c) const {
  return !At(c) ? -1 : At(c)->checkBox ? ddxKindCheckBox : ddxKindList;
}
int EffectSession::ControlParameter(int c) const {
  return At(c) ? At(c)->parameter : -1;
}
int EffectSession::ControlForParameter(int index) const {
  // When several controls share a parameter, the first one is returned.
  for (int c = 0; c < ControlCount(); ++c)
    if (ControlParameter(c) == index) return c;
  return -1;
}
std::vector<std::string> EffectSession::Entries(int c) const {
  return At(c) ? At(c)->entries : std::vector<std::string>{};
}

std::string EffectSession::SelectionText(int c) const {
  // Read from the window on each call, unlike the entries, because the selection changes while the
  // session runs.
  return WindowText(editorWindow, c, ddxTextValue);
}
int EffectSession::Selection(int c) const {
  return editorWindow->Selection(editorWindow, c);
}
bool EffectSession::Choose(int c, int item) {
  // The window reports success as 0, which becomes true here.
  return editorWindow->Choose(editorWindow, c, item) == 0;
}

std::string EffectSession::Title() const {
  char text[512] = {};
  editorWindow->Title(editorWindow, text, static_cast<std::int32_t>(sizeof(text) - 1));
  return text;
}

int EffectSession::Latency(int blockFrames) const {
  // Latency was added to the record in a later version; an older record ends before that member,
  // so it must not be read there.
  if (editorWindow->version < DDX_EDITOR_LATENCY_VERSION) return 0;
  const std::int32_t frames = editorWindow->Latency(editorWindow, blockFrames);
  // A negative figure counts as no delay.
  return frames > 0 ? frames : 0;
}

float EffectSession::Parameter(int index) const {
  return library.DelphiGetParameter(effect, index);
}
void EffectSession::SetParameter(int index, float value) {
  library.DelphiSetParameter(effect, index, value);
}
bool EffectSession::Dirty() const {
  return library.DelphiGetParamsDirty(effect) != 0;
}
