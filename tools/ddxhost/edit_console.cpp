// `ddxhost edit`: the plug-in's editor opened the way a host does and presented as the
// accessible console, with nothing else running.
#include "edit_console.h"

#include "audio_file.h"
#include "commands.h"
#include "console.h"
#include "host_error.h"
#include "plugin_library.h"
#include "settings.h"

std::string EditHelpText() {
  return ConsoleHelpText(false);
}

int RunEdit(const std::string& plugin, const std::string& preset, const std::string& savePreset) {
  if (!savePreset.empty()) CheckWritableDestination(savePreset, "preset");
  PluginLibrary library(ResolvePlugin(plugin));
  EffectSession session(library);
  if (!preset.empty()) LoadPreset(session, preset);
  if (session.ControlCount() == 0) throw HostError(library.Name() + " has no controls");
  ConsoleHost plain;
  return RunConsole(session, savePreset, plain);
}
