// Ctrl+C, SIGTERM and a closed terminal, turned into a flag that long work polls, so that it
// can stop cleanly: remove what it had half written and restore the terminal.
#pragma once

#include "host_error.h"

// Catches SIGINT, SIGTERM and SIGHUP from now on. Blocking reads return early when one
// arrives.
void CatchInterrupts();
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
