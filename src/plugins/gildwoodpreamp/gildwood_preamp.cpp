#include "plugins/gildwoodpreamp/gildwood_preamp.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "dsp/vector_shaping.h"
#include "platform/fpu.h"
#include "platform/instruction_set.h"
#include "plugins/gildwoodpreamp/gildwood_preamp_editor.h"

namespace {

// Keeps the filter recursions out of denormal numbers when the input falls silent.
constexpr double kDenormalOffset = 1e-20;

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
  UpdateCrossovers();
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

// The block routines. Every value is computed with the same operations, in the same order and
// with the same roundings to float as the per-sample formulas; only the grouping into lanes
// differs, so the output is the formulas' bit for bit.
using vector_shaping::TPair;
using vector_shaping::v2d;
using vector_shaping::v4d;

// The lanes of the filter pass: one per channel, plain doubles for mono, pairs for stereo. A
// double lane holds a float's value wherever the formulas store a float.
template <class V>
struct TChannelLanes;
template <>
struct TChannelLanes<double> {
  using F = float;
  static constexpr int N = 1;
  static DDX_VECTOR_INLINE double Frame(float* const* channel, std::int32_t i) {
    return channel[0][i];
  }
  static DDX_VECTOR_INLINE float ToFloat(double v) { return static_cast<float>(v); }
  static DDX_VECTOR_INLINE double ToDouble(float v) { return v; }
  static DDX_VECTOR_INLINE void Store(float* const* to, std::int32_t i, float v) { to[0][i] = v; }
};
// The float forms of a stereo pair sit in the low two lanes of an SSE register: the
// conversions between two doubles and two floats are then single instructions at either width
// (a two-float vector would be widened to four for AVX, at twice the latency).
template <>
struct TChannelLanes<v2d> {
  using F = __m128;
  static constexpr int N = 2;
  static DDX_VECTOR_INLINE v2d Frame(float* const* channel, std::int32_t i) {
    return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(channel[0] + i), _mm_load_ss(channel[1] + i)));
  }
  static DDX_VECTOR_INLINE __m128 ToFloat(v2d v) { return _mm_cvtpd_ps(v); }
  static DDX_VECTOR_INLINE v2d ToDouble(__m128 v) { return _mm_cvtps_pd(v); }
  static DDX_VECTOR_INLINE void Store(float* const* to, std::int32_t i, __m128 v) {
    _mm_store_ss(to[0] + i, v);
    _mm_store_ss(to[1] + i, _mm_shuffle_ps(v, v, 0x55));
  }
};

template <class V>
DDX_VECTOR_INLINE V RoundToFloat(V v) {
  return TChannelLanes<V>::ToDouble(TChannelLanes<V>::ToFloat(v));
}

DDX_VECTOR_INLINE double LaneOf(double v, int) {
  return v;
}
DDX_VECTOR_INLINE double LaneOf(v2d v, int lane) {
  return v[lane];
}

// One tFirstOrderIIR per channel, one lane each. The step is tFirstOrderIIR::Tick's; b·x is
// kept for the next step's b·x1, which is the same exact product of two floats.
template <class V>
struct TOnePoleLanes {
  V a, b, x1, y1, bx1;

  DDX_VECTOR_INLINE explicit TOnePoleLanes(const tFirstOrderIIR* filter)
      : a(Gather(filter, &tFirstOrderIIR::a)),
        b(Gather(filter, &tFirstOrderIIR::b)),
        x1(Gather(filter, &tFirstOrderIIR::x1)),
        y1(Gather(filter, &tFirstOrderIIR::y1)),
        bx1(b * x1) {}
  DDX_VECTOR_INLINE V Tick(V x) {
    const V bx = b * x;
    const V y = RoundToFloat(bx + bx1 + a * y1);
    x1 = x;
    bx1 = bx;
    y1 = y;
    return y;
  }
  // Writes the histories back; the values are floats already.
  DDX_VECTOR_INLINE void Save(tFirstOrderIIR* filter) const {
    for (int ch = 0; ch < TChannelLanes<V>::N; ++ch) {
      filter[ch].x1 = static_cast<float>(LaneOf(x1, ch));
      filter[ch].y1 = static_cast<float>(LaneOf(y1, ch));
    }
  }

