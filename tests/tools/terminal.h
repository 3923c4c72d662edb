// A program on the slave side of a pseudo-terminal, as its controlling terminal, for tests
// that type keys and read the lines that come back.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tools/host_runner.h"

namespace ddxtest {

// ddxhost on the slave side of a pseudo-terminal, as its controlling terminal.
class Terminal {
 public:
  Terminal(const std::vector<std::string>& args, const fs::path& cwd,
           const std::map<std::string, std::string>& env = {}) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    const std::string slaveName = ptsname(master);
    child = fork();
    if (child == 0) {
      setsid();
      const int slave = open(slaveName.c_str(), O_RDWR);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
      close(master);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Terminal() {
    if (child > 0 && !exited) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    if (master >= 0) close(master);
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // The next count complete lines, fewer if they do not arrive within a few seconds.
  std::vector<std::string> ReadLines(std::size_t count, int seconds = 5) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (Complete() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof(buffer));
      if (got <= 0) break;  // the child has gone and closed the terminal
      pending.append(buffer, static_cast<std::size_t>(got));
    }
    std::vector<std::string> lines;
    while (lines.size() < count) {
      const auto end = pending.find('\n');
      if (end == std::string::npos) break;
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  // The exit status once the child has ended, -1 if it does not end in time.
  int ExitStatus() {
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) {
        exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ReadLines(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // What is left unread.
  std::string Rest() {
    char buffer[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) break;
      const ssize_t got = read(master, buffer, sizeof(buffer));
      if (got <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(got));
    }
    return pending;
  }

 private:
  std::size_t Complete() const {
    return static_cast<std::size_t>(std::count(pending.begin(), pending.end(), '\n'));
  }

  int master = -1;
  pid_t child = -1;
  bool exited = false;
  std::string pending;
};

}  // namespace ddxtest
