// Loading a plug-in library and driving it only through its exported entry points.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/ddx_api.h"
#include "framework/effect_model.h"
#include "platform/host_window.h"

// The exports of one loaded library. Loaded with local binding, so that several libraries
// can live side by side in one process.
class PluginLibrary {
 public:
  // Loads the library at path; throws HostError when it cannot be loaded or lacks an export.
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const std::string& Path() const { return path; }
  std::string Name() const;
  std::string Description() const;
  std::string HelpFile() const;
  std::string PropertiesName() const;
  std::string EffectClassId() const;      // braced text form
  std::string PropertiesClassId() const;  // braced text form
  // The effect's model, read on first use off the editor of a new effect made for the
  // purpose, through the window protocol and the exports, as a host sees it: the protocol
  // tells check boxes from lists but not which lists carry a flag, so only check boxes are
  // toggles, and latency is false (EffectSession::Latency asks an effect's delay where it is
  // needed). Throws HostError when the library has no editor this host can read.
  const TEffectModel& Model();

  DelphiDDXSDKVersionFn DelphiDDXSDKVersion = nullptr;
  DelphiGuidFn DelphiEffectCLSID = nullptr;
  DelphiGuidFn DelphiPropertiesCLSID = nullptr;
  DelphiStringFn DelphiEffectName = nullptr;
  DelphiStringFn DelphiEffectDesc = nullptr;
  DelphiStringFn DelphiEffectHelpFile = nullptr;
  DelphiStringFn DelphiPropertiesName = nullptr;
  DelphiCreateEffectFn DelphiCreateEffect = nullptr;
  DelphiEffectFn DelphiFreeEffect = nullptr;
  DelphiFormatFn DelphiCheckInputFormat = nullptr;
  DelphiFormatFn DelphiSetInputFormat = nullptr;
  DelphiSetParameterFn DelphiSetParameter = nullptr;
  DelphiGetParameterFn DelphiGetParameter = nullptr;
  DelphiEffectFn DelphiGetParamsDirty = nullptr;
  DelphiSetParamsDirtyFn DelphiSetParamsDirty = nullptr;
  DelphiEffectFn DelphiStartTransform = nullptr;
  DelphiEffectFn DelphiStopTransform = nullptr;
  DelphiTransformInPlaceFn DelphiTransformInPlace = nullptr;
  DelphiGetEditorSizeFn DelphiGetEditorSize = nullptr;
  DelphiCreateEditorFn DelphiCreateEditor = nullptr;
  DelphiConnectEditorFn DelphiConnectEditor = nullptr;
  DelphiEffectFn DelphiFocusEditor = nullptr;
  DelphiEffectFn DelphiDestroyEditor = nullptr;

 private:
  std::string path;
  void* handle = nullptr;
  std::unique_ptr<TEffectModel> model;
};

// Formats 16 identifier bytes in the braced 8-4-4-4-12 text form.
std::string FormatGuid(const std::uint8_t bytes[16]);

// The short names users type, comma-separated in the order of the build's list of effects:
// "gildwood, sizzlekid, …".
std::string ShortNames();
// The short name of the effect whose library this is (by its file name), or "" for a library
// the build's list does not hold.
std::string ShortNameOf(const PluginLibrary& library);
// The channels an effect is played with when nobody says: 1 for an effect the build's list
// marks mono inside, else 2 (also for a library the list does not hold).
int NaturalChannels(const PluginLibrary& library);
// The short names of the effects the build's list marks mono inside, comma-separated in its
// order: "growlfiend".
std::string MonoInsideNames();

// True when a plug-in's name is a path to a library: it holds a slash or ends in .so or .dll.
bool NamesLibraryPath(const std::string& name);
// Finds a library by short name or display name, in any case (in the build tree beside this
// program, or under the install prefix), or takes a path to one. Throws HostError naming the
// valid short names.
std::string ResolvePlugin(const std::string& nameOrPath);

// One effect object with its editor open, as a host holds it: the editor is created inside a
// window of the host's own and connected, and destroyed before the effect is freed. What the
// controls are (labels, kinds, parameters, entries) is the library's model; what they show now
// and the choices made in them go to the editor itself.
class EffectSession {
 public:
  explicit EffectSession(PluginLibrary& library);
  ~EffectSession();
  EffectSession(const EffectSession&) = delete;
  EffectSession& operator=(const EffectSession&) = delete;

  PluginLibrary& Library() const { return library; }
  const TEffectModel& Model() const { return *model; }
  void* Effect() const { return effect; }
  DdxEditorWindow* Editor() const { return editorWindow; }

  // Controls of the editor, in tab order, as the model has them; for a control it lacks, an
  // empty text or list and -1.
  int ControlCount() const;
  std::string ControlLabel(int control) const;
  int ControlKind(int control) const;  // a DdxControlKind
  int ControlParameter(int control) const;
  // The control that sets parameter index (-1 when none does).
  int ControlForParameter(int index) const;
  std::vector<std::string> Entries(int control) const;
  // What the editor shows now.
  int Selection(int control) const;
  std::string SelectionText(int control) const;
  // Chooses an entry as a user does; false when the editor refuses it.
  bool Choose(int control, int item);
  std::string Title() const;
  int EditorWidth() const { return width; }
  int EditorHeight() const { return height; }

  // The parameter count the host presents: one per editor control.
  int ParameterCount() const { return ControlCount(); }
  float Parameter(int index) const;
  void SetParameter(int index, float value);
  bool Dirty() const;
  // Frames by which the effect's output will lag its input with blocks of blockFrames frames
  // in the format last set on it, as the effect answers through its editor; 0 for an effect
  // without delay and for an editor of a protocol version that cannot tell.
  int Latency(int blockFrames) const;

 private:
  friend class PluginLibrary;
  // A session on the model, or on none for reading it.
  EffectSession(PluginLibrary& library, const TEffectModel* model);
  // The model's control, or nullptr.
  const TEffectControl* At(int control) const;

  PluginLibrary& library;
  const TEffectModel* model = nullptr;
  void* effect = nullptr;
  DdxHostWindow hostWindow{};
  DdxEditorWindow* editorWindow = nullptr;
  int width = -1, height = -1;
};
