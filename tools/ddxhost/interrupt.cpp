#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

volatile sig_atomic_t pendingSignal = 0;
volatile sig_atomic_t waiting = 0;  // how many InterruptibleWaits are open

// The registered temporaries, in fixed storage that a handler can read without allocating.
constexpr int kSlots = 8;
constexpr std::size_t kPathBytes = 4096;
char registered[kSlots][kPathBytes];
volatile sig_atomic_t slotUsed[kSlots] = {};

void RemoveRegistered() {
  for (int i = 0; i < kSlots; ++i)
    if (slotUsed[i]) unlink(registered[i]);
}

void EndNow(int signal) {
  RemoveRegistered();
  static const char kLine[] = "ddxhost: interrupted; nothing was written\n";
  const ssize_t ignored = write(2, kLine, sizeof(kLine) - 1);
  (void)ignored;
  _exit(128 + signal);
}

void Note(int signal) {
  if (waiting) EndNow(signal);
  pendingSignal = signal;
}

// A fault: the temporaries go, then the signal's own action (a core dump) takes its course.
void Fault(int signal) {
  RemoveRegistered();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// Installs handler for s unless something (a sanitizer) already handles it or, unless
// overriding, the program was started with s ignored.
void Catch(int s, void (*handler)(int), bool overrideIgnored = false) {
  struct sigaction old {};
  if (sigaction(s, nullptr, &old) != 0) return;
  if (old.sa_handler != SIG_DFL && !(overrideIgnored && old.sa_handler == SIG_IGN)) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read waiting for a key returns at once
  sigaction(s, &action, nullptr);
}

}  // namespace

void CatchInterrupts(bool interactive) {
  for (int s : {SIGHUP, SIGINT, SIGTERM}) Catch(s, Note, interactive);
  for (int s :
       {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT})
    Catch(s, Note);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) Catch(s, Note);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) Catch(s, Fault);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

int PendingInterrupt() {
  return pendingSignal;
}

RemovedOnSignal::RemovedOnSignal(const std::string& path) {
  if (path.size() >= kPathBytes) return;
  for (int i = 0; i < kSlots; ++i) {
    if (slotUsed[i]) continue;
    std::memcpy(registered[i], path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the name is whole before it is used
    slotUsed[i] = 1;
    slot = i;
    return;
  }
}

RemovedOnSignal::~RemovedOnSignal() {
  if (slot >= 0) slotUsed[slot] = 0;
}

InterruptibleWait::InterruptibleWait() {
  waiting = waiting + 1;
  // A signal from before the wait is seen here; one from now on ends the program in the handler.
  if (const int s = pendingSignal) {
    waiting = waiting - 1;
    throw Interrupted(s);
  }
}

InterruptibleWait::~InterruptibleWait() {
  waiting = waiting - 1;
}
