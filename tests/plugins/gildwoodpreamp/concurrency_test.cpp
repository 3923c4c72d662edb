// Host calls, editor choices and blocks from several threads at once, through the entry
// points. Run under ThreadSanitizer too: the per-effect lock must keep every recomputation of
// the crossovers away from a running block, and the editor's exchange must stay consistent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "framework/blind_editor.h"
#include "framework/ddx_exports.h"
#include "framework/plugin_base.h"
#include "platform/host_window.h"

namespace {

std::atomic<int> controlChanges{0};
void CountChange(DdxHostWindow*, std::int32_t) {
  controlChanges.fetch_add(1, std::memory_order_relaxed);
}

// Tab position of each parameter's list in the preamp's form.
constexpr int kTabOf[6] = {0, 1, 2, 4, 5, 3};

TEST(GildwoodPreampConcurrencyTest, HostEditorAndAudioThreadsTogether) {
  void* effect = DelphiCreateEffect();
  ASSERT_NE(effect, nullptr);
  const WaveFormatEx stereo = MakeWaveFormat(3, 2, 48000, 32);
  DelphiSetInputFormat(effect, &stereo);
  DdxHostWindow host{DDX_WINDOW_PROTOCOL_VERSION, nullptr, &CountChange};
  std::int32_t width = 0, height = 0;
  DelphiGetEditorSize(&width, &height);
  void* windowHandle = nullptr;
  void* form = nullptr;
  DelphiCreateEditor(0, &host, &windowHandle, &form);
  ASSERT_NE(form, nullptr);
  auto* window = static_cast<DdxEditorWindow*>(windowHandle);
  DelphiConnectEditor(effect, form);

  constexpr int kBlocks = 3000;
  constexpr int kFrames = 256;
  constexpr int kHelpers = 5;
  constexpr long kMinRounds = 2000;  // each helper's calls while blocks are running
  std::atomic<bool> done{false};
  std::atomic<long> faults{0};  // non-finite samples, parameters outside 0 … 1
  std::atomic<long> rounds[kHelpers] = {};
  const auto helpersBusyEnough = [&] {
    for (const auto& r : rounds)
      if (r.load() < kMinRounds) return false;
    return true;
  };

  const auto audio = [&](int blocks, unsigned seed, bool untilHelpersDone) {
    std::vector<float> block(2 * kFrames);
    std::minstd_rand random(seed);
    std::uniform_real_distribution<float> level(-0.9f, 0.9f);
    // Bounded in time, not in blocks, so that a helper that a loaded machine schedules rarely
    // still gets its rounds, and a starved one fails the test below instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int b = 0; b < blocks || (untilHelpersDone && !helpersBusyEnough() &&
                                   std::chrono::steady_clock::now() < deadline);
         ++b) {
      for (float& x : block) x = level(random);
      DelphiTransformInPlace(effect, block.data(), kFrames);
      for (float x : block)
        if (!std::isfinite(x)) faults.fetch_add(1);
    }
  };
  // Repeats step until the main audio thread has finished.
  const auto helper = [&](int id, auto step) {
    return std::thread([&, id, step]() mutable {
      std::minstd_rand random(static_cast<unsigned>(id) + 7u);
      while (!done.load()) {
        step(random);
        rounds[id].fetch_add(1);
        std::this_thread::yield();
      }
    });
  };

  std::vector<std::thread> threads;
  threads.push_back(helper(0, [&](std::minstd_rand& r) {
    DelphiSetParameter(effect, static_cast<std::int32_t>(r() % 6),
                       std::uniform_real_distribution<float>(0.0f, 1.0f)(r));
  }));
  threads.push_back(helper(1, [&](std::minstd_rand& r) {
    // Rates and channel counts change; the sample kind stays float, as the host's data does.
    const std::uint32_t rates[3] = {44100, 48000, 96000};
    const WaveFormatEx f =
        MakeWaveFormat(3, static_cast<std::uint16_t>(1 + r() % 2), rates[r() % 3], 32);
    DelphiCheckInputFormat(effect, &f);
    DelphiSetInputFormat(effect, &f);
  }));
  threads.push_back(helper(2, [&](std::minstd_rand&) {
    DelphiStopTransform(effect);
    DelphiStartTransform(effect);
  }));
  threads.push_back(helper(3, [&](std::minstd_rand& r) {
    const int control = static_cast<int>(r() % 6);
    const int items = window->ItemCount(window, control);
    window->Choose(window, control, static_cast<int>(r() % static_cast<unsigned>(items)));
    char text[32];
    window->ControlText(window, control, ddxTextValue, text, 31);
    (void)window->Selection(window, control);
    window->Paint(window);
    DelphiFocusEditor(effect);
  }));
  threads.push_back(helper(4, [&](std::minstd_rand& r) {
    const float v = DelphiGetParameter(effect, static_cast<std::int32_t>(r() % 6));
    if (!(v >= 0.0f && v <= 1.0f)) faults.fetch_add(1);
    if (DelphiGetParamsDirty(effect)) DelphiSetParamsDirty(effect, 0);
  }));
  // A second source of blocks on the same effect: each is either processed or, when it meets
  // the other, passed through untouched.
  threads.emplace_back([&] { audio(kBlocks / 4, 99, false); });

  audio(kBlocks, 1, true);
  done.store(true);
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(faults.load(), 0);
  EXPECT_TRUE(helpersBusyEnough());
  EXPECT_GT(controlChanges.load(), 0);

  // Quiet again: the form shows exactly the engine's values.
  auto* blind = static_cast<TBlindEditForm*>(static_cast<TForm*>(form));
  for (int p = 0; p < 6; ++p) {
    const float value = DelphiGetParameter(effect, p);
    EXPECT_EQ(blind->Value(p), value) << p;
    const int n = window->ItemCount(window, kTabOf[p]);
    EXPECT_EQ(window->Selection(window, kTabOf[p]), ValueToPosition(value, n)) << p;
  }

  // And the effect still processes a block after all of it.
  DelphiSetInputFormat(effect, &stereo);
  std::vector<float> block(2 * kFrames, 0.5f);
  DelphiTransformInPlace(effect, block.data(), kFrames);
  for (float x : block) ASSERT_TRUE(std::isfinite(x));
  DelphiDestroyEditor(effect);
  DelphiFreeEffect(effect);
}

// Freeing the effect while its editor is still connected and the user is choosing: the
// choice must either reach the engine before it goes or reach nothing, and the form goes with
// the effect once the choice is done. The test lines the two up on the effect's lock: while
// it is held, the host's free waits first and the user's choice second, so the free runs
// first and the choice runs right after it.
TEST(GildwoodPreampConcurrencyTest, FreeingTheEffectWhileTheUserChooses) {
  using namespace std::chrono_literals;
  for (int round = 0; round < 5; ++round) {
    void* effect = DelphiCreateEffect();
    void* windowHandle = nullptr;
    void* form = nullptr;
    DelphiCreateEditor(0, nullptr, &windowHandle, &form);
    auto* window = static_cast<DdxEditorWindow*>(windowHandle);
    DelphiConnectEditor(effect, form);

    std::recursive_mutex& lock = static_cast<TDelphiDirectXPluginBase*>(effect)->EngineLock();
    lock.lock();  // as a running block holds it
    std::thread host([&] { DelphiFreeEffect(effect); });
    std::this_thread::sleep_for(30ms);
    std::thread user([&] { EXPECT_EQ(window->Choose(window, 0, 3), 0); });
    std::this_thread::sleep_for(30ms);
    lock.unlock();
    host.join();
    user.join();
    EXPECT_FALSE(TForm::IsLive(form));
  }
}

}  // namespace
