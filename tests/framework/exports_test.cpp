// The preamp library end to end, as a host drives it: loaded with dlopen, every entry point
// resolved by name with dlsym, nothing of the library linked in.
#include <dlfcn.h>
#include <fenv.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/ddx_api.h"
#include "platform/host_window.h"
#include "platform/wave_format.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

// Loads the preamp library through Library, which opens one file and keeps its entry points as
// typed function pointers for as long as it lives. ExportsTest gives every one of its tests a load
// of its own, while the two-copies test opens two files itself so that it can unload one early. An
// effect or editor comes back as a bare pointer whose code lies inside the loaded file, so it has
// to be freed before its Library goes. The free helpers read an editor's texts and find out which
// file an address or a mapping belongs to.
const std::string kLibrary = std::string(DDX_PLUGIN_DIR) + "/GildwoodPreampX10B.so";

// Serves two checks: the symbol table must hold exactly this set, and each of two loaded copies
// must resolve every name to its own file. An entry point added to or removed from the library has
// to change here and in Library's constructor as well.
const std::vector<std::string> kExports = {
    "DelphiDDXSDKVersion",    "DelphiEffectCLSID",    "DelphiPropertiesCLSID",
    "DelphiEffectName",       "DelphiEffectDesc",     "DelphiEffectHelpFile",
    "DelphiPropertiesName",   "DelphiCreateEffect",   "DelphiFreeEffect",
    "DelphiCheckInputFormat", "DelphiSetInputFormat", "DelphiSetParameter",
    "DelphiGetParameter",     "DelphiGetParamsDirty", "DelphiSetParamsDirty",
    "DelphiStartTransform",   "DelphiStopTransform",  "DelphiTransformInPlace",
    "DelphiGetEditorSize",    "DelphiCreateEditor",   "DelphiConnectEditor",
    "DelphiFocusEditor",      "DelphiDestroyEditor"};

