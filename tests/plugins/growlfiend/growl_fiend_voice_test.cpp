// Growl Fiend on a real voice: a phrase spoken by espeak-ng comes out an octave lower over its
// voiced frames. Skipped when espeak-ng is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/growlfiend/growl_fiend.h"

namespace {

constexpr int kRate = 44100;

// Reads a 16-bit mono PCM WAV file; returns its rate (0 on failure).
int ReadWav(const std::string& path, std::vector<float>& samples) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return 0;
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto u16 = [&](std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  int rate = 0, channels = 0, bits = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::uint32_t size = u32(at + 4);
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0) {
      channels = u16(at + 10);
      rate = int(u32(at + 12));
      bits = u16(at + 22);
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      // espeak-ng writing to a file leaves the size of a stream it could not seek back on.
      if (size == 0 || size == 0xFFFFFFFF || at + 8 + size > bytes.size())
        size = std::uint32_t(bytes.size() - at - 8);
      if (channels != 1 || bits != 16) return 0;
      for (std::size_t i = 0; i + 1 < size; i += 2) {
        std::int16_t s;
        std::memcpy(&s, bytes.data() + at + 8 + i, 2);
        samples.push_back(float(s) / 32768.0f);
      }
      return rate;
    }
    at += 8 + size + (size & 1);
  }
  return 0;
}

// Linear interpolation to kRate.
std::vector<float> Resample(const std::vector<float>& x, int rate) {
  std::vector<float> y;
  const double step = double(rate) / kRate;
  for (double p = 0; p + 1 < double(x.size()); p += step) {
    const std::size_t k = std::size_t(p);
    const double f = p - double(k);
    y.push_back(float(x[k] + (x[k + 1] - x[k]) * f));
  }
  return y;
}

// Fundamental of a frame by normalised autocorrelation over lags for minHz … maxHz; 0 when the
// frame is quiet or not clearly periodic. The first lag whose correlation comes within 10 % of
// the best is taken, so that a multiple of the period is not picked for the period.
double FrameF0(const float* x, int n, double minHz, double maxHz) {
  double energy = 0;
  for (int i = 0; i < n; ++i) energy += double(x[i]) * x[i];
  if (std::sqrt(energy / n) < 0.01) return 0;
  const int minLag = int(kRate / maxHz), maxLag = int(kRate / minHz);
  std::vector<double> r(std::size_t(maxLag) + 2, 0.0);
  double best = 0;
  for (int lag = minLag; lag <= maxLag + 1; ++lag) {
    double s = 0, e1 = 0, e2 = 0;
    for (int i = 0; i + lag < n; ++i) {
      s += double(x[i]) * x[i + lag];
      e1 += double(x[i]) * x[i];
      e2 += double(x[i + lag]) * x[i + lag];
    }
    r[std::size_t(lag)] = s / std::sqrt(e1 * e2 + 1e-20);
    best = std::max(best, r[std::size_t(lag)]);
  }
  if (best < 0.7) return 0;
  for (int lag = minLag + 1; lag <= maxLag; ++lag) {
    const double v = r[std::size_t(lag)];
    if (v >= 0.9 * best && v >= r[std::size_t(lag - 1)] && v >= r[std::size_t(lag + 1)])
      return double(kRate) / lag;
  }
  return 0;
}

TEST(GrowlFiendVoice, SpokenPhraseComesOutAnOctaveLower) {
  if (std::system("command -v espeak-ng > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "espeak-ng is not installed";
  const std::string path = "/tmp/growl_fiend_voice_" + std::to_string(getpid()) + ".wav";
  const std::string command =
      "espeak-ng -s 110 -w " + path + " \"Hello there. Are you all ready to rock tonight?\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<float> raw;
  const int rate = ReadWav(path, raw);
  std::remove(path.c_str());
  ASSERT_GT(rate, 0);
  const std::vector<float> input = Resample(raw, rate);
  ASSERT_GT(input.size(), std::size_t(kRate));

  tGrowlFiend engine;
  WaveFormatEx format{};
  format.wFormatTag = kWaveFormatIeeeFloat;
  format.nChannels = 1;
  format.nSamplesPerSec = kRate;
  format.wBitsPerSample = 32;
  engine.SetInputFormat(&format);
  // Throat "0 - Clear": the random phases of a ragged throat change every cycle, which no
  // autocorrelation can follow; the octave drop is the same at every setting.
  engine.SetParameter(tGrowlFiend::pThroat, 0.0f);
  std::vector<float> output = input;
  for (std::size_t at = 0; at < output.size(); at += 512)
    engine.TransformInPlace(output.data() + at,
                            int(std::min<std::size_t>(512, output.size() - at)));

  // Compare the pitch of each input frame with the output a little later (the chain trails
  // its input by a few cycles).
  const int frame = 2048, hop = 1024, delay = 1024;
  int voiced = 0, octave = 0;
  for (std::size_t at = 0; at + frame + delay < input.size(); at += hop) {
    const double fin = FrameF0(input.data() + at, frame, 70, 400);
    const double fout = FrameF0(output.data() + at + delay, frame, 35, 200);
    if (fin == 0 || fout == 0) continue;
    ++voiced;
    if (std::fabs(fin / fout - 2.0) < 0.2) ++octave;
  }
  ASSERT_GE(voiced, 10) << "too few voiced frames to judge";
  EXPECT_GE(double(octave) / voiced, 0.75) << octave << " of " << voiced << " voiced frames";
}

}  // namespace
