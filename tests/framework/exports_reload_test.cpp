// Every effect library as met by a host that loads and unloads it again and again: the
// library asks the loader for no per-thread storage, and every load holds a host window's
// reports back until the effect's lock is released, for more loads than the system has
// per-thread keys (a library whose unload kept the key its load took would run out of them).
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "framework/ddx_api.h"
#include "platform/host_window.h"
#include "support/elf_segments.h"
#include "support/roster.h"

namespace {

using namespace std::chrono_literals;

class LibraryReload : public testing::TestWithParam<TRosterEffect> {};

// A thread_local would give the library a TLS segment, which the loader backs with a block per
// thread; a leak checker in the host has to guess where those blocks lie, and a wrong guess
// kills the host at exit (see platform/thread_slot.h).
TEST_P(LibraryReload, AsksTheLoaderForNoPerThreadStorage) {
  const std::vector<std::uint32_t> types = ddxtest::ProgramHeaderTypes(LibraryPath(GetParam()));
  ASSERT_FALSE(types.empty()) << "not a 64-bit ELF file";
  EXPECT_EQ(std::count(types.begin(), types.end(), PT_TLS), 0);
}

struct ReportingHost {
  DdxHostWindow window{DDX_WINDOW_PROTOCOL_VERSION, this, &Changed};
  std::function<void()> onReport;
  static void Changed(DdxHostWindow* w, std::int32_t) {
    static_cast<ReportingHost*>(w->context)->onReport();
  }
};

template <class Fn>
Fn Symbol(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

TEST_P(LibraryReload, EveryLoadReportsToTheHostWithTheEffectFree) {
  const long keys = sysconf(_SC_THREAD_KEYS_MAX);
  const long loads = (keys > 0 ? keys : 1024) + 64;
  const WaveFormatEx format = MakeWaveFormat(kWaveFormatIeeeFloat, 2, 44100, 32);
  for (long load = 0; load < loads; ++load) {
    void* handle = dlopen(LibraryPath(GetParam()).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto create = Symbol<DelphiCreateEffectFn>(handle, "DelphiCreateEffect");
    const auto freeEffect = Symbol<DelphiFreeEffectFn>(handle, "DelphiFreeEffect");
    const auto checkFormat = Symbol<DelphiCheckInputFormatFn>(handle, "DelphiCheckInputFormat");
    const auto setParameter = Symbol<DelphiSetParameterFn>(handle, "DelphiSetParameter");
    const auto createEditor = Symbol<DelphiCreateEditorFn>(handle, "DelphiCreateEditor");
    const auto connectEditor = Symbol<DelphiConnectEditorFn>(handle, "DelphiConnectEditor");
    const auto destroyEditor = Symbol<DelphiDestroyEditorFn>(handle, "DelphiDestroyEditor");
    void* effect = create();
    int reports = 0;
    ReportingHost host;
    // Another thread's call into the effect finishes within the report unless the report runs
    // under the effect's lock. That thread could then never be joined, so a timeout ends the
    // process at once, with the reason.
    host.onReport = [&] {
      ++reports;
      std::future<void> other =
          std::async(std::launch::async, [&] { checkFormat(effect, &format); });
      if (other.wait_for(20s) == std::future_status::ready) return;
      std::fprintf(stderr, "%s, load %ld: a report ran under the effect's lock\n",
                   GetParam().shortName, load);
      std::fflush(stderr);
      std::_Exit(1);
    };
    void* window = nullptr;
    void* form = nullptr;
    createEditor(0, &host.window, &window, &form);
    connectEditor(effect, form);
    setParameter(effect, 0, 1.0f);
    destroyEditor(effect);
    freeEffect(effect);
    dlclose(handle);
    ASSERT_GT(reports, 0) << "load " << load << ": no report of the change";
  }
}

INSTANTIATE_TEST_SUITE_P(AllEffects, LibraryReload, testing::ValuesIn(kRoster), RosterTestName());

}  // namespace
