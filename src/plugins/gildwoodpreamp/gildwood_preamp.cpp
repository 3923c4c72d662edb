#include "plugins/gildwoodpreamp/gildwood_preamp.h"

#include <algorithm>
#include <cmath>

#include "dsp/vector_shaping.h"
#include "platform/fpu.h"
#include "platform/instruction_set.h"
#include "plugins/gildwoodpreamp/gildwood_preamp_editor.h"
#include "plugins/gildwoodpreamp/gildwood_preamp_tick.h"

DDX_LANES_FILE

namespace {

// Gain of a band for a parameter v: 40·(v − 0.5) dB, as a linear factor.
float BandGain(float v) {
  return static_cast<float>(std::pow(10.0, (v - 0.5) * 40.0 / 20.0));
}

const TEffectDeclaration<tGildwoodPreamp, TGildwoodPreampEditForm> kDeclaration({
    .name = "Gildwood Preamp",
    .description = "an OTT warmth-adding analogizer thingy",
    .helpFile = "GildwoodPreamp.htm",
    .propertiesName = "GildwoodPreamp_Settings",
    .effectCLSID = "{332FFA07-EC54-4D5C-BF25-91C87C06DF4C}",
    .propertiesCLSID = "{652F1F86-B091-46E5-9996-822FFADBBE2B}",
});

}  // namespace

tGildwoodPreamp::tGildwoodPreamp() : TEngineBase(kDefaults) {
  UpdateAll();
}

tGildwoodPreamp::~tGildwoodPreamp() = default;

void tGildwoodPreamp::ClearHistory() {
  for (int ch = 0; ch < 2; ++ch) {
    lowBand[ch].Reset();
    lowSplit[ch].Reset();
    midBand[ch].Reset();
    highSplit[ch].Reset();
  }
}

void tGildwoodPreamp::CrossoverFrequencies(float c, float w, float& lowX, float& highX) {
  const float f = static_cast<float>(std::pow(2.0, 4.0 * c) * 200.0);
  const float d = static_cast<float>(8.0 * w + 1.0);
  lowX = static_cast<float>(std::pow(2.0, -0.5 * d) * f);
  highX = static_cast<float>(std::pow(2.0, 0.5 * d) * f);
  if (lowX < 50.0f) lowX = 50.0f;
  if (highX > 16000.0f) highX = 16000.0f;
}

void tGildwoodPreamp::UpdateCrossovers() {
  MaskFloatingPointExceptions();
  float lowX, highX;
  CrossoverFrequencies(SettingValue(pCentreFreq), SettingValue(pWidth), lowX, highX);
  const float r = static_cast<float>(SettingValue(pDrive) + 1.0);
  const float lowSplitHz = static_cast<float>(static_cast<double>(r) * lowX);
  const float midBandHz = static_cast<float>((1.0 / r) * highX);
  for (int ch = 0; ch < 2; ++ch) {
    lowBand[ch].SetCutoff(SampleRate, lowX);
    lowSplit[ch].SetCutoff(SampleRate, lowSplitHz);
    midBand[ch].SetCutoff(SampleRate, midBandHz);
    highSplit[ch].SetCutoff(SampleRate, highX);
  }
}

float tGildwoodPreamp::SoftClip(float x) {
  return vector_shaping::SoftClip(static_cast<double>(x));
}

