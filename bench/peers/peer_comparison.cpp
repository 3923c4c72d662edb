// Speed of our five effects against the closest LV2 plug-ins installed on the machine, measured
// side by side in one process on one pinned core: ours through their exported functions, the
// peers through lilv, 32-bit float at 44.1 kHz in 512-frame blocks. Every effect runs on white
// noise and on the signal it exists for (plucked strings, a band, a sung vowel, speech), and
// on equal work: an effect that is mono inside runs on a mono stream against one instance of a
// mono peer, a stereo one on a stereo stream against a stereo peer (or one mono instance per
// channel). Every subject runs once per round and the rounds are interleaved, so that a ratio
// is the median of per-round ratios and a slow patch of the machine hits both sides of it alike.
//
// Speed is the real-time factor: seconds of audio per second of CPU time, and the CPU cycles
// per sample and channel. For our engines the program also reports silence against noise,
// 8-frame against 512-frame blocks and, where the libraries read DDX_SIMD, the portable code
// path against the AVX2 one and against the default one: copies of this program run with
// DDX_SIMD=portable and DDX_SIMD=avx2 in processes of their own on the same core, and each
// takes its turn in every round. Last comes our real FFT against FFTW's at every size from 128
// to 16384.
//
// A peer that is not installed, or that needs a host feature this harness lacks, is reported
// and skipped; so is speech where espeak-ng is missing. Exit status: 0, or 1 when one of our
// libraries could not be measured, 2 for a wrong option.
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ddx_roster.h"
#include "fft_comparison.h"
#include "lv2_peer.h"
#include "measurement.h"
#include "our_effect.h"
#include "plugins/sizzlekid/sizzle_kid.h"
#include "signals.h"

namespace fs = std::filesystem;

namespace {

constexpr double kRate = 44100.0;
constexpr std::int32_t kBlock = 512;
constexpr std::int32_t kSmallBlock = 8;
constexpr const char* kSimdVariable = "DDX_SIMD";
constexpr const char* kPortableValue = "portable";
constexpr const char* kAvx2Value = "avx2";

// One of our effects as measured: its library, the stream's channel count, the parameters set
// over its defaults and the signals it runs on (noise first).
struct OurCase {
  const char* label;
  const char* library;
  int channels;
  std::vector<std::pair<std::int32_t, float>> parameters;
  std::vector<Source> signals;
};

// The library of the listed effect with this short name (the name itself for one the build's
// list lacks, whose load then fails and is reported).
const char* LibraryOf(const char* shortName) {
  const TRosterEffect* e = RosterEffect(shortName);
  return e ? e->library : shortName;
}
// The stream an effect's own case runs on: mono for one that is mono inside (equal work),
// else stereo.
int ChannelsOf(const char* shortName) {
  const TRosterEffect* e = RosterEffect(shortName);
  return e ? NaturalChannels(*e) : 2;
}

const std::vector<OurCase>& OurCases() {
  static const std::vector<OurCase> cases = [] {
    const std::vector<Source> strings = {Source::Noise, Source::PluckedStrings};
    const std::vector<Source> band = {Source::Noise, Source::Band};
    std::vector<OurCase> all = {
        {"Grim Valve", LibraryOf("grimvalve"), ChannelsOf("grimvalve"), {}, strings},
        {"Grim Valve, mono", LibraryOf("grimvalve"), 1, {}, strings},
        {"Sizzle Kid", LibraryOf("sizzlekid"), ChannelsOf("sizzlekid"), {}, strings},
        {"Sizzle Kid, squiggle at full drive",
         LibraryOf("sizzlekid"),
         ChannelsOf("sizzlekid"),
         {{tSizzleKid::pMode, 1.0f},
          {tSizzleKid::pBassDrive, 1.0f},
          {tSizzleKid::pTrebleDrive, 1.0f}},
         strings},
        {"Gildwood Preamp", LibraryOf("gildwood"), ChannelsOf("gildwood"), {}, band},
        {"Dew Prism", LibraryOf("dewprism"), ChannelsOf("dewprism"), {}, band},
        {"Growl Fiend",
         LibraryOf("growlfiend"),
         ChannelsOf("growlfiend"),
         {},
         {Source::Noise, Source::SungVowel, Source::Speech}},
    };
    // A listed effect without a case of its own above runs at its defaults on the
    // band, against no peer.
    for (const TRosterEffect& e : kRoster) {
      bool measured = false;
      for (const OurCase& c : all) measured = measured || std::string(c.library) == e.library;
      if (!measured) all.push_back({e.name, e.library, NaturalChannels(e), {}, band});
    }
    return all;
  }();
  return cases;
}

// A peer and the case of ours it is set against, at the settings closest to what ours does.
struct PeerCase {
  const char* against;  // label of an OurCase
  const char* label;
  const char* uri;
  std::vector<PortSetting> settings;
};

std::vector<PortSetting> FftEqualizer() {
  // Four bells across the band, so that the equalizer has a response to apply.
  std::vector<PortSetting> s = {{"mode", 0.0f, "FFT"}};
  const float hz[] = {100.0f, 500.0f, 2000.0f, 8000.0f};
  const float gain[] = {2.0f, 0.5f, 2.0f, 0.5f};
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    s.push_back({"ft_" + n, 0.0f, "Bell"});
    s.push_back({"f_" + n, hz[i], ""});
    s.push_back({"g_" + n, gain[i], ""});
    s.push_back({"q_" + n, 1.0f, ""});
  }
  return s;
}

