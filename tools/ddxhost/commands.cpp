/*
 * Runs the host's commands: describing an effect library, rendering an audio file through it, and
 * a demo that renders a built-in signal with each library it can find. RunRender and RunDemo both
 * go through RenderThrough, which checks options and destinations, opens the input, agrees a
 * stream format with the effect, and then passes blocks from the reader through the effect in
 * place to the meter and the writer. Format questions are put to the live effect rather than read
 * from a table, so the error messages and RunInfo report what it really answers. Output appears
 * under its final name only at the end, after the last interrupt check.
 */
#include "commands.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "audio_file.h"
#include "ddx_roster.h"
#include "host_error.h"
#include "interrupt.h"
#include "plugin_library.h"
#include "settings.h"
#include "test_signals.h"

namespace fs = std::filesystem;

namespace {

// The format tag and the bit depth are picked together here, so the stream is either 16-bit PCM or
// 32-bit float and the two cannot disagree.
WaveFormatEx StreamFormat(bool pcm16, int channels, int rate) {
  return MakeWaveFormat(pcm16 ? kWaveFormatPcm : kWaveFormatIeeeFloat,
                        static_cast<std::uint16_t>(channels), static_cast<std::uint32_t>(rate),
                        pcm16 ? 16 : 32);
}

// The rates the effect accepts, found by asking it: the set is taken to be one range around
// 44100 Hz, whose ends are searched for by halving.
std::string AcceptedRates(PluginLibrary& library, void* effect, bool pcm16, int channels) {
  // Takes an unsigned 32-bit rate instead of using StreamFormat, because the search goes up to
  // 0xFFFFFFFF, which the int there cannot hold.
  const auto accepts = [&](std::uint32_t rate) {
    const WaveFormatEx f =
        MakeWaveFormat(pcm16 ? kWaveFormatPcm : kWaveFormatIeeeFloat,
                       static_cast<std::uint16_t>(channels), rate, pcm16 ? 16 : 32);
    return library.DelphiCheckInputFormat(effect, &f) != 0;
  };
  // The halving needs an accepted rate to start from. Both callers have already had 44100 Hz
  // accepted for the same sample type and channel count.
  if (!accepts(44100)) return "no rate";
  // The accepted rate nearest to end: end itself, or found by halving between 44100 Hz
  // (accepted) and end (refused).
  const auto edge = [&](std::uint32_t end) {
    if (accepts(end)) return end;
    std::uint32_t accepted = 44100, refused = end;
    // Works in either direction: accepted may lie above or below refused, so the gap is taken
    // larger minus smaller to keep the unsigned subtraction from wrapping. While the gap exceeds
    // 1, mid lies strictly between the two, so the loop ends. Searching down from 44100 to a
    // refused 1, the first mid is 1 + 44099 / 2 = 22050; if that is accepted, the next is 11025.
    while ((accepted > refused ? accepted - refused : refused - accepted) > 1) {
      const std::uint32_t mid = std::min(accepted, refused) +
                                (std::max(accepted, refused) - std::min(accepted, refused)) / 2;
      (accepts(mid) ? accepted : refused) = mid;
    }
    return accepted;
  };
  const std::uint32_t low = edge(1), high = edge(0xFFFFFFFFu);
  return std::to_string(low) + " to " + std::to_string(high) + " Hz";
}

// Tries 1 to 8 channels for float and then for 16-bit PCM, all at 44100 Hz, so a format accepted
// only at other rates is not listed. An effect that refuses all of them gives "none".
std::string AcceptedFormats(PluginLibrary& library, void* effect) {
  std::string out;
  std::string rates = "no rate";
  for (bool pcm16 : {false, true}) {
    for (int channels = 1; channels <= 8; ++channels) {
      const WaveFormatEx f = StreamFormat(pcm16, channels, 44100);
      if (library.DelphiCheckInputFormat(effect, &f) == 0) continue;
      out += out.empty() ? "" : ", ";
      out += pcm16 ? "16-bit PCM " : "32-bit float ";
      out += channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " ch";
      // The rate search runs for the first accepted combination only, and its range is printed for
      // the whole list. It takes dozens of queries, and the result is assumed to be the same for
      // the other combinations.
      if (rates == "no rate") rates = AcceptedRates(library, effect, pcm16, channels);
    }
  }
  return out.empty() ? "none" : out + " (" + rates + ")";
}

// Full scale, 1.0, gives 0 dB and 0.5 gives about -6.02 dB. Zero has no logarithm, so it becomes
// negative infinity, which DbText shows as "silent".
double ToDb(double level) {
  return level > 0 ? 20.0 * std::log10(level) : -INFINITY;
}

// Running peak and RMS of float samples.
struct LevelMeter {
  // Sums are kept in double so that small squares still count after millions of samples.
  // Interleaved samples of all channels go in together, so count is in samples, not frames, and
  // the RMS is an average over the channels.
  double peak = 0, sumSquares = 0;
  std::size_t count = 0;
  void Add(const float* samples, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const double x = samples[i];
      // fmax returns the other operand when one is NaN, so a NaN sample does not replace the peak.
      peak = std::fmax(peak, std::fabs(x));
      sumSquares += x * x;
    }
    count += n;
  }
  double PeakDb() const { return ToDb(peak); }
  // With nothing added the count is zero; the test avoids dividing by it and reports silence.
  double RmsDb() const { return ToDb(count ? std::sqrt(sumSquares / count) : 0.0); }
};

