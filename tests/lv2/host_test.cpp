// The plug-ins in a small lilv host: any block length from one frame up, parameter changes
// between blocks, the block lengths a host states, activation as a reset, the latency the
// spectral gate reports, the rates instantiation refuses, and a run() that allocates nothing.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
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

// The host's URID map: URIs numbered in the order they are first asked for.
LV2_URID MapUri(LV2_URID_Map_Handle, const char* uri) {
  static std::vector<std::string> uris;
  for (std::size_t i = 0; i < uris.size(); ++i)
    if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
  uris.push_back(uri);
  return static_cast<LV2_URID>(uris.size());
}
LV2_URID_Map theMap{nullptr, &MapUri};

// What a host states of its blocks through the options feature; 0 for a length it leaves out.
// A host that states neither passes no features at all.
struct Blocks {
  std::int32_t maximum = 0;
  std::int32_t nominal = 0;
};

// The features of a host that states blocks: the URID map and the options.
class Features {
 public:
  explicit Features(Blocks blocks) : blocks(blocks) {
    const LV2_URID intType = theMap.map(nullptr, LV2_ATOM__Int);
    if (blocks.maximum > 0)
      options.push_back({LV2_OPTIONS_INSTANCE, 0, theMap.map(nullptr, LV2_BUF_SIZE__maxBlockLength),
                         sizeof(std::int32_t), intType, &this->blocks.maximum});
    if (blocks.nominal > 0)
      options.push_back({LV2_OPTIONS_INSTANCE, 0,
                         theMap.map(nullptr, LV2_BUF_SIZE__nominalBlockLength),
                         sizeof(std::int32_t), intType, &this->blocks.nominal});
    options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    optionsFeature.data = options.data();
  }
  Features(const Features&) = delete;
  Features& operator=(const Features&) = delete;
  const LV2_Feature* const* List() const {
    return blocks.maximum > 0 || blocks.nominal > 0 ? list : nullptr;
  }

 private:
  Blocks blocks;
  std::vector<LV2_Options_Option> options;
  LV2_Feature mapFeature{LV2_URID__map, &theMap};
  LV2_Feature optionsFeature{LV2_OPTIONS__options, nullptr};
  const LV2_Feature* list[3] = {&mapFeature, &optionsFeature, nullptr};
};

