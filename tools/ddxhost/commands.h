// The ddxhost commands.
#pragma once

#include <string>
#include <vector>

class PluginLibrary;

// How a render shows its progress on stderr.
enum class Progress {
  Automatic,  // a bar when stderr is a terminal, nothing otherwise
  None,
  Bar,    // one line redrawn in place; plain lines instead when stderr is not a terminal
  Lines,  // a plain line at every tenth of the way
};

struct RenderOptions {
  std::string plugin;
  std::string input;
  std::string output;
  std::string preset;      // loaded before the run, if set
  std::string savePreset;  // written after the run, if set
  std::vector<std::string> settings;
  int block = 512;
  bool pcm16 = false;      // hand the plug-in 16-bit samples instead of float
  std::string bits;        // output sample format: 16, 24, 32f, or empty to follow the input
  double tailSeconds = 0;  // silence fed after the input, so that a delayed end comes out
  Progress progress = Progress::Automatic;
  bool quiet = false;  // no closing line and no automatic progress
};

// What a render wrote, for the closing line and the demo's table. Levels in dBFS.
struct RenderLevels {
  std::string effectName;
  double inPeakDb = 0, inRmsDb = 0, outPeakDb = 0, outRmsDb = 0;
  long long frames = 0;           // written, tail included
  long long tailFrames = 0;       // of which silence fed after the input
  long long beyondFullScale = 0;  // samples past ±1 handed to the output
  long long clipped = 0;          // of those, the ones clipped because the output cannot hold them
  int outputFormat = 0;           // libsndfile format of the output
  bool rf64 = false;              // a WAV written as RF64, being too long for a plain one
  int channels = 0, sampleRate = 0;
};

int RunInfo(const std::string& plugin);
// Loads options.plugin, renders through it and prints the closing line unless quiet.
RenderLevels RunRender(const RenderOptions& options);
// Renders through an effect of a library already loaded (options.plugin is not read). Either
// the output and the saved preset are all written, or nothing is.
RenderLevels RenderThrough(PluginLibrary& library, const RenderOptions& options);
int RunEdit(const std::string& plugin, const std::string& preset, const std::string& savePreset);
int RunDemo(const std::string& outDir);
