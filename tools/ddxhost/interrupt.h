// Signals turned into a flag that long work polls, so that it can stop cleanly: remove what it
// had half written and restore the terminal.
#pragma once

#include <string>

#include "host_error.h"

// From now on every signal that would end the program (Ctrl+C, SIGTERM, a closed terminal,
// SIGQUIT, SIGUSR1, SIGALRM and the rest) is noted instead, except one that the program was
// started with ignored (as under nohup, or in the background of a script); an interactive
// program takes Ctrl+C, SIGTERM and a closed terminal even then, as an editor does. SIGPIPE
// and SIGXFSZ are ignored, so that a write they would have stopped fails, and is reported and
// cleaned up like any other. A fault (SIGSEGV and the like) still ends the program, after
// removing the registered temporaries. Blocking reads return early when a signal arrives.
// Main thread only, once.
void CatchInterrupts(bool interactive = false);
// The signal that arrived since CatchInterrupts, or 0.
int PendingInterrupt();

// Thrown by work that stopped because of a signal; the exit status is 128 + the signal.
class Interrupted : public HostError {
 public:
  explicit Interrupted(int signal)
      : HostError("interrupted; nothing was written"), signal(signal) {}
  int Signal() const { return signal; }

 private:
  int signal;
};

// Throws Interrupted when a signal has arrived.
inline void StopIfInterrupted() {
  if (const int s = PendingInterrupt()) throw Interrupted(s);
}

// A half-written file that a signal handler removes when the program ends without unwinding
// (a fault, or a signal during an InterruptibleWait). Main thread only.
class RemovedOnSignal {
 public:
  explicit RemovedOnSignal(const std::string& path);
  ~RemovedOnSignal();
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

 private:
  int slot = -1;
};

// While one lives, a signal ends the program at once, exit status 128 + the signal, after
// removing the registered temporaries and printing the usual line. For waits that may never
// return, such as opening a FIFO that has no writer or reading a stalled pipe, which the C
// library restarts after a signal. Throws Interrupted if a signal came before. Main thread
// only; nothing that needs more cleanup than those files may happen inside.
class InterruptibleWait {
 public:
  InterruptibleWait();
  ~InterruptibleWait();
  InterruptibleWait(const InterruptibleWait&) = delete;
  InterruptibleWait& operator=(const InterruptibleWait&) = delete;
};
