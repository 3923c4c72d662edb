// The long run: audio through every built effect library at once, for as long as asked, with
// random settings changed every block, an editor connected to every effect and a user choosing
// entries now and then, formats changed now and then, and bad samples and bad parameter values
// injected. Fails on non-finite output once the bad input has passed, on growth of memory after
// warm-up, and on a block that took more than three times the median of its kind.
//
// Every effect runs as a pair of twins, two effects of the same library driven by the same
// calls with the same audio, one block after the other: a block's cost is the cheaper twin's,
// so that a moment the machine took from one of them (an interrupt, a busy neighbour, a
// virtual machine's host) is not counted as the effect's, while work the effect does shows in
// both.
//
// usage: ddx_soak [--seconds N] [--plugins DIR] [--seed N] [--effect SHORT_NAME]...
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ddx_roster.h"
#include "framework/ddx_api.h"
#include "fuzz/host_sequence.h"
#include "platform/host_window.h"

namespace {

constexpr int kBlockSizes[] = {64, 256, 512, 1024, 2048, 4096};
constexpr std::uint32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 192000};
constexpr double kSlowFactor = 3.0;
// Blocks shorter than this are timed but not judged: a frame-based engine does a whole frame's
// work in one of several shorter blocks (Dew Prism's frames span more than 1024 samples at
// high rates), and fixed costs dominate the shortest.
constexpr int kJudgedBlock = 4096;
// In kB like ResidentKb, so 8 MB over the figure taken at warm-up.
constexpr long kMemoryGrowthLimitKb = 8 * 1024;

// A name the library does not export comes back as null, which Load tests before calling anything
// through it.
template <class Fn>
Fn Symbol(void* lib, const char* name) {
  return reinterpret_cast<Fn>(dlsym(lib, name));
}

// The second figure in statm is the resident set in pages; with 4096-byte pages each counts as 4
// kB. Gives 0 if the file cannot be opened or parsed, and main then makes no judgement on growth.
long ResidentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// CPU time of the calling thread, not wall time, so a block during which the system ran something
// else does not look slow. Work an effect did on another thread would not be counted.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Block costs of one kind in geometric buckets (5 % wide), for the median without keeping
// every figure of an hour.
class CostHistogram {
 public:
  // The bucket is the logarithm of the cost in nanoseconds to base 1.05. One microsecond is 1000
  // ns, log 141.6, so bucket 141, which Median reports as 1.05^141.5 ns, about 0.996 us. Costs
  // below 1 ns go to bucket 0, which also keeps the logarithm defined for a cost of zero.
  void Add(double seconds) {
    ++count;
    max = std::max(max, seconds);
    const double x = std::max(seconds, 1e-9);
    const int b = std::clamp(static_cast<int>(std::log(x / 1e-9) / std::log(1.05)), 0,
                             static_cast<int>(buckets.size()) - 1);
    ++buckets[static_cast<std::size_t>(b)];
  }
  // Walks up to the bucket where half of the costs have been seen and returns its geometric
  // middle, so the answer is within about 2.5 % of the true median inside the range of the
  // buckets.
  double Median() const {
    long seen = 0;
    for (std::size_t b = 0; b < buckets.size(); ++b) {
      seen += buckets[b];
      if (2 * seen >= count) return 1e-9 * std::pow(1.05, static_cast<double>(b) + 0.5);
    }
    return 0.0;
  }
  long count = 0;
  // Kept exactly, not by bucket, so the slowest block is not rounded before it is compared with
  // the median.
  double max = 0.0;

 private:
  // 600 steps of 5 % reach from 1 ns to over 5000 s; anything longer is clamped into the last
  // bucket.
  std::array<long, 600> buckets{};
};

struct Library {
  std::string file;
  std::string name;
  void* lib = nullptr;
  DelphiCreateEffectFn create;
  DelphiEffectFn freeEffect;
  DelphiFormatFn checkFormat;
  DelphiFormatFn setFormat;
  DelphiSetParameterFn setParameter;
  DelphiTransformInPlaceFn transform;
  DelphiCreateEditorFn createEditor;
  DelphiConnectEditorFn connectEditor;
  DelphiEffectFn destroyEditor;
  DelphiEffectFn stopTransform;
  DelphiEffectFn startTransform;

  // The twins, each with its editor.
  static constexpr int kTwins = 2;
  void* effects[kTwins] = {};
  DdxEditorWindow* windows[kTwins] = {};
  std::vector<std::int32_t> parameters;  // indices the editor shows

