// ddx_probe LIBRARY RENDERS: asks a plug-in library everything a host learns from it without
// a window (registration strings under several lengths, class identifiers, version, editor
// size, format answers, every parameter's default) and prints it as text; renders fixed
// signals through it in every stream format and writes the rendered bytes to RENDERS. The
// same source is built for Linux and for Windows, so that the two builds' answers can be
// compared byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_library.h"
#include "platform/wave_format.h"

namespace {

std::uint32_t FloatBits(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// The string rule under several lengths: the bytes written up to a guard byte.
void PrintText(const char* what, DelphiStringFn fn) {
  for (int maxChars : {0, 1, 4, 100}) {
    char buffer[128];
    std::memset(buffer, 0x5A, sizeof buffer);
    fn(buffer, maxChars);
    int written = 0;
    while (written < static_cast<int>(sizeof buffer) && buffer[written] != 0) ++written;
    const bool guardKept = static_cast<unsigned char>(buffer[written + 1]) == 0x5A;
    std::printf("%s[%d] \"%.*s\" guard %s\n", what, maxChars, written, buffer,
                guardKept ? "kept" : "overwritten");
  }
}

void PrintGuid(const char* what, DelphiGuidFn fn) {
  std::uint8_t bytes[16] = {};
  fn(bytes);
  std::printf("%s", what);
  for (std::uint8_t b : bytes) std::printf(" %02X", b);
  std::printf("\n");
}

// A fixed test signal made with integer arithmetic and exact float scaling only, so that both
// builds feed the effect the same samples: two triangle waves, a pulse and a little noise from
// a 32-bit LCG, under a rising and falling envelope, peaking near 0.9.
std::vector<float> TestSignal(int frames, int channels) {
  std::vector<float> samples(static_cast<std::size_t>(frames * channels));
  std::uint32_t seed = 12345u;
  for (int i = 0; i < frames; ++i) {
    for (int ch = 0; ch < channels; ++ch) {
      const int period1 = 401 + 37 * ch, period2 = 97;
      const int p1 = i % period1, p2 = (i + 13 * ch) % period2;
      const float tri1 = static_cast<float>(p1 < period1 / 2 ? p1 : period1 - p1) /
                             static_cast<float>(period1 / 4) -
                         1.0f;
      const float tri2 = static_cast<float>(p2 < period2 / 2 ? p2 : period2 - p2) /
                             static_cast<float>(period2 / 4) -
                         1.0f;
      const float pulse = (i / 1500) % 3 == 0 ? 0.25f : 0.0f;
      seed = seed * 1664525u + 1013904223u;
      const float noise = static_cast<float>(static_cast<std::int32_t>(seed >> 8) - (1 << 23)) /
                          static_cast<float>(1 << 23);
      const int half = frames / 2;
      const float envelope =
          static_cast<float>(i < half ? i : frames - i) / static_cast<float>(half);
      samples[static_cast<std::size_t>(i * channels + ch)] =
          envelope * (0.45f * tri1 + 0.2f * tri2 + pulse + 0.05f * noise);
    }
  }
  return samples;
}

// Block sizes a host might use, ending on a long block.
const int kBlocks[] = {64, 511, 1024, 7, 2048, 300, 4096};

struct Setting {
  const char* name;
  bool defaults;
};

// Renders one stream format with one parameter setting; appends the output bytes to out and
// prints a checksum line.
void Render(const HostLibrary& lib, std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
            const Setting& setting, std::vector<unsigned char>& out) {
  int frames = 0;
  for (int b : kBlocks) frames += b;
  const std::vector<float> signal = TestSignal(frames, channels);
  const bool pcm = tag == kWaveFormatPcm;
  const std::uint16_t bits = pcm ? 16 : 32;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(frames * channels * bits / 8));
  for (std::size_t i = 0; i < signal.size(); ++i) {
    if (pcm) {
      // Integer rounding of the exact scaled value: the same on both builds.
      const float scaled = signal[i] * 32767.0f;
      const auto v = static_cast<std::int16_t>(scaled < 0 ? scaled - 0.5f : scaled + 0.5f);
      std::memcpy(&bytes[i * 2], &v, 2);
    } else {
      std::memcpy(&bytes[i * 4], &signal[i], 4);
    }
  }
  void* effect = lib.DelphiCreateEffect();
  const WaveFormatEx format = MakeWaveFormat(tag, channels, rate, bits);
  const std::int32_t accepted = lib.DelphiCheckInputFormat(effect, &format);
  lib.DelphiSetInputFormat(effect, &format);
  if (!setting.defaults) {
    // Every parameter away from its default, on values that fall between list entries.
    for (int p = 0; p < 32; ++p)
      lib.DelphiSetParameter(effect, p, static_cast<float>((p * 7 + 3) % 11) / 10.0f + 0.01f);
  }
  lib.DelphiStartTransform(effect);
  std::size_t offset = 0;
  for (int b : kBlocks) {
    lib.DelphiTransformInPlace(effect, bytes.data() + offset, b);
    offset += static_cast<std::size_t>(b * channels * bits / 8);
  }
  lib.DelphiStopTransform(effect);
  lib.DelphiFreeEffect(effect);
  // FNV-1a of the rendered bytes, so that a difference is visible in the text report too.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : bytes) hash = (hash ^ c) * 16777619u;
  std::printf("render %s %s %u Hz %s: accepted %d, %d frames, %zu bytes, fnv1a %08X\n",
              pcm ? "pcm16" : "float32", channels == 1 ? "mono" : "stereo", rate, setting.name,
              accepted, frames, bytes.size(), hash);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ddx_probe LIBRARY RENDERS\n");
    return 2;
  }
  HostLibrary lib(argv[1]);
  std::printf("version %d\n", lib.DelphiDDXSDKVersion());
  PrintText("name", lib.DelphiEffectName);
  PrintText("description", lib.DelphiEffectDesc);
  PrintText("help file", lib.DelphiEffectHelpFile);
  PrintText("properties name", lib.DelphiPropertiesName);
  PrintGuid("effect clsid", lib.DelphiEffectCLSID);
  PrintGuid("properties clsid", lib.DelphiPropertiesCLSID);
  std::int32_t width = 0, height = 0;
  lib.DelphiGetEditorSize(&width, &height);
  std::printf("editor size %d x %d\n", width, height);

