// The LV2 entry point of a bundle: two plug-ins (stereo and mono) around the effect registered
// in this library, over the framework's effect adapter. The adapter makes the engine, sends a
// port's entry as the parameter value that choosing the same entry in the editor stores and
// runs the audio through TransformInPlace as 32-bit float interleaved blocks, each host block
// whole when the host states its longest block through the options feature. What is LV2's own
// is here: the descriptors, the ports, the options and the latency port.
//
// Threading, as LV2 defines it: instantiate, activate, deactivate and cleanup come from the
// host's instantiation thread and may allocate; connect_port and run come from the audio
// thread and neither allocate nor wait for anything but the engine's own lock, which no other
// thread takes (the wrapper connects no editor).
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/effect_adapter.h"
#include "framework/registration.h"
#include "lv2/effect_notes.h"
#include "lv2/port_layout.h"
#include "platform/fpu.h"

namespace {

struct TInstance {
  std::unique_ptr<TEffectAdapter> effect;
  TLv2PortLayout layout;
  std::vector<const float*> controlPorts;  // per control, as the host connected them
  float* latencyPort = nullptr;
  const float* in[2] = {nullptr, nullptr};
  float* out[2] = {nullptr, nullptr};
};

TInstance* AsInstance(LV2_Handle handle) {
  return static_cast<TInstance*>(handle);
}

const void* FeatureData(const LV2_Feature* const* features, const char* uri) {
  for (; features && *features; ++features)
    if (std::strcmp((*features)->URI, uri) == 0) return (*features)->data;
  return nullptr;
}

// A positive whole-number option value (atom:Int or atom:Long), limited to 32 bits; 0 for
// anything else.
std::uint32_t Frames(const LV2_Options_Option& o, LV2_URID intType, LV2_URID longType) {
  std::int64_t v = 0;
  if (o.type == intType && o.size == sizeof(std::int32_t)) {
    std::int32_t i;
    std::memcpy(&i, o.value, sizeof i);
    v = i;
  } else if (o.type == longType && o.size == sizeof(std::int64_t)) {
    std::memcpy(&v, o.value, sizeof v);
  }
  if (v <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(v, 0xFFFFFFFF));
}

// The block lengths in the options the host passes at instantiation; nothing without options
// or a URID map to read their keys with.
TBlockLengths ReadBlockLengths(const LV2_Feature* const* features) {
  TBlockLengths lengths;
  const auto* map = static_cast<const LV2_URID_Map*>(FeatureData(features, LV2_URID__map));
  const auto* options =
      static_cast<const LV2_Options_Option*>(FeatureData(features, LV2_OPTIONS__options));
  if (!map || !map->map || !options) return lengths;
  const LV2_URID maximum = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
  const LV2_URID nominal = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
  const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
  const LV2_URID longType = map->map(map->handle, LV2_ATOM__Long);
  for (const LV2_Options_Option* o = options; o->key != 0 || o->value; ++o) {
    if (o->context != LV2_OPTIONS_INSTANCE || !o->value || o->key == 0) continue;
    if (o->key == maximum) lengths.maximum = Frames(*o, intType, longType);
    if (o->key == nominal) lengths.nominal = Frames(*o, intType, longType);
  }
  return lengths;
}

LV2_Handle Instantiate(TLv2Variant variant, double rate,
                       const LV2_Feature* const* features) noexcept {
  TFloatingPointScope fpu;
  try {
    auto self = std::make_unique<TInstance>();
    self->effect = TEffectAdapter::Create(ChannelsOf(variant), rate, ReadBlockLengths(features));
    if (!self->effect) return nullptr;
    self->layout.controls = static_cast<std::uint32_t>(self->effect->Model().controls.size());
    self->layout.channels = self->effect->Channels();
    self->layout.latency = self->effect->Model().latency;
    self->controlPorts.assign(self->layout.controls, nullptr);
    return self.release();
  } catch (...) {
    return nullptr;
  }
}

LV2_Handle InstantiateStereo(const LV2_Descriptor*, double rate, const char*,
                             const LV2_Feature* const* features) {
  return Instantiate(TLv2Variant::Stereo, rate, features);
}

LV2_Handle InstantiateMono(const LV2_Descriptor*, double rate, const char*,
                           const LV2_Feature* const* features) {
  return Instantiate(TLv2Variant::Mono, rate, features);
}

// Audio thread or instantiation thread; never blocks or allocates.
void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  TInstance& self = *AsInstance(handle);
  const TLv2PortLayout& l = self.layout;
  if (port < l.controls) {
    self.controlPorts[port] = static_cast<const float*>(data);
  } else if (l.latency && port == l.LatencyIndex()) {
    self.latencyPort = static_cast<float*>(data);
  } else if (port >= l.FirstAudioIn() && port < l.FirstAudioOut()) {
    self.in[port - l.FirstAudioIn()] = static_cast<const float*>(data);
  } else if (port >= l.FirstAudioOut() && port < l.Count()) {
    self.out[port - l.FirstAudioOut()] = static_cast<float*>(data);
  }
}

// Instantiation thread: a new run of blocks, from the state of a new instance (see
// TEffectAdapter::Restart).
void Activate(LV2_Handle handle) {
  TFloatingPointScope fpu;
  AsInstance(handle)->effect->Restart();
}

// Instantiation thread: the run of blocks ends; the engine clears its history as a stop does.
void Deactivate(LV2_Handle handle) {
  TFloatingPointScope fpu;
  AsInstance(handle)->effect->Stop();
}

// Audio thread: any number of frames, from 0 up; never allocates. The latency port then holds
// the delay of the block just run, or, before the first block and while a new setting waits
// for the next, the delay blocks of the expected length will have.
void Run(LV2_Handle handle, uint32_t frames) {
  TFloatingPointScope fpu;
  TInstance& self = *AsInstance(handle);
  self.effect->SetControls(self.controlPorts);
  bool connected = true;
  for (std::uint32_t c = 0; c < self.layout.channels; ++c)
    connected = connected && self.in[c] && self.out[c];
  if (connected) self.effect->Process(self.in, self.out, frames);
  if (self.latencyPort) *self.latencyPort = static_cast<float>(self.effect->Latency());
}

void Cleanup(LV2_Handle handle) {
  TFloatingPointScope fpu;
  delete AsInstance(handle);
}

const void* ExtensionData(const char*) {
  return nullptr;
}

struct TDescriptors {
  std::string uri[2];
  LV2_Descriptor descriptor[2];

  TDescriptors() {
    const std::string stem = UriStem(EffectRegistration().Name);
    uri[0] = stem + SuffixOf(TLv2Variant::Stereo);
    uri[1] = stem + SuffixOf(TLv2Variant::Mono);
    descriptor[0] = {uri[0].c_str(), &InstantiateStereo, &ConnectPort, &Activate,
                     &Run,           &Deactivate,        &Cleanup,     &ExtensionData};
    descriptor[1] = {uri[1].c_str(), &InstantiateMono, &ConnectPort, &Activate,
                     &Run,           &Deactivate,      &Cleanup,     &ExtensionData};
  }
};

}  // namespace

// Any thread; the first call builds the two descriptors. (The macro makes it extern "C".)
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  TFloatingPointScope fpu;
  if (index > 1 || !EffectRegistered()) return nullptr;
  static const TDescriptors descriptors;
  return &descriptors.descriptor[index];
}