  // Calls fn(effect) for each twin.
  template <class Fn>
  void Each(Fn fn) {
    for (void* e : effects) fn(e);
  }
  // Stream.
  bool pcm16 = false;
  int channels = 2;
  std::uint32_t rate = 44100;
  std::size_t rateIndex = 5;
  std::int64_t sinceBad = 0;
  bool timeNextBlock = false;
  int largestBlock = 0;
  // A hostile value in place: which parameter, for how many more blocks.
  std::int32_t hostileIndex = -1;
  int hostileBlocks = 0;
  // Results.
  long blocks = 0;
  double audioSeconds = 0.0;
  long nonFinite = 0;
  // Per block size, channel count and rate: a block is compared with blocks of its own kind.
  std::vector<CostHistogram> costs =
      std::vector<CostHistogram>(std::size(kBlockSizes) * 2 * std::size(kRates));
  std::string firstFailure;
};

// Shared by the editors of all the libraries, so it has to outlive them. The callback does
// nothing, and what an editor reports through it is dropped.
DdxHostWindow hostWindow{DDX_WINDOW_PROTOCOL_VERSION, nullptr, [](DdxHostWindow*, std::int32_t) {}};

bool Load(Library& l) {
  l.lib = dlopen(l.file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!l.lib) {
    std::fprintf(stderr, "ddx_soak: cannot load %s: %s\n", l.file.c_str(), dlerror());
    return false;
  }
  l.create = Symbol<DelphiCreateEffectFn>(l.lib, "DelphiCreateEffect");
  l.freeEffect = Symbol<DelphiEffectFn>(l.lib, "DelphiFreeEffect");
  l.checkFormat = Symbol<DelphiFormatFn>(l.lib, "DelphiCheckInputFormat");
  l.setFormat = Symbol<DelphiFormatFn>(l.lib, "DelphiSetInputFormat");
  l.setParameter = Symbol<DelphiSetParameterFn>(l.lib, "DelphiSetParameter");
  l.transform = Symbol<DelphiTransformInPlaceFn>(l.lib, "DelphiTransformInPlace");
  l.createEditor = Symbol<DelphiCreateEditorFn>(l.lib, "DelphiCreateEditor");
  l.connectEditor = Symbol<DelphiConnectEditorFn>(l.lib, "DelphiConnectEditor");
  l.destroyEditor = Symbol<DelphiEffectFn>(l.lib, "DelphiDestroyEditor");
  l.stopTransform = Symbol<DelphiEffectFn>(l.lib, "DelphiStopTransform");
  l.startTransform = Symbol<DelphiEffectFn>(l.lib, "DelphiStartTransform");
  auto name = Symbol<DelphiStringFn>(l.lib, "DelphiEffectName");
  char text[64] = {};
  if (name) name(text, 63);
  l.name = text;
  if (!l.create || !l.freeEffect || !l.setFormat || !l.setParameter || !l.transform ||
      !l.createEditor || !l.connectEditor || !l.destroyEditor || !l.checkFormat ||
      !l.stopTransform || !l.startTransform) {
    std::fprintf(stderr, "ddx_soak: %s lacks an entry point\n", l.file.c_str());
    return false;
  }
  for (int t = 0; t < Library::kTwins; ++t) {
    l.effects[t] = l.create();
    void* form = nullptr;
    void* window = nullptr;
    l.createEditor(0, &hostWindow, &window, &form);
    l.windows[t] = static_cast<DdxEditorWindow*>(window);
    l.connectEditor(l.effects[t], form);
    if (!l.effects[t] || !l.windows[t]) return false;
  }
  DdxEditorWindow* w = l.windows[0];
  for (std::int32_t c = 0; c < w->ControlCount(w); ++c) l.parameters.push_back(w->ControlTag(w, c));
  return !l.parameters.empty();
}

class Soak {
 public:
  explicit Soak(unsigned seed) : random(seed) {}

  // A format at random.
  void SetFormat(Library& l) {
    const bool pcm16 = Chance(0.2);
    const int channels = Chance(0.5) ? 2 : 1;
    SetFormat(l, pcm16, channels, Pick(std::size(kRates)));
  }

  void SetFormat(Library& l, bool pcm16, int channels, std::size_t rateIndex) {
    l.pcm16 = pcm16;
    l.channels = channels;
    l.rateIndex = rateIndex;
    l.rate = kRates[l.rateIndex];
    const WaveFormatEx f =
        l.pcm16 ? MakeWaveFormat(kWaveFormatPcm, static_cast<std::uint16_t>(l.channels), l.rate, 16)
                : MakeWaveFormat(kWaveFormatIeeeFloat, static_cast<std::uint16_t>(l.channels),
                                 l.rate, 32);
    for (void* e : l.effects) {
      if (l.checkFormat(e, &f) != kDelphiTrue) {
        Fail(l, "refused a plain format");
        return;
      }
      l.setFormat(e, &f);
    }
    // A new format may grow the engine's buffers again: its first block of each new largest
    // size allocates, and is not timed.
    l.timeNextBlock = false;
    l.largestBlock = 0;
  }

