// Parameter assignments and presets, applied to an effect the way a host does.
#pragma once

#include <memory>
#include <string>

class EffectSession;
class StagedFile;

// Applies one assignment: "INDEX=VALUE" sets a parameter through the host interface;
// "LABEL=ENTRY" (both matched without regard to case, the entry by any unambiguous start of
// it) chooses that entry in the editor, as a user would. Throws HostError naming what is wrong
// and what is valid.
void ApplySetting(EffectSession& session, const std::string& assignment);

// Reads a preset written by SavePreset and sets its values. Its `effect:` line names the
// effect by display or short name, in any case; a preset without one is refused, as is one
// that sets a parameter twice or is longer than 64 KiB. Nothing is set unless the whole file
// is valid. Throws HostError naming the line.
void LoadPreset(EffectSession& session, const std::string& path);

// A preset written to a staged temporary beside its name; Commit moves it into place, and the
// temporary is removed if that never happens.
class StagedPreset {
 public:
  // Writes every parameter's value, one per line, with its label and shown entry as a
  // comment. Throws HostError when it cannot be written.
  StagedPreset(const EffectSession& session, const std::string& path);
  ~StagedPreset();
  StagedPreset(const StagedPreset&) = delete;
  StagedPreset& operator=(const StagedPreset&) = delete;
  void Commit();

 private:
  std::unique_ptr<StagedFile> file;
};

// Writes the preset in one step: the file holds either its old content or the new one.
void SavePreset(const EffectSession& session, const std::string& path);

// Formats a float so that reading it back gives the same float.
std::string FormatValue(float value);