 private:
  // One lane per channel from the filters' values of a member.
  static DDX_VECTOR_INLINE V Gather(const tFirstOrderIIR* filter, float tFirstOrderIIR::*member) {
    if constexpr (TChannelLanes<V>::N == 1)
      return filter[0].*member;
    else
      return V{filter[0].*member, filter[1].*member};
  }
};

// The gains of the bands and the weights of the saturated and the clean mid band, widened to
// double once per block.
struct TMix {
  double gBass, gMid, gTreble, wet, dry;
};

// What one block works on: the engine's filters, its working buffer and chunk arrays, and the
// block's settings.
struct TBlockJob {
  tFirstOrderIIR* lowBand;  // each of the four: one per channel
  tFirstOrderIIR* lowSplit;
  tFirstOrderIIR* midBand;
  tFirstOrderIIR* highSplit;
  float* samples[2];
  float* bass[2];
  float* mid[2];
  float* treble[2];
  float* driven[2];
  std::int32_t length, chunk;
  TMix mix;
  float drive;
};

// The four recursions of every channel over one chunk, into the chunk arrays: bass, mid and
// treble as the per-sample formulas give them before the saturation, and mid·drive rounded to
// float. The channels share nothing; running them in one pass lets their recursions overlap.
// The filters are worked on as local copies, which the compiler can keep in registers, and
// written back after the chunk.
template <class V, bool Saturate>
struct TChunkFilters {
  using C = TChannelLanes<V>;

  TOnePoleLanes<V> low, split, midLp, high;
  float* in[2];
  const TBlockJob& job;

  DDX_VECTOR_INLINE TChunkFilters(const TBlockJob& j, std::int32_t start)
      : low(j.lowBand),
        split(j.lowSplit),
        midLp(j.midBand),
        high(j.highSplit),
        // A mono block has no right channel: that pointer stays null rather than offset.
        in{j.samples[0] + start, j.samples[1] ? j.samples[1] + start : nullptr},
        job(j) {}

  // The input of frame i, with its denormal offset.
  DDX_VECTOR_INLINE V Input(std::int32_t i) const {
    return RoundToFloat(C::Frame(in, i) + kDenormalOffset);
  }
  // The low band and the low split of frame i: stores the bass, returns the rest.
  DDX_VECTOR_INLINE V Split(std::int32_t i, V x) {
    C::Store(job.bass, i, C::ToFloat(low.Tick(x) + kDenormalOffset));
    return RoundToFloat((x - split.Tick(x)) + kDenormalOffset);
  }
  // The mid band and the high split of frame i, from its rest.
  DDX_VECTOR_INLINE void Divide(std::int32_t i, V rest) {
    const typename C::F mid = C::ToFloat(midLp.Tick(rest) + kDenormalOffset);
    C::Store(job.mid, i, mid);
    C::Store(job.treble, i, C::ToFloat((rest - high.Tick(rest)) + kDenormalOffset));
    // The float product mid·drive: exact in double, then rounded once.
    if constexpr (Saturate)
      C::Store(job.driven, i, C::ToFloat(C::ToDouble(mid) * static_cast<double>(job.drive)));
  }

  // Each step works on three frames: it reads frame i + 1, splits frame i and divides frame
  // i − 1. Every result a step uses was made a step earlier, so the chain from the input to the
  // stored bands is cut into three short pieces and the processor can keep more steps in
  // flight.
  DDX_VECTOR_INLINE void Run(std::int32_t count) {
    V x = Input(0);
    V rest = Split(0, x);
    if (count > 1) x = Input(1);
    for (std::int32_t i = 1; i + 1 < count; ++i) {
      const V next = Input(i + 1);
      const V restNext = Split(i, x);
      Divide(i - 1, rest);
      x = next;
      rest = restNext;
    }
    if (count > 1) {
      const V restLast = Split(count - 1, x);
      Divide(count - 2, rest);
      rest = restLast;
    }
    Divide(count - 1, rest);
    low.Save(job.lowBand);
    split.Save(job.lowSplit);
    midLp.Save(job.midBand);
    high.Save(job.highSplit);
  }
};

// One output sample from its bands: the saturated mid band is crossfaded with the clean one,
// then the three bands are mixed by their gains.
template <bool Saturate>
DDX_VECTOR_INLINE float MixSample(const TMix& m, float bass, float mid, float treble,
                                  float clipped) {
  if constexpr (Saturate)
    mid = static_cast<float>(static_cast<double>(clipped) * m.wet + m.dry * mid + kDenormalOffset);
  return static_cast<float>(m.gBass * bass + m.gMid * mid + m.gTreble * treble);
}