// One loaded copy of the library and its entry points.
struct Library {
  // A gtest ASSERT returns from its function and so cannot stand in a constructor. A failed load
  // is recorded as a plain failure instead and leaves handle and the entry pointers null, which is
  // why tests assert on handle.
  explicit Library(const std::string& path) : path(path) {
    // RTLD_NOW makes an unresolved symbol fail here and not at some later call. RTLD_LOCAL keeps
    // the exported names out of the global scope, which matters when two copies exporting the same
    // names are loaded together.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      ADD_FAILURE() << "dlopen " << path << ": " << dlerror();
      return;
    }
    Version = Get<DelphiDDXSDKVersionFn>("DelphiDDXSDKVersion");
    EffectCLSID = Get<DelphiGuidFn>("DelphiEffectCLSID");
    PropertiesCLSID = Get<DelphiGuidFn>("DelphiPropertiesCLSID");
    EffectName = Get<DelphiStringFn>("DelphiEffectName");
    EffectDesc = Get<DelphiStringFn>("DelphiEffectDesc");
    EffectHelpFile = Get<DelphiStringFn>("DelphiEffectHelpFile");
    PropertiesName = Get<DelphiStringFn>("DelphiPropertiesName");
    CreateEffect = Get<DelphiCreateEffectFn>("DelphiCreateEffect");
    FreeEffect = Get<DelphiEffectFn>("DelphiFreeEffect");
    CheckInputFormat = Get<DelphiFormatFn>("DelphiCheckInputFormat");
    SetInputFormat = Get<DelphiFormatFn>("DelphiSetInputFormat");
    SetParameter = Get<DelphiSetParameterFn>("DelphiSetParameter");
    GetParameter = Get<DelphiGetParameterFn>("DelphiGetParameter");
    GetParamsDirty = Get<DelphiEffectFn>("DelphiGetParamsDirty");
    SetParamsDirty = Get<DelphiSetParamsDirtyFn>("DelphiSetParamsDirty");
    StartTransform = Get<DelphiEffectFn>("DelphiStartTransform");
    StopTransform = Get<DelphiEffectFn>("DelphiStopTransform");
    TransformInPlace = Get<DelphiTransformInPlaceFn>("DelphiTransformInPlace");
    GetEditorSize = Get<DelphiGetEditorSizeFn>("DelphiGetEditorSize");
    CreateEditor = Get<DelphiCreateEditorFn>("DelphiCreateEditor");
    ConnectEditor = Get<DelphiConnectEditorFn>("DelphiConnectEditor");
    FocusEditor = Get<DelphiEffectFn>("DelphiFocusEditor");
    DestroyEditor = Get<DelphiEffectFn>("DelphiDestroyEditor");
  }
  // Closing can unmap the code behind every pointer obtained from this copy, so effects and
  // editors have to be gone by now.
  ~Library() {
    if (handle) dlclose(handle);
  }
  // A copy would own the same handle and close it a second time.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Nothing checks that F is the symbol's real signature; the caller's type has to match the
  // declaration. A missing name gives a failure that shows it and a null pointer.
  template <class F>
  F Get(const char* name) {
    void* symbol = dlsym(handle, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<F>(symbol);
  }
  // Returns what the library wrote plus one byte beyond its terminating zero. With maxChars 4 the
  // name gives "Gild", the zero and an untouched '#', six characters in all; a library that wrote
  // one byte too many would replace that '#'.
  std::string Text(DelphiStringFn f, int maxChars) {
    std::vector<char> buffer(256, '#');
    EXPECT_EQ(f(buffer.data(), maxChars), 0);
    return std::string(buffer.data(), std::strlen(buffer.data()) + 2);  // the zero and one more
  }
  // Creates an editor inside a host window; returns its form, fills window.
  void* NewEditor(DdxHostWindow* parent, DdxEditorWindow** window) {
    void* w = nullptr;
    void* form = nullptr;
    // Both results start as null, so a call that fills nothing shows up in the callers' null
    // checks.
    EXPECT_EQ(CreateEditor(0, parent, &w, &form), 0);
    *window = static_cast<DdxEditorWindow*>(w);
    return form;
  }

  std::string path;
  void* handle = nullptr;
  DelphiDDXSDKVersionFn Version = nullptr;
  DelphiGuidFn EffectCLSID = nullptr, PropertiesCLSID = nullptr;
  DelphiStringFn EffectName = nullptr, EffectDesc = nullptr, EffectHelpFile = nullptr,
                 PropertiesName = nullptr;
  DelphiCreateEffectFn CreateEffect = nullptr;
  DelphiEffectFn FreeEffect = nullptr, GetParamsDirty = nullptr, StartTransform = nullptr,
                 StopTransform = nullptr, FocusEditor = nullptr, DestroyEditor = nullptr;
  DelphiFormatFn CheckInputFormat = nullptr, SetInputFormat = nullptr;
  DelphiSetParameterFn SetParameter = nullptr;
  DelphiGetParameterFn GetParameter = nullptr;
  DelphiSetParamsDirtyFn SetParamsDirty = nullptr;
  DelphiTransformInPlaceFn TransformInPlace = nullptr;
  DelphiGetEditorSizeFn GetEditorSize = nullptr;
  DelphiCreateEditorFn CreateEditor = nullptr;
  DelphiConnectEditorFn ConnectEditor = nullptr;
};

// Passes 31 for a buffer of 32, which leaves a byte for the terminating zero that the conversion
// to std::string needs.
std::string Value(DdxEditorWindow* w, int control) {
  char text[32];
  w->ControlText(w, control, ddxTextValue, text, 31);
  return text;
}

std::string Title(DdxEditorWindow* w) {
  char text[64];
  w->Title(w, text, 63);
  return text;
}

// The file a code address belongs to.
std::string FileOf(const void* address) {
  // "?" equals no canonical path, so an address that belongs to no loaded file fails the
  // comparison and shows in its message. Links are resolved because the loader reports the name it
  // was given, and the temporary directory may be reached through a link.
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return "?";
  return std::filesystem::canonical(info.dli_fname).string();
}

