/*
 * Plays the bytes of one input as calls on an effect library's exports and gives back the first
 * broken promise as text, or an empty string. RunHostSequence builds a Host, whose Run takes one
 * TopLevelOp after another until the input is used up or a failure is noted; CleanUp then hands
 * back what the host still holds. The Pick helpers turn bytes into arguments, Call wraps entry
 * points to watch exceptions and control registers, and the host's own records of effects and
 * forms supply the expected answers. During a call the library may notify a host window, whose
 * callback reads on from the same Input and calls the library again, so a record held across a
 * call may be gone afterwards.
 */
#include "fuzz/host_sequence.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/host_window.h"
#include "support/host_rounding.h"
#include "support/small_object.h"

// Half a second of frames, by integer division and then held between the two limits: 11025 Hz
// gives 5512 before the clamp. Transform uses it as the number of frames after which output must
// be finite again.
std::int64_t RecoveryFrames(std::uint32_t sampleRate) {
  return std::clamp<std::int64_t>(sampleRate / 2, kMinRecoveryFrames, kMaxRecoveryFrames);
}

namespace {

// PickEffect and FreeEffect draw from one number more than this, and the extra one stands for a
// null effect.
constexpr int kMaxEffects = 4;
constexpr int kMaxForms = 4;
constexpr int kHostWindows = 2;
// Frames one input may process in all; keeps a single run short enough to fuzz quickly while
// still spanning several recovery windows.
constexpr std::int64_t kFrameBudget = 1 << 18;
// How deep a host window's callback may call back into the library from inside a callback.
constexpr int kMaxCallbackDepth = 2;
// Freed forms whose addresses the host keeps, to hand them back later as a careless host would.
constexpr std::size_t kStaleForms = 4;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The bytes of an input, read front to back; an exhausted input reads as zeros.
class Input {
 public:
  // Only the pointer is kept, so the bytes must outlive the Input and the Host that holds it.
  Input(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
  bool Empty() const { return pos >= size; }
  // Reading on past the end gives 0, so an operation begun on the last byte still gets definite
  // arguments and finishes.
  std::uint8_t Byte() { return pos < size ? data[pos++] : 0; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(U16()) | std::uint32_t{U16()} << 16; }
  // Every bit pattern can come out, NaN, infinities and denormals included.
  float RawFloat() { return std::bit_cast<float>(U32()); }

 private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
};

// Stored values are compared by their bits: == would take -0.0 for 0.0 and would never let a NaN
// match itself.
std::uint32_t Bits(float x) {
  return std::bit_cast<std::uint32_t>(x);
}

// Written as a negated range test so that NaN, for which both comparisons are false, counts as
// hostile. 1.5 is hostile; -0.0 is not.
bool Hostile(float v) {
  return !(v >= 0.0f && v <= 1.0f);
}

// sinceBad starts at half the largest int64 and only grows by frames until something bad resets
// it, so a count above a quarter of that maximum means that no reset has happened.
std::string SinceText(std::int64_t since) {
  if (since >= std::numeric_limits<std::int64_t>::max() / 4) return "no bad input before";
  return std::to_string(since) + " frames after the last bad input or hostile value";
}

// The size test alone would let a NaN through, as a comparison with NaN is false.
bool BadSample(float x) {
  return !std::isfinite(x) || std::fabs(x) > kHugeSample;
}

enum class StreamKind { Unknown, Float32, Pcm16 };

// Tag and width must both match, so 64-bit float is Unknown. The channel count is not looked at
// here; Format tests it separately.
StreamKind KindOf(const WaveFormatEx& f) {
  if (f.wFormatTag == kWaveFormatIeeeFloat && f.wBitsPerSample == 32) return StreamKind::Float32;
  if (f.wFormatTag == kWaveFormatPcm && f.wBitsPerSample == 16) return StreamKind::Pcm16;
  return StreamKind::Unknown;
}

// The host's record of one effect and of what it expects from it. The record owns nothing in the
// library: dropping it frees no handle, so freeEffect has to be called first.
struct Effect {
  int id = 0;
  void* handle = nullptr;
  bool accepted = false;  // the last format set was one CheckInputFormat accepted
  StreamKind kind = StreamKind::Unknown;
  // The format fields are written by Format after a set, and Transform relies on them only while
  // accepted is true.
  int channels = 0;
  std::uint32_t rate = 0;
  // Frames processed since the last bad sample or hostile value. It starts at half the maximum,
  // not at the maximum, so that adding the frames of later blocks cannot overflow it.
  std::int64_t sinceBad = std::numeric_limits<std::int64_t>::max() / 2;
  std::array<std::uint32_t, 32> model{};  // the bits GetParameter must return
  // Whether each modelled value lies outside 0 … 1. Replacing such a value restarts the recovery
  // just as setting one does.
  std::array<bool, 32> hostile{};
  bool stale = false;  // an editor choice may have changed the values; read them again
};

// The host's record of one editor. Resetting it forgets the form but does not destroy it in the
// library.
struct Form {
  int id = 0;
  void* form = nullptr;
  // Null when CreateEditor passed no place for the window, so it is tested before each use.
  DdxEditorWindow* window = nullptr;
};

class Host;

// base has to stay the first member: the library gets its address, and the callbacks cast that
// address back to the whole HostWindow.
struct HostWindow {
  DdxHostWindow base;
  Host* host;
  int id;
};

// One simulated host for one input. Its windows hold pointers to it and to themselves, so it must
// not be moved or copied once built.
class Host {
 public:
  Host(const DdxExports& x, const std::uint8_t* data, std::size_t size, bool trace)
      : x(x), in(data, size), trace(trace) {
    for (int i = 0; i < kHostWindows; ++i) {
      windows[i].base = {DDX_WINDOW_PROTOCOL_VERSION, this, &Changed};
      windows[i].host = this;
      windows[i].id = i;
    }
    // A window of another protocol version: a form must not call through it.
    foreign.base = {DDX_WINDOW_PROTOCOL_VERSION + 7, this, &ForeignChanged};
    foreign.host = this;
    foreign.id = -1;
  }

  std::string Run() {
    while (!in.Empty() && failure.empty()) TopLevelOp();
    // Runs after a failure too, and before the result is read, so that a promise broken while
    // closing down is reported as well.
    CleanUp();
    return failure;
  }

 private:
  // ---- reporting --------------------------------------------------------------------------

  void Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // The first failure stays, so the text names the call where things went wrong and not what
    // followed from it. Fail does not stop the caller; one that must not go on returns at once,
    // hence the many "return Fail(...)".
    if (!failure.empty()) return;
    char text[512];
    va_list args;
    va_start(args, format);
    // A message longer than 511 characters is cut, not overrun.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    failure = std::string(x.library) + ": " + text;
    if (trace) std::fprintf(stderr, "BROKEN: %s\n", failure.c_str());
  }

  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (!trace) return;
    // Indents by two spaces for each level of callback, so calls made from inside a notification
    // stand out from the call that caused it.
    std::fprintf(stderr, "%*s", 2 * depth, "");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
  }

  // Runs one entry point under the host's rounding mode: an exception must never reach the
  // host, and the host must find its control registers as it left them.
  template <class F>
  auto Call(const char* name, F f) -> decltype(f()) {
    using Result = decltype(f());
    const int outer = std::fegetround();  // nearest, or the library's inside a callback
    std::fesetround(rounding);
    // Read after the host's rounding mode is set, so that this mode is part of what the library
    // has to leave unchanged.
    const test_support::ControlRegisters before = test_support::ReadControlRegisters();
    // A void result cannot be kept in a variable, so such calls take a branch of their own with
    // the same checks.
    if constexpr (std::is_void_v<Result>) {
      try {
        f();
      } catch (...) {
        Fail("an exception crossed %s", name);
      }
      CheckRegisters(name, before, outer);
    } else {
      // If f throws, the caller goes on with this zero or null result. The exception is noted
      // first, so whatever the caller then makes of the result cannot replace the message.
      Result result{};
      try {
        result = f();
      } catch (...) {
        Fail("an exception crossed %s", name);
      }
      CheckRegisters(name, before, outer);
      return result;
    }
  }