// Progress on stderr: a bar redrawn in place on a terminal, or a plain line every 10 %,
// which a screen reader reads as it comes.
class ProgressReport {
 public:
  // Automatic shows a bar only when stderr is a terminal and quiet is off. A bar asked for by name
  // ignores quiet, but turns into plain lines when stderr is not a terminal, where a carriage
  // return would not redraw in place.
  ProgressReport(Progress wanted, bool quiet, sf_count_t total) : total(total) {
    const bool terminal = isatty(2) != 0;
    switch (wanted) {
      case Progress::Automatic:
        mode = terminal && !quiet ? Progress::Bar : Progress::None;
        break;
      case Progress::Bar:
        mode = terminal ? Progress::Bar : Progress::Lines;
        break;
      default:
        mode = wanted;
    }
  }
  // Blanks the bar with 60 spaces, enough for its 57 characters (11 + 40 + 2 + 4). As a destructor
  // it also runs when an exception ends the render, so a later message starts on an empty line.
  ~ProgressReport() {
    if (mode == Progress::Bar && drawn >= 0) std::fprintf(stderr, "\r%60s\r", "");
  }
  void Update(sf_count_t done) {
    if (mode == Progress::None || total <= 0) return;
    const int percent = static_cast<int>(100 * done / total);
    if (mode == Progress::Lines) {
      // Rounds down to a multiple of ten: 37 becomes 30. A large block that jumps from 9 % to 35 %
      // therefore prints one line, for 30 %, and 0 % is not printed.
      const int tenth = percent / 10 * 10;
      if (tenth <= drawn || tenth == 0) return;
      drawn = tenth;
      std::fprintf(stderr, "rendering: %d%%\n", tenth);
      return;
    }
    // Small blocks call this far more often than the whole percentage changes, so an unchanged bar
    // is not redrawn.
    if (percent == drawn) return;
    drawn = percent;
    // The precision cuts the string of 40 marks to the filled part and the width pads an empty
    // string for the rest, so the bar keeps its length: 50 % gives 20 marks and 20 spaces.
    const int filled = percent * 40 / 100;
    std::fprintf(stderr, "\rrendering [%.*s%*s] %3d%%", filled,
                 "########################################", 40 - filled, "", percent);
    std::fflush(stderr);
  }

 private:
  Progress mode = Progress::None;
  sf_count_t total;
  int drawn = -1;
};