const std::vector<PeerCase>& PeerCases() {
  static const std::vector<PeerCase> cases = {
      {"Grim Valve",
       "guitarix stereo amplifier",
       "http://guitarix.sourceforge.net/plugins/gx_amp_stereo#GUITARIX_ST",
       {}},
      {"Grim Valve, mono",
       "guitarix mono amplifier",
       "http://guitarix.sourceforge.net/plugins/gx_amp#GUITARIX",
       {}},
      {"Sizzle Kid", "Calf Exciter", "http://calf.sourceforge.net/plugins/Exciter", {}},
      {"Gildwood Preamp", "Calf Saturator", "http://calf.sourceforge.net/plugins/Saturator", {}},
      {"Dew Prism", "LSP gate, stereo", "http://lsp-plug.in/plugins/lv2/gate_stereo", {}},
      {"Dew Prism", "LSP parametric equalizer, FFT mode",
       "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo", FftEqualizer()},
      {"Growl Fiend", "x42 fat1", "http://gareus.org/oss/lv2/fat1", {}},
      {"Growl Fiend",
       "guitarix detune at -12",
       "http://guitarix.sourceforge.net/plugins/gx_detune_#_detune_",
       {{"DETUNE", -12.0f, ""}}},
      {"Growl Fiend",
       "swh pitchScaleHQ at 0.5",
       "http://plugin.org.uk/swh-plugins/pitchScaleHQ",
       {{"mult", 0.5f, ""}}},
  };
  return cases;
}

struct Options {
  int rounds = 31;
  double seconds = 2.0;  // audio per timed run
  int core = -1;
  bool flushDenormals = false;
  bool fft = true;
  bool portable = true;
  bool quick = false;
  bool pathChild = false;
  std::string pluginDir;
};

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: peer_comparison [--rounds N] [--seconds S] [--core K] [--ftz] [--no-fft]\n"
               "                       [--no-portable] [--quick] [--plugins DIR]\n"
               "  --rounds N     interleaved rounds (default 31)\n"
               "  --seconds S    seconds of audio per timed run (default 2)\n"
               "  --core K       the core to pin to (default: the last one allowed)\n"
               "  --ftz          run everything with flush-to-zero and denormals-are-zero set\n"
               "  --no-fft       leave out the FFT table\n"
               "  --no-portable  leave out the runs on the portable and AVX2 code paths\n"
               "  --quick        one short round and no FFTW_MEASURE planning: checks the harness\n"
               "  --plugins DIR  where our libraries are (default: the build tree's)\n");
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "peer_comparison: %s needs %s\n", a.c_str(), what);
        return nullptr;
      }
      return argv[++i];
    };
    const auto number = [&](const char* text, double low, double high, double& out) {
      char* end = nullptr;
      out = text ? std::strtod(text, &end) : 0.0;
      if (!text || *end != '\0' || !(out >= low && out <= high)) {
        if (text)
          std::fprintf(stderr, "peer_comparison: %s takes a number from %g to %g, not '%s'\n",
                       a.c_str(), low, high, text);
        return false;
      }
      return true;
    };
    double v = 0.0;
    if (a == "--rounds") {
      if (!number(value("a count"), 1, 1000, v)) return std::nullopt;
      o.rounds = static_cast<int>(v);
    } else if (a == "--seconds") {
      if (!number(value("a duration"), 0.01, 60, v)) return std::nullopt;
      o.seconds = v;
    } else if (a == "--core") {
      if (!number(value("a core number"), 0, CPU_SETSIZE - 1, v)) return std::nullopt;
      o.core = static_cast<int>(v);
    } else if (a == "--plugins") {
      const char* dir = value("a directory");
      if (!dir) return std::nullopt;
      o.pluginDir = dir;
    } else if (a == "--ftz") {
      o.flushDenormals = true;
    } else if (a == "--no-fft") {
      o.fft = false;
    } else if (a == "--no-portable") {
      o.portable = false;
    } else if (a == "--quick") {
      o.quick = true;
    } else if (a == "--path-child") {
      o.pathChild = true;
    } else if (a == "--help" || a == "-h") {
      Usage(stdout);
      std::exit(0);
    } else {
      std::fprintf(stderr, "peer_comparison: unknown option '%s' (try --help)\n", a.c_str());
      return std::nullopt;
    }
  }
  if (o.quick) {
    o.rounds = 1;
    o.seconds = 0.2;
  }
  return o;
}

