// Every effect library driven through its entry points by hostile hosts: one that calls in with
// a rounding mode of its own, one that hands over parent handles that are no window, one that
// stores values of every bit pattern. The libraries are loaded by file name as a host loads
// them; the same tests run on the Linux build and, under Wine, on the Windows DLLs.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_window.h"
#include "platform/wave_format.h"
#include "support/host_rounding.h"
#include "support/roster.h"
#include "support/small_object.h"
#include "windows/host_library.h"

namespace {

using test_support::CallWithRounding;
using test_support::kDirectedModes;

// A fixed test signal: two triangle waves and a little noise from an LCG, made of exact float
// steps at the host's default rounding.
std::vector<float> TestSignal(std::size_t samples) {
  std::vector<float> s(samples);
  std::uint32_t seed = 12345u;
  for (std::size_t i = 0; i < samples; ++i) {
    const auto p1 = static_cast<int>(i % 401), p2 = static_cast<int>(i % 97);
    const float tri1 = static_cast<float>(p1 < 200 ? p1 : 401 - p1) / 100.0f - 1.0f;
    const float tri2 = static_cast<float>(p2 < 48 ? p2 : 97 - p2) / 24.0f - 1.0f;
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(static_cast<std::int32_t>(seed >> 8) - (1 << 23)) /
                        static_cast<float>(1 << 23);
    s[i] = 0.5f * tri1 + 0.25f * tri2 + 0.05f * noise;
  }
  return s;
}

struct Stream {
  std::uint16_t tag;
  std::uint16_t channels;
  std::uint32_t rate;
};
const Stream kStreams[] = {{kWaveFormatIeeeFloat, 2, 44100},
                           {kWaveFormatIeeeFloat, 1, 48000},
                           {kWaveFormatPcm, 2, 44100},
                           {kWaveFormatPcm, 1, 22050}};
const int kBlocks[] = {64, 511, 1024, 7, 2048};

// What a host learns in one session: every rendered byte and every answer, and the first call
// after which it found its control registers changed (empty when none).
struct Session {
  std::vector<unsigned char> bytes;
  std::string changedBy;
};

template <class T>
void Append(std::vector<unsigned char>& bytes, const T& value) {
  const auto* p = reinterpret_cast<const unsigned char*>(&value);
  bytes.insert(bytes.end(), p, p + sizeof value);
}

// A whole host session, from the identity queries to freeing the effect, with every call (the
// 23 entry points and the editor's Choose and Paint) made under the host's rounding mode.
// Everything the host computes itself it computes at nearest, before or after a call. The
// library is loaded afresh, so that its random sequence starts from the beginning.
Session RunSession(const std::string& path, int mode) {
  HostLibrary lib(path);
  Session s;
  test_support::RoundingHost call(mode);
  std::vector<float> values(32);
  for (int p = 0; p < 32; ++p)
    values[static_cast<std::size_t>(p)] = static_cast<float>((p * 7 + 3) % 11) / 10.0f + 0.01f;

  char text[128];
  std::uint8_t guid[16];
  Append(s.bytes, call("DelphiDDXSDKVersion", [&] { return lib.DelphiDDXSDKVersion(); }));
  const std::pair<const char*, DelphiStringFn> texts[] = {
      {"DelphiEffectName", lib.DelphiEffectName},
      {"DelphiEffectDesc", lib.DelphiEffectDesc},
      {"DelphiEffectHelpFile", lib.DelphiEffectHelpFile},
      {"DelphiPropertiesName", lib.DelphiPropertiesName}};
  for (const auto& entry : texts) {
    const DelphiStringFn fn = entry.second;
    std::memset(text, 0, sizeof text);
    call(entry.first, [&] { return fn(text, 100); });
    Append(s.bytes, text);
  }
  call("DelphiEffectCLSID", [&] { return lib.DelphiEffectCLSID(guid); });
  Append(s.bytes, guid);
  call("DelphiPropertiesCLSID", [&] { return lib.DelphiPropertiesCLSID(guid); });
  Append(s.bytes, guid);
  std::int32_t size[2] = {};
  call("DelphiGetEditorSize", [&] { return lib.DelphiGetEditorSize(&size[0], &size[1]); });
  Append(s.bytes, size);

  DdxHostWindow host{DDX_WINDOW_PROTOCOL_VERSION, nullptr, nullptr};
  void* window = nullptr;
  void* form = nullptr;
  call("DelphiCreateEditor", [&] { return lib.DelphiCreateEditor(0, &host, &window, &form); });
  auto* editor = static_cast<DdxEditorWindow*>(window);
  void* effect = call("DelphiCreateEffect", [&] { return lib.DelphiCreateEffect(); });
  if (!effect || !editor) {
    s.changedBy = "(no effect or editor)";
    return s;
  }
  call("DelphiConnectEditor", [&] { return lib.DelphiConnectEditor(effect, form); });
  call("DelphiSetParamsDirty", [&] { return lib.DelphiSetParamsDirty(effect, 0); });
  Append(s.bytes, call("DelphiGetParamsDirty", [&] { return lib.DelphiGetParamsDirty(effect); }));

  for (const Stream& stream : kStreams) {
    const bool pcm = stream.tag == kWaveFormatPcm;
    const WaveFormatEx format =
        MakeWaveFormat(stream.tag, stream.channels, stream.rate, pcm ? 16 : 32);
    Append(s.bytes, call("DelphiCheckInputFormat",
                         [&] { return lib.DelphiCheckInputFormat(effect, &format); }));
    call("DelphiSetInputFormat", [&] { return lib.DelphiSetInputFormat(effect, &format); });
    for (int p = 0; p < 32; ++p) {
      const float v = values[static_cast<std::size_t>(p)];
      call("DelphiSetParameter", [&] { return lib.DelphiSetParameter(effect, p, v); });
      Append(s.bytes,
             call("DelphiGetParameter", [&] { return lib.DelphiGetParameter(effect, p); }));
    }
    call("DelphiStartTransform", [&] { return lib.DelphiStartTransform(effect); });
    int k = 0;
    for (int frames : kBlocks) {
      if (k++ == 2) {
        call("Choose", [&] { return editor->Choose(editor, 0, 1); });
        call("Paint", [&] { editor->Paint(editor); });
        call("DelphiFocusEditor", [&] { return lib.DelphiFocusEditor(effect); });
      }
      const std::vector<float> signal =
          TestSignal(static_cast<std::size_t>(frames) * stream.channels);
      std::vector<unsigned char> block;
      for (float x : signal) {
        if (pcm)
          Append(block, static_cast<std::int16_t>(std::lrint(x * 32767.0f)));
        else
          Append(block, x);
      }
      call("DelphiTransformInPlace",
           [&] { return lib.DelphiTransformInPlace(effect, block.data(), frames); });
      s.bytes.insert(s.bytes.end(), block.begin(), block.end());
    }
    call("DelphiStopTransform", [&] { return lib.DelphiStopTransform(effect); });
  }
  call("DelphiDestroyEditor", [&] { return lib.DelphiDestroyEditor(effect); });
  call("DelphiFreeEffect", [&] { return lib.DelphiFreeEffect(effect); });
  lib.Unload();
  s.changedBy = call.ChangedBy();
  return s;
}

// A host running with directed rounding gets the samples and answers a host at nearest gets,
// and finds its own control registers again after every call.
TEST(HostileHostExportsTest, AHostsRoundingModeChangesNothingAndComesBack) {
  for (const TRosterEffect& e : kRoster) {
    SCOPED_TRACE(e.shortName);
    const Session nearest = RunSession(LibraryPath(e), FE_TONEAREST);
    EXPECT_EQ(nearest.changedBy, "");
    for (const auto& mode : kDirectedModes) {
      SCOPED_TRACE(mode.name);
      const Session directed = RunSession(LibraryPath(e), mode.mode);
      EXPECT_EQ(directed.changedBy, "") << "the call changed the host's control registers";
      ASSERT_EQ(directed.bytes.size(), nearest.bytes.size());
      std::size_t differing = 0;
      for (std::size_t i = 0; i < nearest.bytes.size(); ++i)
        differing += directed.bytes[i] != nearest.bytes[i];
      EXPECT_EQ(differing, 0u) << "bytes of " << nearest.bytes.size() << " differ from nearest";
    }
  }
}

int reports = 0;
void CountReport(DdxHostWindow*, std::int32_t) {
  ++reports;
}

// A parent handle that is only a number, or a pointer to an object smaller than a record,
// gets an editor without a host window: nothing is read through it as a record (an unmapped
// number would fault, a small object would be read past its end) and nothing calls it.
TEST(HostileHostExportsTest, AParentThatIsNoWindowOrRecordIsRefused) {
  const std::uint32_t tag = DDX_WINDOW_PROTOCOL_VERSION;
  unsigned char word[sizeof tag];
  std::memcpy(word, &tag, sizeof tag);
  // Objects holding the first bytes of the protocol's first word as far as they go (or other
  // bytes), with nothing after them that completes the word (see SmallObject), so that a read
  // past them is caught by AddressSanitizer.
  const unsigned char other[sizeof tag] = {0xA5, 0xA5, 0xA5, 0xA5};
  std::vector<std::unique_ptr<test_support::SmallObject>> objects;
  const auto object = [&](std::size_t n, bool tagged) {
    objects.push_back(std::make_unique<test_support::SmallObject>(tagged ? word : other, n));
    return objects.back()->Address();
  };
  DdxHostWindow record{DDX_WINDOW_PROTOCOL_VERSION, nullptr, &CountReport};
  struct Parent {
    const char* what;
    void* handle;
    bool adopted;
  };
  std::vector<Parent> parents = {
      {"a record of the protocol", &record, true},
      {"0x4", reinterpret_cast<void*>(std::uintptr_t{0x4}), false},
      {"0x1000", reinterpret_cast<void*>(std::uintptr_t{0x1000}), false},
      {"0xFFFC", reinterpret_cast<void*>(std::uintptr_t{0xFFFC}), false},
      {"0x80000000", reinterpret_cast<void*>(std::uintptr_t{0x80000000u}), false},
      {"0xDEADBEE0", reinterpret_cast<void*>(std::uintptr_t{0xDEADBEE0u}), false},
      {"0xFFFFFFF0", reinterpret_cast<void*>(std::uintptr_t{0xFFFFFFF0u}), false},
      {"a 1-byte object", object(1, false), false},
      {"a 1-byte object holding the first byte of the tag", object(1, true), false},
      {"a 2-byte object holding the start of the tag", object(2, true), false},
      {"a 3-byte object holding the start of the tag", object(3, true), false},
  };
  if constexpr (sizeof(void*) == 8)
    parents.push_back(
        {"an address beyond user space", reinterpret_cast<void*>(~std::uintptr_t{0} - 0xF), false});

  for (const TRosterEffect& e : kRoster) {
    SCOPED_TRACE(e.shortName);
    HostLibrary lib(LibraryPath(e));
    for (const Parent& parent : parents) {
      SCOPED_TRACE(parent.what);
      void* window = nullptr;
      void* form = nullptr;
      ASSERT_EQ(lib.DelphiCreateEditor(0, parent.handle, &window, &form), 0);
      ASSERT_NE(form, nullptr);
      ASSERT_NE(window, nullptr);
      // No native window to live in: the host reaches the editor through the protocol.
      auto* editor = static_cast<DdxEditorWindow*>(window);
      EXPECT_EQ(editor->version, DDX_EDITOR_WINDOW_VERSION);
      void* effect = lib.DelphiCreateEffect();
      reports = 0;
      lib.DelphiConnectEditor(effect, form);
      lib.DelphiSetParameter(effect, 0, 1.0f);
      EXPECT_EQ(editor->Choose(editor, 0, 0), 0);
      EXPECT_EQ(reports > 0, parent.adopted);
      lib.DelphiDestroyEditor(effect);
      lib.DelphiFreeEffect(effect);
    }
  }
}

// GetParameter gives back the bits SetParameter stored, whatever they are. A 32-bit x86 host
// receives a float result in the x87 register, whose load quiets a signalling NaN: there it
// comes back as the same NaN with the quiet bit set.
TEST(HostileHostExportsTest, GetParameterGivesBackTheBitsThatWereSet) {
#if defined(__i386__)
  constexpr bool kX87Result = true;
#else
  constexpr bool kX87Result = false;
#endif
  struct Value {
    const char* what;
    std::uint32_t set;
    std::uint32_t back;
  };
  const Value values[] = {
      {"0.15", 0x3E19999Au, 0x3E19999Au},
      {"-0", 0x80000000u, 0x80000000u},
      {"the smallest denormal", 0x00000001u, 0x00000001u},
      {"+infinity", 0x7F800000u, 0x7F800000u},
      {"-infinity", 0xFF800000u, 0xFF800000u},
      {"a quiet NaN", 0x7FC00000u, 0x7FC00000u},
      {"a quiet NaN with a payload", 0x7FE00001u, 0x7FE00001u},
      {"a negative quiet NaN with a payload", 0xFFC12345u, 0xFFC12345u},
      {"a signalling NaN", 0x7FA00001u, kX87Result ? 0x7FE00001u : 0x7FA00001u},
      {"a negative signalling NaN", 0xFF800001u, kX87Result ? 0xFFC00001u : 0xFF800001u},
  };
  for (const TRosterEffect& e : kRoster) {
    SCOPED_TRACE(e.shortName);
    HostLibrary lib(LibraryPath(e));
    void* effect = lib.DelphiCreateEffect();
    for (const Value& v : values) {
      lib.DelphiSetParameter(effect, 0, std::bit_cast<float>(v.set));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(lib.DelphiGetParameter(effect, 0)), v.back) << v.what;
    }
    lib.DelphiFreeEffect(effect);
  }
}

}  // namespace