  void CheckRegisters(const char* name, const test_support::ControlRegisters& before, int outer) {
    // Has to come before fesetround(outer), which rewrites the rounding bits and would hide a
    // change made by the library.
    const test_support::ControlRegisters after = test_support::ReadControlRegisters();
    // Puts back the mode found on entry, not a fixed one: when the call came from a callback, the
    // library's own code resumes next and needs its mode.
    std::fesetround(outer);
    if (after != before)
      Fail("%s gave the host other control registers: x87 %04x -> %04x, SSE %08x -> %08x", name,
           before.x87, after.x87, before.sse, after.sse);
  }

  // ---- decoding helpers -------------------------------------------------------------------

  Effect* PickEffect() {
    // Five outcomes: slots 0 to 3, and 4 for no effect. A byte of 7 gives slot 2, a byte of 9
    // gives none. An empty slot also comes back as null, so callers have to expect it.
    const int slot = in.Byte() % (kMaxEffects + 1);
    return slot < kMaxEffects && effects[slot] ? effects[slot].get() : nullptr;
  }
  int PickFreeEffectSlot() {
    for (int i = 0; i < kMaxEffects; ++i)
      if (!effects[i]) return i;
    return -1;
  }
  Form* PickForm() {
    // There is no extra number for null here; null comes only from an empty slot. A byte of 6
    // gives slot 2.
    const int slot = in.Byte() % kMaxForms;
    return forms[slot] ? forms[slot].get() : nullptr;
  }
  static void* HandleOf(Effect* e) { return e ? e->handle : nullptr; }
  // Ids count from 1, so 0 in a trace or message means no effect.
  static int IdOf(Effect* e) { return e ? e->id : 0; }

  // Half of the first bytes give an ordinary value in 0 … 1 from a second byte, such as 51 / 255 =
  // 0.2. The others pick by remainder: 130 % 16 = 2 gives NaN, and remainders 14 and 15 read a raw
  // float. An exhausted input gives 0.
  float PickValue() {
    const std::uint8_t b = in.Byte();
    if (b < 128) return static_cast<float>(in.Byte()) / 255.0f;
    switch (b % 16) {
      case 0:
        return 0.0f;
      case 1:
        return 1.0f;
      case 2:
        return kNaN;
      case 3:
        return kInf;
      case 4:
        return -kInf;
      case 5:
        return 1e30f;
      case 6:
        return -1e30f;
      case 7:
        return 10.0f;
      case 8:
        return -1.0f;
      case 9:
        return 1e-40f;  // denormal
      case 10:
        return std::numeric_limits<float>::max();
      case 11:
        return -0.0f;
      case 12:
        return 1.5f;
      case 13:
        return 0.999999f;
      default:
        return in.RawFloat();
    }
  }

  // Valid indices are 0 to 31. Bytes below 192 give 0 to 23 (100 gives 4), those below 240 give 24
  // to 31 (200 gives 24), and the last sixteen give indices around and far outside the range or
  // four raw bytes.
  std::int32_t PickIndex() {
    const std::uint8_t b = in.Byte();
    if (b < 192) return b % 24;
    if (b < 240) return 24 + b % 8;
    switch (b % 8) {
      case 0:
        return -1;
      case 1:
        return 32;
      case 2:
        return 33;
      case 3:
        return INT32_MIN;
      case 4:
        return INT32_MAX;
      case 5:
        return 1000;
      case 6:
        return -1000;
      default:
        return static_cast<std::int32_t>(in.U32());
    }
  }

  // Each field is drawn on its own, so most fields can clash with the others. Values listed
  // several times in a table come up more often. Five zero bytes, as from an exhausted input, give
  // tag 3, one channel, 44100 Hz and 32 bits, with a block align of 4 and 176400 bytes a second.
  WaveFormatEx PickFormat() {
    static constexpr std::uint16_t kTags[] = {3, 1, 3, 1, 3, 1, 0, 2, 0xFFFE};
    static constexpr std::uint16_t kChannels[] = {1, 2, 1, 2, 1, 2, 0, 3, 8};
    static constexpr std::uint32_t kRates[] = {
        44100, 48000,  8000, 11025, 16000, 22050, 24000, 26000,       32000,      88200,
        96000, 192000, 0,    1,     7,     100,   1000,  4294967295u, 2147483648u};
    static constexpr std::uint16_t kBits[] = {32, 16, 32, 16, 0, 8, 24, 64};
    WaveFormatEx f{};
    std::uint8_t b = in.Byte();
    f.wFormatTag = b < 250 ? kTags[b % std::size(kTags)] : in.U16();
    b = in.Byte();
    f.nChannels = b < 250 ? kChannels[b % std::size(kChannels)] : in.U16();
    b = in.Byte();
    f.nSamplesPerSec = b < 240 ? kRates[b % std::size(kRates)] : in.U32();
    b = in.Byte();
    f.wBitsPerSample = b < 250 ? kBits[b % std::size(kBits)] : in.U16();
    b = in.Byte();
    if (b < 200) {
      // Widened to unsigned before multiplying: 65535 × 65535 would overflow an int but fits in 32
      // unsigned bits. The cast then keeps the low 16 bits.
      f.nBlockAlign = static_cast<std::uint16_t>(std::uint32_t{f.nChannels} * f.wBitsPerSample / 8);
      // Wraps modulo 2^32 at extreme rates, which is defined for unsigned values.
      f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    } else {
      f.nBlockAlign = in.U16();  // inconsistent with the rest: must not matter
      f.nAvgBytesPerSec = in.U32();
      f.cbSize = in.U16();
    }
    return f;
  }

  // Gives a count no larger than largest and no larger than what is left of the budget. Zero and
  // negative counts pass through unchanged, since the library has to cope with them.
  std::int32_t PickFrames(std::int32_t largest) {
    std::int32_t frames;
    const std::uint8_t b = in.Byte();
    switch (b % 16) {
      case 0:
        frames = 0;
        break;
      case 1:
        frames = 1;
        break;
      case 2:
        frames = -1;
        break;
      case 3:
        // The same remainder serves two cases: 3 gives INT32_MIN, while 131 gives a small negative
        // count, or 0 if the two bytes read are zero.
        frames = b < 128 ? INT32_MIN : -static_cast<std::int32_t>(in.U16());
        break;
      case 4:
      case 5:
      case 6:
      case 7:
      case 8:
        frames = 1 + in.Byte();
        break;
      case 9:
      case 10:
      case 11:
        frames = 1 + in.U16() % 4096;
        break;
      case 12:
        frames = 4096 + in.U16() % 4096;
        break;
      case 13:
        frames = 64 << (in.Byte() % 9);  // 64 … 16384
        break;
      case 14:
        // Odd counts from 3 to 513.
        frames = 2 * (1 + in.Byte()) + 1;
        break;
      default:
        // 16384 to 65535, which still fits the largest block TopLevelOp asks for.
        frames = 16384 + in.U16() % 49152;
        break;
    }
    // Folds a count that is too large back into 1 … largest. From a callback with largest 256,
    // 5000 becomes 1 + 136 = 137.
    if (frames > largest) frames = 1 + frames % largest;
    // Once the budget is spent every positive count becomes 0, so the rest of the input can still
    // make calls but processes no more audio.
    if (frames > 0) frames = static_cast<std::int32_t>(std::min<std::int64_t>(frames, budget));
    return frames;
  }