namespace {

using namespace gildwood_preamp;
using lanes::TPair;
using lanes::v2d;
using lanes::v4d;

// What one block works on: the engine's filters, its working buffer, the chunk arrays of the
// bands and the block's blend.
struct TBlockJob {
  tFirstOrderIIR* filters[4];  // lowBand, lowSplit, midBand, highSplit: one per channel each
  float* samples[2];
  float* bands[3];  // bass, mid, treble: room for a chunk of every channel
  std::int32_t length, chunk;
  TBlend blend;
};

// Frame i of the channels as V's lanes (one per channel).
template <class V>
DDX_VECTOR_INLINE V Frame(float* const (&channel)[2], std::int32_t i) {
  if constexpr (lanes::kIsVector<V>)
    return lanes::Convert<V>(lanes::v2f{channel[0][i], channel[1][i]});
  else
    return channel[0][i];
}
// Frame i of a band, its channels side by side: one store of the frame's lanes.
template <class V>
DDX_VECTOR_INLINE void PutFrame(float* band, std::int32_t i, V v) {
  lanes::Store(band + lanes::TLanes<V>::N * i, v);
}

// The block in chunks: the band split of every frame of a chunk, all channels at once at lane
// type V (double for mono, v2d for stereo), into the chunk arrays, frame by frame with the
// channels side by side; then the blend, which has no history, W's lanes at a time over
// consecutive samples of that layout, and for stereo the split of the mixed frames into the
// channels.
template <class V, class W, bool Saturating>
DDX_VECTOR_INLINE void ProcessChunks(const TBlockJob& job) {
  constexpr int kLanes = lanes::TLanes<V>::N;
  for (std::int32_t start = 0; start < job.length; start += job.chunk) {
    const std::int32_t count = std::min(job.chunk, job.length - start);
    // A mono block has no right channel: that pointer stays null rather than offset.
    float* const in[2] = {job.samples[0] + start,
                          job.samples[1] ? job.samples[1] + start : nullptr};
    float* const bass = job.bands[0];
    float* const mid = job.bands[1];
    float* const treble = job.bands[2];
    // Each step reads frame i + 1, splits frame i below and frame i − 1 above: the pieces
    // touch different filters, so every filter still sees its samples in order, and the chain
    // from a sample to its bands is cut in three, so that the processor keeps more frames in
    // flight. The filters are loaded for the chunk's split and saved after it, so that their
    // state never lives across the blend, whose rare calls to the library would push it to
    // memory.
    TBandSplit<V> split(job.filters);
    auto low = split.Lower(split.Input(Frame<V>(in, 0)));
    PutFrame(bass, 0, low.bass);
    V x = split.Input(Frame<V>(in, count > 1 ? 1 : 0));
    for (std::int32_t i = 1; i + 1 < count; ++i) {
      const V after = split.Input(Frame<V>(in, i + 1));
      const auto next = split.Lower(x);
      const auto high = split.Upper(low.rest);
      PutFrame(bass, i, next.bass);
      PutFrame(mid, i - 1, high.mid);
      PutFrame(treble, i - 1, high.treble);
      low = next;
      x = after;
    }
    if (count > 1) {
      const auto next = split.Lower(x);
      const auto high = split.Upper(low.rest);
      PutFrame(bass, count - 1, next.bass);
      PutFrame(mid, count - 2, high.mid);
      PutFrame(treble, count - 2, high.treble);
      low = next;
    }
    const auto high = split.Upper(low.rest);
    PutFrame(mid, count - 1, high.mid);
    PutFrame(treble, count - 1, high.treble);
    split.Save(job.filters);
    const TBlend m = job.blend;
    // The saturation in place over the mid bands, then the mix: two short loops keep the soft
    // clip's many constants in registers. Both run over every channel as one stretch, which
    // keeps a short block's lanes full.
    const std::int32_t samples = kLanes * count;
    if constexpr (Saturating) {
      lanes::ForEachSample<W>(
          samples, [&]<class U>(std::int32_t i) __attribute__((always_inline)) {
            lanes::Store(mid + i, Saturate(m, lanes::Load<U>(mid + i)));
          });
    }
    // Mono mixes straight into its channel; stereo into the mid band, in place, whose frames
    // are then split into the channels.
    float* const out = kLanes == 1 ? in[0] : mid;
    lanes::ForEachSample<W>(
        samples, [&]<class U>(std::int32_t i) __attribute__((always_inline)) {
          lanes::Store(out + i, Mix(m, lanes::Load<U>(bass + i), lanes::Load<U>(mid + i),
                                    lanes::Load<U>(treble + i)));
        });
    if constexpr (kLanes == 2)
      SplitStereoFrames(mid, in[0], in[1], static_cast<std::size_t>(count));
  }
}

// The block routine at the widest width the instruction-set switch allows. Only the width
// differs (no fused multiply-adds), so the results agree bit for bit. A step of the blend takes
// sixteen lanes at either width (eight SSE2 vectors side by side, or four AVX2 ones): the soft
// clip's independent polynomials and divisions overlap.
template <class V, bool Saturating>
void ProcessBlock(const TBlockJob& job) {
  lanes::Dispatch([&]<class D>() __attribute__((always_inline)) {
    ProcessChunks<V, lanes::TStack<D, 16>, Saturating>(job);
  });
}

}  // namespace

void tGildwoodPreamp::UpdateBlend() {
  const float p3 = SettingValue(pDrive);
  const float drive = static_cast<float>(std::pow(10.0, p3 * 40.0 / 20.0));
  // The comparisons are made in double, so a stored 0.02 does not saturate and a stored 0.3
  // (slightly above 0.3 as a float) saturates fully.
  saturate = p3 > 0.02;
  float wet = 1.0f, dry = 0.0f;
  if (p3 < 0.3) {
    wet = static_cast<float>(p3 / 0.3);
    dry = static_cast<float>(1.0 - wet);
  }
  blend = {BandGain(SettingValue(pBassGain)),
           BandGain(SettingValue(pMidGain)),
           BandGain(SettingValue(pTrebleGain)),
           drive,
           wet,
           dry};
}

void tGildwoodPreamp::ProcessBuffer(tSmartBuffer&) {
  const TBlockJob job = {{lowBand, lowSplit, midBand, highSplit},
                         {buffer.Channel[0], buffer.Channel[1]},
                         {bassChunk, midChunk, trebleChunk},
                         buffer.Length,
                         kChunk,
                         blend};
  if (buffer.Stereo) {
    if (saturate)
      ProcessBlock<v2d, true>(job);
    else
      ProcessBlock<v2d, false>(job);
  } else {
    if (saturate)
      ProcessBlock<double, true>(job);
    else
      ProcessBlock<double, false>(job);
  }
}
