// Build-time generator of a bundle's descriptions. Linked with one effect's engine and editor,
// it reads the effect off its editor form and writes manifest.ttl, the plug-in description and
// presets.ttl into the bundle folder.
//
//   usage: <generator> BUNDLE_DIR BINARY_NAME PLUGINS_TTL_NAME
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/form_model.h"
#include "lv2/effect_notes.h"
#include "lv2/ttl_writer.h"

namespace fs = std::filesystem;

namespace {

// Writes beside the target and renames, so that a failure never leaves half a file.
void WriteFile(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s BUNDLE_DIR BINARY_NAME PLUGINS_TTL_NAME\n", argv[0]);
    return 2;
  }
  try {
    const TEffectModel model = BuildEffectModel();
    const TLv2EffectNote* note = EffectNote(model.name);
    if (!note) throw std::runtime_error("no LV2 note for effect \"" + model.name + "\"");
    const TLv2BundleFiles files = DescribeBundle(model, *note, argv[2], argv[3]);
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    WriteFile(dir / "manifest.ttl", files.manifest);
    WriteFile(dir / argv[3], files.plugins);
    WriteFile(dir / "presets.ttl", files.presets);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