  // Fills samples (interleaved) with one of a few signals, with bad samples dropped in.
  void FillSignal(std::vector<float>& s, int channels) {
    // Mode, level, seed and step are read whichever signal is chosen, and also for an empty block.
    const std::uint8_t mode = in.Byte();
    // 0 to just under 4, with 64 giving full scale, so signals beyond ±1 are common.
    const float level = static_cast<float>(in.Byte()) / 64.0f;
    std::uint32_t seed = in.Byte() * 2654435761u + 1;
    // The sine's phase step in radians per frame, from 0.001 to 0.6385.
    const double step = 0.001 + in.Byte() * 0.0025;
    switch (mode % 7) {
      case 0:
        std::fill(s.begin(), s.end(), 0.0f);
        break;
      case 1:
        // Dividing the sample index by channels gives the frame, so all channels of a frame get
        // the same value. channels is 1 or 2 here: Format records no other count for an accepted
        // format, and Transform uses 2 otherwise.
        for (std::size_t i = 0; i < s.size(); ++i)
          s[i] = level * static_cast<float>(std::sin(
                             step * static_cast<double>(i / static_cast<std::size_t>(channels))));
        break;
      case 2:
      case 3:
        for (float& v : s) {
          // A linear congruential generator, wrapping modulo 2^32, so the same input gives the
          // same noise.
          seed = seed * 1664525u + 1013904223u;
          // The upper 24 bits fit a float exactly. Divided by 2^23 and less 1 they span -1 to just
          // under 1: 12582912 gives 1.5 - 1 = 0.5.
          v = level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
        break;
      case 4:
        // PickValue is called once, so the whole block holds one constant, which may be NaN or
        // infinite.
        std::fill(s.begin(), s.end(), PickValue());
        break;
      case 5:
        // Pulses of level every 1 + mode / 7 frames: mode 19 gives one in every third frame, while
        // mode 5 has period 1 and so gives a constant.
        for (std::size_t i = 0; i < s.size(); ++i)
          s[i] = (i / static_cast<std::size_t>(channels)) % (1 + mode / 7) == 0 ? level : 0.0f;
        break;
      default:
        for (float& v : s) v = in.RawFloat();
        break;
    }
    const int injections = in.Byte() % 5;
    // The test for an empty block guards the remainder by s.size() below.
    for (int k = 0; k < injections && !s.empty(); ++k) {
      static constexpr float kBad[] = {kNaN,   kInf,   -kInf, 1e30f, -1e30f, 3.4e38f,
                                       1e-40f, 300.0f, 1e4f,  -0.0f, 1e20f,  -300.0f};
      // Two bytes reach no further than sample 65535, so bad samples in a longer block land in its
      // front part.
      const std::size_t at = in.U16() % s.size();
      const std::uint8_t which = in.Byte();
      s[at] = kBad[which % std::size(kBad)];
    }
  }

  // ---- the host window ----------------------------------------------------------------------

  static void Changed(DdxHostWindow* w, std::int32_t control) {
    // Valid because base is the first member of HostWindow and the library was given the address
    // of that base.
    auto* window = reinterpret_cast<HostWindow*>(w);
    window->host->OnChanged(window->id, control);
  }
  static void ForeignChanged(DdxHostWindow* w, std::int32_t) {
    reinterpret_cast<HostWindow*>(w)->host->Fail("a form called a window of another protocol");
  }

  // A control's selection changed: the host may call straight back into the library.
  void OnChanged(int window, std::int32_t control) {
    Trace("-> window %d: control %d changed", window, control);
    if (control < 0) Fail("window %d told of control %d", window, control);
    ++notifications;
    // An exhausted input would read as 0 and so set a parameter at each further notification. The
    // depth limit ends chains of callbacks that cause new ones, and CleanUp needs its tables left
    // alone while it walks them.
    if (cleaningUp || depth >= kMaxCallbackDepth || in.Empty() || !failure.empty()) return;
    ++depth;
    CallbackOp();
    --depth;
  }

  // What a host may do from inside a notification. An effect whose call is still running is not
  // freed, as FreeEffect asks InCall, but its editor may be destroyed. Nothing here creates
  // effects or forms, so a slot chosen before a call is still free after it.
  void CallbackOp() {
    switch (in.Byte() % 14) {
      case 0:
        SetParameter();
        break;
      case 1:
        GetParameter();
        break;
      case 2:
        Choose();
        break;
      case 3:
        DestroyEditor();
        break;
      case 4:
        // Small blocks only, as this runs nested inside another call.
        Transform(256);
        break;
      case 5:
        ConnectEditor();
        break;
      case 6:
        FocusEditor();
        break;
      case 7:
        FreeEffect();
        break;
      default:
        break;  // most callbacks only take note
    }
  }

  // ---- operations ---------------------------------------------------------------------------

  void TopLevelOp() {
    switch (in.Byte() % 20) {
      case 0:
        CreateEffect();
        break;
      case 1:
        FreeEffect();
        break;
      case 2:
        Format();
        break;
      case 3:
        SetParameter();
        break;
      case 4:
        GetParameter();
        break;
      case 5:
        StartStop();
        break;
      case 6:
      case 7:
        Transform(1 << 16);
        break;
      case 8:
        Dirty();
        break;
      case 9:
        EditorSize();
        break;
      case 10:
        CreateEditor();
        break;
      case 11:
        ConnectEditor();
        break;
      case 12:
        Choose();
        break;
      case 13:
        FocusEditor();
        break;
      case 14:
        DestroyEditor();
        break;
      case 15:
        ReadForm();
        break;
      case 16:
        NullHandles();
        break;
      case 17:
        Identity();
        break;
      case 18:
        Transform(4096);
        break;
      default:
        HostileHost();
        break;
    }
    // Done only at top level. Inside a callback an enclosing SetParameter has stored its value in
    // the library but has not yet entered it in the model, so a comparison there would report a
    // false difference.
    CheckModels();
    CheckDisplays();
  }

  void CreateEffect() {
    // With all slots taken the operation does nothing, which bounds the number of effects alive.
    const int slot = PickFreeEffectSlot();
    if (slot < 0) return;
    void* handle = Call("DelphiCreateEffect", [&] { return x.createEffect(); });
    Trace("e%d = CreateEffect()", nextEffectId);
    if (!handle) return Fail("DelphiCreateEffect returned no effect");
    auto e = std::make_unique<Effect>();
    e->id = nextEffectId++;
    e->handle = handle;
    effects[slot] = std::move(e);
    // Whatever values a new effect starts with become the expectation; no particular defaults are
    // demanded.
    Learn(*effects[slot]);
  }

  bool InCall(const Effect* e) const {
    // A linear search over all calls in progress. The same effect may be listed more than once
    // when a callback calls into it again.
    return std::find(inCall.begin(), inCall.end(), e) != inCall.end();
  }

  // Marks an effect as inside an entry point for the duration of a call, so that a callback
  // does not free it under its own call.
  struct Busy {
    Host& host;
    // A null effect is pushed too, so that the pop in the destructor has its match. Entries come
    // off in reverse order because each Busy lives in the scope of its call.
    Busy(Host& host, Effect* e) : host(host) { host.inCall.push_back(e); }
    ~Busy() { host.inCall.pop_back(); }
  };

  void FreeEffect() {
    const int slot = in.Byte() % (kMaxEffects + 1);
    if (slot == kMaxEffects) {
      Trace("FreeEffect(null)");
      if (Call("DelphiFreeEffect", [&] { return x.freeEffect(nullptr); }) != 0)
        Fail("DelphiFreeEffect(null) returned non-zero");
      return;
    }
    Effect* e = effects[slot].get();
    // An effect still inside an entry point stays: freeing it from a callback would pull it away
    // from the call that is waiting to return into it.
    if (!e || InCall(e)) return;
    // Asked before the free, as the handle must not be used afterwards.
    void* shown = x.editorOf(e->handle);
    Trace("FreeEffect(e%d)%s", e->id, shown ? " with its editor connected" : "");
    if (Call("DelphiFreeEffect", [&] { return x.freeEffect(e->handle); }) != 0)
      Fail("DelphiFreeEffect returned non-zero");
    // From here on no operation can pick the dead handle. Callers further up that still hold the
    // Effect pointer find out through Alive.
    effects[slot].reset();
    // The form it showed went with it: the host forgets it but keeps its address.
    if (shown) Forget(shown, "DelphiFreeEffect");
  }

  // A form the library has freed (or is about to, once the action running in it is done).
  void Forget(void* form, const char* by) {
    // The library must already count the form as gone at this point, even when the free was asked
    // for from a callback that the form itself caused.
    if (x.formLive(form)) Fail("%s left the form it freed alive", by);
    for (auto& f : forms)
      if (f && f->form == form) f.reset();
    // Keeps the four newest addresses. They serve only for ConnectStaleForm and are never read
    // through by the host.
    if (staleForms.size() == kStaleForms) staleForms.erase(staleForms.begin());
    staleForms.push_back(form);
  }

  void Format() {
    Effect* e = PickEffect();
    const WaveFormatEx f = PickFormat();
    const bool set = in.Byte() % 4 != 0;
    const std::int32_t verdict =
        Call("DelphiCheckInputFormat", [&] { return x.checkInputFormat(HandleOf(e), &f); });
    Trace("CheckInputFormat(e%d, tag %u, %u ch, %u Hz, %u bits, align %u) = %d", IdOf(e),
          f.wFormatTag, f.nChannels, f.nSamplesPerSec, f.wBitsPerSample, f.nBlockAlign, verdict);
    // Only the two exact constants will do; another non-zero number is a broken promise as well.
    if (verdict != kDelphiTrue && verdict != kDelphiFalse)
      return Fail("DelphiCheckInputFormat returned %d", verdict);
    const StreamKind kind = KindOf(f);
    if (!e) {
      // Only wrong acceptance is reported. Refusing a format that could have been played breaks
      // nothing here.
      if (verdict != kDelphiFalse) return Fail("DelphiCheckInputFormat(null) accepted");
    } else if (verdict == kDelphiTrue &&
               (kind == StreamKind::Unknown || (f.nChannels != 1 && f.nChannels != 2))) {
      return Fail("accepted tag %u, %u bits, %u channels", f.wFormatTag, f.wBitsPerSample,
                  f.nChannels);
    }
    // A format can thus be set whether it was accepted or refused; the call has to return 0 either
    // way.
    if (!set) return;
    Trace("SetInputFormat(e%d)", IdOf(e));
    if (Call("DelphiSetInputFormat", [&] { return x.setInputFormat(HandleOf(e), &f); }) != 0)
      return Fail("DelphiSetInputFormat returned non-zero");
    if (!e) return;
    // A refused format that was set is remembered as not accepted, and Transform then expects
    // blocks to come back unchanged. A mere check leaves the earlier record as it was.
    e->accepted = verdict == kDelphiTrue;
    e->kind = kind;
    e->channels = f.nChannels;
    e->rate = f.nSamplesPerSec;
  }

  void SetParameter() {
    Effect* e = PickEffect();
    const std::int32_t index = PickIndex();
    const float value = PickValue();
    Trace("SetParameter(e%d, %d, %.9g [%08x])", IdOf(e), index, static_cast<double>(value),
          Bits(value));
    // Nested SetParameter and Choose calls raise the same counter. If it stands at 6 here and at 7
    // after the call, a callback changed something meanwhile.
    const std::size_t changesBefore = ++changes;
    std::int32_t result;
    {
      Busy busy(*this, e);
      result =
          Call("DelphiSetParameter", [&] { return x.setParameter(HandleOf(e), index, value); });
    }
    if (result != 0) return Fail("DelphiSetParameter returned %d", result);
    // The null test has to come first, since Alive would match null with an empty slot.
    if (!e || !Alive(e) || index < 0 || index >= 32) return;
    // Leaving a hostile value counts as well as entering one: setting 0.5 over a NaN restarts the
    // recovery. Done before the nested-change test, so that an early return does not lose it.
    if (Hostile(value) || e->hostile[index]) e->sinceBad = 0;
    if (changes != changesBefore) {
      // A callback set a value or chose an entry meanwhile, after this value was stored.
      e->stale = true;
      return;
    }
    e->hostile[index] = Hostile(value);
    e->model[index] = Bits(value);
    const float back = Call("DelphiGetParameter", [&] { return x.getParameter(e->handle, index); });
    // The bits must survive unchanged, including values outside 0 … 1, NaN payloads and the sign
    // of zero.
    if (Bits(back) != Bits(value))
      return Fail("GetParameter(%d) gave %08x after SetParameter of %08x", index, Bits(back),
                  Bits(value));
    const std::int32_t dirty =
        Call("DelphiGetParamsDirty", [&] { return x.getParamsDirty(e->handle); });
    if (dirty != kDelphiTrue) Fail("not dirty after SetParameter(%d): %d", index, dirty);
  }

  // For no effect or an index outside 0 … 31 the answer must be +0.0 exactly; -0.0 has other bits
  // and fails. Values of valid indices are compared in CheckModels.
  void GetParameter() {
    Effect* e = PickEffect();
    const std::int32_t index = PickIndex();
    const float v = Call("DelphiGetParameter", [&] { return x.getParameter(HandleOf(e), index); });
    Trace("GetParameter(e%d, %d) = %08x", IdOf(e), index, Bits(v));
    if ((!e || index < 0 || index >= 32) && Bits(v) != 0)
      Fail("GetParameter(e%d, %d) gave %08x, not 0", IdOf(e), index, Bits(v));
  }

  void StartStop() {
    Effect* e = PickEffect();
    // Starts and stops are not paired: an effect may be started twice or stopped without a start.
    const bool start = in.Byte() % 2 == 0;
    Trace("%sTransform(e%d)", start ? "Start" : "Stop", IdOf(e));
    Busy busy(*this, e);
    const std::int32_t r =
        start ? Call("DelphiStartTransform", [&] { return x.startTransform(HandleOf(e)); })
              : Call("DelphiStopTransform", [&] { return x.stopTransform(HandleOf(e)); });
    if (r != 0) Fail("%sTransform returned %d", start ? "Start" : "Stop", r);
  }

  void Transform(std::int32_t largest) {
    Effect* e = PickEffect();
    const std::int32_t frames = PickFrames(largest);
    const bool nullBuffer = in.Byte() == 255;
    // Taken before the call; it decides both how the block is laid out and whether it may change
    // at all.
    const bool processes = e && e->accepted;
    // For no effect or a refused format the block still gets a layout, two channels of 32-bit
    // floats, so that there are bytes whose survival can be checked.
    const int channels = processes ? e->channels : 2;
    const std::size_t bytesPerSample = processes && e->kind == StreamKind::Pcm16 ? 2 : 4;
    const std::size_t samples =
        frames > 0 ? static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels) : 0;
    // Charged whether or not the effect processes the block. PickFrames has already held the count
    // to the budget, so it does not go below zero.
    if (frames > 0) budget -= frames;

    std::vector<float> signal(samples);
    FillSignal(signal, channels);
    // Exactly the bytes of the block, so that a read or write past it is caught; a block of
    // no frames still gets a few bytes to guard. It starts misalign bytes into its storage,
    // off its samples' natural alignment when the host has chosen so.
    std::vector<std::uint8_t> storage(
        misalign + std::max<std::size_t>(samples * bytesPerSample, 16), 0xA5);
    // With misalign 3 and 100 stereo float frames the storage has 803 bytes and the block covers
    // bytes 3 to 802.
    std::uint8_t* block = storage.data() + misalign;
    // The frame of the last bad sample, or -1 for none. It stays -1 for 16-bit blocks, whose
    // samples cannot be bad in this sense.
    std::int64_t lastBad = -1;
    if (bytesPerSample == 4) {
      if (samples) std::memcpy(block, signal.data(), samples * 4);
      // The division turns a sample index into a frame: sample 7 of a stereo block lies in frame
      // 3.
      for (std::size_t i = 0; i < samples; ++i)
        if (BadSample(signal[i])) lastBad = static_cast<std::int64_t>(i) / channels;
    } else {
      for (std::size_t i = 0; i < samples; ++i) {
        // NaN and values beyond full scale are removed first, as lrint has no defined result for
        // NaN or for numbers too large for its type.
        const float v = std::isnan(signal[i]) ? 0.0f : std::clamp(signal[i], -1.0f, 1.0f);
        const auto s = static_cast<std::int16_t>(std::lrint(v * 32767.0f));
        // Copied byte by byte because a misaligned block cannot be written through an int16
        // pointer.
        std::memcpy(&block[2 * i], &s, 2);
      }
    }
    // A copy of the whole storage, so that the comparison below also covers the bytes ahead of the
    // block.
    const std::vector<std::uint8_t> before = storage;
    Trace("TransformInPlace(e%d, %s, %d frames)%s%s", IdOf(e), nullBuffer ? "null" : "block",
          frames, lastBad >= 0 ? " with bad samples" : "", misalign ? ", misaligned" : "");
    std::int32_t r;
    {
      Busy busy(*this, e);
      r = Call("DelphiTransformInPlace", [&] {
        return x.transformInPlace(HandleOf(e), nullBuffer ? nullptr : block, frames);
      });
    }
    if (r != 0) return Fail("DelphiTransformInPlace returned %d", r);
    if (!processes || frames <= 0 || nullBuffer || !Alive(e)) {
      if (storage != before)
        Fail("a block of %d frames changed although the effect cannot process it (%s)", frames,
             !e             ? "no effect"
             : !e->accepted ? "refused format"
                            : "no frames");
      return;
    }
    // A 16-bit sample cannot be infinite or NaN, so there is nothing to check in the output; the
    // frames still count towards the recovery.
    if (bytesPerSample == 2) {
      e->sinceBad += frames;
      return;
    }
    const std::int64_t window = RecoveryFrames(e->rate);
    if (!std::equal(storage.begin(), storage.begin() + static_cast<std::ptrdiff_t>(misalign),
                    before.begin()))
      return Fail("a misaligned block was written before its start");
    for (std::int32_t k = 0; k < frames; ++k) {
      if (lastBad >= 0 && k <= lastBad) continue;
      // Frames since the last trouble, within this block or carried over from earlier ones. With a
      // window of 5000, a bad sample at frame 100 leaves frames from 5100 on to be checked; with
      // none here and sinceBad at 4000, checking starts at frame 1000.
      const std::int64_t since = lastBad >= 0 ? k - lastBad : e->sinceBad + k;
      if (since < window) continue;
      for (int c = 0; c < channels; ++c) {
        float out;
        std::memcpy(&out, &block[(static_cast<std::size_t>(k) * channels + c) * 4], 4);
        // Only finiteness is demanded; a finite output may be as loud as it likes.
        if (!std::isfinite(out))
          return Fail("non-finite output %g at frame %d of %d, channel %d, %u Hz, %d ch, %s",
                      static_cast<double>(out), k, frames, c, e->rate, channels,
                      SinceText(since).c_str());
      }
    }
    // The count that frame 0 of the next block will start from: 512 frames with the last bad
    // sample at frame 500 leave 12.
    e->sinceBad = lastBad >= 0 ? frames - lastBad : e->sinceBad + frames;
  }