// One instance with its ports connected to buffers of this host.
class Host {
 public:
  explicit Host(const std::string& uri, double rate = kRate, Blocks blocks = {})
      : features(blocks) {
    plugin = TheWorld().Plugin(uri);
    if (!plugin) return;
    instance = lilv_plugin_instantiate(plugin, rate, features.List());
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
  // Ends the run of blocks and starts another, as a host does when it switches a plug-in off
  // and on again.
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
  // A run of no frames, as hosts run a plug-in to read its output controls.
  void Probe() { lilv_instance_run(instance, 0); }

 private:
  Features features;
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

// A sung tone whose pitch glides from 180 Hz up to 320 Hz, down to 40 Hz and back within 0.6 s:
// at any rate, every cycle length Growl Fiend can meet comes by, the longest last.
std::vector<std::vector<float>> Glide(std::size_t channels, std::size_t frames, double rate) {
  std::vector<std::vector<float>> s(channels, std::vector<float>(frames));
  double phase = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double pitchHz =
        180.0 + 140.0 * std::sin(2.0 * M_PI * 1.4 * static_cast<double>(i) / rate);
    phase += 2.0 * M_PI * pitchHz / rate;
    double x = 0;
    for (int k = 1; k <= 4; ++k) x += std::sin(k * phase) / k;
    for (std::size_t c = 0; c < channels; ++c) s[c][i] = static_cast<float>(0.3 * x);
  }
  return s;
}

// Runs the whole of in through the host in blocks of block frames (the last one shorter).
std::vector<std::vector<float>> RunAll(Host& host, std::vector<std::vector<float>>& in,
                                       std::uint32_t block) {
  std::vector<std::vector<float>> out(in.size(), std::vector<float>(in[0].size()));
  for (std::size_t done = 0; done < in[0].size(); done += block)
    host.Run(in, out, done,
             static_cast<std::uint32_t>(std::min<std::size_t>(block, in[0].size() - done)));
  return out;
}

// Parameter changes land on frame kChange, a block boundary for every block length below.
constexpr std::uint32_t kChange = 7 * 8192;
constexpr std::size_t kTotal = 2 * kChange;

// Renders the signal with blocks of one length; at kChange every control moves one entry on.
std::vector<std::vector<float>> Render(const std::string& uri, std::uint32_t block,
                                       Blocks stated = {}) {
  Host host(uri, kRate, stated);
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

// Block lengths 1, 7, 512 and 8192 give finite output. From a host that states no maximum, a
// block of 7·8192 frames is cut into pieces of 8192 and so sounds exactly like blocks of 8192;
// a host that states a maximum that long gets it processed whole. The maximum a host states
// does not change the sound of shorter blocks. The engines whose processing does not depend on
// the block length give the same output for every length.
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
  EXPECT_EQ(Render(uri, 512, {kChange, 512}), outs[2]) << "a stated maximum changes the sound";
  // The spectral gate takes blocks longer than its accumulator (1.2 frame lengths) directly and
  // shorter ones through it, with another delay: blocks of 512 and 8192 frames are direct at
  // some granularity of this run. Blocks of 1 and 7 frames always go through the accumulator.
  // The other engines do not depend on the block length at all.
  const bool spectralGate = uri.find("dew-prism") != std::string::npos;
  const std::vector<std::size_t> sameAsOneFrame =
      spectralGate ? std::vector<std::size_t>{1} : std::vector<std::size_t>{1, 2, 3};
  for (std::size_t k : sameAsOneFrame)
    EXPECT_EQ(outs[k], outs[0]) << "block " << blocks[k] << " differs from block 1";
  const std::vector<std::vector<float>> whole = Render(uri, kChange, {kChange, kChange});
  if (spectralGate)
    EXPECT_NE(whole, outs[3]) << "a block within the stated maximum was cut into pieces";
  else
    EXPECT_EQ(whole, outs[0]);
}

// A host may state any maximum; beyond 2^20 frames the wrapper takes it as 2^20 and runs a
// longer block in pieces of that length, as for a host that states 2^20.
TEST(Lv2Blocks, AMaximumBeyondTwoToTheTwentiethIsTakenAsThat) {
  constexpr std::uint32_t kCap = std::uint32_t{1} << 20;
  std::vector<std::vector<std::vector<float>>> outs;
  for (const std::int32_t maximum :
       {4 * static_cast<std::int32_t>(kCap), static_cast<std::int32_t>(kCap)}) {
    Host host("urn:ddx-effects:dew-prism:mono", kRate, {maximum, 0});
    ASSERT_TRUE(host.Ok()) << maximum;
    auto in = Signal(1, kCap + 8192);
    outs.push_back(RunAll(host, in, kCap + 8192));
  }
  EXPECT_EQ(outs[0], outs[1]);
}

// Settings that leave the library-wide random sequence out of the sound (Grim Valve's noise
// off, Growl Fiend's roughening off), with other controls away from their defaults.
const std::map<std::string, std::vector<std::pair<const char*, float>>> kDeterministic = {
    {"gildwood-preamp", {{"mids_drive", 7}}},
    {"sizzle-kid", {{"mode", 1}, {"treble_drive", 5}}},
    {"grim-valve", {{"noise", 0}, {"clipping_drive", 6}}},
    {"dew-prism", {{"granularity", 3}, {"residuals", 1}}},
    {"growl-fiend", {{"throat", 0}, {"balls", 9}}},
};

std::string EffectOf(const std::string& uri) {
  const auto first = uri.find(':', 4) + 1;
  return uri.substr(first, uri.find(':', first) - first);
}

void Apply(Host& host, const std::vector<std::pair<const char*, float>>& settings) {
  for (const auto& [symbol, entry] : settings) host.Control(symbol) = entry;
}

// Deactivating and activating an instance that has run brings it back to the state of a new
// instance: what follows is, bit for bit, what a new instance with the same controls makes,
// also after controls changed while it ran and before it was activated again.
TEST_P(Lv2Host, ActivationResetsToANewInstance) {
  const std::string uri = GetParam();
  const auto& settings = ExpectedOf(kDeterministic, EffectOf(uri));
  for (const Blocks stated : {Blocks{}, Blocks{4096, 512}}) {
    SCOPED_TRACE(stated.maximum ? "maximum stated" : "nothing stated");
    Host used(uri, kRate, stated);
    ASSERT_TRUE(used.Ok());
    Apply(used, settings);
    auto first = Signal(used.Channels(), 3 * 4096 + 77);
    RunAll(used, first, 512);
    used.Control(0) = static_cast<float>((static_cast<int>(used.Control(0)) + 1) % used.Entries(0));
    RunAll(used, first, 700);
    used.Restart();
    Apply(used, settings);
    used.Control(0) = 0;
    auto second = Glide(used.Channels(), 6 * 4096, kRate);
    const auto again = RunAll(used, second, 512);

    Host fresh(uri, kRate, stated);
    Apply(fresh, settings);
    fresh.Control(0) = 0;
    const auto expected = RunAll(fresh, second, 512);
    EXPECT_EQ(again, expected);
    double energy = 0;
    for (float x : expected[0]) energy += static_cast<double>(x) * x;
    EXPECT_GT(energy, 0.0);
  }
}

// Within one activation the output depends on all the audio since activation: the same input
// played twice, the second time after a second of silence, comes out differently from the
// spectral gate (its frame grid runs on) and Growl Fiend (its cycles run on); after a new
// activation it comes out as the first time. The noise and Growl Fiend's roughening draw on
// one random sequence for the whole library, which goes on across activations: Grim Valve and
// Growl Fiend at their defaults (Noise "-55 db", Throat "5") and the spectral gate with noise
// differ even then.
TEST(Lv2Activate, OutputDependsOnTheAudioSinceActivation) {
  struct Case {
    const char* uri;
    std::vector<std::pair<const char*, float>> settings;
    bool sameAfterActivation;
  };
  const Case cases[] = {
      {"urn:ddx-effects:dew-prism:stereo", {}, true},
      {"urn:ddx-effects:growl-fiend:mono", {{"throat", 0}}, true},
      {"urn:ddx-effects:grim-valve:stereo", {}, false},
      {"urn:ddx-effects:dew-prism:mono", {{"noise", 3}}, false},
      {"urn:ddx-effects:growl-fiend:stereo", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    Host host(c.uri);
    ASSERT_TRUE(host.Ok());
    Apply(host, c.settings);
    auto take = Signal(host.Channels(), 20000);
    auto silence = std::vector<std::vector<float>>(host.Channels(), std::vector<float>(44100));
    const auto first = RunAll(host, take, 512);
    RunAll(host, silence, 512);
    EXPECT_NE(RunAll(host, take, 512), first) << "the second take sounds like the first";
    host.Restart();
    Apply(host, c.settings);
    EXPECT_EQ(RunAll(host, take, 512) == first, c.sameAfterActivation);
  }
}

// The spectral gate's latency port against the delay of an impulse through it, with the gate
// open (depth "0 (min)") so that the impulse passes whole. A host reads the port after a run
// of no frames before it starts: from then on the port holds the delay that the host's blocks
// will have, its nominal length or else its maximum (or 512 frames when it states neither).
// Short blocks go through the accumulator and add its length to the frame delay; long ones do
// not. Blocks up to the stated maximum are taken whole; a longer block from a host that states
// none is cut into pieces of 8192.
TEST(Lv2Latency, ReportsTheDelayOfTheBlocksToComeFromTheStart) {
  struct Case {
    int granularity;  // entry of the granularity list, "3 ms" … "96 ms"
    Blocks stated;
    std::uint32_t block;
    float latency;  // 5N/16, plus 1.2·N rounded when accumulating
  };
  const Case cases[] = {
      {5, {}, 512, 1280 + 4915},         {5, {}, 64, 1280 + 4915},
      {5, {512, 512}, 512, 1280 + 4915}, {5, {8192, 8192}, 8192, 1280},
      {5, {65536, 0}, 65536, 1280},      {5, {0, 8192}, 8192, 1280},
      {0, {4096, 64}, 64, 40 + 154},     {2, {1024, 1024}, 1024, 160},
      {2, {4096, 600}, 600, 160 + 614},  {2, {0, 8192}, 8192, 160},
  };
  constexpr std::size_t kImpulse = 10000;
  for (const char* variant : {":stereo", ":mono"}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(variant) + " granularity " + std::to_string(k.granularity) +
                   ", stated " + std::to_string(k.stated.maximum) + "/" +
                   std::to_string(k.stated.nominal) + ", block " + std::to_string(k.block));
      Host host(std::string("urn:ddx-effects:dew-prism") + variant, kRate, k.stated);
      ASSERT_TRUE(host.Ok());
      host.Control("depth") = 0;
      host.Control("granularity") = static_cast<float>(k.granularity);
      host.Probe();
      EXPECT_EQ(host.Latency(), k.latency) << "the probe";
      const std::size_t total = kImpulse + 3 * std::max<std::size_t>(k.block, 8192);
      std::vector<std::vector<float>> in(host.Channels(), std::vector<float>(total, 0.0f));
      for (auto& c : in) c[kImpulse] = 0.5f;
      const auto out = RunAll(host, in, k.block);
      EXPECT_EQ(host.Latency(), k.latency);
      for (const auto& c : out) {
        std::size_t peak = 0;
        for (std::size_t i = 0; i < total; ++i)
          if (std::fabs(c[i]) > std::fabs(c[peak])) peak = i;
        EXPECT_EQ(static_cast<float>(peak - kImpulse), k.latency);
        EXPECT_GT(std::fabs(c[peak]), 0.4f);
      }
    }
  }
}

