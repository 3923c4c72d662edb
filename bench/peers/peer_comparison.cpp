// Speed of our five effects against the closest LV2 plug-ins installed on the machine, measured
// side by side in one process on one pinned core: ours through their exported functions, the
// peers through lilv, on the same signals (white noise, then silence right after it), stereo
// 32-bit float at 44.1 kHz in 512-frame blocks. Every subject runs once per round and the rounds
// are interleaved, so that a ratio is the median of per-round ratios and a slow patch of the
// machine hits both sides of it alike.
//
// Speed is the real-time factor: seconds of audio per second of CPU time. For our engines the
// program also reports silence against noise, 8-frame against 512-frame blocks and, where the
// libraries read DDX_SIMD, the portable code path against the AVX2 one and against the default
// one: copies of this program run with DDX_SIMD=portable and DDX_SIMD=avx2 in processes of
// their own on the same core, and each takes its turn in every round. Last comes our real FFT
// against FFTW's at every size from 128 to 16384.
//
// A peer that is not installed, or that needs a host feature this harness lacks, is reported
// and skipped. Exit status: 0, or 1 when one of our libraries could not be measured, 2 for a
// wrong option.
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

#include "fft_comparison.h"
#include "lv2_peer.h"
#include "measurement.h"
#include "our_effect.h"
#include "plugins/sizzlekid/sizzle_kid.h"

namespace fs = std::filesystem;

namespace {

constexpr double kRate = 44100.0;
constexpr std::int32_t kBlock = 512;
constexpr std::int32_t kSmallBlock = 8;
constexpr const char* kSimdVariable = "DDX_SIMD";
constexpr const char* kPortableValue = "portable";
constexpr const char* kAvx2Value = "avx2";

// One of our effects as measured: its library, channel count and the parameters set over its
// defaults.
struct OurCase {
  const char* label;
  const char* library;
  int channels;
  std::vector<std::pair<std::int32_t, float>> parameters;
};

const std::vector<OurCase>& OurCases() {
  static const std::vector<OurCase> cases = {
      {"Grim Valve", "GrimValveX11B", 2, {}},
      {"Grim Valve, mono", "GrimValveX11B", 1, {}},
      {"Sizzle Kid", "SizzleKidX11B", 2, {}},
      {"Sizzle Kid, squiggle at full drive",
       "SizzleKidX11B",
       2,
       {{tSizzleKid::pMode, 1.0f},
        {tSizzleKid::pBassDrive, 1.0f},
        {tSizzleKid::pTrebleDrive, 1.0f}}},
      {"Gildwood Preamp", "GildwoodPreampX10B", 2, {}},
      {"Dew Prism", "DewPrismX23B", 2, {}},
      {"Growl Fiend", "GrowlFiendX11B", 2, {}},
  };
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

// The timed figures of one subject: one value per round.
struct Figures {
  std::vector<double> noise, silence, smallBlocks;
};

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

// One round of our cases: noise, the silence right after it, and noise in small blocks.
void OurRound(OurSet& set, std::vector<Figures>& figures, const Signal& noise,
              const Signal& silence, std::uint32_t controlWord) {
  for (std::size_t i = 0; i < set.subjects.size(); ++i) {
    const double nan = std::nan("");
    if (!set.subjects[i]) {
      figures[i].noise.push_back(nan);
      figures[i].silence.push_back(nan);
      figures[i].smallBlocks.push_back(nan);
      continue;
    }
    Subject& s = *set.subjects[i];
    figures[i].noise.push_back(Measure(s, noise, kBlock, kRate, controlWord));
    figures[i].silence.push_back(Measure(s, silence, kBlock, kRate, controlWord));
    figures[i].smallBlocks.push_back(Measure(s, noise, kSmallBlock, kRate, controlWord));
  }
}

// A copy of this program on one code path (DDX_SIMD set in its environment): it loads our
// cases, says "ready", and for every "round" line on its input runs one round and prints the
// figures on one line.
int PathChild(const Options& o, const Signal& noise, const Signal& silence,
              std::uint32_t controlWord) {
  OurSet set = LoadOurCases(o.pluginDir);
  std::vector<Figures> figures(set.subjects.size());
  OurRound(set, figures, noise, silence, controlWord);  // warm-up
  std::printf("ready\n");
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof(line), stdin)) {
    for (Figures& f : figures) f = Figures();
    OurRound(set, figures, noise, silence, controlWord);
    for (const Figures& f : figures)
      std::printf("%.9g %.9g %.9g ", f.noise[0], f.silence[0], f.smallBlocks[0]);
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
    for (Figures& f : figures) {
      double v[3];
      if (std::fscanf(in, "%lf %lf %lf", &v[0], &v[1], &v[2]) != 3) {
        running = false;
        return false;
      }
      f.noise.push_back(v[0]);
      f.silence.push_back(v[1]);
      f.smallBlocks.push_back(v[2]);
    }
    return true;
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

int Report(const Options& o, int core, std::uint32_t controlWord, const Signal& noise,
           const Signal& silence, FILE* out);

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
  const Signal noise = Noise(frames);
  const Signal silence = Silence(frames);
  if (o.pathChild) return PathChild(o, noise, silence, controlWord);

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
    status = Report(o, core, controlWord, noise, silence, out);
  }
  std::fclose(out);
  return status;
}