  void Dirty() {
    Effect* e = PickEffect();
    const std::uint8_t b = in.Byte();
    if (b % 2 == 0) {
      const std::int32_t d =
          Call("DelphiGetParamsDirty", [&] { return x.getParamsDirty(HandleOf(e)); });
      Trace("GetParamsDirty(e%d) = %d", IdOf(e), d);
      if (d != kDelphiTrue && d != kDelphiFalse) Fail("GetParamsDirty returned %d", d);
      if (!e && d != 0) Fail("GetParamsDirty(null) returned %d", d);
      return;
    }
    static constexpr std::int32_t kFlags[] = {0, 1, -1, 5, INT32_MIN};
    // Flags other than 0 and 1 are tried because any non-zero flag has to read back as
    // kDelphiTrue. A byte of 5 gives index 2 and so -1.
    const std::int32_t flag = kFlags[(b / 2) % std::size(kFlags)];
    Trace("SetParamsDirty(e%d, %d)", IdOf(e), flag);
    if (Call("DelphiSetParamsDirty", [&] { return x.setParamsDirty(HandleOf(e), flag); }) != 0)
      return Fail("SetParamsDirty returned non-zero");
    if (!e) return;
    const std::int32_t d =
        Call("DelphiGetParamsDirty", [&] { return x.getParamsDirty(e->handle); });
    if (d != (flag ? kDelphiTrue : kDelphiFalse))
      Fail("GetParamsDirty gave %d after SetParamsDirty(%d)", d, flag);
  }

