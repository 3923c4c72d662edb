/*
 * Reads and writes audio through libsndfile and reports its failures as HostError messages that
 * name the file. The format of an output is settled first, from its file name, the input's
 * encoding and the requested bit depth. Its samples then go to a temporary in the destination
 * folder, which Finish closes and Commit renames, so a partly written file does not stand under
 * the wanted name. Destroying an output that was not committed deletes the temporary.
 */
#include "audio_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "host_error.h"

namespace fs = std::filesystem;

// Shapes the text to follow a colon in a message: "System error : No such file or directory."
// becomes "no such file or directory". Text with nothing left after trimming becomes "unknown
// error".
std::string SndfileReason(SNDFILE* file) {
  std::string reason = sf_strerror(file);
  for (const char* noise : {"System error : ", "System error: "}) {
    const auto at = reason.find(noise);
    if (at != std::string::npos) reason.erase(at, std::string(noise).size());
  }
  while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n' || reason.back() == ' '))
    reason.pop_back();
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  return reason.empty() ? "unknown error" : reason;
}

// A missing path and a folder are caught before sf_open so that each gets its own message.
// libsndfile wants info zeroed before a file is opened for reading, which the member's initializer
// sees to.
InputFile::InputFile(const std::string& path) {
  if (!fs::exists(path)) throw HostError("input file '" + path + "' does not exist");
  if (fs::is_directory(path)) throw HostError("input '" + path + "' is a folder");
  file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) throw HostError("cannot read '" + path + "' as audio: " + SndfileReason(nullptr));
}

InputFile::~InputFile() {
  if (file) sf_close(file);
}

int ContainerForPath(const std::string& path) {
  // Only the last extension counts, in any case: "take.1.WAV" is WAV. A name that is just ".wav"
  // has no extension and is refused.
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".wav") return SF_FORMAT_WAV;
  if (ext == ".flac") return SF_FORMAT_FLAC;
  if (ext == ".aiff" || ext == ".aif") return SF_FORMAT_AIFF;
  if (ext == ".ogg") return SF_FORMAT_OGG;
  throw HostError("cannot tell the output type of '" + path + "' (use .wav, .flac, .aiff or .ogg)");
}

bool IsFloatEncoding(int format) {
  // The mask drops the container bits, so a full format and a bare sample format both give the
  // right answer.
  const int sub = format & SF_FORMAT_SUBMASK;
  return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}

bool IsIntegerPcm(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
      return true;
    default:
      return false;
  }
}

std::string EncodingName(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return "8-bit";
    case SF_FORMAT_PCM_16:
      return "16-bit";
    case SF_FORMAT_PCM_24:
      return "24-bit";
    case SF_FORMAT_PCM_32:
      return "32-bit";
    case SF_FORMAT_FLOAT:
      return "32-bit float";
    case SF_FORMAT_DOUBLE:
      return "64-bit float";
    case SF_FORMAT_VORBIS:
      return "Vorbis";
    default:
      return "encoded";
  }
}

namespace {
// The fallback when a container cannot hold the input's own encoding.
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

bool Writable(int format, int channels, int sampleRate) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = format;
  return sf_format_check(&info) != 0;
}
}  // namespace

// With bits given, the result is that depth or an error, never a substitute. Without it, a 16-bit
// input stays 16-bit in a .flac, while a float input, which FLAC cannot hold, falls back to 24-bit
// there.
int OutputFormat(const std::string& path, int inputFormat, const std::string& bits, int channels,
                 int sampleRate) {
  const int container = ContainerForPath(path);
  if (!bits.empty()) {
    if (container == SF_FORMAT_OGG)
      throw HostError("'" + path + "' is Ogg Vorbis, which has no bit depth: leave out --bits");
    // 0 is no libsndfile sample format, so it can mark text that was not recognised.
    const int sub = bits == "16"    ? SF_FORMAT_PCM_16
                    : bits == "24"  ? SF_FORMAT_PCM_24
                    : bits == "32f" ? SF_FORMAT_FLOAT
                                    : 0;
    if (sub == 0) throw HostError("--bits \"" + bits + "\" is not 16, 24 or 32f");
    if (!Writable(container | sub, channels, sampleRate))
      throw HostError("'" + path + "' cannot hold " + EncodingName(sub) + " samples" +
                      (container == SF_FORMAT_FLAC ? " (FLAC holds 16 or 24 bits)" : ""));
    return container | sub;
  }
  int sub = inputFormat & SF_FORMAT_SUBMASK;
  if (sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8) sub = SF_FORMAT_PCM_16;
  if (Writable(container | sub, channels, sampleRate)) return container | sub;
  if (Writable(container | DefaultSubtype(container), channels, sampleRate))
    return container | DefaultSubtype(container);
  throw HostError("cannot write " + std::to_string(channels) + " channels at " +
                  std::to_string(sampleRate) + " Hz as '" + path + "'");
}

