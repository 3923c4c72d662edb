// The LV2 entry point of a bundle: two plug-ins (stereo and mono) around the effect registered
// in this library. The wrapper makes the engine through the registration record and drives it
// only through the host interface of the base object: a port's entry is sent as the parameter
// value that choosing the same entry in the editor stores, and the audio runs through
// TransformInPlace as 32-bit float interleaved blocks, each host block whole when the host
// states its longest block through the options feature.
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
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/plugin_base.h"
#include "framework/registration.h"
#include "lv2/effect_model.h"
#include "lv2/effect_notes.h"
#include "lv2/port_layout.h"
#include "platform/fpu.h"
#include "platform/wave_format.h"

namespace {

// The longest block handed to the engine at once when the host states no maximum; a longer
// host block runs in pieces of this length.
constexpr std::uint32_t kDefaultPieceFrames = 8192;
// The most frames the wrapper makes room for, whatever maximum a host states (2^20, 24 s at
// 44.1 kHz); a larger block runs in pieces of this length.
constexpr std::uint32_t kLargestPieceFrames = std::uint32_t{1} << 20;
// The block length the latency is first reported for when the host states none: hosts that
// say nothing of their blocks mostly run short ones.
constexpr std::uint32_t kAssumedBlockFrames = 512;

// What the host stated of its block lengths through the options feature; 0 for not stated.
struct TBlockLengths {
  std::uint32_t maximum = 0;
  std::uint32_t nominal = 0;
};

struct TInstance {
  std::unique_ptr<TDelphiDirectXPluginBase> engine;
  const TLv2EffectModel* model = nullptr;
  TLv2PortLayout layout;
  WaveFormatEx format{};
  std::uint32_t pieceFrames = kDefaultPieceFrames;  // longest block handed to the engine
  // The block length the latency is reported for: the last block's, before the first one the
  // host's nominal or maximum length.
  std::uint32_t expectedFrames = kAssumedBlockFrames;
  // The engine has neither run nor been sent a setting since it was made.
  bool fresh = true;
  std::vector<const float*> controlPorts;  // per control, as the host connected them
  std::vector<int> sentEntry;              // entry last sent per control; -1 for none yet
  float* latencyPort = nullptr;
  const float* in[2] = {nullptr, nullptr};
  float* out[2] = {nullptr, nullptr};
  std::vector<float> interleaved;  // pieceFrames stereo frames; empty for mono
};

TInstance* AsInstance(LV2_Handle handle) {
  return static_cast<TInstance*>(handle);
}

// A rate the engine can be told: a whole number of hertz that the host format record holds.
bool WholeRate(double rate, std::uint32_t& hz) {
  if (!(rate >= 1.0) || rate > std::numeric_limits<std::uint32_t>::max()) return false;
  if (std::floor(rate) != rate) return false;
  hz = static_cast<std::uint32_t>(rate);
  return true;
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

// A new engine in the instance's format with room for its longest block, or nullptr when the
// engine refuses the format.
std::unique_ptr<TDelphiDirectXPluginBase> MakeEngine(const TInstance& self) {
  std::unique_ptr<TDelphiDirectXPluginBase> engine(EffectRegistration().EffectClass());
  if (!engine) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(engine->EngineLock());
  if (engine->CheckInputFormat(&self.format) == 0) return nullptr;
  engine->SetInputFormat(&self.format);
  engine->ReserveBlocks(static_cast<std::int32_t>(self.pieceFrames));
  return engine;
}

LV2_Handle Instantiate(TLv2Variant variant, double rate,
                       const LV2_Feature* const* features) noexcept {
  TFloatingPointScope fpu;
  try {
    std::uint32_t hz = 0;
    if (!WholeRate(rate, hz) || !EffectRegistered()) return nullptr;
    auto self = std::make_unique<TInstance>();
    self->model = &EffectModel();
    self->layout.controls = static_cast<std::uint32_t>(self->model->controls.size());
    self->layout.channels = ChannelsOf(variant);
    self->layout.latency = self->model->latency;
    self->format = MakeWaveFormat(kWaveFormatIeeeFloat,
                                  static_cast<std::uint16_t>(self->layout.channels), hz, 32);
    const TBlockLengths lengths = ReadBlockLengths(features);
    if (lengths.maximum > 0) self->pieceFrames = std::min(lengths.maximum, kLargestPieceFrames);
    if (lengths.nominal > 0)
      self->expectedFrames = lengths.nominal;
    else if (lengths.maximum > 0)
      self->expectedFrames = lengths.maximum;
    self->engine = MakeEngine(*self);
    if (!self->engine) return nullptr;
    self->controlPorts.assign(self->layout.controls, nullptr);
    self->sentEntry.assign(self->layout.controls, -1);
    if (self->layout.channels == 2)
      self->interleaved.assign(2 * std::size_t{self->pieceFrames}, 0.0f);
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

// Instantiation thread: a new run of blocks, from the state of a new instance. An engine that
// has run or been set since it was made is replaced by a new one, and every control's entry
// is sent again at the next run. (The library-wide random sequence goes on, as it does for a
// second instance.) When the new engine cannot be made, the old one goes on as a stop left it.
void Activate(LV2_Handle handle) {
  TFloatingPointScope fpu;
  TInstance& self = *AsInstance(handle);
  if (!self.fresh) {
    try {
      if (auto engine = MakeEngine(self)) {
        self.engine = std::move(engine);
        std::fill(self.sentEntry.begin(), self.sentEntry.end(), -1);
        self.fresh = true;
      }
    } catch (...) {
      // Out of memory: keep the engine there is.
    }
  }
  std::lock_guard<std::recursive_mutex> guard(self.engine->EngineLock());
  self.engine->StartTransform();
}

// Instantiation thread: the run of blocks ends; the engine clears its history as a stop does.
void Deactivate(LV2_Handle handle) {
  TFloatingPointScope fpu;
  TInstance& self = *AsInstance(handle);
  std::lock_guard<std::recursive_mutex> guard(self.engine->EngineLock());
  self.engine->StopTransform();
}

// Sends the entry of every control port whose entry changed since it was last sent, under the
// engine's lock as every host call that changes engine state.
void SendControls(TInstance& self) {
  std::unique_lock<std::recursive_mutex> guard(self.engine->EngineLock(), std::defer_lock);
  for (std::size_t i = 0; i < self.controlPorts.size(); ++i) {
    const float* port = self.controlPorts[i];
    if (!port) continue;
    const TLv2Control& c = self.model->controls[i];
    const int entry = c.EntryFor(*port);
    if (entry == self.sentEntry[i]) continue;
    if (!guard.owns_lock()) guard.lock();
    self.sentEntry[i] = entry;
    const float value = c.values[static_cast<std::size_t>(entry)];
    self.engine->SetParameter(c.parameter, value);
  }
}

// Four floats as one value, for the shuffles that interleave two channels. The compiler's
// generic vectors map onto whatever the target has, so nothing here names an instruction set.
using TFloat4 = float __attribute__((vector_size(16)));

TFloat4 Load4(const float* p) {
  TFloat4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void Store4(float* p, TFloat4 v) {
  std::memcpy(p, &v, sizeof v);
}

// Interleaves two channels of n frames into dst (l0 r0 l1 r1 …).
void Interleave(const float* left, const float* right, float* dst, std::uint32_t n) {
  std::uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const TFloat4 l = Load4(left + i), r = Load4(right + i);
    Store4(dst + 2 * i, __builtin_shufflevector(l, r, 0, 4, 1, 5));
    Store4(dst + 2 * i + 4, __builtin_shufflevector(l, r, 2, 6, 3, 7));
  }
  for (; i < n; ++i) {
    dst[2 * i] = left[i];
    dst[2 * i + 1] = right[i];
  }
}

// Splits n interleaved frames of src into two channels.
void Deinterleave(const float* src, float* left, float* right, std::uint32_t n) {
  std::uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const TFloat4 a = Load4(src + 2 * i), b = Load4(src + 2 * i + 4);
    Store4(left + i, __builtin_shufflevector(a, b, 0, 2, 4, 6));
    Store4(right + i, __builtin_shufflevector(a, b, 1, 3, 5, 7));
  }
  for (; i < n; ++i) {
    left[i] = src[2 * i];
    right[i] = src[2 * i + 1];
  }
}

// Runs frames frames through the engine, in pieces of at most pieceFrames (one piece when the
// host keeps to the maximum it stated). A mono block is processed in the output buffer itself;
// a stereo block in the wrapper's interleaved buffer.
void Process(TInstance& self, std::uint32_t frames) {
  float* buffer = self.interleaved.data();
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t n = std::min(self.pieceFrames, frames - done);
    if (self.layout.channels == 1) {
      float* out = self.out[0] + done;
      const float* in = self.in[0] + done;
      if (in != out) std::memmove(out, in, n * sizeof(float));
      self.engine->TransformInPlace(out, static_cast<std::int32_t>(n));
    } else {
      Interleave(self.in[0] + done, self.in[1] + done, buffer, n);
      self.engine->TransformInPlace(buffer, static_cast<std::int32_t>(n));
      Deinterleave(buffer, self.out[0] + done, self.out[1] + done, n);
    }
    done += n;
  }
}

// Audio thread: any number of frames, from 0 up; never allocates. The latency port then holds
// the delay of the block just run, or, before the first block and while a new setting waits
// for the next, the delay blocks of the expected length will have.
void Run(LV2_Handle handle, uint32_t frames) {
  TFloatingPointScope fpu;
  TInstance& self = *AsInstance(handle);
  self.fresh = false;
  try {
    SendControls(self);
    bool connected = true;
    for (std::uint32_t c = 0; c < self.layout.channels; ++c)
      connected = connected && self.in[c] && self.out[c];
    if (connected && frames > 0) {
      Process(self, frames);
      self.expectedFrames = frames;
    }
  } catch (...) {
    // The engines catch their own failures; nothing may cross into the host.
  }
  if (self.latencyPort) {
    const auto first = static_cast<std::int32_t>(std::min(self.expectedFrames, self.pieceFrames));
    std::lock_guard<std::recursive_mutex> guard(self.engine->EngineLock());
    *self.latencyPort = static_cast<float>(self.engine->LatencyForBlocks(first));
  }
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