fs::path ExecutablePath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
}

std::string DefaultPluginDir() {
  const fs::path beside = ExecutablePath().parent_path() / ".." / "plugins";
  std::error_code ec;
  if (fs::is_directory(beside, ec)) return fs::weakly_canonical(beside).string();
  return DDX_PLUGIN_DIR;
}

// Pins the process (and every thread it starts later) to one core; -1 picks the last core
// the process may use. Returns the core, or -1 when pinning failed.
int PinToCore(int core) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return -1;
  if (core < 0) {
    for (int c = CPU_SETSIZE - 1; c >= 0; --c) {
      if (CPU_ISSET(c, &allowed)) {
        core = c;
        break;
      }
    }
  }
  if (core < 0 || !CPU_ISSET(core, &allowed)) return -1;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  return sched_setaffinity(0, sizeof(one), &one) == 0 ? core : -1;
}

// Sends a file descriptor to /dev/null for the object's life.
class MutedStream {
 public:
  explicit MutedStream(int fd) : fd(fd) {
    std::fflush(fd == 2 ? stderr : stdout);
    saved = dup(fd);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
      dup2(devNull, fd);
      close(devNull);
    }
  }
  ~MutedStream() {
    std::fflush(fd == 2 ? stderr : stdout);
    if (saved >= 0) {
      dup2(saved, fd);
      close(saved);
    }
  }
  MutedStream(const MutedStream&) = delete;
  MutedStream& operator=(const MutedStream&) = delete;

 private:
  int fd;
  int saved = -1;
};

// One figure per round.
struct Series {
  std::vector<double> rtf, cycles;
  void Add(const Timing& t) {
    rtf.push_back(t.rtf);
    cycles.push_back(t.cycles);
  }
};

// The timed figures of one subject: each of its signals, and on noise the silence right after
// it and small blocks.
struct Figures {
  std::vector<Series> signal;  // parallel to OurCase::signals
  Series silence, smallBlocks;
};

std::vector<Figures> EmptyFigures() {
  std::vector<Figures> f(OurCases().size());
  for (std::size_t i = 0; i < f.size(); ++i) f[i].signal.resize(OurCases()[i].signals.size());
  return f;
}

// Our cases, loaded; a case that failed to load has no subject and a reason instead.
struct OurSet {
  std::vector<std::unique_ptr<Subject>> subjects;  // parallel to OurCases()
  std::vector<std::string> failures;
  std::vector<std::string> paths;
};

OurSet LoadOurCases(const std::string& dir) {
  OurSet set;
  for (const OurCase& c : OurCases()) {
    const std::string path = (fs::path(dir) / (std::string(c.library) + ".so")).string();
    set.paths.push_back(path);
    try {
      set.subjects.push_back(std::make_unique<OurSubject>(
          std::make_unique<OurEffect>(path, c.channels, static_cast<std::uint32_t>(kRate),
                                      c.parameters),
          kBlock));
      set.failures.emplace_back();
    } catch (const EffectUnavailable& e) {
      set.subjects.push_back(nullptr);
      set.failures.push_back(e.what());
    }
  }
  return set;
}

// What one round measures, and how.
struct RoundContext {
  const SignalSet& signals;
  std::uint32_t controlWord;
  const CycleCounter& counter;
};

