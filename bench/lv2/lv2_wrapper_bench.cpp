// The cost of the LV2 wrapper: every effect on 512-frame stereo float blocks, once through the
// DDX library's own entry points (the block interleaved by the host, processed in place) and
// once through the LV2 bundle's lv2_descriptor (separate channel buffers, which the wrapper
// interleaves around the same engine call). Both libraries are the shipped shared objects.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lilv/lilv.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ddx_roster.h"
#include "framework/ddx_api.h"

namespace {

constexpr int kFrames = 512;

// The bundle's stereo plug-in: the one of its two whose URI ends in ":stereo".
const LilvPlugin* StereoPlugin(LilvWorld* world) {
  const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
  LILV_FOREACH(plugins, i, plugins) {
    const LilvPlugin* p = lilv_plugins_get(plugins, i);
    const std::string uri = lilv_node_as_uri(lilv_plugin_get_uri(p));
    if (uri.size() > 7 && uri.compare(uri.size() - 7, 7, ":stereo") == 0) return p;
  }
  return nullptr;
}

float Sample(std::size_t frame, int channel) {
  return 0.4f * static_cast<float>(std::sin(0.031 * static_cast<double>(frame) + channel) +
                                   0.3 * std::sin(0.17 * static_cast<double>(frame)));
}

// The effect through the DDX library's entry points; each block is copied into the host's
// interleaved buffer and processed in place.
class DirectRunner {
 public:
  explicit DirectRunner(const TRosterEffect& e) {
    const std::string path = std::string(DDX_PLUGIN_DIR) + "/" + e.library + ".so";
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    auto create = reinterpret_cast<DelphiCreateEffectFn>(dlsym(lib, "DelphiCreateEffect"));
    auto setFormat = reinterpret_cast<DelphiFormatFn>(dlsym(lib, "DelphiSetInputFormat"));
    freeEffect = reinterpret_cast<DelphiEffectFn>(dlsym(lib, "DelphiFreeEffect"));
    transform = reinterpret_cast<DelphiTransformInPlaceFn>(dlsym(lib, "DelphiTransformInPlace"));
    effect = create();
    const WaveFormatEx format = MakeWaveFormat(kWaveFormatIeeeFloat, 2, 44100, 32);
    setFormat(effect, &format);
    source.resize(2 * kFrames);
    block.resize(2 * kFrames);
    for (std::size_t i = 0; i < kFrames; ++i)
      for (int c = 0; c < 2; ++c) source[2 * i + c] = Sample(i, c);
  }
  ~DirectRunner() {
    if (!lib) return;
    freeEffect(effect);
    dlclose(lib);
  }
  bool Ok() const { return lib != nullptr; }
  void Block() {
    std::memcpy(block.data(), source.data(), block.size() * sizeof(float));
    transform(effect, block.data(), kFrames);
    benchmark::DoNotOptimize(block.data());
  }

 private:
  void* lib = nullptr;
  void* effect = nullptr;
  DelphiEffectFn freeEffect = nullptr;
  DelphiTransformInPlaceFn transform = nullptr;
  std::vector<float> source, block;
};

// The same effect through its LV2 bundle, loaded by lilv, with every control at its default;
// input and output are separate channel buffers, as hosts usually hand them.
class Lv2Runner {
 public:
  explicit Lv2Runner(const TRosterEffect& e) : world(lilv_world_new()) {
    const std::string bundle = std::string(DDX_LV2_DIR) + "/" + e.library + ".lv2/";
    LilvNode* bundleUri = lilv_new_file_uri(world, nullptr, bundle.c_str());
    lilv_world_load_bundle(world, bundleUri);
    lilv_node_free(bundleUri);
    const LilvPlugin* plugin = StereoPlugin(world);
    if (plugin) instance = lilv_plugin_instantiate(plugin, 44100, nullptr);
    if (!instance) return;
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> defaults(ports);
    values.assign(ports, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    in.assign(2, std::vector<float>(kFrames));
    out = in;
    for (std::size_t i = 0; i < kFrames; ++i)
      for (int c = 0; c < 2; ++c) in[c][i] = Sample(i, c);
    LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
    int audioIn = 0, audioOut = 0;
    for (std::uint32_t i = 0; i < ports; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
      if (lilv_port_is_a(plugin, port, audio)) {
        const bool isInput = lilv_port_is_a(plugin, port, input);
        lilv_instance_connect_port(instance, i,
                                   isInput ? in[audioIn++].data() : out[audioOut++].data());
      } else {
        values[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
        lilv_instance_connect_port(instance, i, &values[i]);
      }
    }
    lilv_node_free(audio);
    lilv_node_free(input);
    lilv_instance_activate(instance);
  }
  ~Lv2Runner() {
    if (instance) {
      lilv_instance_deactivate(instance);
      lilv_instance_free(instance);
    }
    lilv_world_free(world);
  }
  bool Ok() const { return instance != nullptr; }
  void Block() {
    lilv_instance_run(instance, kFrames);
    benchmark::DoNotOptimize(out[0].data());
  }

 private:
  LilvWorld* world;
  LilvInstance* instance = nullptr;
  std::vector<float> values;
  std::vector<std::vector<float>> in, out;
};

template <class Runner>
void Blocks(benchmark::State& state, const TRosterEffect& e) {
  Runner runner(e);
  if (!runner.Ok()) {
    state.SkipWithError(("cannot load " + std::string(e.library)).c_str());
    return;
  }
  for (auto _ : state) runner.Block();
  state.SetItemsProcessed(state.iterations() * kFrames);
}

// Both paths block by block in turn, so that a machine busy with other work slows both alike;
// overhead_pct is the wrapper's extra time against the direct path.
void Overhead(benchmark::State& state, const TRosterEffect& e) {
  DirectRunner direct(e);
  Lv2Runner lv2(e);
  if (!direct.Ok() || !lv2.Ok()) {
    state.SkipWithError(("cannot load " + std::string(e.library)).c_str());
    return;
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration directTime{}, lv2Time{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    direct.Block();
    const auto t1 = Clock::now();
    lv2.Block();
    const auto t2 = Clock::now();
    directTime += t1 - t0;
    lv2Time += t2 - t1;
  }
  const double d = std::chrono::duration<double, std::nano>(directTime).count();
  const double l = std::chrono::duration<double, std::nano>(lv2Time).count();
  const double n = static_cast<double>(state.iterations());
  state.counters["direct_ns"] = d / n;
  state.counters["lv2_ns"] = l / n;
  state.counters["overhead_pct"] = 100.0 * (l - d) / d;
}

const bool registered = [] {
  for (const TRosterEffect& e : kRoster) {
    const std::string name = e.shortName;
    benchmark::RegisterBenchmark(("BM_Direct/" + name).c_str(), Blocks<DirectRunner>, e);
    benchmark::RegisterBenchmark(("BM_Lv2/" + name).c_str(), Blocks<Lv2Runner>, e);
    benchmark::RegisterBenchmark(("BM_Lv2Overhead/" + name).c_str(), Overhead, e);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
