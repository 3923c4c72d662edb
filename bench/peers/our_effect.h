// One of our effect libraries, driven as a host drives it: loaded on its own and reached only
// through its exported functions.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "framework/ddx_api.h"

// Why one of our libraries cannot be measured.
class EffectUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OurEffect {
 public:
  // Loads the library at path, creates an effect, sets a 32-bit float stream of channels at
  // rate, stores the given (index, value) parameters and starts the transform. Throws
  // EffectUnavailable naming the problem.
  OurEffect(const std::string& path, int channels, std::uint32_t rate,
            const std::vector<std::pair<std::int32_t, float>>& parameters);
  ~OurEffect();
  OurEffect(const OurEffect&) = delete;
  OurEffect& operator=(const OurEffect&) = delete;

  int Channels() const { return channels; }
  // The library's display name.
  std::string Name() const;
  // Transforms frames interleaved frames in place.
  void Transform(float* interleaved, std::int32_t frames) {
    transform(effect, interleaved, frames);
  }

 private:
  void* handle = nullptr;
  void* effect = nullptr;
  int channels = 0;
  DelphiStringFn effectName = nullptr;
  DelphiEffectFn freeEffect = nullptr;
  DelphiEffectFn stopTransform = nullptr;
  DelphiTransformInPlaceFn transform = nullptr;
};

// True when the library file at path mentions the environment variable name, that is, when it
// can read it. Reading the file is the only way to tell from outside: the switch it selects
// gives bit-identical output.
bool LibraryMentions(const std::string& path, const std::string& name);
