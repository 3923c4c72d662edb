// ddxhost as a user meets it: the command line, its error messages and exit codes, the files
// it writes and the scripted editor console.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Result {
  int exitCode;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// Writes a canonical WAV file of 16-bit samples.
void WriteWav16(const fs::path& path, int channels, int rate,
                const std::vector<std::int16_t>& data) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = static_cast<std::uint32_t>(data.size() * 2);
  f.write("RIFF", 4);
  u32(36 + bytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(static_cast<std::uint16_t>(channels));
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * channels * 2));
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  f.write("data", 4);
  u32(bytes);
  f.write(reinterpret_cast<const char*>(data.data()), bytes);
}

// The 16-bit samples of a canonical WAV file written by WriteWav16 or by the host.
std::vector<std::int16_t> ReadWav16Samples(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  const auto at = bytes.find("data");
  if (at == std::string::npos) return {};
  std::uint32_t size;
  std::memcpy(&size, bytes.data() + at + 4, 4);
  std::vector<std::int16_t> samples(size / 2);
  std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 2);
  return samples;
}

class DdxHost : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("ddxhost_test_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::int16_t> stereo;
    for (int i = 0; i < 4000; ++i) {
      stereo.push_back(static_cast<std::int16_t>((i * 37) % 20000 - 10000));
      stereo.push_back(static_cast<std::int16_t>((i * 53) % 16000 - 8000));
    }
    WriteWav16(dir / "in.wav", 2, 44100, stereo);
  }
  void TearDown() override { fs::remove_all(dir); }

  Result Run(const std::vector<std::string>& args, const std::string& input = "") {
    std::string command = Quote(DDX_HOST_PATH);
    for (const std::string& a : args) command += " " + Quote(a);
    const fs::path in = dir / "stdin.txt", out = dir / "stdout.txt", err = dir / "stderr.txt";
    std::ofstream(in) << input;
    command += " <" + Quote(in) + " >" + Quote(out) + " 2>" + Quote(err);
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
  }

  std::string P(const std::string& name) const { return (dir / name).string(); }

  fs::path dir;
};

TEST_F(DdxHost, UserErrorsGiveOneLineNonZeroExitAndNoOutput) {
  std::ofstream(dir / "text.wav") << "this is not audio";
  std::vector<std::int16_t> six(6 * 100, 0);
  WriteWav16(dir / "six.wav", 6, 48000, six);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"missing input", {"render", "gildwood", P("none.wav"), P("out.wav")}, "does not exist"},
      {"not audio", {"render", "gildwood", P("text.wav"), P("out.wav")}, "cannot read"},
      {"unknown plug-in", {"render", "nosuch", P("in.wav"), P("out.wav")}, "unknown plug-in"},
      {"six channels", {"render", "gildwood", P("six.wav"), P("out.wav")}, "6 channels"},
      {"index not a number",
       {"render", "gildwood", P("in.wav"), P("out.wav"), "--set", "3x=0.5"},
       "unknown parameter"},
      {"index out of range",
       {"render", "gildwood", P("in.wav"), P("out.wav"), "--set", "6=0.5"},
       "not a parameter index"},
      {"value not a number",
       {"render", "gildwood", P("in.wav"), P("out.wav"), "--set", "3=loud"},
       "not a number"},
      {"value out of range",
       {"render", "gildwood", P("in.wav"), P("out.wav"), "--set", "3=1.5"},
       "outside 0"},
      {"unknown label",
       {"render", "gildwood", P("in.wav"), P("out.wav"), "--set", "Volume=3"},
       "unknown parameter \"Volume\""},
      {"unknown entry",
       {"render", "gildwood", P("in.wav"), P("out.wav"), "--set", "mids drive=11"},
       "has no entry \"11\""},
      {"unknown output type", {"render", "gildwood", P("in.wav"), P("out.xyz")}, "output type"},
      {"bad stream", {"render", "gildwood", P("in.wav"), P("out.wav"), "--stream", "pcm24"}, ""},
      {"missing library path", {"info", P("nowhere/lib.so")}, "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Run(c.args);
    EXPECT_NE(r.exitCode, 0);
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind("ddxhost: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    EXPECT_FALSE(fs::exists(dir / "out.xyz"));
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos);
  }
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

