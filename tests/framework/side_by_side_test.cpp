// Every built effect library loaded into one process at once: each keeps its own
// registration, editor cache, parameters and audio, and processing through one never
// disturbs another.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/ddx_api.h"
#include "platform/host_window.h"
#include "support/roster.h"

namespace {

template <class Fn>
Fn Symbol(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

// What a library answers and renders when it is the only one loaded.
struct Alone {
  std::string name;
  std::int32_t width = 0, height = 0;
  std::vector<float> render;
  // Two renders in a row came out the same: the effect draws no random numbers at its
  // defaults, so that a render at any point of its library's random sequence is the same.
  bool deterministic = false;
};

struct Loaded {
  const TRosterEffect* listed;
  void* handle;
  void* effect = nullptr;
  DelphiStringFn name;
  DelphiCreateEffectFn create;
  DelphiEffectFn freeEffect;
  DelphiFormatFn setFormat;
  DelphiSetParameterFn setParameter;
  DelphiGetParameterFn getParameter;
  DelphiTransformInPlaceFn transform;
  DelphiGetEditorSizeFn editorSize;

  explicit Loaded(const TRosterEffect& e, void* h) : listed(&e), handle(h) {
    name = Symbol<DelphiStringFn>(h, "DelphiEffectName");
    create = Symbol<DelphiCreateEffectFn>(h, "DelphiCreateEffect");
    freeEffect = Symbol<DelphiEffectFn>(h, "DelphiFreeEffect");
    setFormat = Symbol<DelphiFormatFn>(h, "DelphiSetInputFormat");
    setParameter = Symbol<DelphiSetParameterFn>(h, "DelphiSetParameter");
    getParameter = Symbol<DelphiGetParameterFn>(h, "DelphiGetParameter");
    transform = Symbol<DelphiTransformInPlaceFn>(h, "DelphiTransformInPlace");
    editorSize = Symbol<DelphiGetEditorSizeFn>(h, "DelphiGetEditorSize");
  }
};

WaveFormatEx StereoFloat() {
  return MakeWaveFormat(kWaveFormatIeeeFloat, 2, 44100, 32);
}

std::vector<float> TestBlock(int frames) {
  std::vector<float> block(2 * static_cast<std::size_t>(frames));
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = 0.3f * static_cast<float>(std::sin(0.05 * static_cast<double>(i / 2)) +
                                         0.2 * std::sin(0.31 * static_cast<double>(i)));
  return block;
}

// Renders a few blocks through one effect on its own, for reference.
std::vector<float> RenderAlone(Loaded& lib) {
  void* effect = lib.create();
  const WaveFormatEx format = StereoFloat();
  lib.setFormat(effect, &format);
  std::vector<float> out;
  for (int b = 0; b < 4; ++b) {
    std::vector<float> block = TestBlock(256);
    lib.transform(effect, block.data(), 256);
    out.insert(out.end(), block.begin(), block.end());
  }
  lib.freeEffect(effect);
  return out;
}

std::string Name(Loaded& lib) {
  char name[64] = {};
  lib.name(name, 63);
  return name;
}

// Loads the library on its own, asks it, renders through it twice and unloads it.
Alone AskAlone(const TRosterEffect& e) {
  Alone a;
  void* handle = dlopen(LibraryPath(e).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    ADD_FAILURE() << dlerror();
    return a;
  }
  Loaded lib(e, handle);
  a.name = Name(lib);
  lib.editorSize(&a.width, &a.height);
  a.render = RenderAlone(lib);
  a.deterministic = RenderAlone(lib) == a.render;
  dlclose(handle);
  return a;
}

TEST(SideBySide, EveryBuiltLibraryKeepsItsOwnState) {
  std::vector<Alone> alone;
  for (const TRosterEffect& e : kRoster) alone.push_back(AskAlone(e));
  std::vector<std::unique_ptr<Loaded>> libs;
  for (const TRosterEffect& e : kRoster) {
    void* handle = dlopen(LibraryPath(e).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    libs.push_back(std::make_unique<Loaded>(e, handle));
  }

  // Each reports its own registration, the name the build's list reads off its declaration,
  // and measures its own editor as it did alone.
  for (std::size_t i = 0; i < libs.size(); ++i) {
    Loaded& lib = *libs[i];
    SCOPED_TRACE(lib.listed->shortName);
    EXPECT_EQ(Name(lib), lib.listed->name);
    EXPECT_EQ(alone[i].name, lib.listed->name);
    std::int32_t w = 0, h = 0;
    lib.editorSize(&w, &h);
    EXPECT_EQ(w, alone[i].width);
    EXPECT_EQ(h, alone[i].height);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
  }

  // The same blocks interleaved across all libraries at once.
  const WaveFormatEx format = StereoFloat();
  for (auto& lib : libs) {
    lib->effect = lib->create();
    lib->setFormat(lib->effect, &format);
  }
  std::vector<std::vector<float>> together(libs.size());
  for (int b = 0; b < 4; ++b) {
    for (std::size_t i = 0; i < libs.size(); ++i) {
      std::vector<float> block = TestBlock(256);
      libs[i]->transform(libs[i]->effect, block.data(), 256);
      together[i].insert(together[i].end(), block.begin(), block.end());
    }
  }
  // The same slot of every library's store holds that library's own value.
  for (std::size_t i = 0; i < libs.size(); ++i)
    libs[i]->setParameter(libs[i]->effect, 31, 0.1f * static_cast<float>(i + 1));
  std::size_t compared = 0;
  for (std::size_t i = 0; i < libs.size(); ++i) {
    SCOPED_TRACE(libs[i]->listed->shortName);
    // An effect that draws from its library's random sequence at its defaults (Grim Valve's
    // noise, say) renders differently at another point of it; it is checked for finite
    // output only.
    ASSERT_EQ(together[i].size(), alone[i].render.size());
    if (alone[i].deterministic) {
      EXPECT_EQ(together[i], alone[i].render);
      ++compared;
    }
    for (float x : together[i]) ASSERT_TRUE(std::isfinite(x));
    EXPECT_EQ(libs[i]->getParameter(libs[i]->effect, 31), 0.1f * static_cast<float>(i + 1));
  }
  EXPECT_GT(compared, 0u);
  for (auto& lib : libs) {
    lib->freeEffect(lib->effect);
    dlclose(lib->handle);
  }
}

}  // namespace
