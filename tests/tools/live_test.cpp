// ddxhost live against a real JACK server on the dummy driver: what the probe client records
// is what `ddxhost render` makes of the same stream at the same block length, a change through
// the console lands on a period boundary, Dew Prism's delay is reported as it is measured, and
// the failures a user meets get one line each.
#include <dlfcn.h>

#include <functional>
#include <optional>

#include <regex>
#include "framework/ddx_api.h"

#include "tools/live_harness.h"
#include "tools/terminal.h"

namespace {

using namespace ddxtest;

constexpr int kRate = 48000;
constexpr int kPeriod = 256;
// The signal: 0.25 s. Recorded beyond it: Dew Prism's longest delay at this period and a few
// periods of round trip.
constexpr int kSignalFrames = 12000;
constexpr int kExtraFrames = 6195 + 8 * kPeriod;

struct LiveRun {
  std::vector<float> recorded;
  std::vector<std::string> hostLines;
  std::vector<std::string> probeLines;
  std::string hostErr;
  int hostExit = -1;
  long xruns = -1;
  long latency = -1;  // the capture latency the probe read off the effect's first output
};

class Live : public HostTest {
 protected:
  void SetUp() override {
    host = DDX_HOST_PATH;
    HostTest::SetUp();
  }

  // Plays signal through `ddxhost live EFFECT --in … --out …` plus args on server, from the
  // probe, and records the answer. whilePlaying runs once the signal plays; then stdin closes.
  // A run during which the server reported an xrun is made again, up to three times.
  LiveRun Play(JackServer& server, const std::string& effect, int channels,
               const std::vector<std::string>& args, const std::vector<float>& signal,
               const std::function<void(PipedChild&)>& whilePlaying = {}) {
    LiveRun run;
    for (int attempt = 0; attempt < 3; ++attempt) {
      run = PlayOnce(server, effect, channels, args, signal, whilePlaying);
      if (run.xruns <= 0) break;
    }
    return run;
  }

  LiveRun PlayOnce(JackServer& server, const std::string& effect, int channels,
                   const std::vector<std::string>& args, const std::vector<float>& signal,
                   const std::function<void(PipedChild&)>& whilePlaying) {
    LiveRun run;
    WriteFloats(dir / "play.f32", signal);
    fs::remove(dir / "record.f32");
    const std::string c = std::to_string(channels);
    PipedChild probe(
        {DDX_LIVE_PROBE, "probe", c, P("play.f32"), P("record.f32"), std::to_string(kExtraFrames),
         effect + (channels == 1 ? ":out" : ":out_left")},
        server.Env(), dir, dir / "probe.err");
    EXPECT_TRUE(probe.WaitForLine("ready")) << ReadFile(dir / "probe.err");
    std::vector<std::string> command = {host, "live", effect, "--channels", c};
    for (int i = 1; i <= channels; ++i)
      for (const std::string& a : std::vector<std::string>{
               "--in", "probe:out_" + std::to_string(i), "--out", "probe:in_" + std::to_string(i)})
        command.push_back(a);
    command.insert(command.end(), args.begin(), args.end());
    PipedChild live(command, server.Env(), dir, dir / "host.err");
    if (probe.WaitForLine("playing", 30) && whilePlaying) whilePlaying(live);
    EXPECT_EQ(probe.Wait(60), 0) << ReadFile(dir / "probe.err");
    live.CloseInput();
    run.hostExit = live.Wait(30);
    run.hostLines = live.LinesRead();
    run.hostErr = ReadFile(dir / "host.err");
    run.probeLines = probe.LinesRead();
    for (const std::string& line : run.probeLines) {
      if (line.rfind("xruns ", 0) == 0) run.xruns = std::stol(line.substr(6));
      if (line.rfind("latency ", 0) == 0) run.latency = std::stol(line.substr(8));
    }
    run.recorded = ReadFloats(dir / "record.f32");
    return run;
  }

