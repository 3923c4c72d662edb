// The plug-ins in a small lilv host: any block length from one frame up, parameter changes
// between blocks, the latency the spectral gate reports, the rates instantiation refuses, and
// a run() that allocates nothing.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lv2/lv2_test_support.h"
#include "support/allocation_counter.h"

using namespace lv2test;

namespace {

constexpr double kRate = 44100;

class World {
 public:
  World() : world(lilv_world_new()) {
    for (const Bundle& b : Bundles()) {
      LilvNode* uri = lilv_new_file_uri(world, nullptr, (BundleDir(b) + "/").c_str());
      lilv_world_load_bundle(world, uri);
      lilv_node_free(uri);
    }
  }
  ~World() { lilv_world_free(world); }
  const LilvPlugin* Plugin(const std::string& uri) const {
    LilvNode* node = lilv_new_uri(world, uri.c_str());
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    return p;
  }
  LilvWorld* world;
};

World& TheWorld() {
  static World w;
  return w;
}

// One instance with its ports connected to buffers of this host.
class Host {
 public:
  Host(const std::string& uri, double rate = kRate) {
    plugin = TheWorld().Plugin(uri);
    if (!plugin) return;
    instance = lilv_plugin_instantiate(plugin, rate, nullptr);
    if (!instance) return;
    LilvWorld* w = TheWorld().world;
    LilvNode* control = lilv_new_uri(w, LV2_CORE__ControlPort);
    LilvNode* audio = lilv_new_uri(w, LV2_CORE__AudioPort);
    LilvNode* input = lilv_new_uri(w, LV2_CORE__InputPort);
    const std::uint32_t n = lilv_plugin_get_num_ports(plugin);
    values.assign(n, 0.0f);
    std::vector<float> defaults(n, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    for (std::uint32_t i = 0; i < n; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
      const bool isInput = lilv_port_is_a(plugin, port, input);
      if (lilv_port_is_a(plugin, port, control)) {
        values[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
        lilv_instance_connect_port(instance, i, &values[i]);
        if (isInput)
          controls.push_back(i);
        else
          latencyPort = static_cast<int>(i);
      } else if (lilv_port_is_a(plugin, port, audio)) {
        (isInput ? audioIn : audioOut).push_back(i);
      }
    }
    lilv_node_free(control);
    lilv_node_free(audio);
    lilv_node_free(input);
    lilv_instance_activate(instance);
  }
  ~Host() {
    if (!instance) return;
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool Ok() const { return instance != nullptr; }
  // Ends the run of blocks and starts another, as a host does around a transport stop.
  void Restart() {
    lilv_instance_deactivate(instance);
    lilv_instance_activate(instance);
  }
  std::size_t Channels() const { return audioIn.size(); }
  // Number of entries of control c (its maximum + 1).
  int Entries(std::size_t c) const {
    LilvNode *lo, *hi, *def;
    lilv_port_get_range(plugin, lilv_plugin_get_port_by_index(plugin, controls[c]), &def, &lo, &hi);
    const int n = lilv_node_as_int(hi) + 1;
    lilv_node_free(lo);
    lilv_node_free(hi);
    lilv_node_free(def);
    return n;
  }
  float& Control(std::size_t c) { return values[controls[c]]; }
  // The control whose port symbol is symbol.
  float& Control(const std::string& symbol) {
    for (std::size_t c = 0; c < controls.size(); ++c) {
      const LilvPort* p = lilv_plugin_get_port_by_index(plugin, controls[c]);
      if (symbol == lilv_node_as_string(lilv_port_get_symbol(plugin, p))) return Control(c);
    }
    ADD_FAILURE() << "no control " << symbol;
    return values[0];
  }
  std::size_t ControlCount() const { return controls.size(); }
  std::string Symbol(std::size_t c) const {
    const LilvPort* p = lilv_plugin_get_port_by_index(plugin, controls[c]);
    return lilv_node_as_string(lilv_port_get_symbol(plugin, p));
  }
  float Latency() const { return latencyPort < 0 ? -1.0f : values[latencyPort]; }

  // Runs frames frames of de-interleaved input (one vector per channel) from offset on.
  void Run(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
           std::size_t offset, std::uint32_t frames) {
    for (std::size_t c = 0; c < audioIn.size(); ++c) {
      lilv_instance_connect_port(instance, audioIn[c], in[c].data() + offset);
      lilv_instance_connect_port(instance, audioOut[c], out[c].data() + offset);
    }
    lilv_instance_run(instance, frames);
  }

 private:
  const LilvPlugin* plugin = nullptr;
  LilvInstance* instance = nullptr;
  std::vector<float> values;
  std::vector<std::uint32_t> controls;
  std::vector<std::uint32_t> audioIn, audioOut;
  int latencyPort = -1;
};

std::vector<std::vector<float>> Signal(std::size_t channels, std::size_t frames) {
  std::vector<std::vector<float>> s(channels, std::vector<float>(frames));
  std::uint32_t seed = 3;
  double phase = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    phase += 2 * M_PI * (120.0 + 40.0 * std::sin(i * 1e-4)) / kRate;
    seed = seed * 1664525u + 1013904223u;
    double x = 0;
    for (int k = 1; k <= 5; ++k) x += std::sin(k * phase) / k;
    for (std::size_t c = 0; c < channels; ++c)
      s[c][i] = static_cast<float>(0.3 * x * (c ? 0.8 : 1.0) + 0.05 * (seed / 4294967296.0 - 0.5));
  }
  return s;
}

std::vector<std::string> Uris() {
  std::vector<std::string> uris;
  for (const Bundle& b : Bundles())
    for (const char* v : {":stereo", ":mono"}) uris.push_back(std::string(b.uriStem) + v);
  return uris;
}

// Parameter changes land on frame kChange, a block boundary for every block length below.
constexpr std::uint32_t kChange = 7 * 8192;
constexpr std::size_t kTotal = 2 * kChange;

// Renders the signal with blocks of one length; at kChange every control moves one entry on.
std::vector<std::vector<float>> Render(const std::string& uri, std::uint32_t block) {
  Host host(uri);
  EXPECT_TRUE(host.Ok());
  if (!host.Ok()) return {};
  auto in = Signal(host.Channels(), kTotal);
  std::vector<std::vector<float>> out(host.Channels(), std::vector<float>(kTotal));
  for (std::size_t done = 0; done < kTotal;) {
    if (done == kChange)
      for (std::size_t c = 0; c < host.ControlCount(); ++c)
        host.Control(c) =
            static_cast<float>((static_cast<int>(host.Control(c)) + 1) % host.Entries(c));
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, kTotal - done));
    host.Run(in, out, done, n);
    done += n;
  }
  return out;
}

class Lv2Host : public ::testing::TestWithParam<std::string> {};

// Block lengths 1, 7, 512 and 8192 give finite output. A block of 7·8192 frames, longer than
// the wrapper hands the engine at once, is cut into pieces of 8192 and so sounds exactly like
// blocks of 8192. The engines whose processing does not depend on the block length give the
// same output for every length.
TEST_P(Lv2Host, AnyBlockLengthWithParameterChangesBetweenBlocks) {
  const std::string uri = GetParam();
  const std::vector<std::uint32_t> blocks = {1, 7, 512, 8192, kChange};
  std::vector<std::vector<std::vector<float>>> outs;
  for (std::uint32_t block : blocks) {
    outs.push_back(Render(uri, block));
    ASSERT_FALSE(outs.back().empty());
    for (const auto& channel : outs.back())
      for (std::size_t i = 0; i < channel.size(); ++i)
        ASSERT_TRUE(std::isfinite(channel[i])) << "block " << block << ", frame " << i;
  }
  EXPECT_EQ(outs[4], outs[3]) << "a long block differs from the same frames in pieces of 8192";
  // The spectral gate takes blocks longer than its accumulator (1.2 frame lengths) directly and
  // shorter ones through it, with another delay: blocks of 512 and 8192 frames are direct at
  // some granularity of this run. Blocks of 1 and 7 frames always go through the accumulator.
  // The other engines do not depend on the block length at all.
  const bool spectralGate = uri.find("dew-prism") != std::string::npos;
  const std::vector<std::size_t> sameAsOneFrame =
      spectralGate ? std::vector<std::size_t>{1} : std::vector<std::size_t>{1, 2, 3};
  for (std::size_t k : sameAsOneFrame)
    EXPECT_EQ(outs[k], outs[0]) << "block " << blocks[k] << " differs from block 1";
}

// The spectral gate's latency port against the delay of an impulse through it, with the gate
// open (depth "0 (min)") so that the impulse passes whole. Short blocks go through the
// accumulator and add its length to the frame delay; long ones do not.
TEST(Lv2Latency, ReportsTheDelayOfTheSpectralGate) {
  struct Case {
    int granularity;  // entry of the granularity list, "3 ms" … "96 ms"
    std::uint32_t block;
    float latency;  // 5N/16, plus 1.2·N rounded when accumulating
  };
  const Case cases[] = {
      {5, 64, 1280 + 4915}, {5, 8192, 1280}, {0, 1, 40 + 154}, {2, 512, 160 + 614}, {2, 1024, 160},
  };
  constexpr std::size_t kImpulse = 10000;
  for (const char* variant : {":stereo", ":mono"}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(variant) + " granularity " + std::to_string(k.granularity) +
                   ", block " + std::to_string(k.block));
      Host host(std::string("urn:ddx-effects:dew-prism") + variant);
      ASSERT_TRUE(host.Ok());
      host.Control("depth") = 0;
      host.Control("granularity") = static_cast<float>(k.granularity);
      const std::size_t total = kImpulse + 8192 * 3;
      std::vector<std::vector<float>> in(host.Channels(), std::vector<float>(total, 0.0f));
      std::vector<std::vector<float>> out(host.Channels(), std::vector<float>(total, 0.0f));
      for (auto& c : in) c[kImpulse] = 0.5f;
      for (std::size_t done = 0; done < total; done += k.block)
        host.Run(in, out, done,
                 static_cast<std::uint32_t>(std::min<std::size_t>(k.block, total - done)));
      EXPECT_EQ(host.Latency(), k.latency);
      for (const auto& c : out) {
        std::size_t peak = 0;
        for (std::size_t i = 0; i < total; ++i)
          if (std::fabs(c[i]) > std::fabs(c[peak])) peak = i;
        EXPECT_EQ(static_cast<float>(peak - kImpulse), host.Latency());
        EXPECT_GT(std::fabs(c[peak]), 0.4f);
      }
    }
  }
}

