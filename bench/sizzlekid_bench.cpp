// Throughput of the exciter on 512-frame stereo float blocks, in frames per second, for both
// shaping curves at the default drives and the sine at full drive (its arguments reach the
// hundreds), with the block routines on AVX2 (where available) and on the SSE2 baseline.
// 600 times real time for stereo 44.1 kHz is 26.46 M frames/s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/instruction_set.h"
#include "platform/wave_format.h"
#include "plugins/sizzlekid/sizzle_kid.h"
#include "test_signals.h"

namespace {

constexpr std::int32_t kFrames = 512;

void BM_SizzleKidStereoFloat(benchmark::State& state) {
  const bool squiggle = state.range(0) != 0;
  const bool wide = state.range(1) != 0;
  const bool fullDrive = state.range(2) != 0;
  instruction_set::AllowAvx2(wide);
  tSizzleKid engine;
  const WaveFormatEx format = MakeWaveFormat(kWaveFormatIeeeFloat, 2, 44100, 32);
  engine.SetInputFormat(&format);
  engine.SetParameter(tSizzleKid::pMode, squiggle ? 1.0f : 0.0f);
  if (fullDrive) {
    engine.SetParameter(tSizzleKid::pBassDrive, 1.0f);
    engine.SetParameter(tSizzleKid::pTrebleDrive, 1.0f);
  }

  // A block of plucked strings, a different string in each channel; each pass starts from a
  // fresh copy, so the level never drifts however long the run.
  const std::vector<float> source = test_signal::PluckedStrings(44100, kFrames, 2);
  std::vector<float> block(source.size());
  for (auto _ : state) {
    block = source;
    engine.TransformInPlace(block.data(), kFrames);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.SetLabel(std::string(squiggle ? "squiggle" : "clip") + (fullDrive ? " at full drive" : "") +
                 (wide ? "" : ", SSE2 baseline"));
  instruction_set::AllowAvx2(true);
}
// Arguments: mode (0 clip, 1 squiggle), wide vectors (1: AVX2 where the processor has it), full
// drive (1) or the default drives (0).
BENCHMARK(BM_SizzleKidStereoFloat)
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({1, 0, 1});

}  // namespace

BENCHMARK_MAIN();
