// A host that calls in with a rounding mode of its own: the directed modes, the control
// registers as such a host reads them, and one call made under a mode.
#pragma once

#include <cfenv>
#include <cstdint>
#include <string>
#include <type_traits>

namespace test_support {

struct RoundingMode {
  const char* name;
  int mode;  // FE_UPWARD, ...
};

inline constexpr RoundingMode kDirectedModes[] = {
    {"upward", FE_UPWARD}, {"downward", FE_DOWNWARD}, {"toward zero", FE_TOWARDZERO}};

// The floating-point control registers of the calling thread, where the processor has them:
// the x87 control word and the SSE control bits (masks, rounding, flush-to-zero and
// denormals-are-zero; the sticky flags left out).
struct ControlRegisters {
  std::uint32_t x87 = 0;
  std::uint32_t sse = 0;
  bool operator==(const ControlRegisters&) const = default;
};

inline ControlRegisters ReadControlRegisters() {
  ControlRegisters r;
#if defined(__x86_64__) || defined(__i386__)
  std::uint16_t cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  r.x87 = cw;
#if defined(__SSE__) || defined(__x86_64__)
  std::uint32_t csr = 0;
  __asm__ __volatile__("stmxcsr %0" : "=m"(csr));
  r.sse = csr & ~0x3Fu;
#endif
#else
  r.x87 = static_cast<std::uint32_t>(std::fegetround());
#endif
  return r;
}

// Runs call with the host's rounding set to mode (in every register the processor has), and
// sets kept to whether the call gave the control registers back as it found them; rounding is
// to nearest again afterwards.
template <class F>
auto CallWithRounding(int mode, bool& kept, F call) -> decltype(call()) {
  std::fesetround(mode);
  const ControlRegisters before = ReadControlRegisters();
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    kept = ReadControlRegisters() == before;
    std::fesetround(FE_TONEAREST);
  } else {
    const auto result = call();
    kept = ReadControlRegisters() == before;
    std::fesetround(FE_TONEAREST);
    return result;
  }
}

// A host that makes every call under one rounding mode and notes the first call after which
// it found its control registers changed.
class RoundingHost {
 public:
  explicit RoundingHost(int mode) : mode(mode) {}

  template <class F>
  auto operator()(const char* name, F call) -> decltype(call()) {
    bool kept = true;
    if constexpr (std::is_void_v<decltype(call())>) {
      CallWithRounding(mode, kept, call);
      Note(name, kept);
    } else {
      const auto result = CallWithRounding(mode, kept, call);
      Note(name, kept);
      return result;
    }
  }
  // The first call that changed the registers; empty when none did.
  const std::string& ChangedBy() const { return changedBy; }

 private:
  void Note(const char* name, bool kept) {
    if (!kept && changedBy.empty()) changedBy = name;
  }

  int mode;
  std::string changedBy;
};

}  // namespace test_support
