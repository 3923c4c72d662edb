#include "audio_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "host_error.h"

namespace fs = std::filesystem;

InputFile::InputFile(const std::string& path) {
  if (!fs::exists(path)) throw HostError("input file '" + path + "' does not exist");
  if (fs::is_directory(path)) throw HostError("input '" + path + "' is a directory");
  file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) throw HostError("cannot read '" + path + "' as audio: " + sf_strerror(nullptr));
}

InputFile::~InputFile() {
  if (file) sf_close(file);
}

int ContainerForPath(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".wav") return SF_FORMAT_WAV;
  if (ext == ".flac") return SF_FORMAT_FLAC;
  if (ext == ".aiff" || ext == ".aif") return SF_FORMAT_AIFF;
  if (ext == ".ogg") return SF_FORMAT_OGG;
  throw HostError("cannot tell the output type of '" + path + "' (use .wav, .flac, .aiff or .ogg)");
}

namespace {
int DefaultSubtype(int container) {
  switch (container) {
    case SF_FORMAT_FLAC:
      return SF_FORMAT_PCM_24;
    case SF_FORMAT_OGG:
      return SF_FORMAT_VORBIS;
    default:
      return SF_FORMAT_FLOAT;
  }
}
}  // namespace

OutputFile::OutputFile(const std::string& path, int sampleRate, int channels, int inputFormat)
    : path(path) {
  const int container = ContainerForPath(path);
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = container | (inputFormat & SF_FORMAT_SUBMASK);
  if (!sf_format_check(&info)) info.format = container | DefaultSubtype(container);
  if (!sf_format_check(&info)) throw HostError("cannot write that stream as '" + path + "'");
  const fs::path target(path);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (!fs::is_directory(dir))
    throw HostError("output folder '" + dir.string() + "' does not exist");
  temporary = (dir / ("." + target.filename().string() + ".partial-" +
                      std::to_string(static_cast<long>(getpid()))))
                  .string();
  file = sf_open(temporary.c_str(), SFM_WRITE, &info);
  if (!file) throw HostError("cannot write '" + path + "': " + sf_strerror(nullptr));
  // Floats beyond full scale are clipped, not wrapped, when written as integers.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

OutputFile::~OutputFile() {
  if (file) {
    sf_close(file);
    std::remove(temporary.c_str());
  }
}

void OutputFile::Commit() {
  const int result = sf_close(file);
  file = nullptr;
  std::error_code ec;
  if (result != 0) {
    std::remove(temporary.c_str());
    throw HostError("writing '" + path + "' failed: " + sf_error_number(result));
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    std::remove(temporary.c_str());
    throw HostError("cannot create '" + path + "': " + ec.message());
  }
}
