/*
 * Loads an effect library, brings one effect to the started state through the exported functions
 * and takes it down in reverse. The constructor looks up every export before it creates the
 * effect, then checks and sets the format, stores the parameters and starts. A constructed object
 * therefore has a running effect, and Transform can call straight through the stored pointers.
 */
#include "our_effect.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/wave_format.h"

namespace {

template <class Fn>
Fn Resolve(void* handle, const char* name, const std::string& path) {
  void* symbol = dlsym(handle, name);
  // Thrown inside the constructor's try block, so a missing export also unloads the library.
  if (!symbol) throw EffectUnavailable("'" + path + "' lacks the export " + name);
  return reinterpret_cast<Fn>(symbol);
}

}  // namespace

OurEffect::OurEffect(const std::string& path, int channels, std::uint32_t rate,
                     const std::vector<std::pair<std::int32_t, float>>& parameters)
    : channels(channels) {
  if (!std::filesystem::exists(path)) throw EffectUnavailable("'" + path + "' is not built");
  // RTLD_NOW makes unresolved symbols fail here instead of during a timed run. RTLD_LOCAL keeps
  // the library's exports, whose names are the same for each effect, out of the lookups of
  // libraries loaded later.
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* why = dlerror();
    throw EffectUnavailable("cannot load '" + path + "': " + (why ? why : "unknown error"));
  }
  try {
    const auto version = Resolve<DelphiDDXSDKVersionFn>(handle, "DelphiDDXSDKVersion", path);
    if (version() != kDDXSDKVersion)
      throw EffectUnavailable("'" + path + "' speaks another interface version");
    effectName = Resolve<DelphiStringFn>(handle, "DelphiEffectName", path);
    const auto create = Resolve<DelphiCreateEffectFn>(handle, "DelphiCreateEffect", path);
    freeEffect = Resolve<DelphiEffectFn>(handle, "DelphiFreeEffect", path);
    const auto check = Resolve<DelphiFormatFn>(handle, "DelphiCheckInputFormat", path);
    const auto setFormat = Resolve<DelphiFormatFn>(handle, "DelphiSetInputFormat", path);
    const auto setParameter = Resolve<DelphiSetParameterFn>(handle, "DelphiSetParameter", path);
    const auto start = Resolve<DelphiEffectFn>(handle, "DelphiStartTransform", path);
    stopTransform = Resolve<DelphiEffectFn>(handle, "DelphiStopTransform", path);
    transform = Resolve<DelphiTransformInPlaceFn>(handle, "DelphiTransformInPlace", path);

    effect = create();
    if (!effect) throw EffectUnavailable("'" + path + "' could not create its effect");
    const WaveFormatEx format =
        MakeWaveFormat(kWaveFormatIeeeFloat, static_cast<std::uint16_t>(channels), rate, 32);
    if (check(effect, &format) != kDelphiTrue)
      throw EffectUnavailable("'" + path + "' refuses a float stream of " +
                              std::to_string(channels) + " channels");
    setFormat(effect, &format);
    for (const auto& [index, value] : parameters) setParameter(effect, index, value);
    start(effect);
  } catch (...) {
    // The destructor doesn't run when the constructor throws, so this cleans up instead.
    // freeEffect is resolved before create is called, so it is set whenever effect is.
    if (effect) freeEffect(effect);
    dlclose(handle);
    throw;
  }
}

OurEffect::~OurEffect() {
  // The order matters: the effect is stopped before it is freed, and the library goes last because
  // both functions live in it.
  stopTransform(effect);
  freeEffect(effect);
  dlclose(handle);
}

std::string OurEffect::Name() const {
  char text[256] = {};
  // The length passed is 255, so the last byte of the zeroed buffer remains as terminator.
  effectName(text, static_cast<std::int32_t>(sizeof(text) - 1));
  return text;
}

bool LibraryMentions(const std::string& path, const std::string& name) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Compares raw bytes, zero bytes included; a file that can't be opened reads as empty, so a name
  // isn't found in it.
  return std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) != bytes.end();
}
