// The preamp's formula at its lane types against its scalar instantiation, bit for bit: the
// band split with a channel per lane, the saturation and the mix with a sample per lane at
// both vector widths.
#include "plugins/gildwoodpreamp/gildwood_preamp_tick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/instruction_set.h"
#include "support/same_bits.h"

DDX_LANES_FILE

namespace {

using namespace gildwood_preamp;
using test_support::SameBits;

double Uniform(std::uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return (seed >> 8) / 16777216.0;
}

// Loud noise, a tone, then silence, where the filters ring down to their denormal offsets.
std::vector<float> Signal(std::uint32_t seed, int frames) {
  std::vector<float> s(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    float v = 0.0f;
    if (i < frames / 3)
      v = static_cast<float>(2.0 * Uniform(seed) - 1.0);
    else if (i < frames / 2)
      v = static_cast<float>(0.3 * std::sin(0.05 * i));
    s[static_cast<std::size_t>(i)] = v;
  }
  return s;
}

struct TFilters {
  tFirstOrderIIR stage[4][2];  // lowBand, lowSplit, midBand, highSplit; left, right
  tFirstOrderIIR* pointers[4] = {stage[0], stage[1], stage[2], stage[3]};
};

// The split of a stereo signal with both channels in the lanes of a v2d matches the split of
// each channel at double, sample for sample and in the histories it leaves.
TEST(GildwoodPreampTickTest, ChannelLanesSplitAsTheScalarFormula) {
  std::uint32_t seed = 5;
  TFilters lanesFilters, scalarFilters;
  for (int f = 0; f < 4; ++f)
    for (int ch = 0; ch < 2; ++ch) {
      const float hz = static_cast<float>(50.0 + 15000.0 * Uniform(seed));
      lanesFilters.stage[f][ch].SetCutoff(44100, hz);
      scalarFilters.stage[f][ch].SetCutoff(44100, hz);
    }
  const int frames = 6000;
  const std::vector<float> left = Signal(1, frames), right = Signal(2, frames);
  TBandSplit<lanes::v2d> both(lanesFilters.pointers);
  tFirstOrderIIR* leftFilters[4] = {&scalarFilters.stage[0][0], &scalarFilters.stage[1][0],
                                    &scalarFilters.stage[2][0], &scalarFilters.stage[3][0]};
  tFirstOrderIIR* rightFilters[4] = {&scalarFilters.stage[0][1], &scalarFilters.stage[1][1],
                                     &scalarFilters.stage[2][1], &scalarFilters.stage[3][1]};
  TBandSplit<double> one[2] = {TBandSplit<double>(leftFilters), TBandSplit<double>(rightFilters)};
  int mismatches = 0;
  for (int i = 0; i < frames && mismatches < 5; ++i) {
    const TBands<lanes::v2d> b = both.Tick(lanes::v2d{left[i], right[i]});
    for (int ch = 0; ch < 2; ++ch) {
      const TBands<double> want = one[ch].Tick(ch == 0 ? left[i] : right[i]);
      if (b.bass[ch] != want.bass || b.mid[ch] != want.mid || b.treble[ch] != want.treble) {
        ++mismatches;
        ADD_FAILURE() << "frame " << i << " channel " << ch;
      }
    }
  }
  both.Save(lanesFilters.pointers);
  one[0].Save(leftFilters);
  one[1].Save(rightFilters);
  for (int f = 0; f < 4; ++f)
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_TRUE(SameBits(lanesFilters.stage[f][ch].x1, scalarFilters.stage[f][ch].x1));
      EXPECT_TRUE(SameBits(lanesFilters.stage[f][ch].y1, scalarFilters.stage[f][ch].y1));
    }
}

// Saturate and Mix over bands at V's lanes, into out.
template <class V>
DDX_VECTOR_INLINE void BlendLanes(const TBlend& m, const std::vector<float>* bands,
                                  std::vector<float>& out) {
  constexpr int kWidth = lanes::TLanes<V>::N;
  for (std::size_t i = 0; i + kWidth <= out.size(); i += kWidth) {
    const V mid = Saturate(m, lanes::Load<V>(&bands[1][i]));
    lanes::Store(&out[i], Mix(m, lanes::Load<V>(&bands[0][i]), mid, lanes::Load<V>(&bands[2][i])));
  }
}
void BlendBaseline(const TBlend& m, const std::vector<float>* bands, std::vector<float>& out) {
  BlendLanes<lanes::TPair<lanes::v2d>>(m, bands, out);
}
#if DDX_HAVE_AVX2
DDX_TARGET_AVX2 void BlendWide(const TBlend& m, const std::vector<float>* bands,
                               std::vector<float>& out) {
  BlendLanes<lanes::TPair<lanes::v4d>>(m, bands, out);
}
#endif

// The saturation and the mix on sample lanes match the scalar formula for bands from loud to
// resting (the denormal offsets), at drives from none to full and both mixes.
TEST(GildwoodPreampTickTest, SampleLanesBlendAsTheScalarFormula) {
  std::uint32_t seed = 11;
  std::vector<float> bands[3];
  for (int i = 0; i < 80000; ++i)
    for (std::vector<float>& band : bands) {
      const double magnitude = std::pow(10.0, -21.0 + 21.5 * Uniform(seed));
      band.push_back(static_cast<float>(Uniform(seed) < 0.5 ? -magnitude : magnitude));
    }
  for (float drive : {0.01f, 0.1f, 0.25f, 0.4f, 1.0f}) {
    const float driveGain = static_cast<float>(std::pow(10.0, drive * 2.0));
    const float wet = drive < 0.3f ? static_cast<float>(drive / 0.3) : 1.0f;
    const TBlend m = {0.5, 1.25, 2.0, driveGain, wet, static_cast<float>(1.0 - wet)};
    std::vector<float> want(bands[0].size()), got(want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      want[i] = static_cast<float>(
          Mix(m, double(bands[0][i]), Saturate(m, double(bands[1][i])), double(bands[2][i])));
    const auto check = [&](const char* width) {
      int mismatches = 0;
      for (std::size_t i = 0; i < want.size() && mismatches < 5; ++i)
        if (!SameBits(got[i], want[i])) {
          ++mismatches;
          ADD_FAILURE() << width << " drive " << drive << " mid " << bands[1][i] << ": " << got[i]
                        << " != " << want[i];
        }
    };
    BlendBaseline(m, bands, got);
    check("baseline");
#if DDX_HAVE_AVX2
    if (instruction_set::ProcessorHasAvx2()) {
      BlendWide(m, bands, got);
      check("wide");
    }
#endif
  }
}

}  // namespace