  // Every format once, with blocks of the largest size, so that each engine's buffers have
  // reached their largest before memory is measured.
  void Tour(Library& l) {
    // 2 sample types, 2 channel counts and 9 rates make 36 formats, with 4 blocks of 4096 frames
    // each: 144 blocks per library. They are not timed, but their output is checked like any
    // other.
    for (bool pcm16 : {false, true})
      for (int channels : {1, 2})
        for (std::size_t r = 0; r < std::size(kRates); ++r) {
          SetFormat(l, pcm16, channels, r);
          for (int k = 0; k < 4; ++k) Block(l, false, std::size(kBlockSizes) - 1);
        }
  }

  // One block: new settings, maybe a hostile value or a user's choice, then the audio. The size
  // is random unless sizeClass names one.
  void Block(Library& l, bool warm, std::size_t sizeClass = std::size(kBlockSizes)) {
    const int changes = 1 + static_cast<int>(Pick(3));
    for (int k = 0; k < changes; ++k) {
      const std::int32_t index = l.parameters[Pick(l.parameters.size())];
      if (index == l.hostileIndex) continue;
      const float v = Uniform(0.0f, 1.0f);
      l.Each([&](void* e) { l.setParameter(e, index, v); });
    }
    if (l.hostileIndex >= 0 && --l.hostileBlocks <= 0) {
      const float v = Uniform(0.0f, 1.0f);
      l.Each([&](void* e) { l.setParameter(e, l.hostileIndex, v); });
      l.hostileIndex = -1;
      l.sinceBad = 0;
    } else if (l.hostileIndex < 0 && Chance(0.002)) {
      static constexpr float kHostile[] = {std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity(),
                                           1e30f,
                                           -1e30f,
                                           -1.0f,
                                           10.0f};
      l.hostileIndex = l.parameters[Pick(l.parameters.size())];
      l.hostileBlocks = 1 + static_cast<int>(Pick(40));
      const float v = kHostile[Pick(std::size(kHostile))];
      l.Each([&](void* e) { l.setParameter(e, l.hostileIndex, v); });
      l.sinceBad = 0;
    }
    if (Chance(0.01)) {
      DdxEditorWindow* w = l.windows[0];
      const std::int32_t control =
          static_cast<std::int32_t>(Pick(static_cast<std::size_t>(w->ControlCount(w))));
      const std::int32_t items = w->ItemCount(w, control);
      if (items > 0) {
        const auto item = static_cast<std::int32_t>(Pick(static_cast<std::size_t>(items)));
        for (DdxEditorWindow* twin : l.windows) twin->Choose(twin, control, item);
        if (l.hostileIndex >= 0) l.sinceBad = 0;  // the choice may have stored a hostile value too
      }
    }
    if (Chance(0.0005)) {
      l.Each([&](void* e) {
        l.stopTransform(e);
        l.startTransform(e);
      });
    }

    if (sizeClass >= std::size(kBlockSizes)) sizeClass = Pick(std::size(kBlockSizes));
    const int frames = kBlockSizes[sizeClass];
    const std::size_t samples =
        static_cast<std::size_t>(frames) * static_cast<std::size_t>(l.channels);
    signal.resize(samples);
    Fill(l, frames);
    std::int64_t lastBad = -1;
    if (!l.pcm16 && Chance(0.002)) {
      static constexpr float kBad[] = {std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       1e30f,
                                       3.4e38f,
                                       1e20f,
                                       -1e20f};
      const int burst = 1 + static_cast<int>(Pick(8));
      for (int k = 0; k < burst; ++k) {
        const std::size_t at = Pick(samples);
        signal[at] = kBad[Pick(std::size(kBad))];
        lastBad = std::max<std::int64_t>(lastBad, static_cast<std::int64_t>(at) / l.channels);
      }
    }
    if (l.pcm16) {
      pcm.resize(samples);
      for (std::size_t i = 0; i < samples; ++i)
        pcm[i] =
            static_cast<std::int16_t>(std::lrint(std::clamp(signal[i], -1.0f, 1.0f) * 32767.0f));
    }
    // The second twin gets the same block, after the first.
    twinSignal = signal;
    twinPcm = pcm;
    void* buffers[Library::kTwins] = {
        l.pcm16 ? static_cast<void*>(pcm.data()) : static_cast<void*>(signal.data()),
        l.pcm16 ? static_cast<void*>(twinPcm.data()) : static_cast<void*>(twinSignal.data())};

    // A block with bad samples in it is not timed: the guard clears the effect's history
    // there, which is the recovery's cost, once per bad input, not a block's.
    const bool timed = warm && l.timeNextBlock && frames <= l.largestBlock && lastBad < 0;
    double cost = std::numeric_limits<double>::infinity();
    for (int t = 0; t < Library::kTwins; ++t) {
      const double start = ThreadSeconds();
      l.transform(l.effects[t], buffers[t], frames);
      cost = std::min(cost, ThreadSeconds() - start);
    }
    if (timed)
      l.costs[(2 * sizeClass + (l.channels == 2 ? 1 : 0)) * std::size(kRates) + l.rateIndex].Add(
          cost);
    l.timeNextBlock = true;
    l.largestBlock = std::max(l.largestBlock, frames);
    ++l.blocks;
    l.audioSeconds += static_cast<double>(frames) / l.rate;

    if (!l.pcm16) {
      const std::int64_t window = RecoveryFrames(l.rate);
      for (int k = 0; k < frames; ++k) {
        if (lastBad >= 0 && k <= lastBad) continue;
        const std::int64_t since = lastBad >= 0 ? k - lastBad : l.sinceBad + k;
        if (since < window) continue;
        for (int c = 0; c < l.channels; ++c) {
          if (std::isfinite(signal[static_cast<std::size_t>(k * l.channels + c)])) continue;
          ++l.nonFinite;
          char what[160];
          std::snprintf(what, sizeof what,
                        "non-finite output %lld frames after the last bad input, %u Hz, %d ch",
                        static_cast<long long>(since), l.rate, l.channels);
          Fail(l, what);
          k = frames;
          break;
        }
      }
    }
    l.sinceBad = lastBad >= 0 ? frames - lastBad : l.sinceBad + frames;
  }

