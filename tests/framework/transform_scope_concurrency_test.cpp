// The transform's re-entry rule and the per-effect lock, with an engine whose block can be held
// open: a block entered while another runs on the same object passes untouched, and every call
// that changes engine state waits until the running block is done.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/blind_editor.h"
#include "framework/ddx_exports.h"
#include "framework/engine_base.h"
#include "framework/plugin_base.h"

namespace {

using namespace std::chrono_literals;

// Lets a test hold a block open until it releases it.
class Gate {
 public:
  void Arrive() {
    std::unique_lock<std::mutex> lock(mutex);
    arrived = true;
    changed.notify_all();
    changed.wait(lock, [this] { return released; });
  }
  void WaitArrived() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return arrived; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  bool arrived = false;
  bool released = false;
};

const float kStart[] = {0.0f};

const TBlindFormLayout kLayout = {
    .formName = "GateForm",
    .caption = "Gate",
    .title = "Gate V1.0 (edition for the blind)",
    .clientWidth = 200,
    .clientHeight = 60,
    .titleWidth = 190,
    .controls = {{"cbAmount", 0, 100, 30, "Label1", "Amount", 20, {"0", "1", "2"}}},
    .startValues = kStart,
};

class GateForm : public TBlindEditForm {
 public:
  GateForm() : TBlindEditForm(kLayout) {}
};

// Negates a float block; holds it open at the gate when one is set, or throws when asked to.
class GatedEngine : public TEngineBase {
 public:
  GatedEngine() { SetAllowedChannels(SetBit(1) | SetBit(2)); }

  std::int32_t TransformInPlace(void* data, std::int32_t frames) override {
    TTransformScope scope(*this);
    if (!scope.Entered()) return 0;
    blocks.fetch_add(1);
    if (gate) gate->Arrive();
    if (throwInBlock) throw std::runtime_error("block failed");
    auto* samples = static_cast<float*>(data);
    for (std::int32_t i = 0; i < frames; ++i) samples[i] = -samples[i];
    return 0;
  }
  void ProcessBuffer(tSmartBuffer&) override {}
  void UpdateAll() override {}