  // ddxhost render of silence for leadPeriods periods, signal and the recorded extra, at the
  // period as block length.
  std::vector<float> Render(const std::string& effect, int channels,
                            const std::vector<float>& signal, int leadPeriods,
                            const std::vector<std::string>& args = {}) {
    std::vector<float> input(static_cast<std::size_t>(leadPeriods * kPeriod * channels), 0.0f);
    input.insert(input.end(), signal.begin(), signal.end());
    input.resize(input.size() + static_cast<std::size_t>(kExtraFrames * channels), 0.0f);
    WriteWavFloat(dir / "render-in.wav", channels, kRate, input);
    std::vector<std::string> command = {"render",        effect,    P("render-in.wav"),
                                        P("render.wav"), "--block", std::to_string(kPeriod),
                                        "--quiet"};
    command.insert(command.end(), args.begin(), args.end());
    const Result r = Run(command);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadWavSamples<float>(dir / "render.wav");
  }

  // How the recording lines up with a render: the periods of silence the effect had processed
  // before the signal reached it, and the periods of the JACK graph's round trip from the
  // probe's output to its input. Found by search; nullopt when no pair gives the same samples.
  struct Alignment {
    int leadPeriods;
    int roundTripPeriods;
  };
  std::optional<Alignment> Align(const std::string& effect, int channels,
                                 const std::vector<float>& signal,
                                 const std::vector<float>& recorded,
                                 const std::vector<std::string>& args = {}) {
    const auto ch = static_cast<std::size_t>(channels);
    for (int lead = 0; lead <= 40; ++lead) {
      const std::vector<float> reference = Render(effect, channels, signal, lead, args);
      for (int trip = 0; trip <= 4; ++trip) {
        const std::size_t skip = static_cast<std::size_t>(trip * kPeriod) * ch;
        if (recorded.size() <= skip) continue;
        if (SameSamples(recorded, skip, reference, static_cast<std::size_t>(lead * kPeriod) * ch,
                        recorded.size() - skip))
          return Alignment{lead, trip};
      }
    }
    return std::nullopt;
  }
};

struct EffectCase {
  const char* effect;
  int channels;
};

void PrintTo(const EffectCase& c, std::ostream* os) {
  *os << c.effect << (c.channels == 1 ? " mono" : " stereo");
}

class LiveLikeRender : public Live, public ::testing::WithParamInterface<EffectCase> {};

// Every effect, mono and stereo, at its defaults: the recording is ddxhost render's output of
// the stream the effect processed, sample for sample, once the graph's round trip is skipped.
TEST_P(LiveLikeRender, RecordedOutputEqualsTheRender) {
  const EffectCase c = GetParam();
  JackServer server(dir, kRate, kPeriod);
  ASSERT_TRUE(server.WaitUntilReady());
  const std::vector<float> signal = TestSignal(c.channels, kSignalFrames, kRate);
  const LiveRun run = Play(server, c.effect, c.channels, {}, signal);
  ASSERT_EQ(run.xruns, 0) << "the machine was too busy for a clean run";
  EXPECT_EQ(run.hostExit, 0) << run.hostErr;
  EXPECT_EQ(run.hostErr, "");
  ASSERT_EQ(run.recorded.size(),
            static_cast<std::size_t>((kSignalFrames + kExtraFrames) * c.channels));
  const auto aligned = Align(c.effect, c.channels, signal, run.recorded);
  ASSERT_TRUE(aligned.has_value()) << "no alignment gives the render's samples";
  EXPECT_LE(aligned->roundTripPeriods, 2);
}

INSTANTIATE_TEST_SUITE_P(Effects, LiveLikeRender,
                         ::testing::Values(EffectCase{"gildwood", 2}, EffectCase{"gildwood", 1},
                                           EffectCase{"sizzlekid", 2}, EffectCase{"sizzlekid", 1},
                                           EffectCase{"grimvalve", 2}, EffectCase{"grimvalve", 1},
                                           EffectCase{"dewprism", 2}, EffectCase{"dewprism", 1},
                                           EffectCase{"growlfiend", 2},
                                           EffectCase{"growlfiend", 1}),
                         [](const ::testing::TestParamInfo<EffectCase>& info) {
                           return std::string(info.param.effect) +
                                  (info.param.channels == 1 ? "Mono" : "Stereo");
                         });

// The library's exports, for a render with a change in the middle that ddxhost render cannot
// make.
class Exports {
 public:
  explicit Exports(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Exports() {
    if (handle) dlclose(handle);
  }
  template <class F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle, name));
  }
  bool Loaded() const { return handle != nullptr; }

 private:
  void* handle;
};