// A 16-bit sample from a float, rounded to nearest with ties to even and held at full scale.
// A NaN or an infinity is taken as silence, as the float stream takes it.
short ToPcm16(float x) {
  // The range is tested before the cast because converting an out-of-range float to short is
  // undefined. 0.5 becomes 16384, -1.0 becomes -32768, and 1.0 scales to 32768, which does not
  // fit, so it is held at 32767.
  if (!std::isfinite(x)) return 0;
  const float scaled = x * 32768.0f;
  if (scaled <= -32768.0f) return -32768;
  if (scaled >= 32767.0f) return 32767;
  return static_cast<short>(std::nearbyint(scaled));
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // When both exist, the files themselves are compared, so a symbolic or hard link to the same
  // file is recognised. Otherwise only the resolved paths can be compared, where "dir/out.wav" and
  // "dir/./out.wav" match if dir exists.
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// Refuses destinations that would overwrite the input or each other, and ones that cannot be
// written, before anything is read.
void CheckDestinations(const RenderOptions& options) {
  if (SameFile(options.input, options.output))
    throw HostError("output '" + options.output + "' is the input file; choose another name");
  // Called for its exception alone: an unknown extension is refused here, and the container it
  // returns is not needed yet.
  ContainerForPath(options.output);
  CheckWritableDestination(options.output, "output");
  if (options.savePreset.empty()) return;
  if (SameFile(options.input, options.savePreset))
    throw HostError("preset '" + options.savePreset + "' is the input file; choose another name");
  // The preset is committed after the audio in RenderThrough, so with a shared name it would
  // replace the finished render.
  if (SameFile(options.output, options.savePreset))
    throw HostError("preset '" + options.savePreset + "' is the output file; choose another name");
  CheckWritableDestination(options.savePreset, "preset");
}

std::string ChannelsName(int channels) {
  return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
}

// The sign is always printed for a number, so 0.0 reads "peak +0.0 dBFS" and a level above full
// scale stands out.
std::string DbText(double db) {
  if (std::isinf(db) && db < 0) return "silent";
  char text[32];
  std::snprintf(text, sizeof(text), "peak %+.1f dBFS", db);
  return text;
}

// The effect's help page: beside the library, as a Windows host keeps it, or where the build
// tree or an installation keeps the pages. Empty when none is found.
std::string HelpPage(const PluginLibrary& library) {
  const std::string file = library.HelpFile();
  // The name comes from the library; one containing a slash is turned down so that the lookup
  // stays a plain file name within the folders below.
  if (file.empty() || file.find('/') != std::string::npos) return "";
  const fs::path dir = fs::absolute(library.Path()).parent_path();
  // The folders are taken relative to the library's own folder and in this order, so a page right
  // beside the library wins over the others.
  for (const char* folder : {".", DDX_HELP_FROM_BUILT_PLUGINS, DDX_HELP_FROM_INSTALLED_PLUGINS}) {
    std::error_code ec;
    const fs::path page = dir / folder / file;
    if (fs::is_regular_file(page, ec)) return fs::weakly_canonical(page, ec).string();
  }
  return "";
}

}  // namespace

int RunInfo(const std::string& plugin) {
  PluginLibrary library(ResolvePlugin(plugin));
  // Declared after the library so that it is destroyed first, while the library it works with
  // still exists.
  EffectSession session(library);
  std::printf("Name:             %s\n", library.Name().c_str());
  std::printf("Description:      %s\n", library.Description().c_str());
  std::printf("Help file:        %s\n", library.HelpFile().c_str());
  const std::string page = HelpPage(library);
  std::printf("Help page:        %s\n", page.empty() ? "not installed" : page.c_str());
  std::printf("Settings name:    %s\n", library.PropertiesName().c_str());
  std::printf("Effect class:     %s\n", library.EffectClassId().c_str());
  std::printf("Properties class: %s\n", library.PropertiesClassId().c_str());
  std::printf("Formats:          %s\n", AcceptedFormats(library, session.Effect()).c_str());
  std::printf("Editor:           %s, %d x %d\n", session.Title().c_str(), session.EditorWidth(),
              session.EditorHeight());
  std::printf("Parameters:\n");
  for (int index = 0; index < session.ParameterCount(); ++index) {
    // Parameters and controls are numbered separately: the value is fetched by parameter index,
    // but the label, the entries and the shown text by the control that belongs to it.
    const int c = session.ControlForParameter(index);
    std::string entries;
    for (const std::string& e : session.Entries(c)) entries += (entries.empty() ? "" : " | ") + e;
    std::printf("  %2d  %-18s %-11s shows \"%s\"; entries: %s\n", index,
                session.ControlLabel(c).c_str(), FormatValue(session.Parameter(index)).c_str(),
                session.SelectionText(c).c_str(), entries.c_str());
  }
  return 0;
}