  void* effect = lib.DelphiCreateEffect();
  std::printf("dirty after create %d\n", lib.DelphiGetParamsDirty(effect));
  for (int p = 0; p < 32; ++p) {
    const float v = lib.DelphiGetParameter(effect, p);
    std::printf("default %d %08X %.9g\n", p, FloatBits(v), static_cast<double>(v));
  }
  const struct {
    std::uint16_t tag, channels, bits;
  } kFormats[] = {{3, 1, 32}, {3, 2, 32}, {1, 1, 16}, {1, 2, 16},
                  {1, 2, 24}, {3, 6, 32}, {2, 1, 16}};
  for (const auto& f : kFormats) {
    const WaveFormatEx format = MakeWaveFormat(f.tag, f.channels, 44100, f.bits);
    std::printf("check format tag %u, %u channels, %u bits: %d\n", f.tag, f.channels, f.bits,
                lib.DelphiCheckInputFormat(effect, &format));
  }
  lib.DelphiFreeEffect(effect);

  std::vector<unsigned char> renders;
  for (const Setting& setting : {Setting{"defaults", true}, Setting{"moved", false}}) {
    for (std::uint16_t tag : {kWaveFormatIeeeFloat, kWaveFormatPcm})
      for (std::uint16_t channels : {1, 2}) Render(lib, tag, channels, 44100, setting, renders);
  }
  Render(lib, kWaveFormatIeeeFloat, 2, 96000, {"defaults", true}, renders);

  FILE* file = std::fopen(argv[2], "wb");
  if (!file || std::fwrite(renders.data(), 1, renders.size(), file) != renders.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 2;
  }
  std::printf("%zu render bytes\n", renders.size());
  return 0;
}
