// A host window's report of an editor change runs after the effect's lock is released, in each
// of the built libraries. A host whose report takes a lock of its own, while another of its
// threads holds that lock and calls into the effect, would otherwise deadlock. Every wait is
// bounded: a deadlock ends the test with a failure instead of hanging it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "framework/ddx_api.h"
#include "platform/host_window.h"
#include "support/roster.h"

namespace {

using namespace std::chrono_literals;

struct Library {
  explicit Library(const TRosterEffect& effect) {
    handle = dlopen(LibraryPath(effect).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    CreateEffect = Get<DelphiCreateEffectFn>("DelphiCreateEffect");
    FreeEffect = Get<DelphiFreeEffectFn>("DelphiFreeEffect");
    SetParameter = Get<DelphiSetParameterFn>("DelphiSetParameter");
    CreateEditor = Get<DelphiCreateEditorFn>("DelphiCreateEditor");
    ConnectEditor = Get<DelphiConnectEditorFn>("DelphiConnectEditor");
    DestroyEditor = Get<DelphiDestroyEditorFn>("DelphiDestroyEditor");
  }
  ~Library() {
    if (handle) dlclose(handle);
  }
  template <class Fn>
  Fn Get(const char* name) {
    return reinterpret_cast<Fn>(dlsym(handle, name));
  }

  void* handle = nullptr;
  DelphiCreateEffectFn CreateEffect = nullptr;
  DelphiFreeEffectFn FreeEffect = nullptr;
  DelphiSetParameterFn SetParameter = nullptr;
  DelphiCreateEditorFn CreateEditor = nullptr;
  DelphiConnectEditorFn ConnectEditor = nullptr;
  DelphiDestroyEditorFn DestroyEditor = nullptr;
};

// Waits for a step that a deadlock would never finish. The blocked threads cannot be joined,
// so a timeout ends the process at once, with the reason.
void FinishesInTime(std::future<void>& step, const std::string& what) {
  if (step.wait_for(20s) == std::future_status::ready) return;
  std::fprintf(stderr, "%s: deadlocked (no progress in 20 s)\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

// A host that serialises its own state with one lock, taken in the editor's report too.
struct LockingHost {
  DdxHostWindow window{DDX_WINDOW_PROTOCOL_VERSION, this, &Changed};
  std::recursive_mutex state;
  std::function<void()> inReport;  // runs holding the host's lock
  std::atomic<int> reports{0};

  static void Changed(DdxHostWindow* w, std::int32_t) {
    auto* host = static_cast<LockingHost*>(w->context);
    ++host->reports;
    if (host->inReport) host->inReport();
    std::lock_guard<std::recursive_mutex> guard(host->state);
  }
};

class EditorCallbackConcurrencyTest : public testing::TestWithParam<TRosterEffect> {
 protected:
  void SetUp() override {
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    effect = lib.CreateEffect();
    ASSERT_NE(effect, nullptr);
    void* window = nullptr;
    void* form = nullptr;
    lib.CreateEditor(0, &host.window, &window, &form);
    ASSERT_NE(form, nullptr);
    lib.ConnectEditor(effect, form);
  }
  void TearDown() override {
    if (!effect) return;
    host.inReport = nullptr;
    lib.DestroyEditor(effect);
    lib.FreeEffect(effect);
  }

  Library lib{GetParam()};
  LockingHost host;
  void* effect = nullptr;
};

// The report of a host's change runs with the effect free: another thread's call into the
// effect, made from inside the report, completes before the report returns.
TEST_P(EditorCallbackConcurrencyTest, TheEffectIsFreeWhileTheHostHearsOfAChange) {
  std::atomic<bool> checked{false};
  host.inReport = [&] {
    if (checked.exchange(true)) return;
    std::future<void> other =
        std::async(std::launch::async, [&] { lib.SetParameter(effect, 0, 0.5f); });
    FinishesInTime(other, std::string(GetParam().shortName) + ", a call from inside the report");
  };
  lib.SetParameter(effect, 0, 1.0f);
  EXPECT_TRUE(checked.load()) << "no report of the change";
}

// The inversion itself: one host thread holds the host's lock and sets a parameter, while the
// report of another thread's change waits for that lock.
TEST_P(EditorCallbackConcurrencyTest, AReportTakingTheHostsLockMeetsAHostThreadHoldingIt) {
  std::promise<void> reportStarted;
  std::promise<void> lockTaken;
  std::atomic<bool> first{true};
  host.inReport = [&] {
    if (!first.exchange(false)) return;
    reportStarted.set_value();
    lockTaken.get_future().wait_for(20s);  // the host thread now holds the host's lock
  };
  std::future<void> changer = std::async(std::launch::async, [&] {
    lib.SetParameter(effect, 0, 1.0f);  // its report takes the host's lock
  });
  ASSERT_EQ(reportStarted.get_future().wait_for(20s), std::future_status::ready)
      << "no report of the change";
  std::future<void> hostThread = std::async(std::launch::async, [&] {
    std::lock_guard<std::recursive_mutex> guard(host.state);
    lockTaken.set_value();
    lib.SetParameter(effect, 0, 0.0f);
  });
  FinishesInTime(hostThread, std::string(GetParam().shortName) + ", the host thread");
  FinishesInTime(changer, std::string(GetParam().shortName) + ", the reporting thread");
  EXPECT_GE(host.reports.load(), 2);
}

// Many host threads, some holding the host's lock, change parameters while the reports take
// that lock; under ThreadSanitizer this also proves the reports race with nothing.
TEST_P(EditorCallbackConcurrencyTest, HostThreadsAndReportsShareTheHostsLock) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 300;
  std::future<void> threads[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    threads[t] = std::async(std::launch::async, [&, t] {
      for (int i = 0; i < kCalls; ++i) {
        const float value = (i + t) % 2 ? 1.0f : 0.0f;
        if (t % 2) {
          std::lock_guard<std::recursive_mutex> guard(host.state);
          lib.SetParameter(effect, 0, value);
        } else {
          lib.SetParameter(effect, 0, value);
        }
      }
    });
  }
  for (auto& t : threads) FinishesInTime(t, std::string(GetParam().shortName) + ", a host thread");
  EXPECT_GT(host.reports.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryLibrary, EditorCallbackConcurrencyTest, testing::ValuesIn(kRoster),
                         RosterTestName());

}  // namespace