RenderLevels RunRender(const RenderOptions& options) {
  PluginLibrary library(ResolvePlugin(options.plugin));
  const RenderLevels l = RenderThrough(library, options);
  // Quiet drops the summary and the clipping warning alike; the caller can still see the clipped
  // count in the returned levels.
  if (options.quiet) return l;
  const double seconds = static_cast<double>(l.frames) / l.sampleRate;
  std::string line = "Wrote " + options.output + ": ";
  char length[64];
  std::snprintf(length, sizeof(length), "%.2f s", seconds);
  line += length;
  if (l.tailFrames > 0) {
    std::snprintf(length, sizeof(length), " (%.2f s of it tail)",
                  static_cast<double>(l.tailFrames) / l.sampleRate);
    line += length;
  }
  line += ", " + ChannelsName(l.channels) + ", " + std::to_string(l.sampleRate) + " Hz, " +
          EncodingName(l.outputFormat) + (l.rf64 ? " in RF64" : "") + ", ";
  // An output that can hold samples beyond full scale reports its true peak and how many there
  // are. One that clips reports the peak the file really has: with 12 samples clipped from a +2.5
  // dB peak the line reads "peak +0.0 dBFS, 12 samples clipped (peak +2.5 dBFS before clipping)".
  if (!ClipsAtFullScale(l.outputFormat))
    line += DbText(l.outPeakDb) +
            (l.beyondFullScale > 0
                 ? ", " + std::to_string(l.beyondFullScale) + " samples beyond full scale"
                 : std::string());
  else if (l.clipped == 0)
    line += DbText(l.outPeakDb) + ", nothing clipped";
  else
    line += DbText(0.0) + ", " + std::to_string(l.clipped) + " samples clipped (" +
            DbText(l.outPeakDb) + " before clipping)";
  std::printf("%s.\n", line.c_str());
  if (l.clipped > 0)
    std::fprintf(stderr,
                 "ddxhost: warning: %lld samples went beyond full scale and were clipped; lower "
                 "a gain or write floats with --bits 32f\n",
                 l.clipped);
  return l;
}