  void EditorSize() {
    // Start values that no valid size can have, so an output the library leaves unwritten fails
    // the tests below.
    std::int32_t w = -7, h = -7;
    const std::uint8_t b = in.Byte();
    Call("DelphiGetEditorSize",
         [&] { return x.getEditorSize(b & 1 ? nullptr : &w, b & 2 ? nullptr : &h); });
    Trace("GetEditorSize() = %d x %d", w, h);
    if (!(b & 1) && w <= 0) Fail("editor width %d", w);
    if (!(b & 2) && h <= 0) Fail("editor height %d", h);
  }

  void CreateEditor() {
    int slot = -1;
    // Without a break this ends on the highest free slot, and on -1 when the table is full.
    for (int i = 0; i < kMaxForms; ++i)
      if (!forms[i]) slot = i;
    if (slot < 0) return;
    const std::uint8_t b = in.Byte();
    void* parent = nullptr;
    const char* parentName = "none";
    // Remainders 0 and 1 choose one of the host's windows. 130 gives remainder 2 and so the window
    // of another protocol; 2 and 243 give no parent.
    if (b % 4 < 2) {
      parent = &windows[b % 4].base;
      parentName = b % 4 ? "window 1" : "window 0";
    } else if (b % 4 == 2 && b >= 128) {
      parent = &foreign.base;
      parentName = "a window of another protocol";
    }
    void* window = nullptr;
    void* form = nullptr;
    // Such a form can be connected and destroyed but not read or operated, since its record has no
    // window.
    const bool noWindowOut = b >= 240;
    Call("DelphiCreateEditor", [&] {
      return x.createEditor(static_cast<std::int32_t>(b), parent, noWindowOut ? nullptr : &window,
                            &form);
    });
    Trace("f%d = CreateEditor(parent %s)", nextFormId, parentName);
    if (!form) return Fail("DelphiCreateEditor gave no form");
    if (!noWindowOut && !window) return Fail("DelphiCreateEditor gave no window");
    // Two records with one address would mix up which form an effect shows, so a live address must
    // not come back.
    for (const auto& f : forms)
      if (f && f->form == form) return Fail("DelphiCreateEditor handed out a live form again");
    auto f = std::make_unique<Form>();
    f->id = nextFormId++;
    f->form = form;
    f->window = static_cast<DdxEditorWindow*>(window);
    forms[slot] = std::move(f);
  }

  void ConnectEditor() {
    Effect* e = PickEffect();
    Form* f = PickForm();
    if (!e && in.Byte() % 2) return;  // connecting to no effect only now and then
    Trace("ConnectEditor(e%d, %s%d)", IdOf(e), f ? "f" : "none", f ? f->id : 0);
    std::int32_t r;
    {
      // Connecting may notify a host window, so the effect is kept from being freed until the call
      // returns.
      Busy busy(*this, e);
      r = Call("DelphiConnectEditor",
               [&] { return x.connectEditor(HandleOf(e), f ? f->form : nullptr); });
    }
    if (r != 0) Fail("DelphiConnectEditor returned %d", r);
  }

  // A user picks an entry of a control in a form.
  void Choose() {
    Form* f = PickForm();
    if (!f || !f->window) return;
    const std::int32_t count =
        Call("ControlCount", [&] { return f->window->ControlCount(f->window); });
    std::int32_t control = in.Byte();
    // Most bytes are folded onto a control that exists: with 6 controls, 20 gives control 2. Bytes
    // from 200 up stay as they are, to try numbers past the end.
    if (control < 200 && count > 0) control %= count;
    std::int32_t item = in.Byte();
    // 250 to 255 become -1 to -6.
    if (item >= 250) item = -1 - (item - 250);
    // Collected before the call, because a callback may disconnect the form; the second collection
    // afterwards finds effects connected to it meanwhile.
    std::vector<Effect*> linked = EffectsShowing(f);
    // Tells an enclosing SetParameter that the values may have changed under it.
    ++changes;
    const int formId = f->id;
    Trace("f%d: choose entry %d of control %d", formId, item, control);
    // The id and the window are copied out of f, because a callback during Choose may destroy the
    // form and with it this record.
    DdxEditorWindow* w = f->window;
    const std::int32_t r = Call("Choose", [&] { return w->Choose(w, control, item); });
    if (r != 0 && r != -1) Fail("Choose returned %d", r);
    // The model cannot know which value an entry stands for, so the effects are marked and
    // CheckModels reads their values again.
    for (Effect* e : linked)
      if (Alive(e)) e->stale = true;  // a callback may have freed it
    for (Effect* e : EffectsShowing(f)) e->stale = true;
  }

