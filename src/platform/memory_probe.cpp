#include "platform/memory_probe.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Retries a call interrupted by a signal.
template <class F>
long Uninterrupted(F call) {
  for (;;) {
    const long n = call();
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

// The kernel copies the bytes into a pipe, reporting an unreadable buffer as EFAULT instead of
// faulting, and they come back out of the pipe into out. The copy in is the write system call
// itself, not the C library's wrapper: the bytes may lie past the end of a smaller object,
// which is what the probe is there to find out without the program touching them, and a
// checking tool's wrapper of write() would take that for the program reading them.
bool CopyReadableMemory(const void* address, void* out, std::size_t size) {
  if (size == 0) return true;
  int fds[2];
#if defined(__linux__)
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
#else
  if (pipe(fds) != 0) return false;
#endif
  const long expected = static_cast<long>(size);
  const bool readable =
      Uninterrupted([&] { return syscall(SYS_write, fds[1], address, size); }) == expected &&
      Uninterrupted([&] { return static_cast<long>(read(fds[0], out, size)); }) == expected;
  close(fds[0]);
  close(fds[1]);
  return readable;
}
#endif