// One round of our cases: every signal, the silence right after the noise, and noise in small
// blocks. A missing case or signal gets NaN.
void OurRound(OurSet& set, std::vector<Figures>& figures, const RoundContext& r) {
  for (std::size_t i = 0; i < set.subjects.size(); ++i) {
    const OurCase& c = OurCases()[i];
    Subject* s = set.subjects[i].get();
    const auto run = [&](Source source, std::int32_t block) {
      if (!s || !r.signals.Has(source)) return Timing{};
      return Measure(*s, r.signals.Of(source), block, kRate, c.channels, r.controlWord, r.counter);
    };
    for (std::size_t k = 0; k < c.signals.size(); ++k) {
      figures[i].signal[k].Add(run(c.signals[k], kBlock));
      if (c.signals[k] != Source::Noise) continue;
      figures[i].silence.Add(
          s ? Measure(*s, r.signals.silence, kBlock, kRate, c.channels, r.controlWord, r.counter)
            : Timing{});
      figures[i].smallBlocks.Add(run(Source::Noise, kSmallBlock));
    }
  }
}

// A copy of this program on one code path (DDX_SIMD set in its environment): it loads our
// cases, says "ready", and for every "round" line on its input runs one round and prints the
// figures on one line.
int PathChild(const Options& o, const RoundContext& r) {
  OurSet set = LoadOurCases(o.pluginDir);
  std::vector<Figures> figures = EmptyFigures();
  OurRound(set, figures, r);  // warm-up
  std::printf("ready\n");
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof(line), stdin)) {
    figures = EmptyFigures();
    OurRound(set, figures, r);
    for (const Figures& f : figures) {
      for (const Series& s : f.signal) std::printf("%.9g ", s.rtf[0]);
      std::printf("%.9g %.9g ", f.silence.rtf[0], f.smallBlocks.rtf[0]);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}

// The parent's end of a child on one code path.
class PathRun {
 public:
  // Starts the child with DDX_SIMD=simd; Running() tells whether it came up.
  PathRun(const Options& o, int core, const char* simd) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0) return;
    if (pipe(fromChild) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return;
    }
    const std::string self = ExecutablePath().string();
    std::vector<std::string> args = {
        self,        "--path-child", "--seconds", std::to_string(o.seconds),
        "--plugins", o.pluginDir,    "--core",    std::to_string(core)};
    if (o.flushDenormals) args.push_back("--ftz");
    std::fflush(stdout);
    pid = fork();
    if (pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[0]);
      close(toChild[1]);
      close(fromChild[0]);
      close(fromChild[1]);
      setenv(kSimdVariable, simd, 1);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(self.c_str(), argv.data());
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    if (pid < 0) {
      close(toChild[1]);
      close(fromChild[0]);
      return;
    }
    out = fdopen(toChild[1], "w");
    in = fdopen(fromChild[0], "r");
    char line[64] = {};
    running = out && in && std::fgets(line, sizeof(line), in) && std::strcmp(line, "ready\n") == 0;
  }

  ~PathRun() {
    if (out) std::fclose(out);
    if (in) std::fclose(in);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }

  bool Running() const { return running; }

  // One round in the child; its figures are appended to figures (one entry per our case).
  bool Round(std::vector<Figures>& figures) {
    if (!running) return false;
    std::fputs("round\n", out);
    std::fflush(out);
    const auto next = [&](Series& s) {
      double v = 0.0;
      if (std::fscanf(in, "%lf", &v) != 1) return false;
      s.rtf.push_back(v);
      return true;
    };
    for (Figures& f : figures) {
      for (Series& s : f.signal) running = running && next(s);
      running = running && next(f.silence) && next(f.smallBlocks);
    }
    return running;
  }

 private:
  pid_t pid = -1;
  FILE* out = nullptr;
  FILE* in = nullptr;
  bool running = false;
};

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  return r;
}

// A figure, or a dash when there is none.
std::string Cell(double v, const char* format = "%.2f") {
  if (std::isnan(v)) return "-";
  char text[32];
  std::snprintf(text, sizeof(text), format, v);
  return text;
}

int Report(const Options& o, int core, const RoundContext& r, FILE* out);

