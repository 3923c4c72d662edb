// Running ddxhost as a user does, from a fresh folder, and reading what it wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ddxtest {

namespace fs = std::filesystem;

// Runs the host program through the shell, captures its exit code and both output streams, and
// offers helpers that write and read WAV files for it. HostTest makes a folder in SetUp, named
// after the process and the test, and removes it in TearDown. Run quotes its arguments and hands
// the line to Shell, which passes input and output through files in that folder and returns a
// Result. A derived fixture must set host before calling Run.
struct Result {
  int exitCode;
  std::string out;
  std::string err;
};

// Single quotes make the shell take the text literally. An apostrophe closes the quotes, adds an
// escaped one and reopens them, so it's becomes 'it'\''s'. An empty string still yields one empty
// argument.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) {
    // Dropping a trailing carriage return makes CRLF and LF text give equal lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Writes a canonical WAV file: 8-bit unsigned, 16-bit or 32-bit float samples.
inline void WriteWav(const fs::path& path, int channels, int rate, int bits, bool isFloat,
                     const void* data, std::size_t bytes) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const int frameBytes = channels * bits / 8;
  f.write("RIFF", 4);
  // The RIFF size leaves out the file's first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for
  // the data header make 36. The 16000 sample bytes of in.wav give 16036.
  u32(static_cast<std::uint32_t>(36 + bytes));
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(isFloat ? 3 : 1);
  u16(static_cast<std::uint16_t>(channels));
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * frameBytes));
  u16(static_cast<std::uint16_t>(frameBytes));
  u16(static_cast<std::uint16_t>(bits));
  f.write("data", 4);
  u32(static_cast<std::uint32_t>(bytes));
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

inline void WriteWav16(const fs::path& path, int channels, int rate,
                       const std::vector<std::int16_t>& data) {
  WriteWav(path, channels, rate, 16, false, data.data(), data.size() * 2);
}

inline void WriteWavFloat(const fs::path& path, int channels, int rate,
                          const std::vector<float>& data) {
  WriteWav(path, channels, rate, 32, true, data.data(), data.size() * 4);
}

// The samples of the data chunk of a WAV file, as T (int16_t or float).
template <class T>
std::vector<T> ReadWavSamples(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  // Searching for the chunk allows a header longer than the 44 bytes WriteWav produces. The size
  // sits 4 bytes after the start of the name and the samples 8 bytes after it.
  const auto at = bytes.find("data");
  if (at == std::string::npos) return {};
  std::uint32_t size;
  std::memcpy(&size, bytes.data() + at + 4, 4);
  std::vector<T> samples(size / sizeof(T));
  std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * sizeof(T));
  return samples;
}

// A fresh folder per test, holding in.wav: 4000 frames of 16-bit stereo at 44.1 kHz.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("ddxhost_test_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteWav16(dir / "in.wav", 2, 44100, InputSamples());
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::vector<std::int16_t> InputSamples() {
    std::vector<std::int16_t> stereo;
    for (int i = 0; i < 4000; ++i) {
      // Left stays within -10000 to 9999 and right within -8000 to 7999, with different steps, so
      // the channels can be told apart. Frame 541 gives 20017 % 20000 - 10000 = -9983 on the left.
      stereo.push_back(static_cast<std::int16_t>((i * 37) % 20000 - 10000));
      stereo.push_back(static_cast<std::int16_t>((i * 53) % 16000 - 8000));
    }
    return stereo;
  }

  // Runs a shell command in the test's folder, stdin from input.
  Result Shell(const std::string& command, const std::string& input = "") {
    const fs::path in = dir / ".stdin", out = dir / ".stdout", err = dir / ".stderr";
    std::ofstream(in) << input;
    // The braces make the redirections cover a command of several lines, and the closing brace is
    // recognised because a newline precedes it. If cd fails, the command does not run.
    const std::string full = "cd " + Quote(dir.string()) + " && {\n" + command + "\n} <" +
                             Quote(in.string()) + " >" + Quote(out.string()) + " 2>" +
                             Quote(err.string());
    const int status = std::system(full.c_str());
    // -1 stands for a shell that did not exit normally, which no real exit code can equal.
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
    // Removed after each run so that Files lists what the command left behind and not these three.
    fs::remove(in);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  Result Run(const std::vector<std::string>& args, const std::string& input = "") {
    std::string command = Quote(host);
    for (const std::string& a : args) command += " " + Quote(a);
    return Shell(command, input);
  }

  std::string P(const std::string& name) const { return (dir / name).string(); }

  // Names in the folder other than the runner's own, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
  std::string host;
};

}  // namespace ddxtest