  // Keeps the first failure and lets the run go on; later ones are dropped.
  void Fail(Library& l, const std::string& what) {
    if (l.firstFailure.empty()) l.firstFailure = what;
  }

 private:
  // A tone that glides, noise, and silence, at a level that changes now and then.
  void Fill(Library& l, int frames) {
    // Level and noise hold until the next draw, across blocks and libraries. Peaks can reach 1.5 +
    // 0.5 = 2.0, over full scale, so 16-bit blocks are clipped at times.
    if (Chance(0.01)) level = Chance(0.2) ? 0.0f : Uniform(0.0f, 1.5f);
    if (Chance(0.01)) noise = Uniform(0.0f, 0.5f);
    for (int k = 0; k < frames; ++k) {
      phase += 2.0 * 3.14159265358979 * frequency / l.rate;
      if (phase > 6.283185307179586) phase -= 6.283185307179586;
      // The pitch wanders by at most 0.0005 % per frame, between 50 Hz and 0.4 of the rate, which
      // stays below half the rate. At 8000 Hz the ceiling is 3200 Hz.
      frequency =
          std::clamp(frequency * (1.0 + 1e-5 * (Uniform(0.0f, 1.0f) - 0.5f)), 50.0, 0.4 * l.rate);
      // The second channel runs one radian ahead, so left and right differ.
      for (int c = 0; c < l.channels; ++c)
        signal[static_cast<std::size_t>(k * l.channels + c)] =
            level * static_cast<float>(std::sin(phase + c)) + noise * (Uniform(0.0f, 2.0f) - 1.0f);
    }
  }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random) < p; }
  // A random index below n. Zero is handled apart because n - 1 would wrap round to the largest
  // size.
  std::size_t Pick(std::size_t n) {
    return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(random) : 0;
  }
  float Uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); }

  std::mt19937 random;
  std::vector<float> signal, twinSignal;
  std::vector<std::int16_t> pcm, twinPcm;
  float level = 0.5f;
  float noise = 0.05f;
  double phase = 0.0;
  double frequency = 220.0;
};

