#include "playback/formant_shifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/fft.h"
#include "dsp/lanes.h"
#include "dsp/random_draw.h"
#include "platform/fpu.h"
#include "playback/filter_run.h"

DDX_LANES_FILE

namespace {

// Under the default rounding mode ties go to the even integer: 2.5 gives 2, and 55.125 gives 55.
std::int32_t Nearest(double v) {
  return static_cast<std::int32_t>(std::nearbyint(v));
}

const char* const kHeadLabels[tFormantShifter::kHeads] = {
    "Halfspeed playback head", "Unisonspeed playback head", "Doublespeed playback head"};

}  // namespace

// ---- tFormantShiftedPlaybackHead ----

tFormantShiftedPlaybackHead::tFormantShiftedPlaybackHead(tFormantShifter* owner, float formantRatio,
                                                         float lowFactor, float highLimitHz,
                                                         float fadeInFraction,
                                                         float fadeOutFraction)
    : tPlaybackHead(false), owner(owner) {
  SetFormantParameters(formantRatio, lowFactor, highLimitHz, fadeInFraction, fadeOutFraction);
}

void tFormantShiftedPlaybackHead::SetFormantParameters(float ratio, float low, float highLimitHz,
                                                       float fadeIn, float fadeOut) {
  formantRatio = ratio;
  lowFactor = low;
  highLimit = highLimitHz;
  fadeInFraction = fadeIn;
  fadeOutFraction = fadeOut;
}

// Rounds up to whole floats, so 10 bytes give 3 floats. Growing discards the old contents, which
// Prepare refills for each cycle anyway.
void tFormantShiftedPlaybackHead::EnsureSpectrumCapacity(std::int32_t bytes) {
  if (bytes <= spectrumCapacity) return;
  const std::size_t floats = (std::size_t(bytes) + sizeof(float) - 1) / sizeof(float);
  shaped = std::make_unique<float[]>(floats);
  source = std::make_unique<float[]>(floats);
  spectrumCapacity = bytes;
}

tCycleBand tFormantShiftedPlaybackHead::Prepare(std::int32_t start, std::int32_t end,
                                                std::int32_t& L, std::int32_t& N) {
  const tFormantShifter& o = *owner;
  EnsureSpectrumCapacity(o.spectrumBytes);
  N = o.spectrumLength;
  // Only the N + 2 floats of the newest spectrum are ever read.
  std::memcpy(shaped.get(), o.spectrum.get(), std::size_t(N + 2) * sizeof(float));
  std::memcpy(source.get(), o.spectrum.get(), std::size_t(N + 2) * sizeof(float));
  L = end - start;
  if (L <= 0) L += o.ringLength;

  tCycleBand b;
  const float f0 = static_cast<float>(double(o.sampleRate) / L);
  b.lo = static_cast<float>(double(f0) * lowFactor);
  b.fadeInEnd = static_cast<float>(b.lo + (double(highLimit) - b.lo) * fadeInFraction);
  b.fadeOutStart = static_cast<float>(b.lo + (double(highLimit) - b.lo) * fadeOutFraction);
  b.stretch = static_cast<float>(double(L) / N);
  b.rate = static_cast<float>(o.sampleRate);
  b.binWidth = static_cast<float>(double(b.rate) / N);
  b.fadeInWidth = static_cast<float>(double(b.fadeInEnd) - b.lo);
  b.fadeOutWidth = static_cast<float>(double(highLimit) - b.fadeOutStart);
  return b;
}

