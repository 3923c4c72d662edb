// Running ddxhost as a user does, from a fresh folder, and reading what it wrote.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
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

// Writes a WAV file of one fmt chunk (its body as given) and one data chunk.
inline void WriteWavChunks(const fs::path& path, const std::string& fmt, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  f.write("RIFF", 4);
  u32(static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
  f.write("WAVEfmt ", 8);
  u32(static_cast<std::uint32_t>(fmt.size()));
  f << fmt;
  f.write("data", 4);
  u32(static_cast<std::uint32_t>(data.size()));
  f << data;
}

// The body of a fmt chunk: tag 1 PCM, 3 float, 6 A-law, 7 u-law, 0x11 IMA ADPCM; extra follows
// the 16 common bytes.
inline std::string FmtChunk(int tag, int channels, std::uint32_t rate, int bits, int blockAlign,
                            const std::string& extra = "") {
  std::string fmt;
  auto u32 = [&](std::uint32_t v) { fmt.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { fmt.append(reinterpret_cast<const char*>(&v), 2); };
  u16(static_cast<std::uint16_t>(tag));
  u16(static_cast<std::uint16_t>(channels));
  u32(rate);
  u32(rate * static_cast<std::uint32_t>(blockAlign));
  u16(static_cast<std::uint16_t>(blockAlign));
  u16(static_cast<std::uint16_t>(bits));
  return fmt + extra;
}

// Writes a canonical WAV file: 8-bit unsigned, 16-bit or 32-bit float samples.
inline void WriteWav(const fs::path& path, int channels, int rate, int bits, bool isFloat,
                     const void* data, std::size_t bytes) {
  WriteWavChunks(path, FmtChunk(isFloat ? 3 : 1, channels, rate, bits, channels * bits / 8),
                 std::string(static_cast<const char*>(data), bytes));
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

// Noise: 16-bit stereo samples from a fixed seed, which no encoder shrinks much.
inline std::vector<std::int16_t> Noise(std::size_t frames, std::uint32_t seed = 7) {
  std::vector<std::int16_t> noise(2 * frames);
  for (std::int16_t& s : noise) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<std::int16_t>(static_cast<std::int32_t>(seed >> 16) - 32768);
  }
  return noise;
}

// A program started in the background, with every signal at its default action as a shell
// gives it (whatever the test runner ignores), killed when the test ends.
class Child {
 public:
  // Runs argv in dir with stdin from /dev/null and stdout and stderr to errFd (or /dev/null);
  // beforeExec runs in the child first.
  Child(const std::vector<std::string>& argv, const fs::path& dir, int errFd = -1,
        const std::function<void()>& beforeExec = {}) {
    pid = fork();
    if (pid != 0) return;
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(errFd >= 0 ? errFd : null, 1);
    dup2(errFd >= 0 ? errFd : null, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (beforeExec) beforeExec();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  ~Child() {
    if (pid > 0 && status < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid; }
  void Signal(int s) const { kill(pid, s); }
  // The exit status as a shell reports it (128 + the signal that ended it), or -1 when it is
  // still running after seconds.
  int Wait(double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (status < 0 && std::chrono::steady_clock::now() < end) {
      int raw = 0;
      if (waitpid(pid, &raw, WNOHANG) == pid)
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status;
  }

 private:
  pid_t pid = -1;
  int status = -1;
};

// Polls until done() holds, for at most seconds; false if it never did.
inline bool WaitUntil(const std::function<bool()>& done, double seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The temporary a render is writing in dir (a name holding ".partial"), or an empty path.
inline fs::path PartialIn(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().find(".partial") != std::string::npos) return e.path();
  return {};
}

// The size of a file that may vanish meanwhile, or 0.
inline std::uintmax_t SizeOf(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ec ? 0 : size;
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
