// Build-time generator of an effect's help page. Linked with one effect's engine and editor, it
// reads the effect off its editor form, fills in the template and writes the page under the
// name the effect registers as its help file. Beside it goes DELIVERABLE.summary: the effect's
// name, the template's summary and the page's file name, one a line, for the readme of the
// Windows package.
//
//   usage: <generator> OUT_DIR DELIVERABLE TEMPLATE KEYS_HTML
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ddx_version.h"
#include "framework/form_model.h"
#include "framework/registration.h"
#include "help_page.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s OUT_DIR DELIVERABLE TEMPLATE KEYS_HTML\n", argv[0]);
    return 2;
  }
  try {
    const TEffectModel model = BuildEffectModel();
    const THelpTemplate page = ParseHelpTemplate(ReadFile(argv[3]));
    const std::string html = WriteHelpPage(model, page, ReadFile(argv[4]), DDX_VERSION);
    const std::string helpFile = EffectRegistration().HelpFile;
    if (helpFile.empty() || helpFile.find('/') != std::string::npos)
      throw std::runtime_error("the effect registers no usable help file name");
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    WriteFile(dir / helpFile, html);
    WriteFile(dir / (std::string(argv[2]) + ".summary"),
              model.name + "\n" + page.summary + "\n" + helpFile + "\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[3], e.what());
    return 1;
  }
  return 0;
}