namespace {

// The frequency of bin i (one per lane), rounded to float: bin i of the stretched cycle is
// harmonic i of the cycle. It rises with i, as every step rounds monotonically.
template <class V>
DDX_VECTOR_INLINE V BinFrequency(const tCycleBand& b, V i) {
  return lanes::FloatOf(i * double(b.binWidth) / double(b.stretch));
}

// What the bin passes of one head read and write.
struct tBinPasses {
  const tCycleBand& band;
  float formantRatio;
  float highLimit;  // Hz
  float roughness;  // 0 … 1
  const float* source;
  float* shaped;
  std::int32_t N;
};

// Bins per stretch of the bin moves, whose weights and source harmonics wait on the stack
// between the two passes.
constexpr std::int32_t kBinStretch = 64;

// The weight and the source harmonic of bins i (a lane each) at f, inside the band: w rises
// over the fade-in and falls over the fade-out; k is the harmonic nearest i/formantRatio.
template <class V>
DDX_VECTOR_INLINE void WeightAndSource(const tBinPasses& m, V f, V& w, V& k) {
  const tCycleBand& b = m.band;
  w = lanes::Select(
      f < double(b.fadeInEnd), (f - double(b.lo)) / double(b.fadeInWidth),
      lanes::Select(f > double(b.fadeOutStart), (double(m.highLimit) - f) / double(b.fadeOutWidth),
                    lanes::Splat<V>(1.0)));
  const V src = lanes::FloatOf(double(b.stretch) * f / double(m.formantRatio));
  k = lanes::NearestInteger(double(m.N) / (double(b.rate) / src));
}

// Bins i (a lane each) with weights w and source harmonics k: w times the harmonic, divided by
// formantRatio, plus 1 − w times the bin's own content; a bin whose harmonic is itself stays as
// it is, and a harmonic outside the spectrum (a ratio below 1, or none at all) has no content.
template <class V>
DDX_VECTOR_INLINE void Move(const tBinPasses& m, std::int32_t i, V w, V k) {
  constexpr int W = lanes::kLaneCount<V>;
  const auto move = k != lanes::Iota<V>(i);
  const auto inSpectrum = (k >= 0.0) & (k <= double(m.N / 2));
  for (int part = 0; part < 2; ++part) {
    const V own = lanes::FromLanes<V>([&](int l) { return double(m.shaped[2 * (i + l) + part]); });
    const V harmonic = lanes::FromLanes<V>([&](int l) {
      return lanes::LaneSet(inSpectrum, l)
                 ? double(m.source[2 * static_cast<std::int32_t>(lanes::Lane(k, l)) + part])
                 : 0.0;
    });
    const V mixed = lanes::FloatOf(w * harmonic / double(m.formantRatio) + (1.0 - w) * own);
    for (int l = 0; l < W; ++l)
      if (lanes::LaneSet(move, l))
        m.shaped[2 * (i + l) + part] = static_cast<float>(lanes::Lane(mixed, l));
  }
}

// The band's bins from first on. Each stretch of bins goes through two passes, the first
// finding every bin's weight and source harmonic, the second moving the bins, so that each
// pass's lanes overlap from one step to the next instead of waiting on the divisions.
template <class V>
DDX_VECTOR_INLINE void MoveBins(const tBinPasses& m, std::int32_t first) {
  constexpr int W = lanes::kLaneCount<V>;
  const std::int32_t half = m.N / 2;
  for (std::int32_t begin = first; begin < half; begin += kBinStretch) {
    double w[kBinStretch], k[kBinStretch];
    std::int32_t end = std::min(begin + kBinStretch, half);
    for (std::int32_t i = begin; i < end; i += W) {
      const V f = BinFrequency(m.band, lanes::Iota<V>(i));
      V wi, ki;
      WeightAndSource(m, f, wi, ki);
      std::memcpy(w + (i - begin), &wi, sizeof wi);
      std::memcpy(k + (i - begin), &ki, sizeof ki);
      // Every later bin lies above the band, as a bin's frequency rises with its index.
      if (lanes::AnySet(f > double(m.highLimit))) {
        for (int l = 0; l < W; ++l)
          if (i + l < end && lanes::Lane(f, l) > double(m.highLimit)) {
            end = i + l;
            break;
          }
      }
    }
    const std::int32_t whole = begin + (end - begin) / W * W;
    for (std::int32_t i = begin; i < whole; i += W)
      Move(m, i, lanes::FromLanes<V>([&](int l) { return w[i - begin + l]; }),
           lanes::FromLanes<V>([&](int l) { return k[i - begin + l]; }));
    for (std::int32_t i = whole; i < end; ++i) Move(m, i, w[i - begin], k[i - begin]);
    if (end < std::min(begin + kBinStretch, half)) break;
  }
}

// The phases of bins first … last − 1: one draw of the library sequence per bin, in bin order,
// taken a run at a time; a draw below 0.5 turns the magnitude's sign. Each bin keeps 1 − r of
// its content and gains r times that magnitude as its imaginary part: at r = 1 a bin becomes
// ±90° with its magnitude kept.
template <class V>
DDX_VECTOR_INLINE void Roughen(const tBinPasses& m, std::int32_t first, std::int32_t last) {
  const double keep = static_cast<float>(1.0 - m.roughness);
  const double roughness = m.roughness;
  constexpr std::int32_t kRun = 256;
  double draws[kRun];
  for (std::int32_t run = first; run < last; run += kRun) {
    const std::int32_t count = std::min(kRun, last - run);
    RandomDrawRun(draws, count);
    auto step = [&]<class U>(std::int32_t j) __attribute__((always_inline)) {
      const std::int32_t i = run + j;
      const U re = lanes::FromLanes<U>([&](int l) { return double(m.shaped[2 * (i + l)]); });
      const U im = lanes::FromLanes<U>([&](int l) { return double(m.shaped[2 * (i + l) + 1]); });
      const U draw = lanes::FromLanes<U>([&](int l) { return draws[j + l]; });
      U magnitude = lanes::FloatOf(re * re + im * im);
      const U root = lanes::FromLanes<U>(
          [&](int l) { return double(static_cast<float>(std::sqrt(lanes::Lane(magnitude, l)))); });
      magnitude = lanes::Select(magnitude > 1e-6, root, magnitude);
      magnitude = lanes::Select(draw < 0.5, -magnitude, magnitude);
      const U newRe = lanes::FloatOf(keep * re);
      const U newIm = lanes::FloatOf(keep * im + roughness * magnitude);
      for (int l = 0; l < lanes::kLaneCount<U>; ++l) {
        m.shaped[2 * (i + l)] = static_cast<float>(lanes::Lane(newRe, l));
        m.shaped[2 * (i + l) + 1] = static_cast<float>(lanes::Lane(newIm, l));
      }
    };
    lanes::ForEachSample<V>(count, step);
  }
}

// s[0 … count − 1] times factor, each rounded to float.
template <class V>
DDX_VECTOR_INLINE void Scale(float* s, std::int32_t count, double factor) {
  lanes::ForEachSample<V>(
      count, [&]<class U>(std::int32_t i) __attribute__((always_inline)) {
        lanes::Store(s + i, lanes::Load<U>(s + i) * factor);
      });
}

}  // namespace

