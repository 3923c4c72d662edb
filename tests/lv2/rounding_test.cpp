// A host running with a rounding mode of its own drives every LV2 plug-in through its entry
// points: it gets the samples a host at nearest gets, and finds its own control registers
// again after every call.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lv2/port_layout.h"
#include "lv2_test_support.h"
#include "support/host_rounding.h"

namespace {

using test_support::CallWithRounding;

struct Session {
  std::vector<float> output;
  std::string changedBy;  // the first call after which the host's registers differed
};

// One plug-in of a bundle from instantiation to cleanup, every entry point called under mode;
// the bundle's library is loaded afresh, so that its random sequence starts from the beginning.
Session RunSession(const lv2test::Bundle& bundle, TLv2Variant variant, std::uint32_t controls,
                   int mode) {
  Session s;
  test_support::RoundingHost call(mode);
  const std::string dir = lv2test::BundleDir(bundle);
  void* library = dlopen((dir + "/" + bundle.deliverable + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    s.changedBy = dlerror();
    return s;
  }
  const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
  const LV2_Descriptor* d =
      call("lv2_descriptor", [&] { return entry(static_cast<std::uint32_t>(variant)); });
  const LV2_Feature* const features[] = {nullptr};
  LV2_Handle h =
      call("instantiate", [&] { return d->instantiate(d, 44100.0, dir.c_str(), features); });
  if (!h) {
    s.changedBy = "(no instance)";
    dlclose(library);
    return s;
  }
  TLv2PortLayout layout;
  layout.controls = controls;
  layout.latency = bundle.latency;
  layout.channels = ChannelsOf(variant);
  std::vector<float> entries(controls, 1.0f);
  float latency = 0.0f;
  constexpr std::uint32_t kMaxFrames = 2048;
  std::vector<float> in(kMaxFrames * layout.channels), out(kMaxFrames * layout.channels);
  for (std::uint32_t p = 0; p < controls; ++p)
    call("connect_port", [&] { d->connect_port(h, p, &entries[p]); });
  if (layout.latency)
    call("connect_port", [&] { d->connect_port(h, layout.LatencyIndex(), &latency); });
  for (std::uint32_t c = 0; c < layout.channels; ++c) {
    call("connect_port",
         [&] { d->connect_port(h, layout.FirstAudioIn() + c, &in[c * kMaxFrames]); });
    call("connect_port",
         [&] { d->connect_port(h, layout.FirstAudioOut() + c, &out[c * kMaxFrames]); });
  }
  call("activate", [&] { d->activate(h); });
  std::uint32_t t = 0;
  int k = 0;
  for (std::uint32_t frames : {0u, 64u, 511u, 1024u, 7u, 2048u}) {
    if (k++ == 3) entries[0] = 0.0f;  // a setting changed between blocks
    for (std::uint32_t c = 0; c < layout.channels; ++c)
      for (std::uint32_t i = 0; i < frames; ++i, ++t)
        in[c * kMaxFrames + i] = 0.6f * std::sin(0.01f * static_cast<float>(t + 37 * c));
    call("run", [&] { d->run(h, frames); });
    for (std::uint32_t c = 0; c < layout.channels; ++c)
      s.output.insert(s.output.end(), out.begin() + c * kMaxFrames,
                      out.begin() + c * kMaxFrames + frames);
    s.output.push_back(latency);
  }
  call("deactivate", [&] { d->deactivate(h); });
  call("cleanup", [&] { d->cleanup(h); });
  dlclose(library);
  s.changedBy = call.ChangedBy();
  return s;
}

TEST(Lv2Rounding, AHostsRoundingModeChangesNoSampleAndComesBack) {
  for (const lv2test::Bundle& bundle : lv2test::Bundles()) {
    const auto controls = static_cast<std::uint32_t>(lv2test::ReadEditor(bundle).size());
    for (const TLv2Variant variant : {TLv2Variant::Stereo, TLv2Variant::Mono}) {
      SCOPED_TRACE(std::string(bundle.shortName) + SuffixOf(variant));
      const Session nearest = RunSession(bundle, variant, controls, FE_TONEAREST);
      ASSERT_EQ(nearest.changedBy, "");
      for (const auto& mode : test_support::kDirectedModes) {
        SCOPED_TRACE(mode.name);
        const Session directed = RunSession(bundle, variant, controls, mode.mode);
        EXPECT_EQ(directed.changedBy, "") << "the call changed the host's control registers";
        ASSERT_EQ(directed.output.size(), nearest.output.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < nearest.output.size(); ++i)
          differing += std::memcmp(&directed.output[i], &nearest.output[i], sizeof(float)) != 0;
        EXPECT_EQ(differing, 0u) << "samples of " << nearest.output.size() << " differ";
      }
    }
  }
}

}  // namespace
