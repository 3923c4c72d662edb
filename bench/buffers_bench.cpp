// The sample-buffer conversions between a host's interleaved block and the working buffer, in
// every stream shape, for a block at its natural alignment and one a byte off it (a host may
// pass any address).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/buffers.h"

namespace {

constexpr std::int32_t kFrames = 4096;

// args: format (sfFloat32 or sfPcm16), channels, byte offset from the natural alignment.
void BM_LoadStore(benchmark::State& state) {
  const auto format = static_cast<TSampleFormat>(state.range(0));
  const auto channels = static_cast<std::int32_t>(state.range(1));
  const auto offset = static_cast<std::size_t>(state.range(2));
  const std::size_t bytesPerSample = format == sfPcm16 ? 2 : 4;
  const std::size_t bytes = static_cast<std::size_t>(kFrames * channels) * bytesPerSample;
  std::vector<std::uint8_t> storage(bytes + 16);
  std::uint8_t* block = storage.data() + offset;
  for (std::size_t i = 0; i < bytes; i += bytesPerSample) {
    if (format == sfPcm16) {
      const auto s = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
      std::memcpy(block + i, &s, 2);
    } else {
      const float f = static_cast<float>((i * 37) % 2000) / 1000.0f - 1.0f;
      std::memcpy(block + i, &f, 4);
    }
  }
  tSmartBuffer buffer(true, kFrames);
  for (auto _ : state) {
    buffer.LoadInterleavedMasked(block, format, channels, kFrames, true);
    benchmark::ClobberMemory();
    buffer.StoreInterleavedMasked(block, format, channels, kFrames);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_LoadStore)
    ->ArgNames({"format", "channels", "offset"})
    ->ArgsProduct({{sfFloat32, sfPcm16}, {1, 2}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