std::int32_t tFormantShiftedPlaybackHead::FirstBinOfBand(const tCycleBand& b, std::int32_t N) {
  std::int32_t i = 1;
  while (i < N / 2 && BinFrequency(b, double(i)) < double(b.lo)) ++i;
  return i;
}

void tFormantShiftedPlaybackHead::MoveBand(const tCycleBand& b, std::int32_t first,
                                           std::int32_t N) {
  const tBinPasses m{b, formantRatio, highLimit, roughness, source.get(), shaped.get(), N};
  lanes::Dispatch<lanes::TInlining::kBody>([&]<class D>() __attribute__((always_inline)) {
    MoveBins<D>(m, first);
  });
}

void tFormantShiftedPlaybackHead::Roughen(const tCycleBand& b, std::int32_t first, std::int32_t N) {
  const tBinPasses m{b, formantRatio, highLimit, roughness, source.get(), shaped.get(), N};
  const std::int32_t quarter = (N / 2) / 2;
  if (first >= quarter) return;
  lanes::Dispatch<lanes::TInlining::kBody>([&]<class D>() __attribute__((always_inline)) {
    ::Roughen<D>(m, first, quarter);
  });
}

void tFormantShiftedPlaybackHead::Finish(std::int32_t start, std::int32_t end, std::int32_t N) {
  float* s = shaped.get();
  PackRealSpectrum(s, N);
  RealFFT(s, N / 2, -1);
  // N/2 is a power of two, so multiplying by its reciprocal divides exactly.
  const double perHalf = 1.0 / (N / 2);
  lanes::Dispatch<lanes::TInlining::kBody>([&]<class D>() __attribute__((always_inline)) {
    Scale<lanes::TPair<D>>(s, N, perHalf);
  });
  owner->resampler.CopyFrom(s, N);
  owner->resampler.ResampleOut(ring, ringLength, start, end);
}

void tFormantShiftedPlaybackHead::ReshapeCycle(std::int32_t start, std::int32_t end) {
  std::int32_t L, N;
  const tCycleBand b = Prepare(start, end, L, N);
  // DC and the bin at half the stretched rate are never touched.
  MoveBand(b, FirstBinOfBand(b, N), N);
  Finish(start, end, N);
}

// ---- tFiendPlaybackHead ----

void tFiendPlaybackHead::ReshapeCycle(std::int32_t start, std::int32_t end) {
  std::int32_t L, N;
  const tCycleBand b = Prepare(start, end, L, N);
  const std::int32_t first = FirstBinOfBand(b, N);
  MoveBand(b, first, N);
  // Then the phases of the lower half of the bins, from the band's start on.
  Roughen(b, first, N);
  Finish(start, end, N);
}

// ---- tFormantShifter ----