// Searches the kernel's list of this process's mappings for the path as a substring. The kernel
// lists resolved paths, so the caller has to pass a canonical one, or a file that is still mapped
// would be missed.
bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(path) != std::string::npos) return true;
  return false;
}

// gtest builds a new fixture object for each test, so lib is opened before the test body and
// closed after it.
class ExportsTest : public testing::Test {
 protected:
  Library lib{kLibrary};
};

TEST_F(ExportsTest, IdentityQueries) {
  ASSERT_NE(lib.handle, nullptr);
  // The entry pointers are null after a failed load, hence the assertion on the handle before this
  // first call.
  EXPECT_EQ(lib.Version(), 400);
  // The string rule: the first maxChars characters and a zero, nothing beyond.
  EXPECT_EQ(lib.Text(lib.EffectName, 4), std::string("Gild\0#", 6));
  // Zero and negative limits both give the empty string: the terminating zero is still written,
  // and nothing else.
  EXPECT_EQ(lib.Text(lib.EffectName, 0), std::string("\0#", 2));
  EXPECT_EQ(lib.Text(lib.EffectName, -3), std::string("\0#", 2));
  // The explicit lengths are needed because the literals contain a zero. "Gildwood Preamp" has 15
  // characters, so 17 covers it, its zero and the '#'. The next line sets the limit to exactly 15,
  // where nothing may be cut off yet.
  EXPECT_EQ(lib.Text(lib.EffectName, 100), std::string("Gildwood Preamp\0#", 17));
  EXPECT_EQ(lib.Text(lib.EffectName, 15), std::string("Gildwood Preamp\0#", 17));
  EXPECT_EQ(lib.Text(lib.EffectDesc, 100),
            std::string("an OTT warmth-adding analogizer thingy\0#", 40));
  EXPECT_EQ(lib.Text(lib.EffectHelpFile, 100), std::string("GildwoodPreamp.htm\0#", 20));
  EXPECT_EQ(lib.Text(lib.PropertiesName, 100), std::string("GildwoodPreamp_Settings\0#", 25));

  // {332FFA07-EC54-4D5C-BF25-91C87C06DF4C} and {652F1F86-B091-46E5-9996-822FFADBBE2B}.
  std::array<std::uint8_t, 17> guid;
  // A GUID takes 16 bytes; the seventeenth is a guard that must still read 0xEE after each call.
  guid.fill(0xEE);
  EXPECT_EQ(lib.EffectCLSID(guid.data()), 0);
  // The first three fields are stored with their low byte first, and the last eight bytes in the
  // order they are written: 332FFA07 becomes 07 FA 2F 33, EC54 becomes 54 EC, and BF25 stays BF
  // 25.
  EXPECT_EQ(guid,
            (std::array<std::uint8_t, 17>{0x07, 0xFA, 0x2F, 0x33, 0x54, 0xEC, 0x5C, 0x4D, 0xBF,
                                          0x25, 0x91, 0xC8, 0x7C, 0x06, 0xDF, 0x4C, 0xEE}));
  EXPECT_EQ(lib.PropertiesCLSID(guid.data()), 0);
  EXPECT_EQ(guid,
            (std::array<std::uint8_t, 17>{0x86, 0x1F, 0x2F, 0x65, 0x91, 0xB0, 0xE5, 0x46, 0x99,
                                          0x96, 0x82, 0x2F, 0xFA, 0xDB, 0xBE, 0x2B, 0xEE}));
}