int Run(const Options& options) {
  Options o = options;
  if (o.pluginDir.empty()) o.pluginDir = DefaultPluginDir();
  const int core = PinToCore(o.core);
  if (o.core >= 0 && core != o.core) {
    std::fprintf(stderr, "peer_comparison: cannot pin to core %d\n", o.core);
    return 2;
  }
  std::uint32_t controlWord = ReadControlWord();
  if (o.flushDenormals) controlWord |= 0x8040u;  // flush-to-zero and denormals-are-zero
  WriteControlWord(controlWord);

  const auto frames = static_cast<std::size_t>(std::ceil(o.seconds * kRate / kBlock)) * kBlock;
  const SignalSet signals(frames, kRate);
  CycleCounter counter;
  counter.Calibrate();
  const RoundContext context{signals, controlWord, counter};
  if (o.pathChild) return PathChild(o, context);

  // Some peers print to standard output as they load, run and unload; the report goes to the
  // original output and the process's standard output is sent to /dev/null.
  std::fflush(stdout);
  FILE* out = fdopen(dup(1), "w");
  if (!out) {
    std::fprintf(stderr, "peer_comparison: cannot set up its output\n");
    return 2;
  }
  int status = 0;
  {
    MutedStream muted(1);
    status = Report(o, core, context, out);
  }
  std::fclose(out);
  return status;
}

// Whether a subject on a stereo stream keeps its channels apart: with noise on the left and
// silence on the right, the right output stays far below the left one. An effect that mixes
// its channels (mono inside) fills both. Empty when they stay apart, else what was seen.
std::string ChannelsApart(Subject& s, const RoundContext& r) {
  const std::size_t frames = r.signals.noise.frames;
  std::vector<float> leftOnly(2 * frames, 0.0f);
  for (std::size_t i = 0; i < frames; ++i) leftOnly[2 * i] = r.signals.noise.channel[0][i];
  const Signal probe = FromStereo(leftOnly);
  Measure(s, probe, kBlock, kRate, 2, r.controlWord, r.counter);
  const double left = s.LastBlockRms(0, kBlock), right = s.LastBlockRms(1, kBlock);
  if (!(left > 0.0)) return "";  // nothing out yet: no verdict
  if (right > 0.1 * left) {
    char text[160];
    std::snprintf(text, sizeof(text),
                  "with input on the left only, the right output is at %.0f %% of the left: it "
                  "mixes its channels, so a stereo stream is not equal work",
                  100.0 * right / left);
    return text;
  }
  return "";
}