// Renders signal (and the recorded extra) period by period, setting changes before period
// changeAt.
std::vector<float> RenderWithChange(const Exports& x, int channels, std::vector<float> signal,
                                    int changeAt,
                                    const std::vector<std::pair<int, float>>& changes) {
  auto create = x.Get<DelphiCreateEffectFn>("DelphiCreateEffect");
  auto setFormat = x.Get<DelphiFormatFn>("DelphiSetInputFormat");
  auto setParameter = x.Get<DelphiSetParameterFn>("DelphiSetParameter");
  auto start = x.Get<DelphiEffectFn>("DelphiStartTransform");
  auto transform = x.Get<DelphiTransformInPlaceFn>("DelphiTransformInPlace");
  auto release = x.Get<DelphiEffectFn>("DelphiFreeEffect");
  void* effect = create();
  const WaveFormatEx format =
      MakeWaveFormat(kWaveFormatIeeeFloat, static_cast<std::uint16_t>(channels), kRate, 32);
  setFormat(effect, &format);
  start(effect);
  signal.resize(signal.size() + static_cast<std::size_t>(kExtraFrames * channels), 0.0f);
  const std::size_t block = static_cast<std::size_t>(kPeriod * channels);
  for (std::size_t at = 0, period = 0; at < signal.size(); at += block, ++period) {
    if (static_cast<int>(period) == changeAt)
      for (const auto& [index, value] : changes) setParameter(effect, index, value);
    const std::size_t n = std::min(block, signal.size() - at);
    transform(effect, signal.data() + at, static_cast<std::int32_t>(n) / channels);
  }
  release(effect);
  return signal;
}

// The values of a preset file, by index.
std::vector<std::pair<int, float>> PresetValues(const std::string& text) {
  std::vector<std::pair<int, float>> values;
  for (const std::string& line : Lines(text)) {
    int index = 0;
    float value = 0;
    if (std::sscanf(line.c_str(), "%d = %f", &index, &value) == 2)
      values.emplace_back(index, value);
  }
  return values;
}

// A word mid-stream changes the output from one period boundary on, and from there the output
// is that of a render with the same change before that period.
TEST_F(Live, ConsoleChangeLandsOnAPeriodBoundary) {
  constexpr int kChannels = 2;
  Exports gildwood(std::string(DDX_PLUGIN_DIR) + "/GildwoodPreampX10B.so");
  ASSERT_TRUE(gildwood.Loaded());
  // The parameters that choosing the next Mids Centre Freq entry sets, as ddxhost saves them.
  WriteWavFloat(dir / "short.wav", kChannels, kRate, TestSignal(kChannels, 64, kRate));
  const Result saved = Run({"render", "gildwood", P("short.wav"), P("short-out.wav"), "--set",
                            "Mids Centre Freq=1.28", "--save-preset", P("changed.txt"), "-q"});
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  const auto changed = PresetValues(ReadFile(dir / "changed.txt"));
  ASSERT_EQ(changed.size(), 6u);

  JackServer server(dir, kRate, kPeriod);
  ASSERT_TRUE(server.WaitUntilReady());
  const std::vector<float> signal = TestSignal(kChannels, kSignalFrames, kRate);
  const LiveRun run = Play(server, "gildwood", kChannels, {}, signal, [](PipedChild& live) {
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    live.Write("tab\nright\n");
  });
  ASSERT_EQ(run.xruns, 0) << "the machine was too busy for a clean run";
  EXPECT_EQ(run.hostExit, 1) << run.hostErr;  // the words ended with the change unsaved
  EXPECT_NE(
      std::find(run.hostLines.begin(), run.hostLines.end(), "Mids Centre Freq: 1.28 KHz, 6 of 9"),
      run.hostLines.end());
  const std::vector<float> unchanged = RenderWithChange(gildwood, kChannels, signal, -1, {});
  // The round trip is the shift at which the recording starts as the unchanged render does;
  // the first sample that differs from it then lies in the period the change reached.
  const std::size_t block = kPeriod * kChannels;
  std::optional<std::size_t> skip, first;
  for (std::size_t trip = 0; trip <= 4 && !skip; ++trip) {
    std::size_t same = 0;
    while (trip * block + same < run.recorded.size() && same < unchanged.size() &&
           std::memcmp(&run.recorded[trip * block + same], &unchanged[same], sizeof(float)) == 0)
      ++same;
    if (same < block || trip * block + same >= run.recorded.size()) continue;
    skip = trip * block;
    first = same;
  }
  ASSERT_TRUE(skip.has_value()) << "the recording neither starts as the render nor changes";
  const int period = static_cast<int>(*first / block);
  EXPECT_GT(period, 4);  // mid-stream, well after the signal started
  const std::vector<float> reference =
      RenderWithChange(gildwood, kChannels, signal, period, changed);
  EXPECT_TRUE(SameSamples(run.recorded, *skip, reference, 0, run.recorded.size() - *skip))
      << "the output from period " << period << " on is not a render with the change there";
}

