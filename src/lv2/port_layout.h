// Port numbering shared by the wrapper and the generated descriptions: the controls first, in
// the editor's tab order, so that they keep their indices in the mono and the stereo plug-in;
// then the latency output of an effect that delays its signal; then the audio inputs and the
// audio outputs (left before right).
#pragma once

#include <cstdint>

struct TLv2PortLayout {
  std::uint32_t controls = 0;
  bool latency = false;
  std::uint32_t channels = 1;

  std::uint32_t LatencyIndex() const { return controls; }
  std::uint32_t FirstAudioIn() const { return controls + (latency ? 1u : 0u); }
  std::uint32_t FirstAudioOut() const { return FirstAudioIn() + channels; }
  std::uint32_t Count() const { return FirstAudioOut() + channels; }
};

// The two plug-ins of a bundle, by descriptor index.
enum class TLv2Variant : std::uint32_t { Stereo = 0, Mono = 1 };

inline std::uint32_t ChannelsOf(TLv2Variant v) {
  return v == TLv2Variant::Stereo ? 2u : 1u;
}
inline const char* SuffixOf(TLv2Variant v) {
  return v == TLv2Variant::Stereo ? ":stereo" : ":mono";
}
