// What the live tests run: a JACK server of their own on the dummy driver, the probe client
// that plays a signal and records the answer, and ddxhost live, each as a process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

#include "tools/host_runner.h"

namespace ddxtest {

// A child process with its stdin and stdout on pipes and its stderr in a file, with every
// signal at its default action as a shell gives it.
class PipedChild {
 public:
  PipedChild(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             const fs::path& cwd, const fs::path& errFile, const std::string& preload = "") {
    // A child that has gone must not take the test with it when written to.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      dup2(in[0], 0);
      dup2(out[1], 1);
      const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      for (int fd : {in[0], in[1], out[0], out[1], err}) close(fd);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      if (!preload.empty()) setenv("LD_PRELOAD", preload.c_str(), 1);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input = in[1];
    output = out[0];
    fcntl(output, F_SETFL, O_NONBLOCK);
  }
  ~PipedChild() {
    if (pid > 0 && !ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    CloseInput();
    if (output >= 0) close(output);
  }
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  void Write(const std::string& text) {
    if (input >= 0 && write(input, text.data(), text.size()) < 0) CloseInput();
  }
  void CloseInput() {
    if (input >= 0) close(input);
    input = -1;
  }
  void Signal(int s) { kill(pid, s); }

  // Waits for a line equal to or starting with prefix, for at most seconds; true when it came.
  bool WaitForLine(const std::string& prefix, double seconds = 30) {
    const auto deadline = Deadline(seconds);
    for (;;) {
      for (; checked < LinesRead().size(); ++checked)
        if (LinesRead()[checked].rfind(prefix, 0) == 0) {
          ++checked;
          return true;
        }
      if (std::chrono::steady_clock::now() > deadline || !Pump(50)) return false;
    }
  }

  // The exit status once the child ends within seconds (128 + signal when killed), else -1.
  int Wait(double seconds = 30) {
    const auto deadline = Deadline(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        while (Pump(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      Pump(10);
    }
    return -1;
  }

  const std::vector<std::string>& LinesRead() { return lines; }

 private:
  static std::chrono::steady_clock::time_point Deadline(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  }

  // Reads what stdout has; false at its end or when nothing came within timeoutMs.
  bool Pump(int timeoutMs) {
    pollfd p{output, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return timeoutMs > 0 && !ended;
    char buffer[4096];
    const ssize_t got = read(output, buffer, sizeof(buffer));
    if (got <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      lines.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
    return true;
  }

  pid_t pid = -1;
  int input = -1, output = -1;
  bool ended = false;
  std::string pending;
  std::vector<std::string> lines;
  std::size_t checked = 0;
};

// JACK keeps every server's registry, sockets, semaphores and metadata database in /dev/shm,
// shared by all servers of a user, and a server that stops removes the shared database while
// another one's clients may be opening it. Where the test may (as root, as on CI), it gives
// itself and the processes it starts a /dev/shm of their own, so that nothing one test's
// servers leave or remove there reaches another. Elsewhere the servers share it and take
// turns (ServerSlot).
inline void PrivateJackFolder() {
  static const bool isolated = [] {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") == 0;
  }();
  (void)isolated;
}

// One of a few places for a JACK server, each with a server name of its own. JACK registers at
// most eight servers on a machine, and frees the entry of one that died without closing only
// when a server of the same name starts; so tests running side by side take turns with a few
// fixed names, holding an exclusive lock on the name's file for as long as their server runs.
// The lock goes with the process, however it ends.
class ServerSlot {
 public:
  ServerSlot() {
    PrivateJackFolder();
    constexpr int kSlots = 3;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
      for (int i = 0; i < kSlots && fd < 0; ++i) {
        const fs::path file =
            fs::temp_directory_path() / ("ddxtest-jack-slot-" + std::to_string(i));
        const int f = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (f >= 0 && flock(f, LOCK_EX | LOCK_NB) == 0) {
          fd = f;
          name = "ddxtest_slot_" + std::to_string(i);
        } else if (f >= 0) {
          close(f);
        }
      }
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~ServerSlot() {
    if (fd >= 0) close(fd);
  }
  ServerSlot(const ServerSlot&) = delete;
  ServerSlot& operator=(const ServerSlot&) = delete;

  // The server name that goes with the slot.
  const std::string& Name() const { return name; }

 private:
  int fd = -1;
  std::string name;
};

// True once the JACK server of that name answers, within a generous time for a loaded
// machine; false when it does not (it failed to start, or is gone).
inline bool ServerAnswers(const std::string& name, const fs::path& dir, double seconds = 40) {
  const std::map<std::string, std::string> env = {{"JACK_DEFAULT_SERVER", name}};
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  do {
    PipedChild check({"jack_wait", "-s", name, "-c"}, env, dir, "/dev/null");
    check.Wait(20);
    const auto& lines = check.LinesRead();
    if (!lines.empty() && lines.back() == "running") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// A JACK server on the dummy driver under a name that no other test uses meanwhile, so that
// tests running side by side do not meet; the clients find it through JACK_DEFAULT_SERVER.
class JackServer {
 public:
  JackServer(const fs::path& dir, int rateHz, int periodFrames)
      : name(slot.Name()), dir(dir), rate(rateHz), period(periodFrames) {}
  ~JackServer() { Stop(); }

  // Starts the server and waits until clients can connect (generously, for a loaded machine);
  // a start that fails, as one can while other servers come and go, is tried again.
  bool WaitUntilReady() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!server) Start();
      if (ServerAnswers(name, dir, 20)) return true;
      std::fprintf(stderr, "JACK server %s did not start:\n%s\n", name.c_str(),
                   ReadFile(dir / ("jackd-" + name + ".log")).c_str());
      Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  void Stop() {
    if (!server) return;
    server->Signal(SIGTERM);
    if (server->Wait(10) < 0) {
      std::fprintf(stderr, "JACK server %s did not stop in time:\n%s\n", name.c_str(),
                   ReadFile(dir / ("jackd-" + name + ".log")).c_str());
      server->Signal(SIGKILL);
    }
    server.reset();
    // What a server killed in mid-run leaves behind, all named for it.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/dev/shm", ec))
      if (e.path().filename().string().find("_" + name + "_") != std::string::npos)
        fs::remove(e.path(), ec);
  }

  std::map<std::string, std::string> Env() const { return {{"JACK_DEFAULT_SERVER", name}}; }
  int Period() const { return period; }

 private:
  void Start() {
    // Synchronous mode: each period waits for every client (up to a generous timeout) instead
    // of dropping one that a loaded machine made late.
    server = std::make_unique<PipedChild>(
        std::vector<std::string>{"jackd", "-n", name, "-S", "-t", "5000", "-d", "dummy", "-r",
                                 std::to_string(rate), "-p", std::to_string(period)},
        Env(), dir, dir / ("jackd-" + name + ".log"));
  }

  ServerSlot slot;
  std::string name;
  fs::path dir;
  int rate, period;
  std::unique_ptr<PipedChild> server;
};

// Interleaved float samples of a raw file.
inline std::vector<float> ReadFloats(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

inline void WriteFloats(const fs::path& path, const std::vector<float>& samples) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size() * sizeof(float)));
}

// frames of a test signal: a tone per channel over quiet noise, at -10 dBFS or so.
inline std::vector<float> TestSignal(int channels, int frames, int rateHz) {
  std::vector<float> s;
  std::uint32_t seed = 7;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = (seed >> 8) / 16777216.0 - 0.5;
      s.push_back(static_cast<float>(0.3 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * i / rateHz) +
                                     0.1 * noise));
    }
  return s;
}

// True when a and b hold the same bits for count samples from their offsets.
inline bool SameSamples(const std::vector<float>& a, std::size_t fromA, const std::vector<float>& b,
                        std::size_t fromB, std::size_t count) {
  if (fromA + count > a.size() || fromB + count > b.size()) return false;
  return std::memcmp(a.data() + fromA, b.data() + fromB, count * sizeof(float)) == 0;
}

}  // namespace ddxtest