  // Effects whose connected form is f (f may have been freed by a callback meanwhile, in which
  // case it is no longer in the table and nothing shows it).
  std::vector<Effect*> EffectsShowing(Form* f) {
    std::vector<Effect*> list;
    bool live = false;
    // Compares addresses without touching f, which may be gone; f->form is read only once f is
    // known to be in the table. f must not be null, as that would match an empty slot.
    for (const auto& g : forms) live |= g.get() == f;
    if (!live) return list;
    // Asks the library which form each effect shows; the host keeps no record of the links itself.
    for (const auto& e : effects)
      if (e && x.editorOf(e->handle) == f->form) list.push_back(e.get());
    return list;
  }

  void FocusEditor() {
    Effect* e = PickEffect();
    Trace("FocusEditor(e%d)", IdOf(e));
    Busy busy(*this, e);
    if (Call("DelphiFocusEditor", [&] { return x.focusEditor(HandleOf(e)); }) != 0)
      Fail("DelphiFocusEditor returned non-zero");
  }

  void DestroyEditor() {
    Effect* e = PickEffect();
    // The link is gone after the call, so the address has to be fetched first.
    void* doomed = e ? x.editorOf(e->handle) : nullptr;
    Trace("DestroyEditor(e%d)", IdOf(e));
    {
      Busy busy(*this, e);
      if (Call("DelphiDestroyEditor", [&] { return x.destroyEditor(HandleOf(e)); }) != 0)
        Fail("DelphiDestroyEditor returned non-zero");
    }
    if (doomed) Forget(doomed, "DelphiDestroyEditor");
  }

  // Reads a form through the window protocol with buffers of exactly the promised size.
  void ReadForm() {
    Form* f = PickForm();
    if (!f || !f->window) return;
    DdxEditorWindow* w = f->window;
    static constexpr std::int32_t kMax[] = {0, 1, 3, 40, -1, 200};
    const std::int32_t maxChars = kMax[in.Byte() % std::size(kMax)];
    // Signed bytes, so controls and items range from -128 to 127 and negative ones are tried as
    // well.
    const std::int32_t control = static_cast<std::int8_t>(in.Byte());
    const std::int32_t which = in.Byte() % 6 - 1;
    const std::int32_t item = static_cast<std::int8_t>(in.Byte());
    Trace("f%d: read control %d text %d item %d, %d chars", f->id, control, which, item, maxChars);
    auto check = [&](const char* what, auto read) {
      // One byte more than maxChars for the terminator, and one byte in all for zero or a negative
      // count. The fill of 'x' makes an unwritten terminator visible.
      std::vector<char> dest(static_cast<std::size_t>(std::max(maxChars, 0)) + 1, 'x');
      const std::int32_t length = Call(what, [&] { return read(dest.data()); });
      if (length < -1) return Fail("%s returned %d", what, length);
      if (length == -1) return;
      // The returned length may exceed what fits. For maxChars 3 and a length of 10, exactly 3
      // characters and a terminator must be there.
      const std::size_t written = static_cast<std::size_t>(std::min(length, std::max(maxChars, 0)));
      // The terminator is tested first, so strlen runs only on a text known to end inside the
      // buffer.
      if (dest[written] != '\0' || std::strlen(dest.data()) != written)
        Fail("%s wrote a text of the wrong length for %d chars", what, maxChars);
    };
    check("Title", [&](char* d) { return w->Title(w, d, maxChars); });
    check("ControlText", [&](char* d) { return w->ControlText(w, control, which, d, maxChars); });
    check("ItemText", [&](char* d) { return w->ItemText(w, control, item, d, maxChars); });
    Call("ControlKind", [&] { return w->ControlKind(w, control); });
    Call("ControlTag", [&] { return w->ControlTag(w, control); });
    Call("ItemCount", [&] { return w->ItemCount(w, control); });
    const std::int32_t selection = Call("Selection", [&] { return w->Selection(w, control); });
    const std::int32_t items = Call("ItemCount", [&] { return w->ItemCount(w, control); });
    // -1 stands for nothing selected; otherwise the selection must be an entry of the list. A
    // negative item count is not compared.
    if (items >= 0 && (selection < -1 || selection >= items))
      Fail("control %d selects entry %d of %d", control, selection, items);
    // The delay for blocks of control frames: -1 for no block length and for a form that no
    // effect shows, at least 0 for one that an effect shows.
    const bool shown = !EffectsShowing(f).empty();
    const std::int32_t delay = Call("Latency", [&] { return w->Latency(w, control); });
    // The condition groups as (control < 1 || !shown) ? … : …. The byte read as a control number
    // serves here as a block length: -5 must give -1, and 64 on a form an effect shows must give 0
    // or more.
    if (control < 1 || !shown ? delay != -1 : delay < 0)
      Fail("Latency for %d frames on a form %s returned %d", control,
           shown ? "an effect shows" : "no effect shows", delay);
    if (in.Byte() % 2) {
      Trace("f%d: paint", f->id);
      Call("Paint", [&] {
        w->Paint(w);
        return 0;
      });
    }
  }

  // Every entry point that takes an effect, a format, a block or an editor, given none.
  void NullHandles() {
    Trace("null handles");
    WaveFormatEx f = MakeWaveFormat(kWaveFormatIeeeFloat, 2, 44100, 32);
    // Eight floats hold the four stereo frames passed to transformInPlace below.
    std::array<float, 8> block{};
    block.fill(0.25f);
    const auto copy = block;
    auto zero = [&](const char* what, std::int32_t r) {
      if (r != 0) Fail("%s with no effect returned %d", what, r);
    };
    zero("DelphiCheckInputFormat",
         Call("DelphiCheckInputFormat", [&] { return x.checkInputFormat(nullptr, &f); }));
    zero("DelphiSetInputFormat",
         Call("DelphiSetInputFormat", [&] { return x.setInputFormat(nullptr, &f); }));
    zero("DelphiSetParameter",
         Call("DelphiSetParameter", [&] { return x.setParameter(nullptr, 0, 0.5f); }));
    zero("DelphiGetParamsDirty",
         Call("DelphiGetParamsDirty", [&] { return x.getParamsDirty(nullptr); }));
    zero("DelphiSetParamsDirty",
         Call("DelphiSetParamsDirty", [&] { return x.setParamsDirty(nullptr, 1); }));
    zero("DelphiStartTransform",
         Call("DelphiStartTransform", [&] { return x.startTransform(nullptr); }));
    zero("DelphiStopTransform",
         Call("DelphiStopTransform", [&] { return x.stopTransform(nullptr); }));
    zero("DelphiTransformInPlace", Call("DelphiTransformInPlace", [&] {
           return x.transformInPlace(nullptr, block.data(), 4);
         }));
    zero("DelphiFocusEditor", Call("DelphiFocusEditor", [&] { return x.focusEditor(nullptr); }));
    zero("DelphiDestroyEditor",
         Call("DelphiDestroyEditor", [&] { return x.destroyEditor(nullptr); }));
    zero("DelphiFreeEffect", Call("DelphiFreeEffect", [&] { return x.freeEffect(nullptr); }));
    // Either no form or a live one; connecting a live form to no effect must also return 0.
    Form* form = PickForm();
    zero("DelphiConnectEditor", Call("DelphiConnectEditor", [&] {
           return x.connectEditor(nullptr, form ? form->form : nullptr);
         }));
    const float v = Call("DelphiGetParameter", [&] { return x.getParameter(nullptr, 0); });
    if (Bits(v) != 0) Fail("DelphiGetParameter with no effect gave %08x", Bits(v));
    if (block != copy) Fail("a transform with no effect changed the block");
    // For these three only exceptions and control registers are checked, as there is nowhere to
    // write a result.
    Call("DelphiGetEditorSize", [&] { return x.getEditorSize(nullptr, nullptr); });
    Call("DelphiEffectCLSID", [&] { return x.effectClsid(nullptr); });
    Call("DelphiEffectName", [&] { return x.effectName(nullptr, 10); });
    // An effect given no format or no block.
    if (Effect* e = PickEffect()) {
      if (Call("DelphiCheckInputFormat", [&] { return x.checkInputFormat(e->handle, nullptr); }) !=
          0)
        Fail("DelphiCheckInputFormat accepted no format");
      // The recorded format of e is left alone, so later blocks are still judged by the format set
      // before.
      zero("DelphiSetInputFormat(no format)",
           Call("DelphiSetInputFormat", [&] { return x.setInputFormat(e->handle, nullptr); }));
      // Needed from here on, since a transform may run callbacks that would otherwise be able to
      // free e.
      Busy busy(*this, e);
      zero("DelphiTransformInPlace(no block)", Call("DelphiTransformInPlace", [&] {
             return x.transformInPlace(e->handle, nullptr, 64);
           }));
    }
  }