int Report(const Options& o, int core, std::uint32_t controlWord, const Signal& noise,
           const Signal& silence, FILE* out) {
  const std::size_t frames = noise.frames;
  const char* simd = std::getenv(kSimdVariable);
  std::fprintf(out,
               "Our effects against their LV2 peers: stereo 32-bit float, %.0f Hz, %d-frame blocks,"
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

  // The peers, each against the first loaded case of ours with its label.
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

  // Warm-up, and a check that every subject really changes the signal.
  std::vector<Figures> ourFigures(OurCases().size()), peerFigures(peers.size());
  {
    std::vector<Figures> discard(OurCases().size());
    OurRound(ours, discard, noise, silence, controlWord);
  }
  for (std::size_t i = 0; i < OurCases().size(); ++i) {
    if (!ours.subjects[i]) continue;
    Measure(*ours.subjects[i], noise, kBlock, kRate, controlWord);
    const std::string problem = ours.subjects[i]->CheckLastBlock(kBlock);
    if (problem.empty()) continue;
    std::fprintf(out, "  %s: %s\n", OurCases()[i].label, problem.c_str());
    status = 1;
  }
  for (LoadedPeer& p : peers) {
    if (!p.subject) continue;
    Measure(*p.subject, noise, kBlock, kRate, controlWord);
    const std::string problem = p.subject->CheckLastBlock(kBlock);
    if (!problem.empty()) std::fprintf(out, "  note: %s %s\n", p.peer->label, problem.c_str());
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
  Path paths[2] = {{kPortableValue, nullptr, std::vector<Figures>(OurCases().size())},
                   {kAvx2Value, nullptr, std::vector<Figures>(OurCases().size())}};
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

  for (int round = 0; round < o.rounds; ++round) {
    for (Path& p : paths) {
      if (p.run && !p.run->Round(p.figures)) {
        std::fprintf(out, "  %s=%s code path: its process stopped in round %d\n", kSimdVariable,
                     p.simd, round + 1);
        p.run.reset();
      }
    }
    OurRound(ours, ourFigures, noise, silence, controlWord);
    for (std::size_t i = 0; i < peers.size(); ++i) {
      if (!peers[i].subject) continue;
      peerFigures[i].noise.push_back(Measure(*peers[i].subject, noise, kBlock, kRate, controlWord));
      peerFigures[i].silence.push_back(
          Measure(*peers[i].subject, silence, kBlock, kRate, controlWord));
    }
    if (fft) fft->Round();
  }

  std::fprintf(out, "\n%-36s %-38s %6s %9s %9s %10s %12s %10s\n", "effect", "peer", "peer x",
               "ours RTF", "peer RTF", "ours/peer", "middle half", "on silence");
  for (std::size_t i = 0; i < peers.size(); ++i) {
    const LoadedPeer& p = peers[i];
    const Figures& mine = ourFigures[p.against];
    if (!p.subject) {
      std::fprintf(out, "%-36s %-38s %s\n", p.peer->against, p.peer->label,
                   ("skipped: " + p.failure).c_str());
      continue;
    }
    const std::vector<double> ratios = Ratios(mine.noise, peerFigures[i].noise);
    const std::string middle = Cell(Quantile(ratios, 0.25)) + "-" + Cell(Quantile(ratios, 0.75));
    std::fprintf(out, "%-36s %-38s %6d %9.1f %9.1f %10s %12s %10s\n", p.peer->against,
                 p.peer->label, p.subject->Instances(), Median(mine.noise),
                 Median(peerFigures[i].noise), Cell(Median(ratios)).c_str(), middle.c_str(),
                 Cell(Median(Ratios(mine.silence, peerFigures[i].silence))).c_str());
  }
  std::fprintf(out,
               "(peer x: instances of the peer, one per channel for a mono plug-in; middle half: "
               "the per-round ratios between the lower and upper quartile; on silence: ours/peer "
               "on the silence right after the noise)\n");

  const auto measured = [](const Path& p) {
    return !p.figures.empty() && !p.figures[0].noise.empty();
  };
  const Path& portable = paths[0];
  const Path& avx2 = paths[1];
  std::fprintf(out, "\n%-36s %10s %12s %14s %12s %14s %22s %17s\n", "ours", "noise RTF",
               "silence RTF", "silence/noise", "8 vs 512", "portable/AVX2",
               "portable/AVX2, silence", "portable/default");
  for (std::size_t i = 0; i < OurCases().size(); ++i) {
    const Figures& f = ourFigures[i];
    std::string vsAvx2 = "-", vsAvx2Silence = "-", vsDefault = "-";
    if (measured(portable) && readsSwitch[i]) {
      const Figures& p = portable.figures[i];
      vsDefault = Cell(Median(Ratios(p.noise, f.noise)));
      if (measured(avx2)) {
        vsAvx2 = Cell(Median(Ratios(p.noise, avx2.figures[i].noise)));
        vsAvx2Silence = Cell(Median(Ratios(p.silence, avx2.figures[i].silence)));
      }
    }
    std::fprintf(out, "%-36s %10s %12s %14s %12s %14s %22s %17s\n", OurCases()[i].label,
                 Cell(Median(f.noise), "%.1f").c_str(), Cell(Median(f.silence), "%.1f").c_str(),
                 Cell(Median(Ratios(f.silence, f.noise))).c_str(),
                 Cell(Median(Ratios(f.smallBlocks, f.noise))).c_str(), vsAvx2.c_str(),
                 vsAvx2Silence.c_str(), vsDefault.c_str());
  }
  const char* defaultPath = !hasAvx2
                                ? "this processor has no AVX2, so every path is the portable one"
                            : __builtin_cpu_supports("avx512f")
                                ? "the default here is AVX-512 where a routine has it (the FFT), "
                                  "AVX2 elsewhere"
                                : "the default here is AVX2";
  std::fprintf(out,
               "(silence: right after the noise; 8 vs 512: RTF in 8-frame blocks / in 512-frame "
               "blocks; portable/AVX2: %s=%s against %s=%s, on noise and on silence, each in a "
               "process of its own on the same core, both taking their turn in every round; "
               "portable/default: %s=%s against this process, with %s unset; %s)\n",
               kSimdVariable, kPortableValue, kSimdVariable, kAvx2Value, kSimdVariable,
               kPortableValue, kSimdVariable, defaultPath);
  if (fft) fft->Print(out);

  // Nothing measured may be missing or meaningless for our own libraries.
  for (std::size_t i = 0; i < OurCases().size(); ++i) {
    if (!ours.subjects[i]) continue;
    const double n = Median(ourFigures[i].noise), s = Median(ourFigures[i].silence);
    if (!(std::isfinite(n) && n > 0.0 && std::isfinite(s) && s > 0.0)) {
      std::fprintf(out, "  %s: no usable timing\n", OurCases()[i].label);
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
