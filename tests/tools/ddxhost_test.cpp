// ddxhost's command line as a user meets it: error messages and exit codes, the files it
// writes and what it leaves behind when something goes wrong.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "ddx_roster.h"
#include "tools/host_runner.h"

namespace {

using namespace ddxtest;

// Fixture for the tests below: host is set before the base SetUp runs, so the base can already use
// the path. The tests read in.wav from dir without writing it, which means the base fixture has to
// supply it, with the samples that InputSamples() returns: 4000 stereo frames at 44100 Hz.
class DdxHost : public HostTest {
 protected:
  void SetUp() override {
    host = DDX_HOST_PATH;
    HostTest::SetUp();
  }
};

// The loop variable is unsigned on purpose: where plain char is signed, a byte such as 0xC3 would
// be negative and never compare as 0x80 or more. An empty string counts as ASCII.
bool Ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Runs a table of wrong command lines against one folder. The cases share their files, so a case
// that left something behind or damaged the input would also upset the ones after it; the checks
// at the end of the loop catch that at the case that did it.
TEST_F(DdxHost, UserErrorsGiveOneLineNonZeroExitAndNoOutput) {
  std::ofstream(dir / "text.wav") << "this is not audio";
  // The same 600 zeros serve two files: 100 frames of six channels in six.wav, and 300 stereo
  // frames at 500 Hz in slow.wav, a rate below the 1000 Hz the effect accepts.
  std::vector<std::int16_t> six(6 * 100, 0);
  WriteWav16(dir / "six.wav", 6, 48000, six);
  WriteWav16(dir / "slow.wav", 2, 500, six);
  // The setting itself is valid, so the refusal can come from nothing but the missing effect line.
  std::ofstream(dir / "unnamed.txt") << "0 = 0.5\n";
  fs::create_symlink(dir / "in.wav", dir / "link.wav");
  fs::create_hard_link(dir / "in.wav", dir / "hard.wav");
  // Kept to prove that the cases naming the input as their own output, directly, by another path
  // or through a link, leave its bytes alone.
  const std::string input = ReadFile(dir / "in.wav");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  };
  const std::string in = P("in.wav"), out = P("out.wav");
  // Some rows sit right at a limit. The effect has parameters 0 to 5, so 6 is the first index
  // refused. The entry "3" fits both "320 Hz" and "3.2 KHz" and must not be settled by picking
  // one. With hard.wav as input and in.wav as output the two paths differ and neither is a link to
  // resolve, so comparing paths would not reveal that they are one file.
  const std::vector<Case> cases = {
      {"missing input", {"render", "gildwood", P("none.wav"), out}, "does not exist"},
      {"not audio", {"render", "gildwood", P("text.wav"), out}, "cannot read"},
      {"unknown plug-in", {"render", "nosuch", in, out}, "unknown plug-in"},
      {"six channels", {"render", "gildwood", P("six.wav"), out}, "6 channels"},
      {"refused rate",
       {"render", "gildwood", P("slow.wav"), out},
       "has a rate of 500 Hz; Gildwood Preamp accepts 1000 to 4000000 Hz"},
      {"index not a number",
       {"render", "gildwood", in, out, "--set", "3x=0.5"},
       "unknown parameter"},
      {"index out of range",
       {"render", "gildwood", in, out, "--set", "6=0.5"},
       "\"6\" is not a parameter index; it must be 0 to 5"},
      {"negative index",
       {"render", "gildwood", in, out, "--set", "-1=0.5"},
       "\"-1\" is not a parameter index; it must be 0 to 5"},
      {"value not a number",
       {"render", "gildwood", in, out, "--set", "3=  loud "},
       "\"loud\" is not a number from 0 to 1"},
      {"value out of range",
       {"render", "gildwood", in, out, "--set", "3=1.5"},
       "1.5 is outside 0 to 1"},
      {"unknown label",
       {"render", "gildwood", in, out, "--set", "Volume=3"},
       "unknown parameter \"Volume\""},
      {"unknown entry",
       {"render", "gildwood", in, out, "--set", "mids drive=11"},
       "has no entry \"11\""},
      {"ambiguous entry",
       {"render", "gildwood", in, out, "--set", "Mids Centre Freq=3"},
       "\"3\" matches several entries of \"Mids Centre Freq\" (say one of: \"320 Hz\", \"3.2 "
       "KHz\")"},
      {"preset names no effect",
       {"render", "gildwood", in, out, "--preset", P("unnamed.txt")},
       "names no effect; add the line \"effect: Gildwood Preamp\""},
      {"unknown output type", {"render", "gildwood", in, P("out.xyz")}, "output type"},
      {"bad stream", {"render", "gildwood", in, out, "--stream", "pcm24"}, ""},
      {"float FLAC",
       {"render", "gildwood", in, P("out.flac"), "--bits", "32f"},
       "FLAC holds 16 or 24"},
      {"negative tail", {"render", "gildwood", in, out, "--tail", "-1"}, "outside 0 to 3600"},
      {"output folder missing", {"render", "gildwood", in, P("no/out.wav")}, "does not exist"},
      {"output is a folder", {"render", "gildwood", in, dir.string()}, ""},
      {"preset folder missing",
       {"render", "gildwood", in, out, "--save-preset", P("no/p.txt")},
       "folder '" + P("no") + "' for the preset"},
      {"preset is the output",
       {"render", "gildwood", in, out, "--save-preset", out},
       "is the output file"},
      {"output is the input", {"render", "gildwood", in, in}, "is the input file"},
      {"output is the input by another path",
       {"render", "gildwood", in, (dir / "." / "in.wav").string()},
       "is the input file"},
      {"output is a link to the input",
       {"render", "gildwood", in, P("link.wav")},
       "is the input file"},
      {"output is a hard link to the input",
       {"render", "gildwood", P("hard.wav"), in},
       "is the input file"},
      {"edit preset cannot be written",
       {"edit", "gildwood", "--save-preset", P("no/mine.txt")},
       "folder '" + P("no") + "' for the preset"},
      {"missing library path", {"info", P("nowhere/lib.so")}, "does not exist"},
  };
  // Taken after the test has made its own files, so that the comparison in the loop sees just what
  // ddxhost adds or removes.
  const std::vector<std::string> before = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Run(c.args);
    EXPECT_NE(r.exitCode, 0);
    const std::vector<std::string> lines = Lines(r.err);
    // An assertion rather than an expectation, because the checks below index lines[0]; with no
    // line at all they would read past the end.
    ASSERT_EQ(lines.size(), 1u) << r.err;
    // Searching backwards from position 0 can match nowhere but at the start, so this tests for a
    // prefix.
    EXPECT_EQ(lines[0].rfind("ddxhost: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    EXPECT_TRUE(Ascii(lines[0])) << lines[0];
    // Such a text would tell the user that something failed without saying what.
    EXPECT_EQ(lines[0].find("System error"), std::string::npos) << lines[0];
    EXPECT_EQ(Files(), before);  // nothing written, no temporary left
    EXPECT_EQ(ReadFile(dir / "in.wav"), input);
  }
}

// The usage is looked for on stdout although the status is an error, unlike the messages for wrong
// arguments, which go to stderr.
TEST_F(DdxHost, BareCommandPrintsUsageWithSubcommands) {
  const Result r = Run({});
  EXPECT_NE(r.exitCode, 0);
  for (const char* expected : {"Usage: ddxhost", "info", "render", "edit", "demo"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
}

TEST_F(DdxHost, InfoShowsRegistrationFormatsAndParameters) {
  const Result r = Run({"info", "gildwood"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* expected :
       {"Name:             Gildwood Preamp", "an OTT warmth-adding analogizer thingy",
        "GildwoodPreamp.htm", "GildwoodPreamp_Settings", "{332FFA07-EC54-4D5C-BF25-91C87C06DF4C}",
        "{652F1F86-B091-46E5-9996-822FFADBBE2B}", "32-bit float stereo", "16-bit PCM mono",
        "Mids Drive", "shows \"4\"", "Off | 1 | 2", "483 x 186"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected;
  EXPECT_EQ(r.out.find("8 ch"), std::string::npos);
}

// Renders the same input through both stream formats and expects the same closing line from each.
// A block of 300 does not divide the 4000 frames: 13 blocks take 3900 and the last holds 100, so a
// short final block is covered too. The second pass also replaces the out.wav and after.txt of the
// first.
TEST_F(DdxHost, RenderKeepsShapeAppliesSettingsAndSaysWhatItWrote) {
  for (const char* stream : {"float", "pcm16"}) {
    SCOPED_TRACE(stream);
    const Result r = Run({"render", "gildwood", P("in.wav"), P("out.wav"), "--stream", stream,
                          "--block", "300", "--set", "Mids Drive=Off", "--set", "0=0.75", "--set",
                          "mids centre freq=4", "--save-preset", P("after.txt")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress bar when stderr is not a terminal
    // The whole of stdout has to be this one line. The time is 4000 / 44100 = 0.0907 s, shown as
    // 0.09.
    EXPECT_EQ(Lines(r.out), std::vector<std::string>{"Wrote " + P("out.wav") +
                                                     ": 0.09 s, stereo, 44100 Hz, 16-bit, peak "
                                                     "-2.1 dBFS, nothing clipped."});
    const std::vector<std::int16_t> out = ReadWavSamples<std::int16_t>(dir / "out.wav");
    ASSERT_EQ(out.size(), 8000u);  // same frames and channels, still 16-bit like the input
    EXPECT_NE(out, InputSamples());
    const std::string preset = ReadFile(dir / "after.txt");
    EXPECT_NE(preset.find("effect: Gildwood Preamp"), std::string::npos);
    EXPECT_NE(preset.find("0 = 0.75"), std::string::npos);
    // The setting was given as "mids centre freq=4": the label matches in any case, and "4" is
    // enough to pick the entry "400 Hz", stored as 0.25.
    EXPECT_NE(preset.find("1 = 0.25  # Mids Centre Freq: 400 Hz"), std::string::npos);
    EXPECT_NE(preset.find("3 = 0  # Mids Drive: Off"), std::string::npos);
  }
  const Result quiet = Run({"render", "gildwood", P("in.wav"), P("q.wav"), "--quiet"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
}

TEST_F(DdxHost, ClippedSamplesAreCountedAndWarnedAbout) {
  const std::vector<std::string> loud = {"--set", "0=1", "--set", "5=1", "--set", "Mids Drive=10"};
  std::vector<std::string> args = {"render", "gildwood", P("in.wav"), P("loud.wav")};
  args.insert(args.end(), loud.begin(), loud.end());
  Result r = Run(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("samples clipped (peak +"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("warning: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--bits 32f"), std::string::npos) << r.err;
  // Index 3 is the output path. The loud settings stay in the list, so the second run differs from
  // the first in its output file and sample format alone, and the warning must go away with the
  // clipping.
  args[3] = P("loud-float.wav");
  args.insert(args.end(), {"--bits", "32f"});
  r = Run(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("32-bit float, peak +"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("clipped"), std::string::npos) << r.out;
  // Nothing is clipped in a float file, but most players will: the line says how many.
  const std::vector<float> written = ReadWavSamples<float>(dir / "loud-float.wav");
  // Counted independently from the written file. The comparison is strict: a sample of exactly 1.0
  // is at full scale, not beyond it.
  const auto beyond =
      std::count_if(written.begin(), written.end(), [](float x) { return std::fabs(x) > 1.0f; });
  // Without this the check below could pass on a count of 0, with nothing loud in the file.
  ASSERT_GT(beyond, 0);
  EXPECT_NE(r.out.find(" dBFS, " + std::to_string(beyond) + " samples beyond full scale."),
            std::string::npos)
      << r.out;
}

// A 16-bit stream must see a float file at the same scale as a 16-bit file of the same
// samples, and write a float output at that scale too.
TEST_F(DdxHost, SixteenBitStreamScalesFloatFilesLikeIntegerOnes) {
  const std::vector<std::int16_t> ints = InputSamples();
  std::vector<float> floats;
  // The division is exact: a float holds any 16-bit integer, and 32768 is a power of two. So
  // -32768 becomes -1.0 and 32767 becomes 32767/32768, and the comparison below can ask for
  // equality instead of a tolerance.
  for (std::int16_t s : ints) floats.push_back(s / 32768.0f);
  WriteWavFloat(dir / "float.wav", 2, 44100, floats);
  for (const char* effect : {"gildwood", "sizzlekid"}) {
    SCOPED_TRACE(effect);
    // Three renders per effect: the 16-bit file and the float file through the 16-bit stream, then
    // the float file through the default stream. The first two must agree exactly; the third shows
    // whether their common scale is also the right one.
    ASSERT_EQ(Run({"render", effect, P("in.wav"), P("i.wav"), "--stream", "pcm16"}).exitCode, 0);
    ASSERT_EQ(Run({"render", effect, P("float.wav"), P("f.wav"), "--stream", "pcm16"}).exitCode, 0);
    ASSERT_EQ(Run({"render", effect, P("float.wav"), P("ff.wav")}).exitCode, 0);
    const auto fromInts = ReadWavSamples<std::int16_t>(dir / "i.wav");
    const auto fromFloats = ReadWavSamples<float>(dir / "f.wav");
    const auto floatStream = ReadWavSamples<float>(dir / "ff.wav");
    ASSERT_EQ(fromFloats.size(), fromInts.size());
    ASSERT_EQ(floatStream.size(), fromInts.size());
    // The largest difference, in steps of a 16-bit sample. Rounding costs a few steps, while a
    // wrong scale costs thousands: 0.25 in place of 0.5 would be 8192 steps.
    double worst = 0;
    for (std::size_t i = 0; i < fromInts.size(); ++i) {
      ASSERT_EQ(fromFloats[i], fromInts[i] / 32768.0f) << i;
      // Beyond full scale a 16-bit stream clips where a float stream does not.
      if (std::fabs(floatStream[i]) < 1.0f)
        worst = std::max(worst, std::fabs(floatStream[i] - fromFloats[i]) * 32768.0);
    }
    EXPECT_LT(worst, 4.0);  // the streams differ by rounding only, never by a scale
  }
}

TEST_F(DdxHost, OutputFormatsFollowTheInputOrBitsAndReadBack) {
  std::vector<std::uint8_t> bytes;
  // 8-bit WAV samples are unsigned with silence at 128, so the high byte is shifted up: -32768
  // becomes 0, 0 becomes 128 and 32767 becomes 255.
  for (std::int16_t s : InputSamples()) bytes.push_back(static_cast<std::uint8_t>((s >> 8) + 128));
  WriteWav(dir / "in8.wav", 2, 44100, 8, false, bytes.data(), bytes.size());
  // sox gives a second opinion on the files where it is installed. Without it the test still runs,
  // and ddxhost's own reader is the one check that they can be read.
  const bool haveSox = std::system("command -v sox >/dev/null 2>&1") == 0;
  struct Case {
    const char* input;
    const char* output;
    const char* bits;
    const char* shown;  // in the closing line
  };
  const Case cases[] = {
      {"in8.wav", "a.wav", "", "16-bit"},          {"in8.wav", "a.aiff", "", "16-bit"},
      {"in8.wav", "a.flac", "", "16-bit"},         {"in.wav", "b.wav", "24", "24-bit"},
      {"in.wav", "b.aiff", "32f", "32-bit float"}, {"in.wav", "b.flac", "24", "24-bit"},
      {"in.wav", "c.wav", "32f", "32-bit float"},  {"in.wav", "c.ogg", "", "Vorbis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " -> " + c.output + " " + c.bits);
    std::vector<std::string> args = {"render", "gildwood", P(c.input), P(c.output)};
    // With no bits in the row the option is left out, and ddxhost picks the format from the input
    // and the output type.
    if (*c.bits) args.insert(args.end(), {"--bits", c.bits});
    const Result r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("Hz, ") + c.shown + ", "), std::string::npos) << r.out;
    if (std::string(c.output) == "a.aiff") {
      // An AIFF file starts with "FORM" and a 4-byte size, so its type stands in bytes 8 to 11.
      EXPECT_EQ(ReadFile(dir / c.output).substr(8, 4), "AIFF");  // not the AIFC of 8-bit AIFF
    }
    // Each output becomes the input of another render, which shows that what ddxhost writes in a
    // format it can also read, Vorbis included.
    const Result back = Run({"render", "gildwood", P(c.output), P("back.wav"), "--quiet"});
    EXPECT_EQ(back.exitCode, 0) << back.err;
    if (haveSox) {
      EXPECT_EQ(Shell("sox " + Quote(P(c.output)) + " -n stat").exitCode, 0);
    }
  }
}

TEST_F(DdxHost, TailLetsADelayedEndComeOut) {
  // Dew Prism at its defaults delays by more than 6000 samples: noise in the last 1000 of
  // 4000 frames comes out only in the tail.
  std::vector<std::int16_t> late(2 * 4000, 0);
  // A fixed seed gives the same noise on every run. The multiplication wraps modulo 2^32, which is
  // well defined for an unsigned type. The upper 16 bits, 0 to 65535, are moved down by 32768 to
  // fill the range of a 16-bit sample.
  std::uint32_t seed = 1;
  for (std::size_t i = 2 * 3000; i < late.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    late[i] = static_cast<std::int16_t>(static_cast<std::int32_t>(seed >> 16) - 32768);
  }
  WriteWav16(dir / "late.wav", 2, 44100, late);
  // Returns the frame and level of the largest sample. Halving the index turns a position in the
  // interleaved samples into a frame; of equal levels the first wins, and pure silence gives frame
  // 0 and level 0. The list must not be empty, since samples[at] is read in any case.
  auto loudestFrame = [](const std::vector<std::int16_t>& samples) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
      if (std::abs(samples[i]) > std::abs(samples[at])) at = i;
    return std::make_pair(at / 2, std::abs(samples[at]));
  };
  // Without a tail the output stops with the input at frame 4000. The noise starts at frame 3000,
  // so a delay of 1000 frames or more pushes all of it past the end, and the file must be exactly
  // silent.
  Result r = Run({"render", "dewprism", P("late.wav"), P("cut.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(loudestFrame(ReadWavSamples<std::int16_t>(dir / "cut.wav")).second, 0);
  EXPECT_NE(r.out.find("silent"), std::string::npos) << r.out;

  r = Run({"render", "dewprism", P("late.wav"), P("out.wav"), "--tail", "0.25"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // 0.25 s at 44100 Hz is 11025 frames; with the input's 4000 that makes 15025 frames, or 0.34 s.
  EXPECT_NE(r.out.find("0.34 s (0.25 s of it tail)"), std::string::npos) << r.out;
  const auto out = ReadWavSamples<std::int16_t>(dir / "out.wav");
  ASSERT_EQ(out.size(), 2u * (4000 + 11025));
  const auto [at, level] = loudestFrame(out);
  EXPECT_GT(level, 5000);
  // The noise ends at frame 3999, so a loudest frame past 7000 is delayed sound and not some of
  // the input let through directly.
  EXPECT_GT(at, 4000u + 3000u);
}

TEST_F(DdxHost, ProgressAsPlainLinesOrABarOnlyOnATerminal) {
  std::vector<std::int16_t> longer(2 * 44100, 1000);
  WriteWav16(dir / "long.wav", 2, 44100, longer);
  struct Case {
    const char* progress;
    std::vector<std::string> err;
  };
  const std::vector<std::string> tenths = {
      "rendering: 10%", "rendering: 20%", "rendering: 30%", "rendering: 40%", "rendering: 50%",
      "rendering: 60%", "rendering: 70%", "rendering: 80%", "rendering: 90%", "rendering: 100%"};
  // stderr is captured here and is no terminal, so asking for the bar must give the same plain
  // lines as "lines". The runs also pass --quiet, which must not silence a progress display that
  // was asked for by name.
  const Case cases[] = {{"none", {}}, {"lines", tenths}, {"bar", tenths}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progress);
    const Result r = Run({"render", "gildwood", P("long.wav"), P("out.wav"), "--quiet",
                          std::string("--progress=") + c.progress});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.err), c.err);
  }
}

TEST_F(DdxHost, PresetRoundTripsAndIsCheckedAgainstTheEffect) {
  // A hand-written preset in loose form: a comment, the short name in capitals, and a setting
  // without spaces around its equals sign.
  std::ofstream(dir / "p.txt") << "# mine\neffect: GILDWOOD\n1 = 0.25\n2=1\n";
  Result r = Run({"render", "gildwood", P("in.wav"), P("a.wav"), "--preset", P("p.txt"),
                  "--save-preset", P("q.txt")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string saved = ReadFile(dir / "q.txt");
  EXPECT_NE(saved.find("1 = 0.25  # Mids Centre Freq: 400 Hz"), std::string::npos) << saved;
  EXPECT_NE(saved.find("2 = 1  # Mids Width: 7 Oct"), std::string::npos) << saved;
  // Loading what was saved renders the same audio.
  r = Run({"render", "gildwood", P("in.wav"), P("b.wav"), "--preset", P("q.txt")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "a.wav"), ReadFile(dir / "b.wav"));

  std::ofstream(dir / "other.txt") << "effect: sizzlekid\n0 = 0.5\n";
  r = Run({"render", "gildwood", P("in.wav"), P("c.wav"), "--preset", P("other.txt")});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("is for \"sizzlekid\""), std::string::npos) << r.err;
  std::ofstream(dir / "broken.txt") << "effect: Gildwood Preamp\n0 = 0.5\nnonsense\n";
  r = Run({"render", "gildwood", P("in.wav"), P("c.wav"), "--preset", P("broken.txt")});
  // Lines are counted from 1, and the nonsense is on the third.
  EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
  // Covers both refused presets above, as both runs name c.wav as their output.
  EXPECT_FALSE(fs::exists(dir / "c.wav"));
}

// A write that fails part way (here at a file size limit) names the reason and leaves neither
// the output nor its preset nor a temporary behind, whether the shell let SIGXFSZ end the
// program or ignored it; an encoder that does not report a failed write (Vorbis) included.
TEST_F(DdxHost, FailedWriteNamesTheReasonAndLeavesNothing) {
  // Noise, so that even FLAC and Vorbis grow past the limit.
  WriteWav16(dir / "long.wav", 2, 44100, Noise(4 * 44100));
  const std::vector<std::string> before = Files();
  // A signal that the shell ignores stays ignored in the programs it starts, so with the trap
  // ddxhost begins with SIGXFSZ already ignored.
  for (const char* shell : {"trap '' XFSZ; ", ""}) {
    for (const char* output : {"out.wav", "out.flac", "out.aiff", "out.ogg"}) {
      SCOPED_TRACE(std::string(shell) + output);
      // The file names are relative to the test folder, and the message must quote the output just
      // as it was given.
      const Result r = Shell(shell + std::string("ulimit -f 64; ") + Quote(host) +
                             " render gildwood long.wav " + output + " --save-preset p.txt");
      EXPECT_NE(r.exitCode, 0);
      EXPECT_EQ(Lines(r.err), std::vector<std::string>{std::string("ddxhost: writing '") + output +
                                                       "' failed: file too large"});
      EXPECT_EQ(Files(), before);
    }
  }
}

// Every signal that would end the program by default ends the render cleanly instead, with the
// status a shell expects.
TEST_F(DdxHost, SignalDuringRenderRemovesThePartialOutput) {
  // Twenty seconds of sound and blocks of one frame make the render long enough to be caught in
  // the middle. The finished file would be about 3.5 MB, so at 100000 bytes it is about 3% done.
  std::vector<std::int16_t> longer(2 * 44100 * 20, 1000);
  WriteWav16(dir / "long.wav", 2, 44100, longer);
  const std::vector<std::string> before = Files();
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    SCOPED_TRACE(signal);
    Child render({host, "render", "gildwood", "long.wav", "out.wav", "--block", "1"}, dir);
    // Wait until the render has written part of its temporary, then interrupt it.
    ASSERT_TRUE(WaitUntil([&] { return SizeOf(PartialIn(dir)) > 100000; }));
    render.Signal(signal);
    // A shell reports a program ended by a signal as 128 plus its number: 130 for SIGINT (2), 143
    // for SIGTERM (15).
    EXPECT_EQ(render.Wait(), 128 + signal);
    EXPECT_EQ(Files(), before);
  }
  // Started with a closed terminal ignored, as under nohup, the render goes on to the end.
  Child render({host, "render", "gildwood", "long.wav", "out.wav", "--block", "1"}, dir, -1,
               [] { signal(SIGHUP, SIG_IGN); });
  // A temporary with bytes in it shows that the program is up and rendering. A SIGHUP sent earlier
  // could arrive before ddxhost had set up its signal handling, and would test less.
  ASSERT_TRUE(WaitUntil([&] { return SizeOf(PartialIn(dir)) > 0; }));
  render.Signal(SIGHUP);
  EXPECT_EQ(render.Wait(), 0);
  // The full length proves that the render ran on to its end, not just that it exited with 0.
  EXPECT_EQ(ReadWavSamples<std::int16_t>(dir / "out.wav").size(), longer.size());
}

TEST_F(DdxHost, DemoRendersEveryBuiltEffect) {
  const Result r = Run({"demo", "--out", P("demo")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "demo" / "demo-input.wav"));
  EXPECT_TRUE(fs::exists(dir / "demo" / "gildwood.wav"));
  EXPECT_NE(r.out.find("Gildwood Preamp"), std::string::npos);
  EXPECT_NE(r.out.find("out peak"), std::string::npos);
  // The last column counts the samples past full scale, which the demo's float files keep.
  EXPECT_NE(r.out.find("beyond FS"), std::string::npos) << r.out;
  // rendered collects the names found in the printed table, listed the names the build promises.
  // Comparing the two lists whole catches a missing row, an extra one, a repeated one and a wrong
  // order.
  std::vector<std::string> rendered, listed;
  for (const std::string& line : Lines(r.out)) {
    const auto at = line.find(P("demo/"));
    // The line starting with "levels" can name the demo folder too but is no row of the table.
    if (at == std::string::npos || line.rfind("levels", 0) == 0) continue;
    SCOPED_TRACE(line);
    // The path is taken to end at the next space, so the test folder's own path must not contain
    // one.
    const std::string name = line.substr(at, line.find(' ', at) - at);
    const std::vector<float> out = ReadWavSamples<float>(name);
    ASSERT_FALSE(out.empty());
    const auto beyond =
        std::count_if(out.begin(), out.end(), [](float x) { return std::fabs(x) > 1.0f; });
    // The count is whatever follows the last space of the row, so a column added after it would
    // break this check.
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), std::to_string(beyond));
    rendered.push_back(fs::path(name).stem().string());
  }
  // One row per effect of the build's list, in its order, each file named for the short name.
  for (const TRosterEffect& e : kRoster) listed.push_back(e.shortName);
  EXPECT_EQ(rendered, listed);
}

// The short names ddxhost offers, in its help and when a name is unknown, are the build's list
// in one order.
TEST_F(DdxHost, OffersTheShortNamesOfTheBuildsList) {
  std::string names;
  for (const TRosterEffect& e : kRoster)
    names += (names.empty() ? "" : ", ") + std::string(e.shortName);
  const Result help = Run({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  std::string text = help.out;
  // The help text is wrapped, and a break may fall inside the list of names. Turning line ends
  // into spaces lets the list match wherever it was broken, as long as continuation lines are not
  // indented.
  std::replace(text.begin(), text.end(), '\n', ' ');
  EXPECT_NE(text.find("short name (" + names + ")"), std::string::npos) << help.out;
  const Result unknown = Run({"info", "nosuch"});
  EXPECT_NE(unknown.exitCode, 0);
  EXPECT_NE(unknown.err.find("(known: " + names + ", or an effect's full name"), std::string::npos)
      << unknown.err;
}

// Help that was asked for is a success with status 0, whereas the bare command prints its usage
// and fails.
TEST_F(DdxHost, HelpPrintsTheProgramsOrACommandsOptions) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> out;  // all found in stdout
  };
  const Case cases[] = {
      {{"help"}, {"Usage: ddxhost", "info", "render", "edit", "demo", "help"}},
      {{"help", "render"}, {"Usage: ddxhost render", "--tail", "--save-preset"}},
      {{"help", "info"}, {"Usage: ddxhost info"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Result r = Run(c.args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    for (const std::string& expected : c.out)
      EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  }
}

// An effect is named by its short name or its full one, in any case; a name that ends in .so
// or holds a slash is that file, wherever the loader would look for a library of its name.
TEST_F(DdxHost, EffectsAreNamedInAnyCaseOrByPath) {
  struct Case {
    std::string name;
    const char* effect;
  };
  const Case cases[] = {{"Gildwood", "Gildwood Preamp"},        {"GILDWOOD", "Gildwood Preamp"},
                        {"Gildwood Preamp", "Gildwood Preamp"}, {"sizzle KID", "Sizzle Kid"},
                        {"GrowlFiend", "Growl Fiend"},          {"dew prism", "Dew Prism"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Run({"info", c.name});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out)[0], std::string("Name:             ") + c.effect);
  }
  // Two different effects get the same file name, one in the test folder and one in other, so the
  // name that info prints tells which file was loaded.
  fs::copy_file(fs::path(DDX_PLUGIN_DIR) / "GildwoodPreampX10B.so", dir / "x.so");
  fs::create_directory(dir / "other");
  fs::copy_file(fs::path(DDX_PLUGIN_DIR) / "SizzleKidX11B.so", dir / "other" / "x.so");
  // The loader looks up a name without a slash in its library path and not in the current folder.
  // Handed "x.so" as it stands, it would find no such file in the first run and load Sizzle Kid
  // from other in the second; ddxhost must open the one in the current folder both times.
  for (const char* environment : {"", "LD_LIBRARY_PATH=\"$PWD/other\" "}) {
    SCOPED_TRACE(environment);
    const Result r = Shell(environment + Quote(host) + " info x.so");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out)[0], "Name:             Gildwood Preamp");
  }
}

}  // namespace