  void Identity() {
    static constexpr std::int32_t kMax[] = {0, 1, 4, 10, 100, -1, -100};
    const std::int32_t maxChars = kMax[in.Byte() % std::size(kMax)];
    // Exactly the promised size, down to a single byte for zero and negative counts, so that one
    // character too many goes past the end.
    std::vector<char> dest(static_cast<std::size_t>(std::max(maxChars, 0)) + 1, 'x');
    Call("DelphiEffectName", [&] { return x.effectName(dest.data(), maxChars); });
    // Relies on effectName ending its text even when maxChars is 0 or negative; the buffer has no
    // spare byte behind it.
    const std::size_t length = std::strlen(dest.data());
    if (length > static_cast<std::size_t>(std::max(maxChars, 0)))
      Fail("DelphiEffectName wrote %zu characters for %d", length, maxChars);
    std::array<std::uint8_t, 16> guid{};
    Call("DelphiEffectCLSID", [&] { return x.effectClsid(guid.data()); });
    Call("DelphiPropertiesCLSID", [&] { return x.propertiesClsid(guid.data()); });
  }

  // What a careless or hostile host does besides calling with bad arguments: runs with a
  // rounding mode of its own, passes misaligned blocks, parents that are no window, forms it
  // has had freed, and frees an effect with its editor still connected.
  void HostileHost() {
    switch (in.Byte() % 5) {
      case 0: {
        static constexpr int kModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
        // Stays in force for all later calls until this case is chosen again. Call applies it
        // around each one, so the host's own arithmetic is not affected.
        rounding = kModes[in.Byte() % std::size(kModes)];
        Trace("the host rounds %s", rounding == FE_TONEAREST  ? "to nearest"
                                    : rounding == FE_UPWARD   ? "upward"
                                    : rounding == FE_DOWNWARD ? "downward"
                                                              : "toward zero");
        break;
      }
      case 1:
        // Also lasts for all later blocks; 0 brings back aligned ones.
        misalign = in.Byte() % 4;
        Trace("the host's blocks start %zu bytes off their alignment", misalign);
        break;
      case 2:
        EditorWithHostileParent();
        break;
      case 3:
        ConnectStaleForm();
        break;
      default:
        FreeEffectWithEditor();
        break;
    }
  }

  // An editor whose parent handle is no window and no record of the protocol: a number, or a
  // pointer to a small object holding bytes of the input (the start of the protocol's first
  // word, perhaps), or a record at a misaligned address. The form gets no host window and
  // nothing is read through the handle as a record.
  void EditorWithHostileParent() {
    int slot = -1;
    for (int i = 0; i < kMaxForms; ++i)
      if (!forms[i]) slot = i;
    const std::uint8_t kind = in.Byte();
    if (slot < 0) return;
    static constexpr std::uintptr_t kNumbers[] = {
        0x4, 0x1000, 0xFFFC, 0x80000000u, 0xDEADBEE0u, 0xFFFFFFF0u, 0x40, ~std::uintptr_t{0} - 0xF};
    void* parent;
    char what[64];
    // The remainder chooses the kind of parent and the quotient its variant: 7 gives remainder 1
    // and, from 7 / 3 = 2, an object of 3 bytes.
    if (kind % 3 == 0) {
      const std::uintptr_t number = kNumbers[(kind / 3) % std::size(kNumbers)];
      parent = reinterpret_cast<void*>(number);
      std::snprintf(what, sizeof what, "the number %#llx", static_cast<unsigned long long>(number));
    } else if (kind % 3 == 1) {
      // Fewer bytes than a first word, with nothing after them that could complete one, so
      // that it can never pass for a record; a read past them is caught.
      const std::size_t size = 1 + (kind / 3) % 3;
      std::uint8_t bytes[3];
      for (std::size_t i = 0; i < size; ++i) bytes[i] = in.Byte();
      auto object = std::make_unique<test_support::SmallObject>(bytes, size);
      parent = object->Address();
      // Kept until the host itself goes, so the address given to the library stays valid however
      // long the form lives.
      smallObjects.push_back(std::move(object));
      std::snprintf(what, sizeof what, "a %zu-byte object", size);
    } else {
      auto copy = std::make_unique<std::uint8_t[]>(sizeof(DdxHostWindow) + 8);
      // 1 to 7 bytes, so the offset is never a multiple of 8 and the copy fits into the 8 spare
      // bytes. The content is that of a real window; only the address tells it from a usable
      // record.
      const std::size_t offset = 1 + (kind / 3) % 7;
      std::memcpy(copy.get() + offset, &windows[0].base, sizeof(DdxHostWindow));
      parent = copy.get() + offset;
      misalignedRecords.push_back(std::move(copy));
      std::snprintf(what, sizeof what, "a window record %zu bytes off its alignment", offset);
    }
    void* window = nullptr;
    void* form = nullptr;
    Call("DelphiCreateEditor", [&] { return x.createEditor(0, parent, &window, &form); });
    Trace("f%d = CreateEditor(parent %s)", nextFormId, what);
    if (!form || !window) return Fail("DelphiCreateEditor with %s gave no editor", what);
    auto* w = static_cast<DdxEditorWindow*>(window);
    // The editor must still be complete, because it joins the table and later operations use it
    // like any other.
    if (w->version != DDX_EDITOR_WINDOW_VERSION)
      return Fail("the editor made for %s is no window of the protocol", what);
    auto f = std::make_unique<Form>();
    f->id = nextFormId++;
    f->form = form;
    f->window = w;
    forms[static_cast<std::size_t>(slot)] = std::move(f);
  }

  // A host connects a form it has had freed: the effect keeps the form it has.
  void ConnectStaleForm() {
    Effect* e = PickEffect();
    // Read before the early return, so the operation uses up the same bytes whether or not there
    // is a freed form.
    const std::uint8_t which = in.Byte();
    if (!e || staleForms.empty()) return;
    void* stale = staleForms[which % staleForms.size()];
    // An allocator may hand out a freed address again, and connecting the new form there would be
    // an ordinary call.
    if (x.formLive(stale)) return;  // the address holds a new form by now
    void* before = x.editorOf(e->handle);
    Trace("ConnectEditor(e%d, a freed form)", e->id);
    Busy busy(*this, e);
    if (Call("DelphiConnectEditor", [&] { return x.connectEditor(e->handle, stale); }) != 0)
      Fail("DelphiConnectEditor with a freed form returned non-zero");
    if (Alive(e) && x.editorOf(e->handle) != before)
      Fail("connecting a freed form changed e%d's editor", e->id);
  }

  // An effect freed with its editor connected, made so at once when it has none yet.
  void FreeEffectWithEditor() {
    const int slot = in.Byte() % kMaxEffects;
    Effect* e = effects[static_cast<std::size_t>(slot)].get();
    if (!e || InCall(e)) return;
    if (!x.editorOf(e->handle)) {
      int formSlot = -1;
      for (int i = 0; i < kMaxForms; ++i)
        if (!forms[i]) formSlot = i;
      if (formSlot < 0) return;
      void* window = nullptr;
      void* form = nullptr;
      Call("DelphiCreateEditor",
           [&] { return x.createEditor(0, &windows[0].base, &window, &form); });
      Trace("f%d = CreateEditor(parent window 0)", nextFormId);
      if (!form || !window) return Fail("DelphiCreateEditor gave no editor");
      auto f = std::make_unique<Form>();
      f->id = nextFormId++;
      f->form = form;
      f->window = static_cast<DdxEditorWindow*>(window);
      forms[static_cast<std::size_t>(formSlot)] = std::move(f);
      // The id is read through the table because f has been moved from.
      Trace("ConnectEditor(e%d, f%d)", e->id, forms[static_cast<std::size_t>(formSlot)]->id);
      {
        Busy busy(*this, e);
        Call("DelphiConnectEditor", [&] { return x.connectEditor(e->handle, form); });
      }
      if (!Alive(e)) return;
      e->stale = true;
    }
    // Asked again, not taken from the form made above: a callback during the connection may have
    // destroyed that editor, and then there is nothing to forget.
    void* shown = x.editorOf(e->handle);
    Trace("FreeEffect(e%d)%s", e->id, shown ? " with its editor connected" : "");
    if (Call("DelphiFreeEffect", [&] { return x.freeEffect(e->handle); }) != 0)
      Fail("DelphiFreeEffect returned non-zero");
    effects[static_cast<std::size_t>(slot)].reset();
    if (shown) Forget(shown, "DelphiFreeEffect");
  }

