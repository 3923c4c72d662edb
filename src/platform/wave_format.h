// The host's stream description record, laid out as the host passes it (18 bytes, packed).
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct WaveFormatEx {
  std::uint16_t wFormatTag;       // 1 = integer PCM, 3 = IEEE float
  std::uint16_t nChannels;        // channel count
  std::uint32_t nSamplesPerSec;   // sample rate, Hz
  std::uint32_t nAvgBytesPerSec;  // not read by the plug-ins
  std::uint16_t nBlockAlign;      // not read by the plug-ins
  std::uint16_t wBitsPerSample;   // bits per sample
  std::uint16_t cbSize;           // not read by the plug-ins
};
#pragma pack(pop)

static_assert(sizeof(WaveFormatEx) == 18, "the host record is 18 bytes");

inline constexpr std::uint16_t kWaveFormatPcm = 1;
inline constexpr std::uint16_t kWaveFormatIeeeFloat = 3;

// A record as a host fills it for a stream of interleaved samples.
inline WaveFormatEx MakeWaveFormat(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                                   std::uint16_t bits) {
  WaveFormatEx f{};
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}