// A change of granularity renews the frames at the next block, and a stop makes the engine
// choose how to take blocks again; the port follows both.
TEST(Lv2Latency, FollowsAChangeOfGranularity) {
  Host host("urn:ddx-effects:dew-prism:stereo");
  ASSERT_TRUE(host.Ok());
  auto in = Signal(2, 4096);
  std::vector<std::vector<float>> out(2, std::vector<float>(4096));
  host.Run(in, out, 0, 256);
  EXPECT_EQ(host.Latency(), 1280 + 4915);
  host.Control("granularity") = 1;  // "6 ms": N = 256
  host.Run(in, out, 256, 256);
  EXPECT_EQ(host.Latency(), 80 + 307);
  host.Control("granularity") = 1;  // the same entry again renews nothing
  host.Run(in, out, 512, 512);
  EXPECT_EQ(host.Latency(), 80 + 307);
  host.Control("granularity") = 3;  // "24 ms": N = 1024, and this block is longer than 1229
  host.Run(in, out, 1024, 2048);
  EXPECT_EQ(host.Latency(), 320);
  // After a stop the engine chooses again at its first block: a short one accumulates.
  host.Restart();
  host.Run(in, out, 3072, 64);
  EXPECT_EQ(host.Latency(), 320 + 1229);
}