  // ---- the model of stored values ---------------------------------------------------------

  bool Alive(const Effect* e) const {
    // Compares addresses only, so a pointer to a record already dropped may be passed. Null would
    // match an empty slot, so callers rule it out first.
    for (const auto& live : effects)
      if (live.get() == e) return true;
    return false;
  }

  // Reads every stored value as the new expectation.
  void Learn(Effect& e) {
    for (int i = 0; i < 32; ++i) {
      const float v = Call("DelphiGetParameter", [&] { return x.getParameter(e.handle, i); });
      // A value that moved into or out of 0 … 1 while the record was stale restarts the recovery.
      // For a new effect stale is false, so its starting values do not count as a change.
      if (e.hostile[i] != Hostile(v) && e.stale) e.sinceBad = 0;
      e.hostile[i] = Hostile(v);
      e.model[i] = Bits(v);
    }
    // Cleared only after the loop, which still needs it for each value.
    e.stale = false;
  }

  void CheckModels() {
    for (auto& e : effects) {
      if (!e || !failure.empty()) continue;
      // The expectation is out of date, so the current values are taken over and nothing is
      // compared this time.
      if (e->stale) {
        Learn(*e);
        continue;
      }
      for (int i = 0; i < 32; ++i) {
        const float v = Call("DelphiGetParameter", [&] { return x.getParameter(e->handle, i); });
        if (Bits(v) != e->model[i])
          return Fail("e%d: GetParameter(%d) gave %08x, the host set %08x", e->id, i, Bits(v),
                      e->model[i]);
      }
    }
  }

  // A connected editor shows every stored value: the list entry nearest to value × (n − 1), or
  // none outside the list; a two-state control shows value > 0.5, and a two-entry list may be
  // either kind. An engine may show a value outside 0 … 1 as the end of the list it uses
  // instead (Dew Prism's granularity); a NaN may show anything.
  void CheckDisplays() {
    for (auto& e : effects) {
      if (!e || !failure.empty()) continue;
      void* shown = x.editorOf(e->handle);
      Form* f = nullptr;
      // Only forms in the host's table are checked; an effect without an editor finds none and is
      // passed over.
      for (auto& g : forms)
        if (g && g->form == shown) f = g.get();
      if (!f || !f->window) continue;
      DdxEditorWindow* w = f->window;
      const std::int32_t count = w->ControlCount(w);
      for (std::int32_t c = 0; c < count; ++c) {
        // The tag of a control is the index of the parameter it shows.
        const std::int32_t index = w->ControlTag(w, c);
        const std::int32_t items = w->ItemCount(w, c);
        const std::int32_t selection = w->Selection(w, c);
        const float v = x.getParameter(e->handle, index);
        if (std::isnan(v) || items < 1) continue;
        // Runs outside Call and so rounds to nearest, whatever mode the host has chosen. With 5
        // entries a value of 0.4 gives 1.6 and so entry 2.
        const double nearest = std::nearbyint(static_cast<double>(v) * (items - 1));
        // The range test comes before the cast, which would be undefined for infinities and huge
        // values. With 5 entries 1.5 gives 6 and so -1.
        const std::int32_t position =
            nearest >= 0.0 && nearest < items ? static_cast<std::int32_t>(nearest) : -1;
        // The end of the list on the side where the value left it: 4 for 1.5 with 5 entries, 0 for
        // -1.
        const std::int32_t end = nearest < 0.0 ? 0 : items - 1;
        const std::int32_t flag = v > 0.5f ? 1 : 0;
        const bool twoState = w->ControlKind(w, c) == ddxKindCheckBox;
        const bool ok = twoState ? selection == flag
                                 : selection == position || (items == 2 && selection == flag) ||
                                       (position == -1 && selection == end);
        if (!ok)
          return Fail(
              "f%d shows entry %d of control %d (%d entries) for e%d's value %08x of "
              "parameter %d",
              f->id, selection, c, items, e->id, Bits(v), index);
      }
    }
  }

  // Closes every form and effect the way a host does at the end.
  void CleanUp() {
    // Set first: OnChanged then makes no calls of its own, so no callback frees anything while the
    // loops below walk the tables.
    cleaningUp = true;
    for (auto& e : effects) {
      if (!e) continue;
      void* form = x.editorOf(e->handle);
      bool tracked = false;
      for (auto& f : forms) tracked |= f && f->form == form;
      if (form && tracked) {
        Call("DelphiDestroyEditor", [&] { return x.destroyEditor(e->handle); });
        // Dropped from the table so that the next loop does not hand the destroyed form to another
        // effect.
        for (auto& f : forms)
          if (f && f->form == form) f.reset();
      }
    }
    // Forms no effect shows: a host hands each to an effect to have it destroyed.
    for (auto& f : forms) {
      if (!f) continue;
      // A temporary effect that never enters the table; it exists only because forms are destroyed
      // through an effect.
      void* scratch = Call("DelphiCreateEffect", [&] { return x.createEffect(); });
      if (!scratch) break;
      Call("DelphiConnectEditor", [&] { return x.connectEditor(scratch, f->form); });
      Call("DelphiDestroyEditor", [&] { return x.destroyEditor(scratch); });
      Call("DelphiFreeEffect", [&] { return x.freeEffect(scratch); });
      f.reset();
    }
    // Comes last, once the tracked forms have been dealt with. Return values are not examined
    // here, but Call still notes exceptions and changed registers.
    for (auto& e : effects) {
      if (!e) continue;
      Call("DelphiFreeEffect", [&] { return x.freeEffect(e->handle); });
      e.reset();
    }
  }

  // A reference, so the exports must outlive the host.
  const DdxExports& x;
  // Shared by top-level operations and callbacks, so each notification shifts which bytes the
  // following operations get.
  Input in;
  bool trace;
  // Empty as long as no promise is broken; a non-empty text ends the loop in Run.
  std::string failure;
  std::array<std::unique_ptr<Effect>, kMaxEffects> effects;
  std::array<std::unique_ptr<Form>, kMaxForms> forms;
  // The library is given the addresses of these records, which stay in place as long as the host
  // does.
  std::array<HostWindow, kHostWindows> windows{};
  HostWindow foreign{};
  // The innermost call is last; entries may be null or repeated.
  std::vector<Effect*> inCall;
  std::vector<void*> staleForms;  // addresses of forms the library freed, oldest first
  // Parents that are no record.
  std::vector<std::unique_ptr<test_support::SmallObject>> smallObjects;
  std::vector<std::unique_ptr<std::uint8_t[]>> misalignedRecords;
  int rounding = FE_TONEAREST;  // the host's rounding mode around every call
  std::size_t misalign = 0;     // bytes a block starts off its samples' alignment
  std::int64_t budget = kFrameBudget;
  std::size_t changes = 0;  // values set and entries chosen, nested calls included
  std::size_t notifications = 0;
  int depth = 0;
  int nextEffectId = 1;
  int nextFormId = 1;
  bool cleaningUp = false;
};

}  // namespace

std::string RunHostSequence(const DdxExports& exports, const std::uint8_t* data, std::size_t size,
                            bool trace) {
  // Built anew for each input, so models, rounding mode, misalignment and budget start from the
  // same state every time.
  Host host(exports, data, size, trace);
  return host.Run();
}
