// Every built effect library loaded into one process at once: each keeps its own
// registration, editor cache, parameters and audio, and processing through one never
// disturbs another.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/ddx_api.h"
#include "platform/host_window.h"

namespace {

struct Expected {
  const char* file;
  const char* name;
  int width, height;
};

const Expected kLibraries[] = {
    {"GildwoodPreampX10B.so", "Gildwood Preamp", 483, 186},
    {"SizzleKidX11B.so", "Sizzle Kid", 489, 136},
    {"GrimValveX11B.so", "Grim Valve", 748, 155},
    {"DewPrismX23B.so", "Dew Prism", 489, 144},
    {"GrowlFiendX11B.so", "Growl Fiend", 489, 119},
};

template <class Fn>
Fn Symbol(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

struct Loaded {
  const Expected* expected;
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

  explicit Loaded(const Expected& e, void* h) : expected(&e), handle(h) {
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

TEST(SideBySide, EveryBuiltLibraryKeepsItsOwnState) {
  std::vector<std::unique_ptr<Loaded>> libs;
  for (const Expected& e : kLibraries) {
    const std::string path = std::string(DDX_PLUGIN_DIR) + "/" + e.file;
    if (!std::filesystem::exists(path)) continue;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    libs.push_back(std::make_unique<Loaded>(e, handle));
  }
  ASSERT_FALSE(libs.empty());

  // Each reports its own registration and measures its own editor.
  for (auto& lib : libs) {
    char name[64] = {};
    lib->name(name, 63);
    EXPECT_STREQ(name, lib->expected->name);
    std::int32_t w = 0, h = 0;
    lib->editorSize(&w, &h);
    EXPECT_EQ(w, lib->expected->width) << name;
    EXPECT_EQ(h, lib->expected->height) << name;
  }

  // References rendered one library at a time, then the same blocks interleaved across all
  // libraries at once.
  std::vector<std::vector<float>> alone;
  for (auto& lib : libs) alone.push_back(RenderAlone(*lib));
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
  for (std::size_t i = 0; i < libs.size(); ++i) {
    // Grim Valve, Growl Fiend and Dew Prism draw from their library's random sequence, which
    // the reference run has advanced; they are checked for finite output only.
    const std::string name = libs[i]->expected->name;
    const bool random = name == "Grim Valve" || name == "Growl Fiend" || name == "Dew Prism";
    ASSERT_EQ(together[i].size(), alone[i].size());
    if (!random) {
      EXPECT_EQ(together[i], alone[i]) << name;
    }
    for (float x : together[i]) ASSERT_TRUE(std::isfinite(x)) << libs[i]->expected->name;
    EXPECT_EQ(libs[i]->getParameter(libs[i]->effect, 31), 0.1f * static_cast<float>(i + 1));
  }
  for (auto& lib : libs) {
    lib->freeEffect(lib->effect);
    dlclose(lib->handle);
  }
}

}  // namespace
