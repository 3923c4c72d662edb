// ddxhost against what a careless host gets wrong: damaged inputs, signals during a render,
// outputs that must be replaced with care, encodings that cannot hold a loud sample, broken
// presets and messages that must stay one line. Each table is one surface.
#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "tools/host_runner.h"

namespace {

using namespace ddxtest;

class Faults : public HostTest {
 protected:
  void SetUp() override {
    host = DDX_HOST_PATH;
    HostTest::SetUp();
  }

  std::vector<std::string> Render(const std::string& input, const std::string& output,
                                  std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"render", "gildwood", P(input), P(output)};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // Settings that drive the default input far beyond full scale.
  static std::vector<std::string> Loud() {
    return {"--set", "0=1", "--set", "5=1", "--set", "Mids Drive=10"};
  }
};

// A failure as a user must see it: one printable line naming the cause, a non-zero status.
void ExpectOneLineFailure(const Result& r, const std::string& message) {
  EXPECT_NE(r.exitCode, 0);
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err.substr(0, 500);
  EXPECT_EQ(lines[0].rfind("ddxhost: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(message), std::string::npos) << lines[0].substr(0, 500);
  for (unsigned char c : lines[0]) ASSERT_GE(c, 0x20) << lines[0].substr(0, 500);
}

std::string Bytes(const std::vector<std::int16_t>& samples) {
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

void Overwrite(std::string& bytes, std::size_t at, const std::string& with) {
  bytes.replace(at, with.size(), with);
}

void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A WAV as a program writes it into a pipe: 16-bit stereo at 44.1 kHz, its data chunk's size
// as given (0xFFFFFFFF: unknown).
std::string StreamedWav(std::uint32_t dataBytes, const std::vector<std::int16_t>& samples) {
  const std::string fmt = FmtChunk(1, 2, 44100, 16, 4);
  const std::uint32_t sizes[] = {0xFFFFFFFF, static_cast<std::uint32_t>(fmt.size()), dataBytes};
  const auto le = [&](int i) { return std::string(reinterpret_cast<const char*>(&sizes[i]), 4); };
  return "RIFF" + le(0) + "WAVEfmt " + le(1) + fmt + "data" + le(2) + Bytes(samples);
}

// The writing end of a FIFO, opened once a reader has opened it (-1 after 20 s without one).
int OpenWriter(const std::string& fifo) {
  int writer = -1;
  WaitUntil([&] {
    writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    return writer >= 0;
  });
  return writer;
}

TEST_F(Faults, DamagedInputsFailWithOneLineAndNoOutput) {
  WriteWav16(dir / "noise.wav", 2, 44100, Noise(44100));
  ASSERT_EQ(Run(Render("noise.wav", "whole.flac", {"--quiet"})).exitCode, 0);
  ASSERT_EQ(Run(Render("in.wav", "whole.aiff", {"--quiet"})).exitCode, 0);
  const std::string flac = ReadFile(dir / "whole.flac");
  std::string lostSync = flac;
  Overwrite(lostSync, flac.size() / 2, std::string(400, '\x55'));
  WriteBytes(dir / "lost-sync.flac", lostSync);
  WriteBytes(dir / "half.flac", flac.substr(0, flac.size() / 2));
  const std::string wav = ReadFile(dir / "noise.wav");
  WriteBytes(dir / "cut.wav", wav.substr(0, 44 + 4 * 26460));  // 0.6 of its second
  // A writer that counted its own header into the data size loses nothing: still read.
  std::string slip = wav;
  const std::uint32_t overstated = 4 * 44100 + 44;
  Overwrite(slip, 40, std::string(reinterpret_cast<const char*>(&overstated), 4));
  WriteBytes(dir / "slip.wav", slip);
  const std::string samples = Bytes(InputSamples());
  WriteWavChunks(dir / "rate-0.wav", FmtChunk(1, 2, 0, 16, 4), samples);
  WriteWavChunks(dir / "rate-2^31.wav", FmtChunk(1, 2, 0x80000000u, 16, 4), samples);
  WriteWavChunks(dir / "rate-2^32-1.wav", FmtChunk(1, 2, 0xFFFFFFFFu, 16, 4), samples);
  std::string aiff = ReadFile(dir / "whole.aiff");
  Overwrite(aiff, aiff.find("COMM") + 16, std::string(10, '\0'));  // the 80-bit rate
  WriteBytes(dir / "rate-0.aiff", aiff);
  for (const char* made : {"whole.flac", "whole.aiff", "noise.wav"}) fs::remove(dir / made);

  struct Case {
    const char* input;
    std::string message;  // empty: the file is read
  };
  const Case cases[] = {
      {"lost-sync.flac", " of 1.00 s: "},  // "reading 'F' failed after 0.46 of 1.00 s: ..."
      {"half.flac", " of 1.00 s: "},
      {"cut.wav", "' is cut short: it holds 0.60 s of the 1.00 s its header gives"},
      {"slip.wav", ""},
      {"rate-0.wav", "' gives an invalid sample rate in its header (0 Hz)"},
      {"rate-2^31.wav", "' gives an invalid sample rate in its header (2147483648 Hz)"},
      {"rate-2^32-1.wav", "' gives an invalid sample rate in its header (4294967295 Hz)"},
      {"rate-0.aiff", "' gives an invalid sample rate in its header (0 Hz)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::vector<std::string> before = Files();
    const Result r = Run(Render(c.input, "out.wav"));
    if (c.message.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      fs::remove(dir / "out.wav");
      continue;
    }
    ExpectOneLineFailure(r, c.message);
    EXPECT_EQ(Files(), before);
  }
}

// Another program cuts the input short while it is read: the render fails instead of writing
// what it had.
TEST_F(Faults, AnInputCutDuringTheRenderFails) {
  WriteWav16(dir / "long.wav", 2, 44100, Noise(44100 * 20));
  const std::vector<std::string> before = Files();
  const int err = open(P("err.txt").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  Child render({host, "render", "gildwood", "long.wav", "out.wav", "--block", "1"}, dir, err);
  close(err);
  ASSERT_TRUE(WaitUntil([&] { return SizeOf(PartialIn(dir)) > 100000; }));
  fs::resize_file(dir / "long.wav", 200000);
  EXPECT_EQ(render.Wait(), 1);
  const std::string message = ReadFile(dir / "err.txt");
  EXPECT_NE(message.find("'long.wav' ended after "), std::string::npos) << message;
  EXPECT_NE(message.find("of 20.00 s"), std::string::npos) << message;
  fs::remove(dir / "err.txt");
  EXPECT_EQ(Files(), before);
}

// SIGPIPE and SIGXFSZ would end the program in the middle of a write; ignored, they let the
// write fail (or, for progress on a closed pipe, let the render go on) and clean up.
TEST_F(Faults, ProgressIntoAClosedPipeLetsTheRenderFinish) {
  WriteWav16(dir / "long.wav", 2, 44100, Noise(44100 * 2));
  ASSERT_EQ(Run(Render("long.wav", "quiet.wav", {"--quiet"})).exitCode, 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  Child render(
      {host, "render", "gildwood", "long.wav", "out.wav", "--progress=lines", "--block", "64"}, dir,
      ends[1]);
  close(ends[1]);
  EXPECT_EQ(render.Wait(), 0);
  EXPECT_EQ(ReadFile(dir / "out.wav"), ReadFile(dir / "quiet.wav"));
  EXPECT_EQ(PartialIn(dir), fs::path());
}

// A FIFO that never gets a writer, or a pipe that stalls, keeps a read waiting in the C
// library, which restarts it after a signal: Ctrl+C still ends the run at once, status 130.
TEST_F(Faults, CtrlCWhileWaitingOnAFifoExits130) {
  ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool feedHeader;  // write a WAV header and a few frames, then stall
  };
  const Case cases[] = {
      {"input without a writer", {"render", "gildwood", "fifo", "out.wav"}, false},
      {"input that stalls", {"render", "gildwood", "fifo", "out.wav"}, true},
      {"preset without a writer",
       {"render", "gildwood", "in.wav", "out.wav", "--preset", "fifo"},
       false},
  };
  const std::vector<std::string> before = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {host};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child child(argv, dir);
    int writer = -1;
    if (c.feedHeader) {
      writer = OpenWriter(P("fifo"));
      ASSERT_GE(writer, 0);
      // A header that promises a megabyte of samples, and the first 4000 frames of them.
      const std::string stream = StreamedWav(1 << 20, InputSamples());
      ASSERT_EQ(write(writer, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
      ASSERT_TRUE(WaitUntil([&] { return !PartialIn(dir).empty(); }));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    child.Signal(SIGINT);
    EXPECT_EQ(child.Wait(5), 130);
    if (writer >= 0) close(writer);
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(Faults, OutputsTooLongForTheirHeaderAreRf64OrRefused) {
  // 100 frames at 4 MHz, with five minutes of tail: 4.8 GB of 16-bit stereo.
  std::vector<std::int16_t> brief(200, 1000);
  WriteWav16(dir / "fast.wav", 2, 4000000, brief);
  const std::vector<std::string> before = Files();
  ExpectOneLineFailure(Run(Render("fast.wav", "out.aiff", {"--tail", "300"})),
                       "' would pass the 4 GiB an AIFF file can hold; write .wav or .flac");
  EXPECT_EQ(Files(), before);

  // The WAV is RF64 from its first bytes; the run is stopped once they are there.
  Child render({host, "render", "gildwood", "fast.wav", "out.wav", "--tail", "300", "--block", "1"},
               dir);
  ASSERT_TRUE(WaitUntil([&] { return SizeOf(PartialIn(dir)) >= 12; }));
  EXPECT_EQ(ReadFile(PartialIn(dir)).substr(0, 4), "RF64");
  render.Signal(SIGTERM);
  EXPECT_EQ(render.Wait(), 143);
  EXPECT_EQ(Files(), before);

  // From a pipe, whose length is not known, a WAV starts as RF64 and is a plain WAV at the end
  // if it stayed short enough.
  ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);
  Child piped({host, "render", "gildwood", "fifo", "piped.wav"}, dir);
  const int writer = OpenWriter(P("fifo"));
  ASSERT_GE(writer, 0);
  const std::string stream = StreamedWav(0xFFFFFFFF, InputSamples());
  ASSERT_EQ(write(writer, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
  close(writer);
  ASSERT_EQ(piped.Wait(), 0);
  EXPECT_EQ(ReadFile(dir / "piped.wav").substr(0, 4), "RIFF");
  EXPECT_EQ(ReadWavSamples<std::int16_t>(dir / "piped.wav").size(), InputSamples().size());
}

TEST_F(Faults, ReplacedOutputsKeepTheirModeAndNoLinkIsFollowed) {
  // Links planted at the temporary names a render used to choose (NAME.partial-PID).
  std::ofstream(dir / "victim.txt") << "keep me";
  Child render({host, "render", "gildwood", "in.wav", "out.wav", "--save-preset", "p.txt"}, dir, -1,
               [] {
                 const std::string pid = std::to_string(getpid());
                 for (const char* name : {".out.wav.partial-", ".p.txt.partial-"})
                   if (symlink("victim.txt", (name + pid).c_str()) != 0) _exit(125);
               });
  ASSERT_EQ(render.Wait(), 0);
  EXPECT_EQ(ReadFile(dir / "victim.txt"), "keep me");
  for (const char* made : {"out.wav", "p.txt"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / made))) << made;
    fs::remove(dir / made);
  }

  struct Mode {
    const char* what;
    int existing;  // -1: a new file
    const char* umask;
    int expected;
  };
  const Mode modes[] = {
      {"private file", 0600, "022", 0600},          {"group-readable file", 0640, "022", 0640},
      {"shared file", 0664, "077", 0664},           {"new file", -1, "022", 0644},
      {"new file, private umask", -1, "077", 0600},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.what);
    for (const char* name : {"out.wav", "p.txt"}) {
      if (m.existing >= 0) {
        std::ofstream(dir / name) << "old";
        fs::permissions(dir / name, static_cast<fs::perms>(m.existing));
      }
    }
    const Result r = Shell(std::string("umask ") + m.umask + "; " + Quote(host) +
                           " render gildwood in.wav out.wav --save-preset p.txt");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"out.wav", "p.txt"}) {
      EXPECT_EQ(static_cast<int>(fs::status(dir / name).permissions()), m.expected) << name;
      EXPECT_NE(ReadFile(dir / name), "old") << name;
      fs::remove(dir / name);
    }
  }
}

// What must not be replaced, whoever runs the render (root included): a file without write
// permission, and anything that is not a file.
TEST_F(Faults, ReadOnlyOutputsAndNonFilesAreRefused) {
  std::ofstream(dir / "out.wav") << "old output";
  std::ofstream(dir / "p.txt") << "old preset";
  fs::permissions(dir / "out.wav", static_cast<fs::perms>(0444));
  fs::permissions(dir / "p.txt", static_cast<fs::perms>(0400));
  ASSERT_EQ(mkfifo(P("fifo.wav").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"read-only output", Render("in.wav", "out.wav"),
       "output '" + P("out.wav") + "' is read-only"},
      {"read-only preset", Render("in.wav", "new.wav", {"--save-preset", P("p.txt")}),
       "preset '" + P("p.txt") + "' is read-only"},
      {"FIFO output", Render("in.wav", "fifo.wav"),
       "output '" + P("fifo.wav") + "' exists and is not a file"},
  };
  const std::vector<std::string> before = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectOneLineFailure(Run(c.args), c.message);
    EXPECT_EQ(Files(), before);
  }
  EXPECT_EQ(ReadFile(dir / "out.wav"), "old output");
  EXPECT_EQ(ReadFile(dir / "p.txt"), "old preset");
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.wav"));
}

// G.711 decoding, for reading the sign of what a u-law or A-law output holds.
double FromUlaw(std::uint8_t u) {
  u = static_cast<std::uint8_t>(~u);
  int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
  return ((u & 0x80) ? 0x84 - t : t - 0x84) / 32768.0;
}
double FromAlaw(std::uint8_t a) {
  a ^= 0x55;
  int t = (a & 0x0F) << 4;
  const int segment = (a & 0x70) >> 4;
  t += segment == 0 ? 8 : 0x108;
  if (segment > 1) t <<= segment - 1;
  return ((a & 0x80) ? t : -t) / 32768.0;
}

TEST_F(Faults, EncodingsThatCannotHoldALoudSampleClipAndCountIt) {
  std::string bytes;
  for (std::int16_t s : Noise(5000)) bytes += static_cast<char>(s & 0xFF);
  WriteWavChunks(dir / "ulaw.wav", FmtChunk(7, 2, 44100, 8, 2), bytes);
  WriteWavChunks(dir / "alaw.wav", FmtChunk(6, 2, 44100, 8, 2), bytes);
  // IMA ADPCM: blocks of 1024 bytes, each starting with a predictor and a step index per
  // channel; any nibbles after them decode to some wave.
  const std::uint16_t perBlock = (1024 - 8) * 8 / 8 + 1;
  std::string ima;
  for (int block = 0; block < 8; ++block) {
    ima += std::string("\0\0\x28\0\0\0\x28\0", 8);
    ima += bytes.substr(static_cast<std::size_t>(block) * 1016, 1016);
  }
  WriteWavChunks(
      dir / "ima.wav",
      FmtChunk(0x11, 2, 44100, 4, 1024,
               std::string("\x02\0", 2) + std::string(reinterpret_cast<const char*>(&perBlock), 2)),
      ima);
  struct Case {
    const char* input;
    const char* encoding;
    double (*decode)(std::uint8_t);  // null: not checked sample by sample
  };
  const Case cases[] = {{"ulaw.wav", "u-law", FromUlaw},
                        {"alaw.wav", "A-law", FromAlaw},
                        {"ima.wav", "IMA ADPCM", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Result r = Run(Render(c.input, "out.wav", Loud()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(std::string(" Hz, ") + c.encoding + ", peak +0.0 dBFS, "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" samples clipped (peak +"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("warning: "), std::string::npos) << r.err;
    if (c.decode) {
      std::vector<std::string> floats = Loud();
      floats.insert(floats.end(), {"--bits", "32f"});
      ASSERT_EQ(Run(Render(c.input, "float.wav", floats)).exitCode, 0);
      const std::vector<float> reference = ReadWavSamples<float>(dir / "float.wav");
      const std::string out = ReadFile(dir / "out.wav");
      const std::string written = out.substr(out.find("data") + 8);
      ASSERT_EQ(written.size(), reference.size());
      int beyond = 0, wrapped = 0;
      for (std::size_t i = 0; i < reference.size(); ++i) {
        if (std::fabs(reference[i]) < 1.05f) continue;
        ++beyond;
        // Held at full scale on the same side, never wrapped over to the other.
        wrapped += c.decode(static_cast<std::uint8_t>(written[i])) * reference[i] > 0.9 ? 0 : 1;
      }
      EXPECT_GT(beyond, 100);
      EXPECT_EQ(wrapped, 0);
    }
  }
}

// A 16-bit stream takes a NaN or an infinite float sample as silence, like the float stream.
TEST_F(Faults, SixteenBitStreamTakesNonFiniteSamplesAsSilence) {
  std::vector<float> clean, bad;
  for (std::int16_t s : InputSamples()) clean.push_back(s / 32768.0f);
  bad = clean;
  const float poison[] = {INFINITY, -INFINITY, NAN};
  for (std::size_t i = 0; i < 30; ++i) {
    bad[1000 + 97 * i] = poison[i % 3];
    clean[1000 + 97 * i] = 0.0f;
  }
  WriteWavFloat(dir / "clean.wav", 2, 44100, clean);
  WriteWavFloat(dir / "bad.wav", 2, 44100, bad);
  for (const char* bits : {"16", "32f"}) {
    SCOPED_TRACE(bits);
    ASSERT_EQ(Run(Render("clean.wav", "a.wav", {"--stream", "pcm16", "--bits", bits})).exitCode, 0);
    ASSERT_EQ(Run(Render("bad.wav", "b.wav", {"--stream", "pcm16", "--bits", bits})).exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "a.wav"), ReadFile(dir / "b.wav"));
  }
}

TEST_F(Faults, PresetFaultsAreRefusedNamingTheLine) {
  struct Case {
    const char* what;
    std::string text;     // the preset's bytes; for "endless", /dev/zero is read instead
    std::string message;  // empty: accepted, and renders as the plain preset does
  };
  std::string longFile = "effect: gildwood\n";
  while (longFile.size() <= 64 * 1024) longFile += "# a comment line that goes on\n";
  const std::string plain = "effect: gildwood\n3 = 0.25\n";
  const Case cases[] = {
      {"endless", "", "preset '/dev/zero' is longer than 64 KiB"},
      {"longer than 64 KiB", longFile, "' is longer than 64 KiB"},
      {"NUL after the value", std::string("effect: gildwood\n3 = 0.25\0garbage\n", 35),
       "' line 2: \"0.25\\x00garbage\" is not a number from 0 to 1"},
      {"index set twice", "effect: gildwood\n3 = 0.25\n0 = 0.1\n3 = 0.7\n",
       "' line 4: parameter 3 is set again (first on line 2)"},
      {"long line with escapes", "effect: gildwood\n3 = \x1b[31m" + std::string(60000, 'x') + "\n",
       "' line 2: \"\\x1B[31mxxxx"},
      {"byte-order mark", "\xEF\xBB\xBF" + plain, ""},
      {"CR line ends", "effect: gildwood\r3 = 0.25\r", ""},
      {"CR LF line ends", "effect: gildwood\r\n3 = 0.25\r\n", ""},
  };
  WriteBytes(dir / "plain.txt", plain);
  ASSERT_EQ(Run(Render("in.wav", "plain.wav", {"--preset", P("plain.txt")})).exitCode, 0);
  const std::vector<std::string> before = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string preset = c.text.empty() ? "/dev/zero" : P("p.txt");
    if (!c.text.empty()) WriteBytes(preset, c.text);
    const Result r = Run(Render("in.wav", "out.wav", {"--preset", preset}));
    fs::remove(dir / "p.txt");
    if (c.message.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(ReadFile(dir / "out.wav"), ReadFile(dir / "plain.wav"));
      fs::remove(dir / "out.wav");
      continue;
    }
    ExpectOneLineFailure(r, c.message);
    EXPECT_LT(r.err.size(), 400u);
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(Faults, MessagesNameTheCauseOnOneLine) {
  WriteWav16(dir / "fast.wav", 2, 4000000, InputSamples());
  WriteWav16(dir / "odd.wav", 2, 106121, InputSamples());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  };
  const std::string escape = "\x1b]0;title\x07";
  const Case cases[] = {
      {"tail just past an hour", Render("in.wav", "out.wav", {"--tail", "3600.0000001"}),
       "tail of 3600.0000001 seconds is outside 0 to 3600"},
      {"a value too large for a float", Render("in.wav", "out.wav", {"--set", "3=1e50"}),
       "setting \"3=1e50\": 1e50 is outside 0 to 1"},
      {"a long value with control bytes",
       Render("in.wav", "out.wav", {"--set", "3=" + escape + std::string(100000, '7')}),
       "setting \"3=\\x1B]0;title\\x07777"},
      {"an unknown plug-in with control bytes",
       {"info", "gild" + escape},
       "unknown plug-in 'gild\\x1B]0;title\\x07'"},
      {"Ogg Vorbis at 4 MHz", Render("fast.wav", "out.ogg"),
       "cannot be written at 4000000 Hz: Ogg Vorbis takes at most "},
      {"FLAC at a rate outside its subset", Render("odd.wav", "out.flac"),
       "cannot be written at 106121 Hz: FLAC takes any rate up to 65535 Hz, and whole tens"},
      {"an unknown command", {"bogus"}, "unknown command 'bogus'; the commands are info, render, "},
      {"help on an unknown command", {"help", "bogus"}, "unknown command 'bogus'"},
  };
  const std::vector<std::string> before = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Run(c.args);
    ExpectOneLineFailure(r, c.message);
    EXPECT_LT(r.err.size(), 400u);
    EXPECT_EQ(Files(), before);
  }
  // A number too small for a float is still one from 0 to 1: it sets 0.
  Result r = Run(Render("in.wav", "tiny.wav", {"--set", "3=1e-50", "--save-preset", P("p.txt")}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(ReadFile(dir / "p.txt").find("\n3 = 0  #"), std::string::npos);
}

}  // namespace