void CheckWritableDestination(const std::string& path, const std::string& what) {
  const fs::path target(path);
  std::error_code ec;
  if (fs::is_directory(target, ec)) throw HostError(what + " '" + path + "' is a folder");
  // A bare name such as "mix.wav" has an empty parent path, which stands for the current folder.
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (!fs::is_directory(dir, ec))
    throw HostError("folder '" + dir.string() + "' for the " + what + " '" + path +
                    "' does not exist");
  // The folder's permissions are what count, because the file is created beside the target and
  // renamed over it.
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    throw HostError("cannot write the " + what + " '" + path + "': folder '" + dir.string() +
                    "' is not writable");
}

// For "out/mix.wav" in process 4321 this gives "out/.mix.wav.partial-4321". Staying in the same
// folder keeps the later rename within one file system.
std::string TemporaryBeside(const std::string& path) {
  const fs::path target(path);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  return (dir / ("." + target.filename().string() + ".partial-" +
                 std::to_string(static_cast<long>(getpid()))))
      .string();
}

OutputFile::OutputFile(const std::string& path, int sampleRate, int channels, int format)
    : path(path) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = format;
  if (!sf_format_check(&info)) throw HostError("cannot write that stream as '" + path + "'");
  CheckWritableDestination(path, "output");
  temporary = TemporaryBeside(path);
  // The temporary's name ends in no audio extension, so the container comes from info alone.
  file = sf_open(temporary.c_str(), SFM_WRITE, &info);
  if (!file) throw HostError("cannot write '" + path + "': " + SndfileReason(nullptr));
  // Floats beyond full scale are clipped, not wrapped, when written as integers.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

OutputFile::~OutputFile() {
  // The file is closed before it is removed; after Commit both members are empty and nothing
  // happens here.
  if (file) sf_close(file);
  if (!temporary.empty()) std::remove(temporary.c_str());
}

// Reads the reason from the open handle, so it must be called before file is closed.
void OutputFile::Fail(const std::string& what) {
  throw HostError(what + " '" + path + "' failed: " + SndfileReason(file));
}

void OutputFile::Write(const float* samples, sf_count_t frames) {
  // The count is in frames, one sample per channel each, and a short write is treated as a
  // failure.
  if (sf_writef_float(file, samples, frames) != frames) Fail("writing");
}

void OutputFile::Write(const short* samples, sf_count_t frames) {
  if (sf_writef_short(file, samples, frames) != frames) Fail("writing");
}

// May be called twice: Commit calls it again after a caller already has. No Write may follow,
// since the handle is gone.
void OutputFile::Finish() {
  if (finished) return;
  sf_write_sync(file);
  const int result = sf_error(file);
  if (result != SF_ERR_NO_ERROR) Fail("writing");
  const int closed = sf_close(file);
  // Cleared before the result is checked, so that the destructor does not close the handle a
  // second time when this throws.
  file = nullptr;
  if (closed != 0)
    throw HostError("writing '" + path + "' failed: " + std::string(sf_error_number(closed)));
  finished = true;
}

void OutputFile::Commit() {
  Finish();
  std::error_code ec;
  // If the rename fails, temporary keeps its name and the destructor deletes the file.
  fs::rename(temporary, path, ec);
  if (ec) throw HostError("cannot create '" + path + "': " + ec.message());
  temporary.clear();
}