// The engines take whole rates from 1 kHz to 4 MHz; anything else fails cleanly.
TEST(Lv2Instantiate, RefusesRatesTheEngineCannotTake) {
  struct Case {
    double rate;
    bool accepted;
  };
  const Case cases[] = {{1000, true},    {8000, true},     {44100, true},    {192000, true},
                        {4000000, true}, {999, false},     {4000001, false}, {0, false},
                        {-44100, false}, {44100.5, false}, {NAN, false},     {INFINITY, false},
                        {1e10, false}};
  for (const std::string& uri : Uris())
    for (const Case& c : cases) {
      Host host(uri, c.rate);
      EXPECT_EQ(host.Ok(), c.accepted) << uri << " at " << c.rate;
    }
}

// run() allocates nothing once the engine has had its first block of the longest length the
// wrapper hands it (8192 frames): not for any block length, nor for parameter changes
// (including a new granularity of the spectral gate). Instantiation is where the wrapper takes
// its memory; an engine grows some of its buffers during its first block.
TEST(Lv2Run, AllocatesNothingAfterTheFirstFullBlock) {
  for (const std::string& uri : Uris()) {
    SCOPED_TRACE(uri);
    allocations = 0;
    counting = true;
    Host host(uri);
    counting = false;
    ASSERT_TRUE(host.Ok());
    EXPECT_GT(allocations.load(), 0) << "the counter does not see the plug-in's allocations";
    auto in = Signal(host.Channels(), 4 * 8192 + 520);
    std::vector<std::vector<float>> out(host.Channels(), std::vector<float>(in[0].size()));
    host.Run(in, out, 0, 8192);
    std::size_t done = 8192;
    allocations = 0;
    counting = true;
    for (std::uint32_t block : {1u, 7u, 512u, 8192u, 8192u, 8192u}) {
      for (std::size_t c = 0; c < host.ControlCount(); ++c)
        host.Control(c) =
            static_cast<float>((static_cast<int>(host.Control(c)) + 1) % host.Entries(c));
      host.Run(in, out, done, block);
      done += block;
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
  }
}

// Every preset, restored the way hosts restore one (lilv's state, port values as floats),
// gives each control an entry within its list; "Default" is the ports' defaults and every
// named preset moves at least one control away from them.
TEST(Lv2Presets, RestoreAnEntryForEveryControl) {
  static std::vector<std::string> uris;
  LV2_URID_Map map{nullptr, [](LV2_URID_Map_Handle, const char* uri) -> LV2_URID {
                     for (std::size_t i = 0; i < uris.size(); ++i)
                       if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
                     uris.push_back(uri);
                     return static_cast<LV2_URID>(uris.size());
                   }};
  LilvWorld* w = TheWorld().world;
  LilvNode* presetClass = lilv_new_uri(w, LV2_PRESETS__Preset);
  LilvNode* label = lilv_new_uri(w, LILV_NS_RDFS "label");
  const LV2_URID floatType = map.map(map.handle, LV2_ATOM__Float);
  for (const std::string& uri : Uris()) {
    SCOPED_TRACE(uri);
    Host host(uri);
    ASSERT_TRUE(host.Ok());
    std::map<std::string, float> defaults;
    for (std::size_t c = 0; c < host.ControlCount(); ++c)
      defaults[host.Symbol(c)] = host.Control(c);
    const LilvPlugin* plugin = TheWorld().Plugin(uri);
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
    EXPECT_GE(lilv_nodes_size(presets), 4u);
    LILV_FOREACH(nodes, i, presets) {
      const LilvNode* preset = lilv_nodes_get(presets, i);
      lilv_world_load_resource(w, preset);
      LilvNodes* labels = lilv_world_find_nodes(w, preset, label, nullptr);
      const std::string name = labels ? lilv_node_as_string(lilv_nodes_get_first(labels)) : "";
      lilv_nodes_free(labels);
      SCOPED_TRACE(name);
      LilvState* state = lilv_state_new_from_world(w, &map, preset);
      ASSERT_NE(state, nullptr);
      struct Restored {
        std::map<std::string, float> values;
        LV2_URID floatType;
        bool allFloats = true;
      } restored{{}, floatType};
      lilv_state_emit_port_values(
          state,
          [](const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
            auto* r = static_cast<Restored*>(user);
            if (type != r->floatType || size != sizeof(float)) {
              r->allFloats = false;
              return;
            }
            r->values[symbol] = *static_cast<const float*>(value);
          },
          &restored);
      lilv_state_free(state);
      EXPECT_TRUE(restored.allFloats) << "a port value is not a float";
      ASSERT_EQ(restored.values.size(), host.ControlCount());
      for (std::size_t c = 0; c < host.ControlCount(); ++c) {
        const float v = restored.values[host.Symbol(c)];
        EXPECT_EQ(v, std::floor(v));
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, static_cast<float>(host.Entries(c)));
      }
      if (name == "Default")
        EXPECT_EQ(restored.values, defaults);
      else
        EXPECT_NE(restored.values, defaults);
    }
    lilv_nodes_free(presets);
  }
  lilv_node_free(presetClass);
  lilv_node_free(label);
}

