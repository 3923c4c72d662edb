// Preloaded into ddxhost by the live tests: counts what its JACK process callback does that a
// real-time callback must not. It wraps the callback that ddxhost installs and counts, from the
// second period on (the first block of a size may still grow the effect's buffers), every
// allocation and free made inside it, and every mutex locked inside it that another thread
// also locks while the client is active. At exit it writes
//   cycles N / allocations N / shared-locks N
// to the file named by DDX_ALLOC_REPORT.
#include <dlfcn.h>
#include <jack/jack.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

__attribute__((tls_model("initial-exec"))) thread_local bool inCallback = false;
std::atomic<long> cycles{0}, allocations{0}, sharedLocks{0};
std::atomic<bool> closing{false};

// Mutexes locked inside the callback, and whether another thread locked one of them.
constexpr int kMutexes = 64;
std::atomic<void*> callbackMutexes[kMutexes];
std::atomic<void*> outsideMutexes[1024];

JackProcessCallback realCallback = nullptr;

void NoteAllocation() {
  if (inCallback && cycles.load(std::memory_order_relaxed) > 0) allocations.fetch_add(1);
}

// Adds m to set (of n slots) unless it is there; true when it was there already.
bool Remember(std::atomic<void*>* set, int n, void* m) {
  for (int i = 0; i < n; ++i) {
    void* seen = set[i].load();
    if (seen == m) return true;
    if (seen == nullptr && set[i].compare_exchange_strong(seen, m)) return false;
    if (seen == m) return true;
  }
  return false;
}

bool Contains(std::atomic<void*>* set, int n, void* m) {
  for (int i = 0; i < n; ++i) {
    void* seen = set[i].load();
    if (seen == m) return true;
    if (seen == nullptr) return false;
  }
  return false;
}

int Wrapped(jack_nframes_t frames, void* arg) {
  inCallback = true;
  const int result = realCallback(frames, arg);
  inCallback = false;
  cycles.fetch_add(1);
  return result;
}

struct Report {
  ~Report() {
    const char* path = std::getenv("DDX_ALLOC_REPORT");
    if (!path) return;
    // A mutex of the callback that the other threads also locked, in whichever order.
    for (int i = 0; i < kMutexes; ++i) {
      void* m = callbackMutexes[i].load();
      if (m && Contains(outsideMutexes, 1024, m)) sharedLocks.fetch_add(1);
    }
    if (FILE* f = std::fopen(path, "w")) {
      std::fprintf(f, "cycles %ld\nallocations %ld\nshared-locks %ld\n", cycles.load(),
                   allocations.load(), sharedLocks.load());
      std::fclose(f);
    }
  }
} report;

}  // namespace

// The build hides symbols by default; these must be seen to take the place of libc's and
// libjack's.
#define DDX_INTERPOSE __attribute__((visibility("default")))

extern "C" {

DDX_INTERPOSE void* malloc(size_t n) {
  NoteAllocation();
  return __libc_malloc(n);
}
DDX_INTERPOSE void* calloc(size_t count, size_t n) {
  NoteAllocation();
  return __libc_calloc(count, n);
}
DDX_INTERPOSE void* realloc(void* p, size_t n) {
  NoteAllocation();
  return __libc_realloc(p, n);
}
DDX_INTERPOSE void free(void* p) {
  if (p) NoteAllocation();
  __libc_free(p);
}
DDX_INTERPOSE void* memalign(size_t alignment, size_t n) {
  NoteAllocation();
  return __libc_memalign(alignment, n);
}
DDX_INTERPOSE void* aligned_alloc(size_t alignment, size_t n) {
  NoteAllocation();
  return __libc_memalign(alignment, n);
}
DDX_INTERPOSE int posix_memalign(void** out, size_t alignment, size_t n) {
  NoteAllocation();
  *out = __libc_memalign(alignment, n);
  return *out ? 0 : 12;  // ENOMEM
}

DDX_INTERPOSE int pthread_mutex_lock(pthread_mutex_t* m) {
  using Lock = int (*)(pthread_mutex_t*);
  static const Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  if (inCallback)
    Remember(callbackMutexes, kMutexes, m);
  else if (cycles.load(std::memory_order_relaxed) > 0 && !closing.load())
    Remember(outsideMutexes, 1024, m);
  return real(m);
}

DDX_INTERPOSE int jack_set_process_callback(jack_client_t* client, JackProcessCallback callback,
                                            void* arg) {
  using Set = int (*)(jack_client_t*, JackProcessCallback, void*);
  static const Set real = reinterpret_cast<Set>(dlsym(RTLD_NEXT, "jack_set_process_callback"));
  realCallback = callback;
  return real(client, Wrapped, arg);
}

DDX_INTERPOSE int jack_deactivate(jack_client_t* client) {
  using Deactivate = int (*)(jack_client_t*);
  static const Deactivate real = reinterpret_cast<Deactivate>(dlsym(RTLD_NEXT, "jack_deactivate"));
  closing.store(true);
  return real(client);
}
}
