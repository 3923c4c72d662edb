#include "interrupt.h"

#include <signal.h>

namespace {

volatile sig_atomic_t pendingSignal = 0;

void Note(int signal) {
  pendingSignal = signal;
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = Note;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read waiting for a key returns at once
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

int PendingInterrupt() {
  return pendingSignal;
}