RenderLevels RenderThrough(PluginLibrary& library, const RenderOptions& options) {
  if (options.block < 1 || options.block > 1 << 20)
    throw HostError("block size " + std::to_string(options.block) + " is outside 1 to 1048576");
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  if (!(options.tailSeconds >= 0 && options.tailSeconds <= 3600)) {
    char text[32];
    const auto shown = std::to_chars(text, text + sizeof(text), options.tailSeconds);
    throw HostError("tail of " + std::string(text, shown.ptr) + " seconds is outside 0 to 3600");
  }
  CheckDestinations(options);
  InputFile input(options.input);
  const SF_INFO& info = input.Info();
  const int channels = info.channels;
  // The tail is counted in frames at the input's rate: 1.5 seconds at 44100 Hz is 66150 frames.
  const auto tailFrames =
      static_cast<sf_count_t>(std::llround(options.tailSeconds * info.samplerate));
  const int outputFormat = FormatForLength(
      options.output,
      OutputFormat(options.output, info.format, options.bits, channels, info.samplerate), channels,
      input.LengthKnown() ? info.frames + tailFrames : -1);
  EffectSession session(library);
  PluginLibrary& fx = session.Library();
  void* effect = session.Effect();
  const WaveFormatEx format = StreamFormat(options.pcm16, channels, info.samplerate);
  if (fx.DelphiCheckInputFormat(effect, &format) == 0) {
    // Asks again at 44100 Hz with the same channels to find out what was refused. If that is
    // accepted, the file's rate is the cause; if not, the message blames the channel count and
    // lists the accepted formats.
    const WaveFormatEx usualRate = StreamFormat(options.pcm16, channels, 44100);
    if (fx.DelphiCheckInputFormat(effect, &usualRate) != 0)
      throw HostError("'" + options.input + "' has a rate of " + std::to_string(info.samplerate) +
                      " Hz; " + library.Name() + " accepts " +
                      AcceptedRates(fx, effect, options.pcm16, channels));
    throw HostError("'" + options.input + "' has " + std::to_string(channels) + " channels; " +
                    library.Name() + " accepts " + AcceptedFormats(fx, effect));
  }
  fx.DelphiSetInputFormat(effect, &format);
  if (!options.preset.empty()) LoadPreset(session, options.preset);
  // Single settings are applied after the preset, in the order given, so they adjust what the
  // preset loaded rather than being replaced by it.
  for (const std::string& s : options.settings) ApplySetting(session, s);
  // Everything the user can get wrong has been checked; only now is an output created.
  OutputFile output(options.output, info.samplerate, channels, outputFormat, input.LengthKnown());

  RenderLevels levels;
  levels.effectName = library.Name();
  levels.outputFormat = outputFormat;
  levels.channels = channels;
  levels.sampleRate = info.samplerate;
  LevelMeter in, out;
  ProgressReport progress(options.progress, options.quiet, info.frames + tailFrames);
  const auto block = static_cast<std::size_t>(options.block);
  const std::size_t samples = block * static_cast<std::size_t>(channels);
  std::vector<float> floats(samples);
  // The float buffer is needed for either stream type, because metering and clipping work on
  // floats; the short one only for a 16-bit stream.
  std::vector<short> shorts(options.pcm16 ? samples : 0);
  // libsndfile hands float files to a short reader and writer unscaled (1.0 becomes 1 LSB), so
  // float files are converted here, at the 16-bit stream's own scale of 32768.
  const bool readFloats = !options.pcm16 || IsFloatEncoding(info.format);
  const bool writeFloats = !options.pcm16 || IsFloatEncoding(outputFormat);
  // Samples beyond full scale are clipped where the output cannot hold them: by libsndfile
  // for integer PCM, here for the encodings it would wrap (u-law, A-law, ADPCM).
  const bool clips = ClipsAtFullScale(outputFormat);
  const bool clipHere = clips && writeFloats && !IsIntegerPcm(outputFormat);
  fx.DelphiStartTransform(effect);
  sf_count_t done = 0, tailLeft = tailFrames, inputFrames = 0;
  bool reading = true;
  for (;;) {
    // Checked once per block, so a smaller block size makes an interrupt take effect sooner.
    StopIfInterrupted();
    sf_count_t got = 0;
    if (reading) {
      got = readFloats ? input.Read(floats.data(), static_cast<sf_count_t>(block))
                       : input.Read(shorts.data(), static_cast<sf_count_t>(block));
      inputFrames += std::max<sf_count_t>(got, 0);
      // The end of the input is handled once: reading is switched off, the frames read are checked
      // against the file's length, and the same pass goes on to the first tail block or leaves the
      // loop.
      if (got <= 0) {
        reading = false;
        input.CheckComplete(inputFrames);
      }
    }
    std::size_t n = got > 0 ? static_cast<std::size_t>(got) * channels : 0;
    if (got > 0) {
      // For a 16-bit stream fed from a float file, samples are first rounded to shorts and then
      // turned back into floats, so the input meter measures what the effect receives. An integer
      // file fills the shorts directly and needs only the second step.
      if (options.pcm16 && readFloats)
        for (std::size_t i = 0; i < n; ++i) shorts[i] = ToPcm16(floats[i]);
      if (options.pcm16)
        for (std::size_t i = 0; i < n; ++i) floats[i] = shorts[i] / 32768.0f;
      in.Add(floats.data(), n);
    } else {
      // Once the input is used up, the effect is fed silence so that what it still holds can sound
      // out. With a tail of 66150 frames and a block of 4096 that makes 16 full blocks and a last
      // one of 614.
      if (tailLeft == 0) break;
      got = std::min(tailLeft, static_cast<sf_count_t>(block));
      tailLeft -= got;
      n = static_cast<std::size_t>(got) * channels;
      // The effect works in place, so the buffers still hold its previous output; without clearing
      // them for each tail block, that output would be fed back in.
      std::fill(floats.begin(), floats.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
      std::fill(shorts.begin(), shorts.begin() + static_cast<std::ptrdiff_t>(options.pcm16 ? n : 0),
                static_cast<short>(0));
    }
    void* data = options.pcm16 ? static_cast<void*>(shorts.data()) : floats.data();
    fx.DelphiTransformInPlace(effect, data, static_cast<std::int32_t>(got));
    if (options.pcm16)
      for (std::size_t i = 0; i < n; ++i) floats[i] = shorts[i] / 32768.0f;
    // Measured before any clipping, so the reported output peak can lie above 0 dBFS even when the
    // file cannot hold it.
    out.Add(floats.data(), n);
    // Counts individual samples, not frames, and exactly 1.0 or -1.0 is not counted. On a 16-bit
    // stream the count stays 0, since a short divided by 32768 lies between -1.0 and 32767/32768.
    for (std::size_t i = 0; i < n; ++i)
      levels.beyondFullScale += floats[i] > 1.0f || floats[i] < -1.0f ? 1 : 0;
    if (clipHere)
      for (std::size_t i = 0; i < n; ++i) floats[i] = std::clamp(floats[i], -1.0f, 1.0f);
    // A 16-bit stream going to an integer file is written from the shorts as the effect left them,
    // without a detour through floats.
    if (writeFloats)
      output.Write(floats.data(), got);
    else
      output.Write(shorts.data(), got);
    done += got;
    progress.Update(done);
  }
  fx.DelphiStopTransform(effect);
  StopIfInterrupted();
  // All or nothing: the output and the preset are both complete under temporary names before
  // either takes its real one.
  output.Finish();
  std::unique_ptr<StagedPreset> preset;
  if (!options.savePreset.empty())
    preset = std::make_unique<StagedPreset>(session, options.savePreset);
  // The preset has been staged by now, so a failure in preparing it leaves the old output
  // untouched.
  output.Commit();
  if (preset) preset->Commit();
  // Counts the tail as well as the input, so the duration RunRender prints includes both.
  levels.frames = done;
  levels.tailFrames = tailFrames;
  // The samples beyond full scale count as clipped only where the output format cannot hold them;
  // a float file keeps them and reports 0 here.
  levels.clipped = clips ? levels.beyondFullScale : 0;
  levels.rf64 = output.WroteRf64();
  levels.inPeakDb = in.PeakDb();
  levels.inRmsDb = in.RmsDb();
  levels.outPeakDb = out.PeakDb();
  levels.outRmsDb = out.RmsDb();
  return levels;
}

namespace {

// A built-in test signal: three seconds of a band (a strummed chord over a bass line, with a
// noisy hit on every beat), stereo at 44.1 kHz.
void WriteDemoSignal(const std::string& path) {
  constexpr int kRate = 44100;
  constexpr int kFrames = kRate * 3;
  const std::vector<float> data = test_signal::BandMix(kRate, kFrames);
  OutputFile file(path, kRate, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  // The length is in frames while the data is interleaved stereo, so the vector must hold 2 x
  // 132300 = 264600 samples.
  file.Write(data.data(), kFrames);
  file.Commit();
}

// A built-in voice: two seconds of a sung vowel, mono at 44.1 kHz, for the vocal effects.
// Harmonics of a gliding 110 ... 150 Hz pitch, weighted by three formant peaks, with a slow
// vibrato and a swell.
void WriteVoiceSignal(const std::string& path) {
  constexpr int kRate = 44100;
  constexpr int kFrames = kRate * 2;
  std::vector<float> data(static_cast<std::size_t>(kFrames));
  const double formants[][2] = {{700.0, 1.0}, {1220.0, 0.5}, {2600.0, 0.25}};
  double phase = 0;
  for (int i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double pitch = 110.0 + 20.0 * t + 3.0 * std::sin(2 * M_PI * 5.0 * t);
    // The phase is summed up sample by sample because the pitch keeps changing; multiplying the
    // current pitch by the time would give the wrong frequency during the glide.
    phase += 2 * M_PI * pitch / kRate;
    double sample = 0;
    // Harmonics stop below 4000 Hz: 36 of them at 110 Hz, fewer as the pitch rises. One that drops
    // out at the limit is far above the last formant and has almost no weight, so it leaves no
    // click.
    for (int h = 1; h * pitch < 4000.0; ++h) {
      double weight = 0;
      for (const auto& f : formants) {
        // Each formant is a bell curve 150 Hz wide. The sixth harmonic of 110 Hz, 660 Hz, is 40 Hz
        // below the first peak and gets a weight of about 0.93 from it.
        const double distance = (h * pitch - f[0]) / 150.0;
        weight += f[1] * std::exp(-distance * distance);
      }
      sample += weight * std::sin(h * phase) / h;
    }
    // Half a sine over the two seconds: 0 at the start, 1 after one second and back near 0 at the
    // end, so the voice starts and stops without a click.
    const double swell = std::sin(M_PI * t / 2.0);
    data[static_cast<std::size_t>(i)] = static_cast<float>(swell * sample);
  }
  OutputFile file(path, kRate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  file.Write(data.data(), kFrames);
  file.Commit();
}

}  // namespace

int RunDemo(const std::string& outDir) {
  std::error_code ec;
  // A folder that already exists is not an error, so the demo can be run again into the same
  // place.
  fs::create_directories(outDir, ec);
  if (ec) throw HostError("cannot create folder '" + outDir + "': " + ec.message());
  const std::string input = (fs::path(outDir) / "demo-input.wav").string();
  WriteDemoSignal(input);
  // A second input for trying things out: a voice, where the first one is a band.
  WriteVoiceSignal((fs::path(outDir) / "voice.wav").string());
  std::printf("%-16s %-26s %8s %8s %8s %8s %10s\n", "effect", "output", "in peak", "in RMS",
              "out peak", "out RMS", "beyond FS");
  // Every built library is loaded first and stays loaded while each renders: they share the
  // process without touching each other's state.
  std::vector<std::pair<std::string, std::unique_ptr<PluginLibrary>>> libraries;
  for (const TRosterEffect& e : kRoster) {
    std::string path;
    // Only the lookup is inside the try: an effect that is not found is skipped, but a library
    // that is found and then fails to load ends the demo with its error.
    try {
      path = ResolvePlugin(e.shortName);
    } catch (const HostError&) {
      continue;  // not built
    }
    libraries.emplace_back(e.shortName, std::make_unique<PluginLibrary>(path));
  }
  if (libraries.empty()) throw HostError("no effect library is built");
  for (auto& [shortName, library] : libraries) {
    RenderOptions options;
    options.input = input;
    options.output = (fs::path(outDir) / (shortName + ".wav")).string();
    // No progress is drawn, as it would get mixed up with the rows of the table.
    options.progress = Progress::None;
    const RenderLevels l = RenderThrough(*library, options);
    std::printf("%-16s %-26s %8.1f %8.1f %8.1f %8.1f %10lld\n", l.effectName.c_str(),
                options.output.c_str(), l.inPeakDb, l.inRmsDb, l.outPeakDb, l.outRmsDb,
                l.beyondFullScale);
  }
  std::printf(
      "levels in dBFS; beyond FS: samples past full scale, which most players clip; input "
      "signal: %s; a voice to try: %s\n",
      input.c_str(), (fs::path(outDir) / "voice.wav").string().c_str());
  return 0;
}
