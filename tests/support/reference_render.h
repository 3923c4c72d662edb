// Renders one host stream twice: through an engine whose chain runs at full speed (chunks,
// stereo in lanes, the widest instruction set allowed) and through one that runs the same chain
// as its reference (frame by frame, at double, each channel on its own). The two must give the
// same bytes, and a digest of them pins the bits the engine gave when its case was recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/random_draw.h"
#include "framework/engine_probe.h"

namespace reference_render {

// FNV-1a over bytes, in order.
inline std::uint64_t Digest(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Appends the bytes of a host block to out.
inline void Append(std::vector<std::uint8_t>& out, const void* data, std::size_t bytes) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), p, p + bytes);
}

// render(engine, out) drives one engine as a host would and appends every byte it gets back to
// out. Runs it on a new engine at full speed and on a new one that runs the reference chain,
// each from the start of the library's random sequence; succeeds when both give the same bytes
// and their digest is `recorded`.
template <class Engine, class Render>
testing::AssertionResult MatchesReference(Render render, std::uint64_t recorded) {
  std::vector<std::uint8_t> fast, reference;
  {
    Engine engine;
    ResetRandomSeed();
    render(engine, fast);
  }
  {
    Engine engine;
    TEngineProbe::UseReferenceChain(engine, true);
    ResetRandomSeed();
    render(engine, reference);
  }
  if (fast.size() != reference.size())
    return testing::AssertionFailure()
           << "the reference gave " << reference.size() << " bytes, the engine " << fast.size();
  for (std::size_t i = 0; i < fast.size(); ++i) {
    if (fast[i] != reference[i])
      return testing::AssertionFailure() << "the engine differs from its reference chain at byte "
                                         << i << " of " << fast.size();
  }
  const std::uint64_t digest = Digest(fast);
  if (digest != recorded) {
    char text[40];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(digest));
    return testing::AssertionFailure() << "the bits changed: digest " << text;
  }
  return testing::AssertionSuccess();
}

}  // namespace reference_render