// MixSample over count samples of one channel, into out, with the same operations in the same
// order in every lane. The weights are copied first: out could otherwise alias them.
template <class W, bool Saturate>
DDX_VECTOR_INLINE void MixChunk(const TMix& weights, const float* bass, const float* mid,
                                const float* treble, const float* clipped, float* out,
                                std::int32_t count) {
  using vector_shaping::Load;
  const TMix m = weights;
  constexpr int kLanes = vector_shaping::TLanes<W>::N;
  std::int32_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    W md = Load<W>(mid + i);
    if constexpr (Saturate)
      md = vector_shaping::ToFloatAndBack(Load<W>(clipped + i) * m.wet + m.dry * md +
                                          kDenormalOffset);
    vector_shaping::Store(
        out + i, m.gBass * Load<W>(bass + i) + m.gMid * md + m.gTreble * Load<W>(treble + i));
  }
  for (; i < count; ++i)
    out[i] = MixSample<Saturate>(m, bass[i], mid[i], treble[i], Saturate ? clipped[i] : 0.0f);
}

// V: the filter pass's lanes (double for mono, v2d for stereo); W: the vectors of the
// saturation and the mix.
template <class V, class W, bool Saturate>
DDX_VECTOR_INLINE void ProcessChunks(const TBlockJob& job) {
  for (std::int32_t start = 0; start < job.length; start += job.chunk) {
    const std::int32_t count = std::min(job.chunk, job.length - start);
    TChunkFilters<V, Saturate>(job, start).Run(count);
    for (int ch = 0; ch < TChannelLanes<V>::N; ++ch) {
      if constexpr (Saturate)
        vector_shaping::SoftClipSpan<W>(job.driven[ch], job.driven[ch], count);
      MixChunk<W, Saturate>(job.mix, job.bass[ch], job.mid[ch], job.treble[ch], job.driven[ch],
                            job.samples[ch] + start, count);
    }
  }
}

// The block routines for plain SSE2 and, on processors that have it, AVX2. Only the width
// differs (no fused multiply-adds), so the results agree bit for bit.
template <class V, bool Saturate>
void ProcessSse2(const TBlockJob& job) {
  ProcessChunks<V, TPair<v2d>, Saturate>(job);
}

#if DDX_HAVE_AVX2
template <class V, bool Saturate>
DDX_TARGET_AVX2 void ProcessAvx2(const TBlockJob& job) {
  ProcessChunks<V, TPair<v4d>, Saturate>(job);
}
#endif

template <class V, bool Saturate>
void ProcessBlock(const TBlockJob& job) {
#if DDX_HAVE_AVX2
  if (instruction_set::UseAvx2()) return ProcessAvx2<V, Saturate>(job);
#endif
  ProcessSse2<V, Saturate>(job);
}

}  // namespace

void tGildwoodPreamp::ProcessBuffer(tSmartBuffer&) {
  const float p3 = SettingValue(pDrive);
  const float gBass = BandGain(SettingValue(pBassGain));
  const float gMid = BandGain(SettingValue(pMidGain));
  const float gTreble = BandGain(SettingValue(pTrebleGain));
  const float drive = static_cast<float>(std::pow(10.0, p3 * 40.0 / 20.0));
  // The comparisons are made in double, so a stored 0.02 does not saturate and a stored 0.3
  // (slightly above 0.3 as a float) saturates fully.
  const bool saturate = p3 > 0.02;
  float wet = 1.0f, dry = 0.0f;
  if (p3 < 0.3) {
    wet = static_cast<float>(p3 / 0.3);
    dry = static_cast<float>(1.0 - wet);
  }
  const TBlockJob job = {lowBand,
                         lowSplit,
                         midBand,
                         highSplit,
                         {buffer.Channel[0], buffer.Channel[1]},
                         {bassChunk[0], bassChunk[1]},
                         {midChunk[0], midChunk[1]},
                         {trebleChunk[0], trebleChunk[1]},
                         {drivenChunk[0], drivenChunk[1]},
                         buffer.Length,
                         kChunk,
                         {gBass, gMid, gTreble, wet, dry},
                         drive};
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