tFormantShifter::tFormantShifter(std::int32_t rateHz, bool fiendHeads)
    : fiendHeads(fiendHeads),
      keeper(rateHz),
      heads{{{this, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
             {this, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
             {this, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}}} {
  // The heads start with ratio 1 and a high limit of 0 Hz, so they move no bin until
  // SetFormantParameters gives them a band.
  MaskFloatingPointExceptions();
  SetSampleRate(rateHz);
}

void tFormantShifter::SetSampleRate(std::int32_t rateHz) {
  MaskFloatingPointExceptions();
  if (rateHz == sampleRate) return;
  sampleRate = rateHz;
  keeper.SetSampleRate(rateHz);
  const std::int32_t multiplier = rateHz > 100000 ? 4 : rateHz > 50000 ? 2 : 1;
  const std::int32_t maxFade = Nearest(rateHz * 0.001 * 1.25);
  forcedSpacing = Nearest(2.0 * rateHz / 75.0);
  minCycleLength = Nearest(rateHz / 1000.0);
  const std::int32_t length = multiplier * 32768;
  if (length != ringLength) {
    for (auto& r : rings) r = std::make_unique<float[]>(std::size_t(length));
    ringLength = length;
    mask = length - 1;
    // No cycle can be longer than the ring: room for the longest one now, and the transform
    // tables of every cycle size up to it, so that the audio thread never allocates or waits.
    resampler.EnsureCapacity(length + 2);
    PrepareFFT(length / 2);
    const std::int32_t bytes = (length + 2) * std::int32_t(sizeof(float));
    if (bytes > spectrumBytes) {
      spectrum = std::make_unique<float[]>(std::size_t(length + 2));
      spectrumBytes = bytes;
    }
    for (auto& h : heads) h.EnsureSpectrumCapacity(spectrumBytes);
  }
  Reset();
  for (int i = 0; i < kHeads; ++i)
    heads[i].Setup(ringLength, maxFade, rings[i].get(), false, kHeadLabels[i]);
  analyser.SetSampleRate(rateHz);
}

void tFormantShifter::Reset() {
  MaskFloatingPointExceptions();
  for (auto& r : rings)
    if (r) std::fill_n(r.get(), ringLength, 0.0f);
  points.Reset();
  analyser.Reset();
  keeper.Reset();
  for (auto& h : heads) h.Reset();
  outputs.fill(0.0f);
  writeIndex = 0;
  // A negative start lets the first non-negative keeper state count as an upward crossing in Step.
  previousState = -0.1f;
  forcedPos = -1;
}

template <class V>
DDX_VECTOR_INLINE void tFormantShifter::ProcessLanes(const float* in, float* out,
                                                     std::int32_t count) {
  filter_run::tKeeperLanes<V> run(keeper.highPass, analyser.lowPass, keeper.lowPass1,
                                  keeper.lowPass2);
  filter_run::RunKeeperLanes(
      run, in, count,
      [&](std::int32_t i, float x, float band, float lowPassed) __attribute__((always_inline)) {
        Step(x, band, lowPassed);
        out[i] = outputs[0];
      });
}

void tFormantShifter::ProcessBlock(const float* in, float* out, std::int32_t count) {
  if (count <= 0) return;
  if (count < filter_run::kShortestLaneBlock || !filter_run::SharesTheLowPassSum(keeper.highPass) ||
      !filter_run::SharesTheLowPassSum(keeper.lowPass1) ||
      !filter_run::SharesTheLowPassSum(keeper.lowPass2) ||
      !filter_run::SharesTheLowPassSum(analyser.lowPass)) {
    for (std::int32_t i = 0; i < count; ++i) {
      Process(in[i]);
      out[i] = outputs[0];
    }
    return;
  }
  // The cycle logic beside the filters is large and runs now and then: it stays out of line.
  // The loop's arguments are captured by value, so that it reads them from copies of its own
  // rather than through the caller's variables, whose address the out-of-line calls could use.
  lanes::Dispatch<lanes::TInlining::kBody>([ this, in, out, count ]<class D>() __attribute__((
      always_inline)) { ProcessLanes<lanes::TStack<D, 4>>(in, out, count); });
}

void tFormantShifter::OnNewCycle() {
  if (!points.ready) return;
  const std::int32_t start = points.SecondLast();
  const std::int32_t end = points.Last();
  // Ring 0 holds the raw input but is also head 0's ring, so the cycle must be read before that
  // head writes over it.
  resampler.ResampleIn(rings[0].get(), ringLength, start, end);
  const std::int32_t N = resampler.count;
  // N/2 + 1 bins of two floats each: 514 floats for N = 512.
  const std::int32_t bytes = (N + 2) * std::int32_t(sizeof(float));
  if (bytes > spectrumBytes) {
    spectrum = std::make_unique<float[]>(std::size_t(N + 2));
    spectrumBytes = bytes;
  }
  spectrumLength = N;
  halfSpectrumLength = N / 2;
  float* s = spectrum.get();
  resampler.CopyTo(s);
  RealFFT(s, N / 2, 1);
  UnpackRealSpectrum(s, N);
  for (int i = 0; i < kHeads; ++i) {
    if (!headEnabled[i]) continue;
    // ReshapeCycle is not virtual, so the qualified call below is what selects the plain variant.
    if (fiendHeads)
      heads[i].ReshapeCycle(start, end);
    else
      heads[i].tFormantShiftedPlaybackHead::ReshapeCycle(start, end);
  }
}