// What the dynamic symbol table offers: the 23 entry points and nothing else.
TEST_F(ExportsTest, LibraryExportsExactlyTheEntryPoints) {
  // nm lists the dynamic symbols that the file itself defines, one to a line as address, type and
  // name. Comparing sets makes the order irrelevant, and a missing name fails just as an extra one
  // does.
  FILE* pipe = popen(("nm -D --defined-only '" + kLibrary + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> defined;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) defined.insert(name);
  }
  // A nonzero status means that nm failed or could not be started, and the collected names would
  // then say nothing about the library.
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(defined, std::set<std::string>(kExports.begin(), kExports.end()));
}

TEST_F(ExportsTest, EffectLifecycle) {
  void* effect = lib.CreateEffect();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(lib.GetParamsDirty(effect), -1);  // the defaults were stored
  const float defaults[6] = {0.5f, 0.5f, 0.4f, 0.4f, 0.5f, 0.4f};
  // Exact comparison is right here: the parameters are stored and returned as floats, so each
  // default comes back with the bits of its literal.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(lib.GetParameter(effect, i), defaults[i]) << i;
  EXPECT_EQ(lib.SetParamsDirty(effect, 0), 0);
  EXPECT_EQ(lib.GetParamsDirty(effect), 0);

  struct FormatCase {
    WaveFormatEx format;
    std::int32_t accepted;
  };
  // Yes is -1 and no is 0. Accepted are 32-bit float (tag 3) and 16-bit PCM (tag 1) with one or
  // two channels. Each refused case departs from that in one respect: the sample width, the tag or
  // the channel count.
  for (const FormatCase& c : std::vector<FormatCase>{{MakeWaveFormat(3, 1, 44100, 32), -1},
                                                     {MakeWaveFormat(3, 2, 96000, 32), -1},
                                                     {MakeWaveFormat(1, 1, 8000, 16), -1},
                                                     {MakeWaveFormat(1, 2, 44100, 16), -1},
                                                     {MakeWaveFormat(3, 2, 44100, 64), 0},
                                                     {MakeWaveFormat(1, 2, 44100, 24), 0},
                                                     {MakeWaveFormat(1, 2, 44100, 8), 0},
                                                     {MakeWaveFormat(0xFFFE, 2, 44100, 32), 0},
                                                     {MakeWaveFormat(3, 3, 44100, 32), 0}})
    EXPECT_EQ(lib.CheckInputFormat(effect, &c.format), c.accepted)
        << c.format.wFormatTag << "/" << c.format.wBitsPerSample << "/" << c.format.nChannels;

  const WaveFormatEx stereo = MakeWaveFormat(3, 2, 48000, 32);
  EXPECT_EQ(lib.SetInputFormat(effect, &stereo), 0);
  EXPECT_EQ(lib.SetParameter(effect, 3, 0.15f), 0);
  EXPECT_EQ(lib.GetParameter(effect, 3), 0.15f);
  EXPECT_EQ(lib.GetParamsDirty(effect), -1);

  // Indices outside the store are ignored and read as 0.
  lib.SetParamsDirty(effect, 0);
  // The store has 32 parameters, 0 to 31, so 32 and -1 are the nearest indices outside it on
  // either side. The dirty flag was cleared just before, so the check below also shows that an
  // ignored write does not set it.
  EXPECT_EQ(lib.SetParameter(effect, 32, 0.9f), 0);
  EXPECT_EQ(lib.SetParameter(effect, -1, 0.9f), 0);
  EXPECT_EQ(lib.GetParameter(effect, 32), 0.0f);
  EXPECT_EQ(lib.GetParameter(effect, -1), 0.0f);
  EXPECT_EQ(lib.GetParamsDirty(effect), 0);

  EXPECT_EQ(lib.StartTransform(effect), 0);
  // Samples are interleaved and the entry point counts frames: 1024 floats in stereo are the 512
  // frames passed below.
  std::vector<float> block(2 * 512);
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<float>(0.8 * std::sin(0.05 * static_cast<double>(i)));
  const std::vector<float> input = block;
  EXPECT_EQ(lib.TransformInPlace(effect, block.data(), 512), 0);
  EXPECT_NE(block, input);
  for (float x : block) ASSERT_TRUE(std::isfinite(x));
  EXPECT_EQ(lib.StopTransform(effect), 0);

  // The same effect changes from float to 16-bit samples without being created again, and this
  // block runs with no new StartTransform.
  const WaveFormatEx pcm = MakeWaveFormat(1, 2, 48000, 16);
  lib.SetInputFormat(effect, &pcm);
  std::vector<std::int16_t> samples(2 * 256);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(20000.0 * std::sin(0.03 * static_cast<double>(i)));
  const std::vector<std::int16_t> pcmInput = samples;
  EXPECT_EQ(lib.TransformInPlace(effect, samples.data(), 256), 0);
  EXPECT_NE(samples, pcmInput);

  // A recorded format that the check refuses leaves blocks alone.
  const WaveFormatEx refused = MakeWaveFormat(3, 2, 48000, 64);
  lib.SetInputFormat(effect, &refused);
  // The first transform rendered in place, so the input has to be restored before it can be
  // compared.
  block = input;
  // 256 frames of 64-bit stereo are 4096 bytes, exactly the size of the 1024 floats in block, so
  // the frame count fits the buffer even at the refused sample width.
  EXPECT_EQ(lib.TransformInPlace(effect, block.data(), 256), 0);
  EXPECT_EQ(block, input);

  EXPECT_EQ(lib.FreeEffect(effect), 0);
}