  Gate* gate = nullptr;
  bool throwInBlock = false;
  std::atomic<int> blocks{0};
};

TEST(TransformScopeTest, ABlockEnteredWhileAnotherRunsPassesUntouched) {
  GatedEngine engine;
  Gate gate;
  engine.gate = &gate;
  std::vector<float> first = {1.0f, 2.0f, 3.0f, 4.0f};
  std::thread audio([&] { EXPECT_EQ(DelphiTransformInPlace(&engine, first.data(), 4), 0); });
  gate.WaitArrived();

  // Run from another thread with a deadline: a transform that waited for the running block
  // instead of refusing would never return while the block is held open.
  std::vector<float> second = {5.0f, 6.0f, 7.0f, 8.0f};
  auto reentered = std::async(std::launch::async, [&] {
    return std::make_pair(engine.TransformInPlace(second.data(), 4),
                          DelphiTransformInPlace(&engine, second.data(), 4));
  });
  if (reentered.wait_for(5s) != std::future_status::ready) {
    ADD_FAILURE() << "a re-entered transform waited for the running block";
    gate.Release();
  }
  EXPECT_EQ(reentered.get(), std::make_pair(0, 0));
  EXPECT_EQ(second, (std::vector<float>{5.0f, 6.0f, 7.0f, 8.0f}));
  EXPECT_EQ(engine.blocks.load(), 1);

  gate.Release();
  audio.join();
  EXPECT_EQ(first, (std::vector<float>{-1.0f, -2.0f, -3.0f, -4.0f}));

  // Once the block is done the next one is processed again.
  engine.gate = nullptr;
  EXPECT_EQ(DelphiTransformInPlace(&engine, second.data(), 4), 0);
  EXPECT_EQ(second, (std::vector<float>{-5.0f, -6.0f, -7.0f, -8.0f}));
  EXPECT_EQ(engine.blocks.load(), 2);
}

struct StateCall {
  const char* name;
  std::function<void(GatedEngine&, DdxEditorWindow*)> call;
  std::function<void(GatedEngine&)> check;  // what the call did, once it could run
};

void PrintTo(const StateCall& c, std::ostream* os) {
  *os << c.name;
}

class TransformLockTest : public testing::TestWithParam<StateCall> {};

// A call that changes engine state never meets a running block: it waits for the block to end.
// Reading parameters and the dirty flag does not wait.
TEST_P(TransformLockTest, StateCallsWaitForTheRunningBlock) {
  const StateCall& c = GetParam();
  GatedEngine engine;
  GateForm form;
  form.FormCreate();
  DelphiConnectEditor(&engine, &form);
  DelphiSetParamsDirty(&engine, 0);

  Gate gate;
  engine.gate = &gate;
  std::vector<float> block(64, 0.5f);
  std::thread audio([&] { DelphiTransformInPlace(&engine, block.data(), 64); });
  gate.WaitArrived();

  std::atomic<bool> done{false};
  std::thread host([&] {
    c.call(engine, form.Handle());
    done.store(true);
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(done.load()) << c.name << " ran while a block was being processed";
  EXPECT_EQ(DelphiGetParameter(&engine, 0), 0.0f);
  EXPECT_EQ(DelphiGetParamsDirty(&engine), 0);
  EXPECT_EQ(form.Value(0), 0.0f);  // not even the form has taken a value yet

  gate.Release();
  audio.join();
  host.join();
  EXPECT_TRUE(done.load());
  c.check(engine);
}

const WaveFormatEx kStereoFloat = MakeWaveFormat(3, 2, 48000, 32);

INSTANTIATE_TEST_SUITE_P(
    Calls, TransformLockTest,
    testing::Values(
        StateCall{"SetParameter",
                  [](GatedEngine& e, DdxEditorWindow*) { DelphiSetParameter(&e, 0, 0.5f); },
                  [](GatedEngine& e) { EXPECT_EQ(e.GetParameter(0), 0.5f); }},
        StateCall{"SetInputFormat",
                  [](GatedEngine& e, DdxEditorWindow*) { DelphiSetInputFormat(&e, &kStereoFloat); },
                  [](GatedEngine& e) { EXPECT_EQ(e.GetSampleRate(), 48000); }},
        StateCall{"StartTransform",
                  [](GatedEngine& e, DdxEditorWindow*) { DelphiStartTransform(&e); },
                  [](GatedEngine&) {}},
        StateCall{"StopTransform",
                  [](GatedEngine& e, DdxEditorWindow*) { DelphiStopTransform(&e); },
                  [](GatedEngine&) {}},
        StateCall{"ConnectEditor",
                  [](GatedEngine& e, DdxEditorWindow*) { DelphiConnectEditor(&e, nullptr); },
                  [](GatedEngine& e) { EXPECT_EQ(e.GetEditor(), nullptr); }},
        StateCall{
            "FocusEditor", [](GatedEngine& e, DdxEditorWindow*) { DelphiFocusEditor(&e); },
            [](GatedEngine& e) { EXPECT_EQ(e.GetEditor()->Control(0)->Invalidations(), 1u); }},
        StateCall{"EditorChoice",
                  [](GatedEngine&, DdxEditorWindow* w) { EXPECT_EQ(w->Choose(w, 0, 2), 0); },
                  [](GatedEngine& e) {
                    EXPECT_EQ(e.GetParameter(0), 1.0f);
                    EXPECT_EQ(e.GetParamsDirty(), -1);
                  }}),
    [](const testing::TestParamInfo<StateCall>& info) { return std::string(info.param.name); });

// A block that fails lets no exception out of the export and leaves the object usable: the
// lock is free for the host and the next block is processed.
TEST(TransformScopeTest, AFailedBlockReleasesTheLockAndTheBusyFlag) {
  GatedEngine engine;
  engine.throwInBlock = true;
  std::vector<float> block = {1.0f, 2.0f};
  EXPECT_EQ(DelphiTransformInPlace(&engine, block.data(), 2), 0);

  auto host = std::async(std::launch::async, [&] { DelphiSetParameter(&engine, 1, 0.25f); });
  ASSERT_EQ(host.wait_for(5s), std::future_status::ready) << "the lock was left held";
  EXPECT_EQ(engine.GetParameter(1), 0.25f);

  engine.throwInBlock = false;
  EXPECT_EQ(DelphiTransformInPlace(&engine, block.data(), 2), 0);
  EXPECT_EQ(block, (std::vector<float>{-1.0f, -2.0f}));
  EXPECT_EQ(engine.blocks.load(), 2);
}

}  // namespace
