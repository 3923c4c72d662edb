// Parameter assignments and presets, applied to an effect the way a host does.
#pragma once

#include <string>

class EffectSession;

// Applies one assignment: "INDEX=VALUE" sets a parameter through the host interface;
// "LABEL=ENTRY" (both matched without regard to case) chooses that entry in the editor, as a
// user would. Throws HostError naming what is wrong and what is valid.
void ApplySetting(EffectSession& session, const std::string& assignment);

// Reads a preset written by SavePreset and sets its values. Throws HostError.
void LoadPreset(EffectSession& session, const std::string& path);
// Writes every parameter's value, one per line, with its label and shown entry as a comment.
void SavePreset(const EffectSession& session, const std::string& path);

// Formats a float so that reading it back gives the same float.
std::string FormatValue(float value);
