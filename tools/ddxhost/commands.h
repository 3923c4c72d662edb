// The ddxhost commands.
#pragma once

#include <string>
#include <vector>

class PluginLibrary;

struct RenderOptions {
  std::string plugin;
  std::string input;
  std::string output;
  std::string preset;      // loaded before the run, if set
  std::string savePreset;  // written after the run, if set
  std::vector<std::string> settings;
  int block = 512;
  bool pcm16 = false;    // hand the plug-in 16-bit samples instead of float
  bool progress = true;  // a progress bar, when stderr is a terminal
};

// Peak and RMS levels of a render, in dBFS.
struct RenderLevels {
  std::string effectName;
  double inPeakDb = 0, inRmsDb = 0, outPeakDb = 0, outRmsDb = 0;
};

int RunInfo(const std::string& plugin);
// Loads options.plugin and renders through it.
RenderLevels RunRender(const RenderOptions& options);
// Renders through an effect of a library already loaded (options.plugin is not read).
RenderLevels RenderThrough(PluginLibrary& library, const RenderOptions& options);
int RunEdit(const std::string& plugin, const std::string& preset, const std::string& savePreset);
int RunDemo(const std::string& outDir);