// A change of granularity renews the frames at the next block, a block length the engine takes
// differently changes its mode after a start, and an activation starts from a new engine; the
// port follows each, and a run of no frames after a change already reports what the next
// block of the last length will bring.
TEST(Lv2Latency, FollowsAChangeOfGranularity) {
  Host host("urn:ddx-effects:dew-prism:stereo");
  ASSERT_TRUE(host.Ok());
  auto in = Signal(2, 4096);
  std::vector<std::vector<float>> out(2, std::vector<float>(4096));
  host.Probe();
  EXPECT_EQ(host.Latency(), 1280 + 4915);
  host.Run(in, out, 0, 256);
  EXPECT_EQ(host.Latency(), 1280 + 4915);
  host.Control("granularity") = 1;  // "6 ms": N = 256
  host.Probe();
  EXPECT_EQ(host.Latency(), 80 + 307);
  host.Run(in, out, 256, 256);
  EXPECT_EQ(host.Latency(), 80 + 307);
  host.Control("granularity") = 1;  // the same entry again renews nothing
  host.Run(in, out, 512, 512);
  EXPECT_EQ(host.Latency(), 80 + 307);
  host.Control("granularity") = 3;  // "24 ms": N = 1024, and this block is longer than 1229
  host.Probe();
  EXPECT_EQ(host.Latency(), 320 + 1229);
  host.Run(in, out, 1024, 2048);
  EXPECT_EQ(host.Latency(), 320);
  // After an activation the new engine chooses again at its first block: a short one
  // accumulates.
  host.Restart();
  host.Probe();
  EXPECT_EQ(host.Latency(), 320);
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

// Rates from 44.1 kHz to the top of the range, in rising order so that no case finds the
// shared transform tables of a higher rate built already.
const double kRates[] = {44100, 96000, 192000, 384000, 768000, 4000000};

// From a host that states no maximum, run() allocates nothing once the engine has had its
// first block of the longest length the wrapper then hands it (8192 frames): not for any block
// length, nor for parameter changes (a new granularity of the spectral gate included), nor for
// the voice of a singer whose cycles take every length, at any rate.
TEST(Lv2Run, AllocatesNothingAfterTheFirstFullBlock) {
  for (const double rate : kRates) {
    for (const std::string& uri : Uris()) {
      SCOPED_TRACE(uri + " at " + std::to_string(rate));
      allocations = 0;
      counting = true;
      Host host(uri, rate);
      counting = false;
      ASSERT_TRUE(host.Ok());
      EXPECT_GT(allocations.load(), 0) << "the counter does not see the plug-in's allocations";
      auto in = Glide(host.Channels(), static_cast<std::size_t>(0.6 * rate), rate);
      std::vector<std::vector<float>> out(host.Channels(), std::vector<float>(in[0].size()));
      host.Run(in, out, 0, 8192);
      std::size_t done = 8192;
      allocations = 0;
      counting = true;
      for (std::uint32_t block : {1u, 7u, 512u, 8192u}) {
        for (std::size_t c = 0; c < host.ControlCount(); ++c)
          host.Control(c) =
              static_cast<float>((static_cast<int>(host.Control(c)) + 1) % host.Entries(c));
        host.Run(in, out, done, block);
        done += block;
      }
      for (; done + 4096 <= in[0].size(); done += 4096) host.Run(in, out, done, 4096);
      counting = false;
      EXPECT_EQ(allocations.load(), 0);
    }
  }
}

// A host that states its maximum gets the memory for it taken at instantiation and at each
// activation: run() allocates nothing from the very first block on, blocks of the maximum
// included, before and after a new activation.
TEST(Lv2Run, WithAStatedMaximumAllocatesNothingFromTheFirstBlock) {
  constexpr std::uint32_t kMaximum = 32768;
  for (const double rate : {44100.0, 192000.0}) {
    for (const std::string& uri : Uris()) {
      SCOPED_TRACE(uri + " at " + std::to_string(rate));
      Host host(uri, rate, {kMaximum, 512});
      ASSERT_TRUE(host.Ok());
      auto in = Glide(host.Channels(), 4 * kMaximum, rate);
      std::vector<std::vector<float>> out(host.Channels(), std::vector<float>(in[0].size()));
      for (int activation = 0; activation < 2; ++activation) {
        std::size_t done = 0;
        allocations = 0;
        counting = true;
        host.Probe();
        for (std::uint32_t block : {kMaximum, 1u, 7u, 512u, kMaximum}) {
          for (std::size_t c = 0; c < host.ControlCount(); ++c)
            host.Control(c) =
                static_cast<float>((static_cast<int>(host.Control(c)) + 1) % host.Entries(c));
          host.Run(in, out, done, block);
          done += block;
        }
        counting = false;
        EXPECT_EQ(allocations.load(), 0) << "activation " << activation;
        host.Restart();
      }
    }
  }
}

// Every preset, restored the way hosts restore one (lilv's state, port values as floats),
// gives each control an entry within its list; "Default" is the ports' defaults and every
// named preset moves at least one control away from them.
TEST(Lv2Presets, RestoreAnEntryForEveryControl) {
  LilvWorld* w = TheWorld().world;
  LilvNode* presetClass = lilv_new_uri(w, LV2_PRESETS__Preset);
  LilvNode* label = lilv_new_uri(w, LILV_NS_RDFS "label");
  const LV2_URID floatType = theMap.map(theMap.handle, LV2_ATOM__Float);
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
      LilvState* state = lilv_state_new_from_world(w, &theMap, preset);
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