// The amplifier's five columns are port groups labelled with their headings: every control
// belongs to one, and a control announced with its heading ("Pre EQ, Treble") to that one.
TEST(Lv2PortGroups, FollowTheEditorsColumns) {
  LilvWorld* w = TheWorld().world;
  LilvNode* groupPredicate = lilv_new_uri(w, LV2_PORT_GROUPS__group);
  LilvNode* label = lilv_new_uri(w, LILV_NS_RDFS "label");
  for (const char* variant : {":stereo", ":mono"}) {
    const LilvPlugin* plugin =
        TheWorld().Plugin(std::string("urn:ddx-effects:grim-valve") + variant);
    ASSERT_NE(plugin, nullptr);
    std::map<std::string, int> members;
    for (std::uint32_t i = 0; i < 20; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
      LilvNode* name = lilv_port_get_name(plugin, port);
      const std::string announced = lilv_node_as_string(name);
      lilv_node_free(name);
      LilvNodes* groups = lilv_port_get_value(plugin, port, groupPredicate);
      ASSERT_EQ(groups ? lilv_nodes_size(groups) : 0u, 1u) << announced;
      LilvNodes* labels = lilv_world_find_nodes(w, lilv_nodes_get_first(groups), label, nullptr);
      ASSERT_NE(labels, nullptr) << announced;
      const std::string heading = lilv_node_as_string(lilv_nodes_get_first(labels));
      lilv_nodes_free(labels);
      lilv_nodes_free(groups);
      const auto comma = announced.find(", ");
      if (comma != std::string::npos) {
        EXPECT_EQ(heading, announced.substr(0, comma));
      }
      ++members[heading];
    }
    const std::map<std::string, int> columns = {
        {"Pre EQ", 4}, {"Defects", 4}, {"Distortion", 4}, {"Cabinet", 4}, {"Post EQ", 4}};
    EXPECT_EQ(members, columns);
  }
  lilv_node_free(groupPredicate);
  lilv_node_free(label);
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, Lv2Host, ::testing::ValuesIn(Uris()), [](const auto& info) {
  std::string name = info.param.substr(info.param.find(':', 4) + 1);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