int Report(const Options& o, int core, const RoundContext& r, FILE* out) {
  const std::size_t frames = r.signals.noise.frames;
  const char* simd = std::getenv(kSimdVariable);
  std::fprintf(out,
               "Our effects against their LV2 peers: 32-bit float, %.0f Hz, %d-frame blocks,"
               " %.2f s of audio per run, %d round%s, %s\n",
               kRate, kBlock, static_cast<double>(frames) / kRate, o.rounds,
               o.rounds == 1 ? "" : "s",
               core >= 0 ? ("pinned to core " + std::to_string(core)).c_str() : "not pinned");
  std::fprintf(
      out,
      "Real-time factor (RTF) = seconds of audio per CPU second; ours / peer = median of "
      "per-round ratios%s%s\n",
      o.flushDenormals ? "; flush-to-zero on" : "",
      simd ? (std::string("; ") + kSimdVariable + "=" + simd + " in this process").c_str() : "");
  const double tsc = CycleCounter::TscHz();
  if (r.counter.Counted())
    std::fprintf(out,
                 "Cycles = CPU cycles per sample and channel, from the processor's cycle counter "
                 "(perf events, user mode); the core ran at %.2f GHz by a chain of dependent "
                 "additions, the time-stamp counter at %.2f GHz\n",
                 1e-9 * r.counter.ClockHz(), 1e-9 * tsc);
  else
    std::fprintf(out,
                 "Cycles = CPU cycles per sample and channel: CPU time times the core's clock, "
                 "%.2f GHz, measured by a chain of dependent additions (one cycle each); no "
                 "cycle counter here (perf events: not supported), the time-stamp counter runs "
                 "at %.2f GHz\n",
                 1e-9 * r.counter.ClockHz(), 1e-9 * tsc);
  if (!r.signals.speechProblem.empty())
    std::fprintf(out, "  speech: left out: %s\n", r.signals.speechProblem.c_str());

  if (o.quick)
    std::fprintf(out,
                 "  quick run: this checks the harness; its figures are too short to compare\n");

  OurSet ours = LoadOurCases(o.pluginDir);
  int status = 0;
  for (std::size_t i = 0; i < OurCases().size(); ++i) {
    if (ours.failures[i].empty()) continue;
    std::fprintf(out, "  %s: not measured: %s\n", OurCases()[i].label, ours.failures[i].c_str());
    status = 1;
  }

  // The peers, each against the first loaded case of ours with its label, on the same stream.
  // Loading and unloading peers is done with standard error muted: some report their memory
  // locking there. Why a peer could not be loaded is reported in the table instead.
  auto world = std::make_unique<Lv2World>();
  struct LoadedPeer {
    const PeerCase* peer;
    std::size_t against;
    std::unique_ptr<PeerSubject> subject;
    std::string failure;
  };
  std::vector<LoadedPeer> peers;
  std::optional<MutedStream> muted(std::in_place, 2);
  for (const PeerCase& p : PeerCases()) {
    LoadedPeer l{&p, 0, nullptr, {}};
    while (l.against < OurCases().size() && OurCases()[l.against].label != std::string(p.against))
      ++l.against;
    try {
      if (l.against == OurCases().size() || !ours.subjects[l.against])
        throw PeerUnavailable(std::string("nothing of ours to set it against (") + p.against + ")");
      l.subject = std::make_unique<PeerSubject>(*world, p.uri, OurCases()[l.against].channels,
                                                kRate, kBlock, p.settings);
    } catch (const PeerUnavailable& e) {
      l.failure = std::string(e.what()) + " (" + p.uri + ")";
    }
    peers.push_back(std::move(l));
  }
  muted.reset();

  // Warm-up; a check that every subject really changes the signal; and that every subject on a
  // stereo stream keeps its channels apart, so that the stream is the work it does.
  std::vector<Figures> ourFigures = EmptyFigures();
  std::vector<std::vector<Series>> peerFigures(peers.size());
  std::vector<Series> peerSilence(peers.size());
  {
    std::vector<Figures> discard = EmptyFigures();
    OurRound(ours, discard, r);
  }
  for (std::size_t i = 0; i < OurCases().size(); ++i) {
    if (!ours.subjects[i]) continue;
    Subject& s = *ours.subjects[i];
    const int channels = OurCases()[i].channels;
    Measure(s, r.signals.noise, kBlock, kRate, channels, r.controlWord, r.counter);
    std::string problem = s.CheckLastBlock(kBlock);
    if (problem.empty() && channels == 2) problem = ChannelsApart(s, r);
    if (problem.empty()) continue;
    std::fprintf(out, "  %s: %s\n", OurCases()[i].label, problem.c_str());
    status = 1;
  }
  for (std::size_t i = 0; i < peers.size(); ++i) {
    LoadedPeer& p = peers[i];
    peerFigures[i].resize(OurCases()[p.against].signals.size());
    if (!p.subject) continue;
    const int channels = OurCases()[p.against].channels;
    Measure(*p.subject, r.signals.noise, kBlock, kRate, channels, r.controlWord, r.counter);
    const std::string problem = p.subject->CheckLastBlock(kBlock);
    if (!problem.empty()) std::fprintf(out, "  note: %s %s\n", p.peer->label, problem.c_str());
    const std::string mixing =
        channels == 2 && p.subject->Instances() == 1 ? ChannelsApart(*p.subject, r) : "";
    if (!mixing.empty()) std::fprintf(out, "  note: %s %s\n", p.peer->label, mixing.c_str());
  }

  // The portable and AVX2 code paths, each in a process of its own, where the libraries read
  // the switch. Without AVX2 in the processor both would run the portable routines, so the
  // AVX2 one is not started then.
  std::vector<bool> readsSwitch;
  bool anyReadsSwitch = false;
  for (const std::string& path : ours.paths) {
    readsSwitch.push_back(LibraryMentions(path, kSimdVariable));
    anyReadsSwitch = anyReadsSwitch || readsSwitch.back();
  }
  const bool hasAvx2 = __builtin_cpu_supports("avx2");
  struct Path {
    const char* simd;
    std::unique_ptr<PathRun> run;
    std::vector<Figures> figures;
  };
  Path paths[2] = {{kPortableValue, nullptr, EmptyFigures()},
                   {kAvx2Value, nullptr, EmptyFigures()}};
  if (!o.portable) {
    std::fprintf(out, "  portable code path: left out (--no-portable)\n");
  } else if (simd) {
    std::fprintf(out, "  portable code path: not compared, %s is already set in this process\n",
                 kSimdVariable);
  } else if (!anyReadsSwitch) {
    std::fprintf(out, "  portable code path: not compared, no library reads %s\n", kSimdVariable);
  } else {
    for (Path& p : paths) {
      if (std::strcmp(p.simd, kAvx2Value) == 0 && !hasAvx2) continue;
      p.run = std::make_unique<PathRun>(o, core, p.simd);
      if (!p.run->Running()) {
        std::fprintf(out, "  %s=%s code path: its process did not start\n", kSimdVariable, p.simd);
        p.run.reset();
      }
    }
  }

  std::unique_ptr<FftComparison> fft;
  if (o.fft) fft = std::make_unique<FftComparison>(!o.quick, o.quick ? 2e-4 : 2e-3);

  std::vector<double> clocks;
  for (int round = 0; round < o.rounds; ++round) {
    for (Path& p : paths) {
      if (p.run && !p.run->Round(p.figures)) {
        std::fprintf(out, "  %s=%s code path: its process stopped in round %d\n", kSimdVariable,
                     p.simd, round + 1);
        p.run.reset();
      }
    }
    // The clock is measured again every round: the cycles of a round's runs are converted at
    // the rate of that round.
    clocks.push_back(const_cast<CycleCounter&>(r.counter).Calibrate());
    OurRound(ours, ourFigures, r);
    for (std::size_t i = 0; i < peers.size(); ++i) {
      if (!peers[i].subject) continue;
      const OurCase& c = OurCases()[peers[i].against];
      for (std::size_t k = 0; k < c.signals.size(); ++k)
        peerFigures[i][k].Add(r.signals.Has(c.signals[k])
                                  ? Measure(*peers[i].subject, r.signals.Of(c.signals[k]), kBlock,
                                            kRate, c.channels, r.controlWord, r.counter)
                                  : Timing{});
      peerSilence[i].Add(Measure(*peers[i].subject, r.signals.silence, kBlock, kRate, c.channels,
                                 r.controlWord, r.counter));
    }
    if (fft) fft->Round();
  }

  const char* rowFormat = "%-34s %-6s %-15s %-36s %2s %9s %9s %9s %11s %7s %7s %8s\n";
  std::fprintf(out, "\n");
  std::fprintf(out, rowFormat, "effect", "stream", "signal", "peer", "x", "ours RTF", "peer RTF",
               "ours/peer", "middle half", "ours cy", "peer cy", "silence");
  for (std::size_t i = 0; i < peers.size(); ++i) {
    const LoadedPeer& p = peers[i];
    const OurCase& c = OurCases()[p.against];
    const char* stream = c.channels == 2 ? "stereo" : "mono";
    if (!p.subject) {
      std::fprintf(out, "%-34s %-6s %-15s %-36s %s\n", p.peer->against, stream, "-", p.peer->label,
                   ("skipped: " + p.failure).c_str());
      continue;
    }
    const Figures& mine = ourFigures[p.against];
    for (std::size_t k = 0; k < c.signals.size(); ++k) {
      const Series& a = mine.signal[k];
      const Series& b = peerFigures[i][k];
      const std::vector<double> ratios = Ratios(a.rtf, b.rtf);
      const std::string middle = Cell(Quantile(ratios, 0.25)) + "-" + Cell(Quantile(ratios, 0.75));
      const bool noise = c.signals[k] == Source::Noise;
      const std::string silence =
          noise ? Cell(Median(Ratios(mine.silence.rtf, peerSilence[i].rtf))) : "";
      if (!r.signals.Has(c.signals[k])) {
        std::fprintf(out, "%-34s %-6s %-15s %-36s %2d skipped: %s\n", p.peer->against, stream,
                     SourceName(c.signals[k]), p.peer->label, p.subject->Instances(),
                     r.signals.speechProblem.c_str());
        continue;
      }
      std::fprintf(out, rowFormat, p.peer->against, stream, SourceName(c.signals[k]), p.peer->label,
                   std::to_string(p.subject->Instances()).c_str(),
                   Cell(Median(a.rtf), "%.1f").c_str(), Cell(Median(b.rtf), "%.1f").c_str(),
                   Cell(Median(ratios)).c_str(), middle.c_str(),
                   Cell(Median(a.cycles), "%.1f").c_str(), Cell(Median(b.cycles), "%.1f").c_str(),
                   silence.c_str());
    }
  }
  std::fprintf(out,
               "(stream: what ours and the peer both process; x: instances of the peer, one per "
               "channel for a mono plug-in on a stereo stream; middle half: the per-round ratios "
               "between the lower and upper quartile; cy: CPU cycles per sample and channel; "
               "silence: ours/peer on the silence right after the noise)\n");

  const auto measured = [](const Path& p) {
    return !p.figures.empty() && !p.figures[0].signal.empty() &&
           !p.figures[0].signal[0].rtf.empty();
  };
  const Path& portable = paths[0];
  const Path& avx2 = paths[1];
  const char* oursFormat = "%-34s %-6s %-15s %9s %8s %11s %13s %8s %13s %22s %16s\n";
  std::fprintf(out, "\n");
  std::fprintf(out, oursFormat, "ours", "stream", "signal", "RTF", "cycles", "silence RTF",
               "silence/noise", "8 vs 512", "portable/AVX2", "portable/AVX2, silence",
               "portable/default");
  for (std::size_t i = 0; i < OurCases().size(); ++i) {
    const OurCase& c = OurCases()[i];
    const Figures& f = ourFigures[i];
    for (std::size_t k = 0; k < c.signals.size(); ++k) {
      const bool noise = c.signals[k] == Source::Noise;
      std::string vsAvx2 = "-", vsAvx2Silence = noise ? "-" : "", vsDefault = "-";
      if (measured(portable) && readsSwitch[i]) {
        const Figures& p = portable.figures[i];
        vsDefault = Cell(Median(Ratios(p.signal[k].rtf, f.signal[k].rtf)));
        if (measured(avx2)) {
          vsAvx2 = Cell(Median(Ratios(p.signal[k].rtf, avx2.figures[i].signal[k].rtf)));
          if (noise)
            vsAvx2Silence = Cell(Median(Ratios(p.silence.rtf, avx2.figures[i].silence.rtf)));
        }
      }
      std::fprintf(out, oursFormat, c.label, c.channels == 2 ? "stereo" : "mono",
                   SourceName(c.signals[k]), Cell(Median(f.signal[k].rtf), "%.1f").c_str(),
                   Cell(Median(f.signal[k].cycles), "%.1f").c_str(),
                   noise ? Cell(Median(f.silence.rtf), "%.1f").c_str() : "",
                   noise ? Cell(Median(Ratios(f.silence.rtf, f.signal[k].rtf))).c_str() : "",
                   noise ? Cell(Median(Ratios(f.smallBlocks.rtf, f.signal[k].rtf))).c_str() : "",
                   vsAvx2.c_str(), vsAvx2Silence.c_str(), vsDefault.c_str());
    }
  }
  const char* defaultPath = !hasAvx2
                                ? "this processor has no AVX2, so every path is the portable one"
                            : __builtin_cpu_supports("avx512f")
                                ? "the default here is AVX-512 where a routine has it (the FFT), "
                                  "AVX2 elsewhere"
                                : "the default here is AVX2";
  std::fprintf(out,
               "(cycles: CPU cycles per sample and channel; silence: right after the noise; "
               "8 vs 512: RTF in 8-frame blocks / in 512-frame blocks, on noise; portable/AVX2: "
               "%s=%s against %s=%s, each in a process of its own on the same core, both taking "
               "their turn in every round; portable/default: %s=%s against this process, with %s "
               "unset; %s; the core's clock over the rounds: %.2f-%.2f GHz)\n",
               kSimdVariable, kPortableValue, kSimdVariable, kAvx2Value, kSimdVariable,
               kPortableValue, kSimdVariable, defaultPath, 1e-9 * Quantile(clocks, 0.0),
               1e-9 * Quantile(clocks, 1.0));
  if (fft) fft->Print(out);

  // Nothing measured may be missing or meaningless for our own libraries.
  for (std::size_t i = 0; i < OurCases().size(); ++i) {
    if (!ours.subjects[i]) continue;
    const OurCase& c = OurCases()[i];
    bool usable = std::isfinite(Median(ourFigures[i].silence.rtf));
    for (std::size_t k = 0; k < c.signals.size(); ++k) {
      const double v = Median(ourFigures[i].signal[k].rtf);
      usable = usable && (!r.signals.Has(c.signals[k]) || (std::isfinite(v) && v > 0.0));
    }
    if (!usable) {
      std::fprintf(out, "  %s: no usable timing\n", c.label);
      status = 1;
    }
  }
  muted.emplace(2);
  peers.clear();
  world.reset();
  muted.reset();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) return 2;
  try {
    return Run(*options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "peer_comparison: %s\n", e.what());
    return 1;
  }
}