TEST_F(ExportsTest, EditorSizeCreationAndDestruction) {
  std::int32_t width = 0, height = 0;
  EXPECT_EQ(lib.GetEditorSize(&width, &height), 0);
  EXPECT_EQ(width, 483);
  EXPECT_EQ(height, 186);
  // Cleared so that the second call has to write both values again and cannot pass on what the
  // first one left.
  width = height = 0;
  lib.GetEditorSize(&width, &height);
  EXPECT_EQ(width, 483);
  EXPECT_EQ(height, 186);

  DdxHostWindow host{DDX_WINDOW_PROTOCOL_VERSION, nullptr, nullptr};
  DdxEditorWindow* firstWindow = nullptr;
  DdxEditorWindow* secondWindow = nullptr;
  void* first = lib.NewEditor(&host, &firstWindow);
  void* second = lib.NewEditor(&host, &secondWindow);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_NE(firstWindow, secondWindow);
  ASSERT_NE(firstWindow, nullptr);
  EXPECT_EQ(Title(firstWindow), "Gildwood Preamp V1.0 (edition for the blind)");
  EXPECT_EQ(Value(firstWindow, 2), "4 Oct");  // the form's own starting value

  void* effect = lib.CreateEffect();
  EXPECT_EQ(lib.DestroyEditor(effect), 0);  // none connected: nothing happens
  EXPECT_EQ(lib.ConnectEditor(effect, first), 0);
  EXPECT_EQ(Value(firstWindow, 2), "3.5 Oct");  // the engine's value
  lib.SetParameter(effect, 0, 1.0f);
  EXPECT_EQ(Value(firstWindow, 0), "+20db");
  lib.SetParamsDirty(effect, 0);
  // Control and parameter numbers differ: control 4 sets parameter 3. The dirty flag was cleared
  // before this, so the -1 read below comes from the editor's choice reaching the effect.
  EXPECT_EQ(firstWindow->Choose(firstWindow, 4, 0), 0);  // drive "Off"
  EXPECT_EQ(lib.GetParameter(effect, 3), 0.0f);
  EXPECT_EQ(lib.GetParamsDirty(effect), -1);
  EXPECT_EQ(lib.FocusEditor(effect), 0);
  // The form goes with this call, so firstWindow must not be used from here on.
  EXPECT_EQ(lib.DestroyEditor(effect), 0);
  lib.SetParameter(effect, 0, 0.0f);  // reaches no form any more

  // The second form goes with its effect; a host that hands it on afterwards connects
  // nothing, and destroying that editor frees nothing (AddressSanitizer and LeakSanitizer
  // hold both).
  EXPECT_EQ(secondWindow->Choose(secondWindow, 0, 3), 0);
  // Control 0 runs from -20 to +20 db in steps of 2, so item 3 reads -20 + 6 = -14. The form is
  // not connected yet and shows its own value.
  EXPECT_EQ(Value(secondWindow, 0), "-14db");
  EXPECT_EQ(lib.ConnectEditor(effect, second), 0);
  EXPECT_EQ(lib.FreeEffect(effect), 0);
  void* other = lib.CreateEffect();
  EXPECT_EQ(lib.ConnectEditor(other, second), 0);
  EXPECT_EQ(lib.DestroyEditor(other), 0);
  lib.FreeEffect(other);

  // Sizes stay as measured after the forms are gone.
  width = height = 0;
  lib.GetEditorSize(&width, &height);
  EXPECT_EQ(width, 483);
  EXPECT_EQ(height, 186);
}

