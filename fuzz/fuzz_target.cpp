// libFuzzer entry: every input is a sequence of host calls on the linked effect library. A
// broken promise aborts, so that libFuzzer keeps the input as a finding.
#include <cstdio>
#include <cstdlib>

#include "fuzz/host_sequence.h"

namespace {

const DdxExports& Exports() {
  static const DdxExports exports = LinkedExports(DDX_FUZZ_EFFECT);
  return exports;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool trace = std::getenv("DDX_FUZZ_TRACE") != nullptr;
  const std::string broken = RunHostSequence(Exports(), data, size, trace);
  if (!broken.empty()) {
    std::fprintf(stderr, "host promise broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
