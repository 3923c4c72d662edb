/*
 * Wraps one plug-in engine for a caller that passes separate channel arrays and control values.
 * Create checks the format, fixes the largest piece and builds the engine; Process then cuts each
 * block into pieces that fit, interleaving stereo on the way in and splitting it on the way out.
 * SetControls forwards only table entries that changed since the last send. Both clear the fresh
 * flag, by which Restart decides whether to replace the engine before starting it. Exceptions stop
 * at the catch blocks here, since the callers' side must not see them.
 */
#include "framework/effect_adapter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "framework/form_model.h"
#include "framework/plugin_base.h"
#include "framework/registration.h"

namespace {

// A rate the engine can be told: a whole number of hertz that the host format record holds.
bool WholeRate(double rate, std::uint32_t& hz) {
  // Written as a negated comparison so that NaN fails too. The upper bound must be tested before
  // the cast, which is undefined for a value out of range.
  if (!(rate >= 1.0) || rate > std::numeric_limits<std::uint32_t>::max()) return false;
  if (std::floor(rate) != rate) return false;
  hz = static_cast<std::uint32_t>(rate);
  return true;
}

// Four floats as one value, for the shuffles that interleave two channels. The compiler's
// generic vectors map onto whatever the target has, so nothing here names an instruction set.
using TFloat4 = float __attribute__((vector_size(16)));

TFloat4 Load4(const float* p) {
  TFloat4 v;
  // memcpy lets p have any float alignment; dereferencing a TFloat4 pointer would demand 16 bytes.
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
    // Indices 0 to 3 pick from l and 4 to 7 from r, so 0, 4, 1, 5 gives l0 r0 l1 r1 and the next
    // store l2 r2 l3 r3.
    Store4(dst + 2 * i, __builtin_shufflevector(l, r, 0, 4, 1, 5));
    Store4(dst + 2 * i + 4, __builtin_shufflevector(l, r, 2, 6, 3, 7));
  }
  // The last n % 4 frames: for n = 10 the vectors cover 0 to 7 and this loop 8 and 9.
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

}  // namespace

std::unique_ptr<TEffectAdapter> TEffectAdapter::Create(std::uint32_t channels, double rate,
                                                       TBlockLengths lengths) noexcept {
  try {
    std::uint32_t hz = 0;
    if ((channels != 1 && channels != 2) || !WholeRate(rate, hz) || !EffectRegistered())
      return nullptr;
    std::unique_ptr<TEffectAdapter> self(new TEffectAdapter);
    self->model = &EffectModel();
    self->channels = channels;
    self->format =
        MakeWaveFormat(kWaveFormatIeeeFloat, static_cast<std::uint16_t>(channels), hz, 32);
    if (lengths.maximum > 0) self->pieceFrames = std::min(lengths.maximum, kLargestPieceFrames);
    if (lengths.nominal > 0)
      self->expectedFrames = lengths.nominal;
    else if (lengths.maximum > 0)
      self->expectedFrames = lengths.maximum;
    self->engine = self->MakeEngine();
    if (!self->engine) return nullptr;
    // -1 is no table index, so the first value given for each control is sent.
    self->sentEntry.assign(self->model->controls.size(), -1);
    if (channels == 2) self->interleaved.assign(2 * std::size_t{self->pieceFrames}, 0.0f);
    return self;
  } catch (...) {
    return nullptr;
  }
}

TEffectAdapter::~TEffectAdapter() = default;

std::unique_ptr<TDelphiDirectXPluginBase> TEffectAdapter::MakeEngine() const {
  std::unique_ptr<TDelphiDirectXPluginBase> made(EffectRegistration().EffectClass());
  if (!made) return nullptr;
  // Declared after made, so on a refused format the lock is released before the engine is
  // destroyed.
  std::lock_guard<std::recursive_mutex> guard(made->EngineLock());
  if (made->CheckInputFormat(&format) == 0) return nullptr;
  made->SetInputFormat(&format);
  made->ReserveBlocks(static_cast<std::int32_t>(pieceFrames));
  return made;
}

void TEffectAdapter::Restart() noexcept {
  if (!fresh) {
    try {
      if (auto made = MakeEngine()) {
        engine = std::move(made);
        // The new engine has received no controls, so forget what the old one was sent; the next
        // SetControls sends them again.
        std::fill(sentEntry.begin(), sentEntry.end(), -1);
        fresh = true;
      }
    } catch (...) {
      // Out of memory: keep the engine there is.
    }
  }
  std::lock_guard<std::recursive_mutex> guard(engine->EngineLock());
  engine->StartTransform();
}

void TEffectAdapter::Stop() noexcept {
  std::lock_guard<std::recursive_mutex> guard(engine->EngineLock());
  engine->StopTransform();
}

void TEffectAdapter::SetControls(std::span<const float* const> values) noexcept {
  fresh = false;
  try {
    // Deferred: the lock is taken at the first changed entry and then held for the rest, so a call
    // that changes nothing never waits for it.
    std::unique_lock<std::recursive_mutex> guard(engine->EngineLock(), std::defer_lock);
    const std::size_t n = std::min(values.size(), sentEntry.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (!values[i]) continue;
      const TEffectControl& c = model->controls[i];
      const int entry = c.EntryFor(*values[i]);
      if (entry == sentEntry[i]) continue;
      if (!guard.owns_lock()) guard.lock();
      sentEntry[i] = entry;
      engine->SetParameter(c.parameter, c.values[static_cast<std::size_t>(entry)]);
    }
  } catch (...) {
    // The engines catch their own failures; nothing may cross into the host.
  }
}

void TEffectAdapter::Process(const float* const* in, float* const* out,
                             std::uint32_t frames) noexcept {
  fresh = false;
  if (frames == 0) return;
  try {
    float* buffer = interleaved.data();
    for (std::uint32_t done = 0; done < frames;) {
      // With pieceFrames 256, a block of 1000 frames runs as 256, 256, 256 and 232.
      const std::uint32_t n = std::min(pieceFrames, frames - done);
      if (channels == 1) {
        // A mono block is processed in the output buffer itself.
        float* o = out[0] + done;
        const float* i = in[0] + done;
        if (i != o) std::memmove(o, i, n * sizeof(float));
        engine->TransformInPlace(o, static_cast<std::int32_t>(n));
      } else {
        // The whole piece is copied before any output is written, so the output arrays may be the
        // input arrays.
        Interleave(in[0] + done, in[1] + done, buffer, n);
        engine->TransformInPlace(buffer, static_cast<std::int32_t>(n));
        Deinterleave(buffer, out[0] + done, out[1] + done, n);
      }
      done += n;
    }
    expectedFrames = frames;
  } catch (...) {
    // As above.
  }
}

std::int32_t TEffectAdapter::Latency() noexcept {
  // The length of the first piece Process would cut from a block of the expected size: 256 for
  // 1000 expected frames and pieces of 256, but 100 for 100.
  const auto first = static_cast<std::int32_t>(std::min(expectedFrames, pieceFrames));
  std::lock_guard<std::recursive_mutex> guard(engine->EngineLock());
  return engine->LatencyForBlocks(first);
}