TEST_F(DdxHost, RenderKeepsShapeAndAppliesSettingsThroughTheEditor) {
  for (const char* stream : {"float", "pcm16"}) {
    SCOPED_TRACE(stream);
    const Result r =
        Run({"render", "gildwood", P("in.wav"), P("out.wav"), "--stream", stream, "--block", "300",
             "--set", "Mids Drive=Off", "--set", "0=0.75", "--save-preset", P("after.txt")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress bar when stderr is not a terminal
    const std::vector<std::int16_t> out = ReadWav16Samples(dir / "out.wav");
    ASSERT_EQ(out.size(), 8000u);  // same frames and channels, still 16-bit like the input
    EXPECT_NE(out, ReadWav16Samples(dir / "in.wav"));
    const std::string preset = ReadFile(dir / "after.txt");
    EXPECT_NE(preset.find("effect: Gildwood Preamp"), std::string::npos);
    EXPECT_NE(preset.find("0 = 0.75"), std::string::npos);
    EXPECT_NE(preset.find("3 = 0  # Mids Drive: Off"), std::string::npos);
  }
}

TEST_F(DdxHost, PresetRoundTripsAndIsCheckedAgainstTheEffect) {
  std::ofstream(dir / "p.txt") << "# mine\neffect: Gildwood Preamp\n1 = 0.25\n2=1\n";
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

  std::ofstream(dir / "other.txt") << "effect: Sizzle Kid\n0 = 0.5\n";
  r = Run({"render", "gildwood", P("in.wav"), P("c.wav"), "--preset", P("other.txt")});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("is for \"Sizzle Kid\""), std::string::npos) << r.err;
  std::ofstream(dir / "broken.txt") << "0 = 0.5\nnonsense\n";
  r = Run({"render", "gildwood", P("in.wav"), P("c.wav"), "--preset", P("broken.txt")});
  EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "c.wav"));
}

TEST_F(DdxHost, ScriptedEditSessionSpeaksOneLinePerActionAndReachesTheEngine) {
  const Result r = Run({"edit", "gildwood", "--save-preset", P("edit.txt")},
                       "tab\ntab\ntab\ndown\nshift-tab\nend\nhome\nup\nspace\nbogus\nvalues\n"
                       "save\nquit\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> expected = {
      "Gildwood Preamp V1.0 (edition for the blind)",
      "Bass Gain: 0db, 11 of 21",
      "Mids Centre Freq: 800 Hz, 5 of 9",
      "Mids Width: 3.5 Oct, 6 of 13",
      "Treble Gain: -4db, 9 of 21",  // the tab order visits treble before drive
      "Treble Gain: -2db, 10 of 21",
      "Mids Width: 3.5 Oct, 6 of 13",
      "Mids Width: 7 Oct, 13 of 13",
      "Mids Width: 1 Oct, 1 of 13",
      "Mids Width: 1 Oct, 1 of 13",  // up at the top stays
      "Mids Width: 1 Oct, 1 of 13",  // space does nothing to a list
      "Unknown action \"bogus\" (tab, shift-tab, up, down, home, end, space, save, values, "
      "quit).",
      // A choice copies every form value into the engine: the width and treble as chosen,
      // the rest as the form showed them.
      "Values: Bass Gain 0.5; Mids Centre Freq 0.5; Mids Width 0; Mids Drive 0.4; Mids Gain "
      "0.5; Treble Gain 0.45; changed since saved.",
      "Saved preset " + P("edit.txt") + ".",
      "Closed Gildwood Preamp.",
  };
  EXPECT_EQ(Lines(r.out), expected);
  const std::string preset = ReadFile(dir / "edit.txt");
  EXPECT_NE(preset.find("5 = 0.45  # Treble Gain: -2db"), std::string::npos) << preset;
}

TEST_F(DdxHost, DemoRendersEveryBuiltEffect) {
  const Result r = Run({"demo", "--out", P("demo")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "demo" / "demo-input.wav"));
  EXPECT_TRUE(fs::exists(dir / "demo" / "gildwood.wav"));
  EXPECT_NE(r.out.find("Gildwood Preamp"), std::string::npos);
  EXPECT_NE(r.out.find("out peak"), std::string::npos);
}

}  // namespace