constexpr char kUsage[] =
    "usage: ddx_soak [--seconds N] [--plugins DIR] [--seed N] [--effect SHORT_NAME]...\n"
    "  --seconds N     how long to run, in seconds (default 3600)\n"
    "  --plugins DIR   where the effect libraries are (default the build's)\n"
    "  --seed N        the seed of the random settings, formats and audio (default 1)\n"
    "  --effect NAME   run only this effect, by short name (dewprism); may be repeated\n";

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3600.0;
  std::string plugins = DDX_PLUGIN_DIR;
  unsigned seed = 1;
  std::vector<std::string> only;  // library file names to keep; empty keeps all
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--plugins" && i + 1 < argc) {
      plugins = argv[++i];
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--effect" && i + 1 < argc) {
      const TRosterEffect* e = RosterEffect(argv[++i]);
      if (!e) {
        std::fprintf(stderr, "ddx_soak: no effect named '%s'\n", argv[i]);
        return 2;
      }
      only.push_back(std::string(e->library) + ".so");
    } else if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (!(seconds > 0.0)) {
    std::fprintf(stderr, "ddx_soak: --seconds must be a positive number\n");
    return 2;
  }

  std::vector<std::unique_ptr<Library>> libs;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(plugins, error)) {
    if (entry.path().extension() != ".so") continue;
    if (!only.empty() &&
        std::find(only.begin(), only.end(), entry.path().filename().string()) == only.end())
      continue;
    auto l = std::make_unique<Library>();
    l->file = entry.path().string();
    if (!Load(*l)) return 1;
    libs.push_back(std::move(l));
  }
  if (libs.empty()) {
    std::fprintf(stderr, "ddx_soak: no effect libraries in '%s'\n", plugins.c_str());
    return 1;
  }
  std::sort(libs.begin(), libs.end(),
            [](const auto& a, const auto& b) { return a->name < b->name; });

  Soak soak(seed);
  for (auto& l : libs) {
    soak.Tour(*l);
    soak.SetFormat(*l);
  }
  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  const double warmUp = std::min(30.0, 0.05 * seconds);
  long warmRss = 0, peakRss = 0;
  auto lastFormatChange = begin;
  double elapsed = 0.0;
  while ((elapsed = std::chrono::duration<double>(Clock::now() - begin).count()) < seconds) {
    const bool warm = elapsed >= warmUp;
    if (warm && warmRss == 0) warmRss = ResidentKb();
    if (std::chrono::duration<double>(Clock::now() - lastFormatChange).count() > 20.0) {
      for (auto& l : libs) soak.SetFormat(*l);
      lastFormatChange = Clock::now();
      if (std::getenv("DDX_SOAK_DETAIL"))
        std::printf("    %.0f s: resident memory %ld kB\n", elapsed, ResidentKb());
    }
    for (int round = 0; round < 64; ++round)
      for (auto& l : libs) soak.Block(*l, warm);
    if (warm) peakRss = std::max(peakRss, ResidentKb());
  }

  bool failed = false;
  std::printf("soak: %.0f s, seed %u\n", elapsed, seed);
  for (auto& l : libs) {
    double worst = 0.0;
    double worstMedian = 0.0;
    std::string worstKind;
    for (std::size_t s = 0; s < l->costs.size(); ++s) {
      const CostHistogram& h = l->costs[s];
      const std::size_t kind = s / std::size(kRates);
      const int size = kBlockSizes[kind / 2];
      if (h.count < 20) continue;
      const double ratio = h.max / h.Median();
      char name[64];
      std::snprintf(name, sizeof name, "%d frames %s %u Hz", size, kind % 2 ? "stereo" : "mono",
                    kRates[s % std::size(kRates)]);
      if (std::getenv("DDX_SOAK_DETAIL"))
        std::printf("    %s %s: %ld timed, median %.1f us, max %.1f us\n", l->name.c_str(), name,
                    h.count, 1e6 * h.Median(), 1e6 * h.max);
      if (size >= kJudgedBlock && ratio > worst) {
        worst = ratio;
        worstMedian = h.Median();
        worstKind = name;
      }
    }
    if (worst > kSlowFactor) {
      char what[192];
      std::snprintf(what, sizeof what, "a block of %s took %.1f times the median (%.1f us)",
                    worstKind.c_str(), worst, 1e6 * worstMedian);
      soak.Fail(*l, what);
    }
    std::printf("  %-16s %9ld blocks, %8.0f s of audio, slowest block %.1fx its median%s%s\n",
                l->name.c_str(), l->blocks, l->audioSeconds, worst,
                l->firstFailure.empty() ? "" : ": FAILED: ", l->firstFailure.c_str());
    failed |= !l->firstFailure.empty();
  }
  std::printf("  resident memory %ld kB after warm-up, peak %ld kB\n", warmRss, peakRss);
  if (warmRss && peakRss - warmRss > kMemoryGrowthLimitKb) {
    std::printf("  FAILED: memory grew by %ld kB\n", peakRss - warmRss);
    failed = true;
  }
  for (auto& l : libs) {
    l->Each([&](void* e) {
      l->destroyEditor(e);
      l->freeEffect(e);
    });
    dlclose(l->lib);
  }
  return failed ? 1 : 0;
}