// Every entry applies the floating-point convention for the length of the call: a host thread
// that leaves division by zero, invalid operations and overflow trapping never sees a trap
// inside, although a new effect designs its filters at a sample rate of 0, and finds its traps
// as it set them after every call.
TEST_F(ExportsTest, EntriesMaskFloatingPointExceptions) {
  ASSERT_NE(lib.handle, nullptr);
  // The statement runs in a child process, so a trap would kill only that child and the enabled
  // traps never reach other tests. The exit code tells what went wrong: 2 means the traps differ
  // after creation, 3 that a control register does, 4 that they differ after the whole session. On
  // x86 a clear mask bit means the exception traps; 0x0D in the x87 word and 0x0680 in MXCSR
  // select invalid operation, division by zero and overflow. Both are read because each unit has
  // masks of its own.
  EXPECT_EXIT(
      {
        constexpr int kTraps = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
        feenableexcept(kTraps);
        void* effect = lib.CreateEffect();
        if (fegetexcept() != kTraps) std::_Exit(2);
#if defined(__x86_64__) || defined(__i386__)
        std::uint16_t cw = 0;
        __asm__ __volatile__("fnstcw %0" : "=m"(cw));
        if ((cw & 0x0D) != 0 || (_mm_getcsr() & 0x0680) != 0) std::_Exit(3);
#endif
        // Infinities and NaNs through a 16-bit stream.
        const WaveFormatEx format = MakeWaveFormat(1, 2, 44100, 16);
        lib.SetInputFormat(effect, &format);
        lib.SetParameter(effect, 3, 1.0f);
        std::vector<std::int16_t> block(2 * 64, 32767);
        lib.TransformInPlace(effect, block.data(), 64);
        lib.FreeEffect(effect);
        if (fegetexcept() != kTraps) std::_Exit(4);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// Two copies of the library under different names keep apart: each has its own registration,
// editor cache and effects, and its entry points and forms run its own code, so one copy can
// even be unloaded under the other.
TEST(ExportsTwoCopiesTest, CopiesUnderTwoNamesKeepTheirOwnState) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ddx-two-copies-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string pathA = (dir / "PreampA.so").string();
  const std::string pathB = (dir / "PreampB.so").string();
  // Real copies are needed: the loader recognises a file it already has open, even through a link,
  // and would return the same handle again.
  std::filesystem::copy_file(kLibrary, pathA, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(kLibrary, pathB, std::filesystem::copy_options::overwrite_existing);
  {
    // Held by pointer so that A can be unloaded in the middle of the test while B stays loaded.
    auto a = std::make_unique<Library>(pathA);
    Library b(pathB);
    ASSERT_NE(a->handle, nullptr);
    ASSERT_NE(b.handle, nullptr);
    ASSERT_NE(a->handle, b.handle);
    for (const std::string& name : kExports) {
      EXPECT_EQ(FileOf(dlsym(a->handle, name.c_str())), std::filesystem::canonical(pathA)) << name;
      EXPECT_EQ(FileOf(dlsym(b.handle, name.c_str())), std::filesystem::canonical(pathB)) << name;
    }
    // Each registered its own record (an unregistered copy would end the process here).
    EXPECT_EQ(a->Text(a->EffectName, 100), std::string("Gildwood Preamp\0#", 17));
    EXPECT_EQ(b.Text(b.EffectName, 100), std::string("Gildwood Preamp\0#", 17));

    // Effects and their parameters are per copy; each copy's effects run its own code.
    void* effectA = a->CreateEffect();
    void* effectB = b.CreateEffect();
    a->SetParameter(effectA, 0, 0.9f);
    EXPECT_EQ(b.GetParameter(effectB, 0), 0.5f);
    // The first word of an effect is taken as a pointer into the library's image, as a vtable
    // pointer is; dladdr finds the file for data addresses as well as for code.
    EXPECT_EQ(FileOf(*static_cast<void**>(effectA)), std::filesystem::canonical(pathA));
    EXPECT_EQ(FileOf(*static_cast<void**>(effectB)), std::filesystem::canonical(pathB));

    // The measuring form of A is A's; B's editors are made by B's code.
    std::int32_t width = 0, height = 0;
    a->GetEditorSize(&width, &height);
    DdxHostWindow host{DDX_WINDOW_PROTOCOL_VERSION, nullptr, nullptr};
    DdxEditorWindow* windowA = nullptr;
    DdxEditorWindow* windowB = nullptr;
    void* formA = a->NewEditor(&host, &windowA);
    void* formB = b.NewEditor(&host, &windowB);
    ASSERT_NE(windowA, nullptr);
    ASSERT_NE(windowB, nullptr);
    EXPECT_EQ(FileOf(reinterpret_cast<void*>(windowA->Choose)), std::filesystem::canonical(pathA));
    EXPECT_EQ(FileOf(reinterpret_cast<void*>(windowB->Choose)), std::filesystem::canonical(pathB));
    a->ConnectEditor(effectA, formA);
    b.ConnectEditor(effectB, formB);
    // The text follows the parameter as 40 * value - 20: A's 0.9 gives +16 and B's untouched 0.5
    // gives 0, so each form shows the effect of its own copy.
    EXPECT_EQ(Value(windowA, 0), "+16db");
    EXPECT_EQ(Value(windowB, 0), "0db");

    // Unload A completely; B must not depend on anything of it.
    a->DestroyEditor(effectA);
    a->FreeEffect(effectA);
    // Resolved before the unload, in the form the mapping list uses.
    const std::string mappedA = std::filesystem::canonical(pathA).string();
    // A's editor and effect are already freed, since their code leaves with this call.
    a.reset();
    // The file stays mapped if anything still refers to it, for instance a symbol of B that the
    // loader had bound to A.
    EXPECT_FALSE(Mapped(mappedA)) << "the first copy could not be unloaded";

    const WaveFormatEx format = MakeWaveFormat(3, 2, 44100, 32);
    EXPECT_EQ(b.SetInputFormat(effectB, &format), 0);
    std::vector<float> block(2 * 128, 0.25f);
    EXPECT_EQ(b.TransformInPlace(effectB, block.data(), 128), 0);
    for (float x : block) ASSERT_TRUE(std::isfinite(x));
    // Item 20 is the last step of the control, -20 + 40 = +20 db, which is parameter value 1.0.
    EXPECT_EQ(windowB->Choose(windowB, 0, 20), 0);
    EXPECT_EQ(b.GetParameter(effectB, 0), 1.0f);
    b.GetEditorSize(&width, &height);
    EXPECT_EQ(width, 483);
    b.DestroyEditor(effectB);
    b.FreeEffect(effectB);
  }
  // Runs after the inner scope has closed B, so neither copy is still held by a Library when its
  // file is deleted.
  std::filesystem::remove_all(dir);
}

}  // namespace
