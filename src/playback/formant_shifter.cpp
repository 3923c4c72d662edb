#include "playback/formant_shifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/fft.h"
#include "dsp/random_draw.h"
#include "platform/fpu.h"
#include "playback/filter_run.h"

namespace {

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

void tFormantShiftedPlaybackHead::EnsureSpectrumCapacity(std::int32_t bytes) {
  if (bytes <= spectrumCapacity) return;
  const std::size_t floats = (std::size_t(bytes) + sizeof(float) - 1) / sizeof(float);
  shaped = std::make_unique<float[]>(floats);
  source = std::make_unique<float[]>(floats);
  spectrumCapacity = bytes;
}

tFormantShiftedPlaybackHead::tBand tFormantShiftedPlaybackHead::Prepare(std::int32_t start,
                                                                        std::int32_t end,
                                                                        std::int32_t& L,
                                                                        std::int32_t& N) {
  const tFormantShifter& o = *owner;
  EnsureSpectrumCapacity(o.spectrumBytes);
  N = o.spectrumLength;
  // Only the N + 2 floats of the newest spectrum are ever read.
  std::memcpy(shaped.get(), o.spectrum.get(), std::size_t(N + 2) * sizeof(float));
  std::memcpy(source.get(), o.spectrum.get(), std::size_t(N + 2) * sizeof(float));
  L = end - start;
  if (L <= 0) L += o.ringLength;

  tBand b;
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

void tFormantShiftedPlaybackHead::MoveBin(const tBand& b, std::int32_t i, float f, std::int32_t N) {
  double w = 1.0;
  if (f < b.fadeInEnd)
    w = (double(f) - b.lo) / b.fadeInWidth;
  else if (f > b.fadeOutStart)
    w = (double(highLimit) - f) / b.fadeOutWidth;
  const float src = static_cast<float>(double(b.stretch) * f / formantRatio);
  // The harmonic nearest i/formantRatio.
  const double kd = std::nearbyint(N / (double(b.rate) / src));
  const std::int32_t half = N / 2;
  if (kd == double(i)) return;
  // A harmonic outside the spectrum (a ratio below 1, or none at all) has no content.
  double re = 0.0, im = 0.0;
  if (kd >= 0.0 && kd <= double(half)) {
    const std::int32_t k = static_cast<std::int32_t>(kd);
    re = source[2 * k];
    im = source[2 * k + 1];
  }
  shaped[2 * i] = static_cast<float>(w * re / formantRatio + (1.0 - w) * shaped[2 * i]);
  shaped[2 * i + 1] = static_cast<float>(w * im / formantRatio + (1.0 - w) * shaped[2 * i + 1]);
}

void tFormantShiftedPlaybackHead::Finish(std::int32_t start, std::int32_t end, std::int32_t N) {
  float* s = shaped.get();
  PackRealSpectrum(s, N);
  RealFFT(s, N / 2, -1);
  const double half = N / 2;
  for (std::int32_t j = 0; j < N; ++j) s[j] = static_cast<float>(s[j] / half);
  owner->resampler.CopyFrom(s, N);
  owner->resampler.ResampleOut(ring, ringLength, start, end);
}

void tFormantShiftedPlaybackHead::ReshapeCycle(std::int32_t start, std::int32_t end) {
  std::int32_t L, N;
  const tBand b = Prepare(start, end, L, N);
  // DC and the bin at half the stretched rate are never touched.
  for (std::int32_t i = 1; i < N / 2; ++i) {
    // Bin i of the stretched cycle is harmonic i of the cycle.
    const float f = static_cast<float>(double(i) * b.binWidth / b.stretch);
    if (f < b.lo || f > highLimit) continue;
    MoveBin(b, i, f, N);
  }
  Finish(start, end, N);
}

// ---- tFiendPlaybackHead ----

void tFiendPlaybackHead::ReshapeCycle(std::int32_t start, std::int32_t end) {
  std::int32_t L, N;
  const tBand b = Prepare(start, end, L, N);
  const float keep = static_cast<float>(1.0 - roughness);
  const std::int32_t quarter = (N / 2) / 2;
  for (std::int32_t i = 1; i < N / 2; ++i) {
    const float f = static_cast<float>(double(i) * b.binWidth / b.stretch);
    if (f < b.lo) continue;  // below the band the phase stays
    if (f <= highLimit) MoveBin(b, i, f, N);
    // Only the lower half of the bins is roughened.
    if (i >= quarter) continue;
    float re = shaped[2 * i], im = shaped[2 * i + 1];
    float magnitude = static_cast<float>(double(re) * re + double(im) * im);
    if (double(magnitude) > 1e-6) magnitude = static_cast<float>(std::sqrt(double(magnitude)));
    if (RandomDraw() < 0.5) magnitude = -magnitude;
    shaped[2 * i] = static_cast<float>(double(keep) * re);
    shaped[2 * i + 1] = static_cast<float>(double(keep) * im + double(roughness) * magnitude);
  }
  Finish(start, end, N);
}

// ---- tFormantShifter ----

tFormantShifter::tFormantShifter(std::int32_t rateHz, bool fiendHeads)
    : fiendHeads(fiendHeads),
      keeper(rateHz),
      heads{{{this, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
             {this, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
             {this, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}}} {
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
  previousState = -0.1f;
  forcedPos = -1;
}

void tFormantShifter::ProcessBlock(const float* in, float* out, std::int32_t count) {
  std::array<float, kStretch> x, band, lowPassed;
  for (std::int32_t done = 0; done < count; done += kStretch) {
    const std::int32_t m = count - done < kStretch ? count - done : kStretch;
    for (std::int32_t i = 0; i < m; ++i)
      x[i] = static_cast<float>(double(in[done + i]) + DenormalGuard);
    // The four filters side by side: each one's recursion overlaps the others'.
    filter_run::With(
        [&](auto& highPass, auto& lowPass1, auto& lowPass2, auto& analysis) {
          for (std::int32_t i = 0; i < m; ++i) {
            band[i] = tExtremeKeeper::Band(highPass, lowPass1, lowPass2, x[i]);
            lowPassed[i] = analysis.Tick(x[i]);
          }
        },
        keeper.highPass, keeper.lowPass1, keeper.lowPass2, analyser.lowPass);
    for (std::int32_t i = 0; i < m; ++i) {
      Step(x[i], band[i], lowPassed[i]);
      out[done + i] = outputs[0];
    }
  }
}

void tFormantShifter::OnNewCycle() {
  if (!points.ready) return;
  const std::int32_t start = points.SecondLast();
  const std::int32_t end = points.Last();
  resampler.ResampleIn(rings[0].get(), ringLength, start, end);
  const std::int32_t N = resampler.count;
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
    if (fiendHeads)
      heads[i].ReshapeCycle(start, end);
    else
      heads[i].tFormantShiftedPlaybackHead::ReshapeCycle(start, end);
  }
}