// Dew Prism's delay, as status and JACK's latency report it, is the delay measured on the
// recording, at the longest frames (where 256-frame periods are collected into its
// accumulator) and the shortest (where they are processed as they come).
TEST_F(Live, ReportsDewPrismsMeasuredDelay) {
  constexpr int kChannels = 2;
  JackServer server(dir, kRate, kPeriod);
  ASSERT_TRUE(server.WaitUntilReady());
  const std::vector<float> signal = TestSignal(kChannels, kSignalFrames, kRate);
  // Depth 0 lets every bin through, so the output is the input delayed.
  const struct {
    const char* granularity;
    int delay;
  } cases[] = {{"96 ms", 6195}, {"3 ms", 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.granularity);
    const Result saved = Run({"render", "dewprism", P("in.wav"), P("x.wav"), "--set",
                              std::string("Granularity=") + c.granularity, "--set", "Depth=0",
                              "--save-preset", P("prism.txt"), "-q"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const std::vector<std::string> preset = {"--preset", P("prism.txt")};
    const LiveRun run = Play(server, "dewprism", kChannels, preset, signal,
                             [](PipedChild& live) { live.Write("status\n"); });
    ASSERT_EQ(run.xruns, 0) << "the machine was too busy for a clean run";
    const std::string reported = "latency " + std::to_string(c.delay) + " frames";
    ASSERT_GE(run.hostLines.size(), 2u) << run.hostErr;
    EXPECT_NE(run.hostLines[1].find(reported), std::string::npos) << run.hostLines[1];
    const auto status =
        std::find_if(run.hostLines.begin(), run.hostLines.end(),
                     [](const std::string& l) { return l.rfind("48000 Hz", 0) == 0; });
    ASSERT_NE(status, run.hostLines.end());
    EXPECT_NE(status->find(reported), std::string::npos) << *status;
    EXPECT_EQ(run.latency, c.delay);

    const auto aligned = Align("dewprism", kChannels, signal, run.recorded, preset);
    ASSERT_TRUE(aligned.has_value());
    // The lag at which the recording best matches the signal, past the round trip.
    const std::size_t skip = static_cast<std::size_t>(aligned->roundTripPeriods * kPeriod);
    int best = -1;
    double bestScore = 0;
    for (int lag = 0; lag < kExtraFrames - kPeriod * 4; ++lag) {
      double score = 0;
      for (int i = 0; i < 4096; ++i) {
        const std::size_t at = (skip + static_cast<std::size_t>(lag + i)) * kChannels;
        score +=
            static_cast<double>(run.recorded[at]) * signal[static_cast<std::size_t>(i) * kChannels];
      }
      if (score > bestScore) {
        bestScore = score;
        best = lag;
      }
    }
    EXPECT_EQ(best, c.delay);
  }
}

// A change of granularity mid-stream changes the latency that status and JACK report.
TEST_F(Live, LatencyFollowsTheGranularity) {
  JackServer server(dir, kRate, kPeriod);
  ASSERT_TRUE(server.WaitUntilReady());
  const std::vector<float> signal = TestSignal(2, 2048, kRate);
  const LiveRun run = Play(server, "dewprism", 2, {}, signal, [](PipedChild& live) {
    live.Write("tab\ntab\ntab\nhome\nstatus\n");
    live.WaitForLine("48000 Hz");
  });
  const auto status =
      std::find_if(run.hostLines.begin(), run.hostLines.end(),
                   [](const std::string& l) { return l.rfind("48000 Hz", 0) == 0; });
  ASSERT_NE(status, run.hostLines.end()) << run.hostErr;
  EXPECT_NE(status->find("latency 40 frames"), std::string::npos) << *status;
  EXPECT_EQ(run.latency, 40);
}

// What a user can get wrong or meet: one line on stderr each, and the right exit status.
TEST_F(Live, FailuresSayOneLine) {
  {
    SCOPED_TRACE("no server");
    const Result r = Shell("JACK_DEFAULT_SERVER=ddxtest_none_" + std::to_string(getpid()) + " " +
                           Quote(host) + " live gildwood");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "ddxhost: no JACK server is running; start one with `jackd -d alsa` (or `jackd -d "
              "dummy` to try without sound hardware), or render a file with `ddxhost render`\n");
    EXPECT_EQ(r.out, "");
  }
  {
    SCOPED_TRACE("help without a server");
    const Result r = Shell("JACK_DEFAULT_SERVER=ddxtest_none " + Quote(host) + " live --help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Usage: ddxhost live"), std::string::npos);
    for (const std::string& line : Lines(r.out)) EXPECT_LE(line.size(), 80u) << line;
  }
  JackServer server(dir, kRate, kPeriod);
  ASSERT_TRUE(server.WaitUntilReady());
  std::string env;
  for (const auto& [name, value] : server.Env()) env += name + "=" + value + " ";
  const struct {
    const char* what;
    std::string args;
    std::string err;
  } ports[] = {
      {"a port that does not exist", "--in nobody:out",
       "ddxhost: no JACK port is named 'nobody:out'; ports that send audio: system:capture_1, "
       "system:capture_2\n"},
      {"a port of the wrong direction", "--connect --out system:capture_1",
       "ddxhost: JACK port 'system:capture_1' cannot serve --out, it sends audio; ports that take "
       "audio: system:playback_1, system:playback_2\n"},
      {"too many ports for the channels",
       "--in system:capture_1 --in system:capture_2 --in "
       "system:capture_1",
       "ddxhost: give --in once, or once for each of the 2 channels\n"},
  };
  for (const auto& c : ports) {
    SCOPED_TRACE(c.what);
    const Result r = Shell(env + Quote(host) + " live gildwood " + c.args, "quit\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
  }
  {
    SCOPED_TRACE("the server stops");
    PipedChild live({host, "live", "gildwood", "--connect", "--save-preset", P("unasked.txt")},
                    server.Env(), dir, dir / "host.err");
    live.Write("down\n");
    ASSERT_TRUE(live.WaitForLine("Bass Gain: +2db"));
    server.Stop();
    EXPECT_EQ(live.Wait(30), 1) << ReadFile(dir / "host.err");
    const std::vector<std::string>& lines = live.LinesRead();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("The JACK server stopped or closed the client: ", 0),
              0u)
        << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "Closed Gildwood Preamp; changes not saved.");
    EXPECT_EQ(ReadFile(dir / "host.err"), "");
    EXPECT_FALSE(fs::exists(dir / "unasked.txt"));
  }
}

// quit, Ctrl+C and SIGTERM close the client: its ports leave the server.
TEST_F(Live, QuitAndSignalsCloseTheClient) {
  JackServer server(dir, kRate, kPeriod);
  ASSERT_TRUE(server.WaitUntilReady());
  const struct {
    const char* what;
    int signal;  // 0: the word quit
    int exitCode;
    std::string last;
  } cases[] = {{"quit", 0, 0, "Closed Gildwood Preamp."},
               {"Ctrl+C", SIGINT, 130, "Closed Gildwood Preamp: interrupted."},
               {"SIGTERM", SIGTERM, 143, "Closed Gildwood Preamp: interrupted."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PipedChild live({host, "live", "gildwood", "--connect"}, server.Env(), dir, dir / "host.err");
    ASSERT_TRUE(live.WaitForLine("Bass Gain: 0db"));
    PipedChild during({"jack_lsp"}, server.Env(), dir, "/dev/null");
    EXPECT_TRUE(during.WaitForLine("gildwood:out_right", 10));
    if (c.signal)
      live.Signal(c.signal);
    else
      live.Write("quit\n");
    EXPECT_EQ(live.Wait(30), c.exitCode);
    EXPECT_EQ(live.LinesRead().back(), c.last);
    EXPECT_EQ(ReadFile(dir / "host.err"), "");
    PipedChild after({"jack_lsp"}, server.Env(), dir, "/dev/null");
    EXPECT_EQ(after.Wait(10), 0);
    for (const std::string& port : after.LinesRead())
      EXPECT_EQ(port.find("gildwood"), std::string::npos);
  }
}

// The README's session, typed as it shows it: the server started as given, the keys in
// brackets pressed on a terminal, and every line it shows printed, up to the CPU load and the
// count of xruns, which a busy machine changes.
TEST_F(Live, ReadmeSessionWorksAsShown) {
  const std::string readme = ReadFile(fs::path(DDX_SOURCE_DIR) / "README.md");
  const auto section = readme.find("## Playing live");
  ASSERT_NE(section, std::string::npos);
  const auto begin = readme.find("```text\n", section);
  const auto end = readme.find("```\n", begin + 8);
  ASSERT_NE(begin, std::string::npos);
  const std::vector<std::string> session = Lines(readme.substr(begin + 8, end - begin - 8));
  ASSERT_GE(session.size(), 3u);
  ASSERT_EQ(session[0], "$ jackd -d dummy &");
  ASSERT_EQ(session[1].rfind("$ ddxhost live ", 0), 0u);
  // jackd takes the server's name from JACK_DEFAULT_SERVER, as the clients do.
  ServerSlot slot;
  const std::string& name = slot.Name();
  const std::map<std::string, std::string> env = {
      {"JACK_DEFAULT_SERVER", name},
      {"PATH", fs::path(host).parent_path().string() + ":" + std::getenv("PATH")}};
  PipedChild server({"/bin/sh", "-c", "exec " + session[0].substr(2, session[0].size() - 4)}, env,
                    dir, dir / "jackd.log");
  // Stopped as a user would, however the test ends, so that it leaves nothing behind.
  const std::unique_ptr<PipedChild, void (*)(PipedChild*)> stop(&server, [](PipedChild* s) {
    s->Signal(SIGTERM);
    s->Wait(10);
  });
  ASSERT_TRUE(ServerAnswers(name, dir)) << ReadFile(dir / "jackd.log");
  const std::map<std::string, std::string> keys = {
      {"[Down]", "\x1b[B"}, {"[Up]", "\x1b[A"}, {"[Tab]", "\t"}, {"[i]", "i"},
      {"[q]", "q"},         {"[d]", "d"},       {"[s]", "s"}};
  const std::regex varying("CPU load [0-9.]+ %, [0-9]+ xruns");
  const auto same = [&](const std::string& line) {
    return std::regex_replace(line, varying, "CPU load N %, N xruns");
  };
  Terminal terminal({"/bin/sh", "-c", session[1].substr(2)}, dir, env);
  for (std::size_t i = 2; i < session.size(); ++i) {
    const std::string& line = session[i];
    SCOPED_TRACE(line);
    if (line.front() == '[') {
      ASSERT_EQ(keys.count(line), 1u);
      terminal.Type(keys.at(line));
      continue;
    }
    const std::vector<std::string> got = terminal.ReadLines(1, 20);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(same(got[0]), same(line));
  }
  EXPECT_EQ(terminal.ExitStatus(), 0);
}

}  // namespace
