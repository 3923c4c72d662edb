/*
 * Opens sound files for reading and writes new ones through libsndfile, turning each failure it
 * detects into a HostError with a readable message. On the way in, the header is also parsed by
 * hand, so that bad rates and truncated files are reported plainly. On the way out, OutputFormat
 * picks an encoding, FormatForLength moves it to RF64 when 4 GiB may not be enough, and OutputFile
 * encodes through a SoundSink into a StagedFile. The staged file is a temporary next to the
 * destination, renamed over it by Commit; if Commit is not reached, the destructor removes it and
 * the destination keeps its old content.
 */
#include "audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "host_error.h"
#include "interrupt.h"

namespace fs = std::filesystem;

// Shapes libsndfile's text to follow a colon in a longer message: "System error : File too large."
// becomes "file too large". With a null file it gives the error of the last failed open, so it
// must be called before another open replaces that.
std::string SndfileReason(SNDFILE* file) {
  std::string reason = sf_strerror(file);
  for (const char* noise : {"System error : ", "System error: ", "Error : "}) {
    const auto at = reason.find(noise);
    if (at != std::string::npos) reason.erase(at, std::string(noise).size());
  }
  while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n' || reason.back() == ' '))
    reason.pop_back();
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  return reason.empty() ? "unknown error" : reason;
}

namespace {

// A system error's text as the rest of a message: "file too large".
std::string ErrnoReason(int error) {
  std::string reason = std::strerror(error);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  return reason;
}

// The shortest text that reads back as the same number.
std::string NumberText(double value) {
  // 32 characters hold the shortest form of any double, so the result's error code needs no check.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}

// What a WAV or AIFF header itself says, read without libsndfile, which turns a rate it cannot
// take into a vague error (or, for AIFF, into 1 Hz) and quietly shortens a file to what it
// holds.
struct HeaderFacts {
  bool found = false;            // a WAV, RF64 or AIFF header was read
  double rate = 0;               // the sample rate as written
  long long declared = -1;       // bytes of samples the header promises; -1 when it gives none
  long long available = 0;       // bytes the file holds from where the samples start
  long long bytesPerSecond = 0;  // uncompressed WAV and AIFF: for the lengths in messages
};

std::uint32_t Le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t Le64(const unsigned char* p) {
  return Le32(p) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}
std::uint32_t Be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
std::uint16_t Be16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
std::uint16_t Le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// An IEEE 754 80-bit extended number, as AIFF stores its rate.
double Extended(const unsigned char* p) {
  // The exponent has 15 bits with a bias of 16383, and the 64-bit mantissa includes its integer
  // bit, hence the further 63. For 44100 the exponent is 0x400E, so 16398 - 16383 - 63 = -48, and
  // the mantissa 0xAC44 << 48 scales back to 0xAC44 = 44100.
  const int exponent = (p[0] & 0x7F) << 8 | p[1];
  std::uint64_t mantissa = 0;
  for (int i = 2; i < 10; ++i) mantissa = mantissa << 8 | p[i];
  const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return p[0] & 0x80 ? -value : value;
}

// Walks the chunks from byte 12 until the one that holds the samples. A file that can't be opened,
// is too short or is of another type gives default facts, with found false and declared -1, so
// callers draw no conclusion from it.
HeaderFacts ReadHeaderFacts(const std::string& path) {
  HeaderFacts facts;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return facts;
  // The chunks before the samples: a few kilobytes in any sane file.
  std::vector<unsigned char> head(1 << 16);
  // Shrinks the buffer to what was really read, so that head.size() bounds the parsing below for
  // short files too.
  head.resize(std::fread(head.data(), 1, head.size(), f));
  std::fseek(f, 0, SEEK_END);
  const long long fileSize = std::ftell(f);
  std::fclose(f);
  if (head.size() < 12) return facts;
  const unsigned char* h = head.data();
  const bool wav = std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0;
  const bool rf64 = std::memcmp(h, "RF64", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0;
  const bool aiff = std::memcmp(h, "FORM", 4) == 0 &&
                    (std::memcmp(h + 8, "AIFF", 4) == 0 || std::memcmp(h + 8, "AIFC", 4) == 0);
  if (!wav && !rf64 && !aiff) return facts;
  long long rf64Data = -1;
  for (std::size_t at = 12; at + 8 <= head.size();) {
    const unsigned char* chunk = h + at;
    const std::uint32_t size = aiff ? Be32(chunk + 4) : Le32(chunk + 4);
    // Fields inside a chunk are read only when its whole body lies in the buffer. The sample
    // chunks skip this test, since they normally run far past it and just their size is used.
    const bool whole = at + 8 + size <= head.size();
    if (aiff && std::memcmp(chunk, "COMM", 4) == 0 && whole && size >= 18) {
      facts.found = true;
      facts.rate = Extended(chunk + 16);
      // AIFC may be compressed, so its byte rate stays 0. Sample sizes round up to whole bytes: 20
      // bits take (20 + 7) / 8 = 3.
      if (std::memcmp(h + 8, "AIFF", 4) == 0)
        facts.bytesPerSecond = static_cast<long long>(Be16(chunk + 8)) *
                               ((Be16(chunk + 14) + 7) / 8) *
                               static_cast<long long>(std::max(facts.rate, 0.0));
    } else if (!aiff && std::memcmp(chunk, "fmt ", 4) == 0 && whole && size >= 16) {
      facts.found = true;
      facts.rate = Le32(chunk + 12);
      // For other format tags the byte rate stays 0, and lengths in messages are then given in
      // bytes.
      if (Le16(chunk + 8) == 1 || Le16(chunk + 8) == 3) facts.bytesPerSecond = Le32(chunk + 16);
    } else if (rf64 && std::memcmp(chunk, "ds64", 4) == 0 && whole && size >= 16) {
      // The 64-bit data size of an RF64 file, used when its data chunk carries 0xFFFFFFFF in the
      // 32-bit field. It has to be met before the data chunk, where the walk ends.
      rf64Data = static_cast<long long>(Le64(chunk + 16));
    } else if (aiff && std::memcmp(chunk, "SSND", 4) == 0) {
      // The first 8 bytes of the SSND body are its offset and block size fields, not samples. With
      // the 8-byte chunk header they put the samples at at + 16.
      facts.declared = size >= 8 ? size - 8 : 0;
      facts.available = fileSize - static_cast<long long>(at + 16);
      break;
    } else if (!aiff && std::memcmp(chunk, "data", 4) == 0) {
      // 0 and 0xFFFFFFFF stand for "unknown" in a WAV written to a pipe.
      if (size == 0xFFFFFFFFu && rf64)
        facts.declared = rf64Data;
      else if (size != 0xFFFFFFFFu && size != 0)
        facts.declared = size;
      facts.available = fileSize - static_cast<long long>(at + 8);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return facts;
}

// A rate that libsndfile and the effects can be handed.
bool ValidRate(double rate) {
  // The upper bound is there because libsndfile holds the rate in an int. A NaN fails both
  // comparisons and so counts as invalid.
  return rate >= 1 && rate <= INT_MAX;
}

std::string InvalidRate(const std::string& path, double rate) {
  return "'" + path + "' gives an invalid sample rate in its header (" + NumberText(rate) + " Hz)";
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", seconds);
  return text;
}

// A header may overstate its samples by a slip of its writer (its own length, a padding byte);
// a file cut short misses far more than this.
constexpr long long kHeaderSlackBytes = 4096;

}  // namespace

// The object exists only with an open, plausible file. Each way to fail throws, and because a
// constructor that throws runs no destructor, the handle is closed here by hand.
InputFile::InputFile(const std::string& path) : path(path) {
  if (!fs::exists(path)) throw HostError("input file '" + path + "' does not exist");
  if (fs::is_directory(path)) throw HostError("input '" + path + "' is a folder");
  struct stat st {};
  regular = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  {
    std::optional<InterruptibleWait> wait;
    if (!regular) wait.emplace();  // a FIFO waits for its writer
    file = sf_open(path.c_str(), SFM_READ, &info);
  }
  // The header is read through a second open of the path, which would take bytes away from a pipe.
  // For anything but a regular file the facts therefore stay empty.
  const HeaderFacts facts = regular ? ReadHeaderFacts(path) : HeaderFacts{};
  std::string fault;
  if (!file) {
    StopIfInterrupted();
    // A bad rate in the header explains the failure better than libsndfile's own text, so it goes
    // first.
    fault = facts.found && !ValidRate(facts.rate)
                ? InvalidRate(path, facts.rate)
                : "cannot read '" + path + "' as audio: " + SndfileReason(nullptr);
  } else if (facts.found && !ValidRate(facts.rate)) {
    fault = InvalidRate(path, facts.rate);
  } else if (facts.declared >= 0 && facts.declared - facts.available > kHeaderSlackBytes) {
    // In seconds where the header gives them, else in bytes.
    const auto amount = [&](long long bytes) {
      // The samples may be declared to start past the end of the file, which makes the available
      // count negative; it is shown as 0.
      bytes = std::max(bytes, 0LL);
      return facts.bytesPerSecond > 0
                 ? Seconds(static_cast<double>(bytes) / static_cast<double>(facts.bytesPerSecond)) +
                       " s"
                 : std::to_string(bytes) + " bytes";
    };
    // With 176400 bytes per second, 1764000 bytes declared and 882000 held, this reads "it holds
    // 5.00 s of the 10.00 s its header gives".
    fault = "'" + path + "' is cut short: it holds " + amount(facts.available) + " of the " +
            amount(facts.declared) + " its header gives";
  }
  if (fault.empty()) return;
  if (file) sf_close(file);
  file = nullptr;
  throw HostError(fault);
}

InputFile::~InputFile() {
  if (file) sf_close(file);
}

// Returns the frames read, which may be fewer than asked for at the end or on an error. The count
// does not tell these apart; CheckComplete does, once reading is over.
sf_count_t InputFile::Read(float* samples, sf_count_t frames) {
  std::optional<InterruptibleWait> wait;
  if (!regular) wait.emplace();  // a pipe may stall
  return sf_readf_float(file, samples, frames);
}

sf_count_t InputFile::Read(short* samples, sf_count_t frames) {
  std::optional<InterruptibleWait> wait;
  if (!regular) wait.emplace();
  return sf_readf_short(file, samples, frames);
}

// To be called with the total of frames read once reading has ended. At 44100 Hz, 220500 frames
// read out of 441000 are reported as "after 5.00 of 10.00 s".
void InputFile::CheckComplete(sf_count_t framesRead) const {
  const double rate = info.samplerate;
  const std::string at = Seconds(static_cast<double>(framesRead) / rate);
  const std::string of =
      LengthKnown() ? " of " + Seconds(static_cast<double>(info.frames) / rate) : std::string();
  // The decoder's own error is tested first, since a failed read also leaves the count short and
  // would otherwise be reported as a truncated file.
  if (sf_error(file) != SF_ERR_NO_ERROR)
    throw HostError("reading '" + path + "' failed after " + at + of +
                    " s: " + SndfileReason(file));
  if (LengthKnown() && framesRead < info.frames)
    throw HostError("'" + path + "' ended after " + at + of +
                    " s: it is damaged or was cut short while it was read");
}

// Chooses the container by the extension alone, in any letter case. A path without a known
// extension is refused here, before anything is written.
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

bool IsFloatEncoding(int format) {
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

// Float encodings keep values beyond full scale, and the lossy codecs listed are treated alike. A
// subtype not listed counts as clipping, so a new float or lossy one has to be added here.
bool ClipsAtFullScale(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return false;
    default:
      return true;
  }
}

std::string EncodingName(int format) {
  // The container bits are masked off, so a full format and a bare subtype give the same name.
  // OutputFormat passes a bare subtype.
  const int sub = format & SF_FORMAT_SUBMASK;
  switch (sub) {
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
    case SF_FORMAT_OPUS:
      return "Opus";
    case SF_FORMAT_ULAW:
      return "u-law";
    case SF_FORMAT_ALAW:
      return "A-law";
    case SF_FORMAT_IMA_ADPCM:
      return "IMA ADPCM";
    case SF_FORMAT_MS_ADPCM:
      return "Microsoft ADPCM";
    default:
      break;
  }
  // The rest by libsndfile's own name for them ("GSM 6.10").
  SF_FORMAT_INFO known{};
  known.format = sub;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &known, sizeof(known)) == 0 && known.name)
    return known.name;
  return "encoded";
}

namespace {
// The encoding OutputFormat falls back to when the container can't hold the input's own, such as
// 24-bit for float input going to FLAC.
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

// Asks libsndfile whether the combination is valid on paper. An encoder may still refuse the rate
// later, which EncoderTakes finds out.
bool Writable(int format, int channels, int sampleRate) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = format;
  return sf_format_check(&info) != 0;
}

// libsndfile's I/O on a SoundSink.
sf_count_t SinkLength(void* user) {
  auto& s = *static_cast<SoundSink*>(user);
  // A sink without a descriptor stores no bytes and just keeps a position and a length, enough for
  // libsndfile to write a trial stream.
  if (s.fd < 0) return s.length;
  struct stat st {};
  return fstat(s.fd, &st) == 0 ? st.st_size : -1;
}

sf_count_t SinkSeek(sf_count_t offset, int whence, void* user) {
  auto& s = *static_cast<SoundSink*>(user);
  if (s.fd >= 0) return lseek(s.fd, offset, whence);
  // Moves the position but not the length, even past the end; the length grows in SinkWrite alone.
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.position : s.length;
  s.position = base + offset;
  return s.position;
}

sf_count_t SinkRead(void* data, sf_count_t bytes, void* user) {
  auto& s = *static_cast<SoundSink*>(user);
  if (s.fd < 0) return 0;
  sf_count_t done = 0;
  // Repeats short reads until the request is met, so a count below it means end of file or an
  // error.
  while (done < bytes) {
    const ssize_t n =
        read(s.fd, static_cast<char*>(data) + done, static_cast<size_t>(bytes - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

sf_count_t SinkWrite(const void* data, sf_count_t bytes, void* user) {
  auto& s = *static_cast<SoundSink*>(user);
  if (s.fd < 0) {
    s.position += bytes;
    // The length is the furthest point written. After 1000 bytes, going back to 0 to rewrite a
    // 44-byte header leaves the position at 44 and the length at 1000.
    s.length = std::max(s.length, s.position);
    return bytes;
  }
  sf_count_t done = 0;
  while (done < bytes) {
    const ssize_t n =
        write(s.fd, static_cast<const char*>(data) + done, static_cast<size_t>(bytes - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Keeps the first system error, the one that started the trouble. OutputFile looks at it
      // after each write and after closing, and reports it in preference to libsndfile's text.
      if (s.error == 0) s.error = errno;
      break;
    }
    done += n;
  }
  return done;
}

sf_count_t SinkTell(void* user) {
  auto& s = *static_cast<SoundSink*>(user);
  return s.fd < 0 ? s.position : lseek(s.fd, 0, SEEK_CUR);
}

SF_VIRTUAL_IO kSinkIo = {SinkLength, SinkSeek, SinkRead, SinkWrite, SinkTell};

// Whether a stream of this format can be written, tried on a frame of silence written nowhere:
// some encoders refuse a rate only when the first samples arrive (Vorbis above about 200 kHz).
bool EncoderTakes(int format, int channels, int sampleRate) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = format;
  SoundSink nowhere;
  SNDFILE* trial = sf_open_virtual(&kSinkIo, SFM_WRITE, &info, &nowhere);
  if (!trial) return false;
  const std::vector<float> silence(static_cast<std::size_t>(channels), 0.0f);
  const bool wrote = sf_writef_float(trial, silence.data(), 1) == 1;
  // sf_close stands first in the condition so that the trial is closed even when the write failed.
  // Closing can itself write through the sink, which is why nowhere must outlive the trial.
  return sf_close(trial) == 0 && wrote;
}

std::string ContainerName(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
      return "FLAC";
    case SF_FORMAT_OGG:
      return "Ogg " + EncodingName(format);
    case SF_FORMAT_AIFF:
      return "AIFF";
    default:
      return "WAV";
  }
}

// "an AIFF file", "a WAV file of IMA ADPCM": what stops at 4 GiB, for messages.
std::string ArticleAndContainer(int format) {
  // Called for formats that MaxFrames limits, which are WAV and AIFF, so everything that is not
  // AIFF is named as WAV.
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF) return "an AIFF file";
  return "a WAV file of " + EncodingName(format);
}

// Refuses a rate the encoder does not take, saying which it takes: for Vorbis the one range,
// whose end nearest the rate is found by halving between it and 44100 Hz.
void CheckEncoderRate(const std::string& path, int format, int channels, int sampleRate) {
  if (EncoderTakes(format, channels, sampleRate)) return;
  const std::string what = "'" + path + "' cannot be written at " + std::to_string(sampleRate) +
                           " Hz: " + ContainerName(format);
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
    throw HostError(what + " takes any rate up to 65535 Hz, and whole tens of Hz up to 655350 Hz");
  // Taken before the trials below, since each further open can replace the library's last error.
  const std::string reason = SndfileReason(nullptr);
  // If 44100 Hz is refused as well, the rate is not what stands in the way, and the halving would
  // have no accepted end to start from.
  if ((format & SF_FORMAT_SUBMASK) != SF_FORMAT_VORBIS || !EncoderTakes(format, channels, 44100))
    throw HostError(what + " refuses it (" + reason + ")");
  int taken = 44100, refused = sampleRate;
  // Keeps taken accepted and refused rejected while the gap halves, whichever of them is larger.
  // From 44100 and 300000 the first try is 172050. At a gap of 1, taken is the limit itself.
  while (std::abs(taken - refused) > 1) {
    const int mid = std::min(taken, refused) + std::abs(taken - refused) / 2;
    (EncoderTakes(format, channels, mid) ? taken : refused) = mid;
  }
  throw HostError(what + " takes " + (taken < sampleRate ? "at most " : "at least ") +
                  std::to_string(taken) + " Hz");
}

// Bytes of one sample: exact for PCM and float, and an upper bound for the compressed ones.
int BytesPerSample(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 4;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      // Covers 8-bit PCM and the compressed encodings. Where a sample takes less than a byte,
      // MaxFrames comes out lower than what would really fit, which errs on the early side.
      return 1;
  }
}

// WAV and AIFF count their bytes in 32 bits: the samples may take 4 GiB less room for the
// header's other chunks.
constexpr long long kMaxChunkBytes = 0xFFFFFFFFLL - 65536;

// The frames a file of this format can hold, or -1 when it has no such limit.
sf_count_t MaxFrames(int format, int channels) {
  const int container = format & SF_FORMAT_TYPEMASK;
  if (container != SF_FORMAT_WAV && container != SF_FORMAT_AIFF) return -1;
  // Stereo 32-bit float gives 4294901759 / (4 * 2) = 536862719 frames, a little under 3.4 hours at
  // 44100 Hz.
  return kMaxChunkBytes / (static_cast<long long>(BytesPerSample(format)) * channels);
}

}  // namespace

// Settles container and encoding for a new file. An explicit bits value is met exactly or refused,
// while an empty one keeps the input's encoding where the container allows it and falls back to
// the container's default where not.
int OutputFormat(const std::string& path, int inputFormat, const std::string& bits, int channels,
                 int sampleRate) {
  const int container = ContainerForPath(path);
  int format = 0;
  if (!bits.empty()) {
    if (container == SF_FORMAT_OGG)
      throw HostError("'" + path + "' is Ogg Vorbis, which has no bit depth: leave out --bits");
    const int sub = bits == "16"    ? SF_FORMAT_PCM_16
                    : bits == "24"  ? SF_FORMAT_PCM_24
                    : bits == "32f" ? SF_FORMAT_FLOAT
                                    : 0;
    if (sub == 0) throw HostError("--bits \"" + bits + "\" is not 16, 24 or 32f");
    if (!Writable(container | sub, channels, sampleRate))
      throw HostError("'" + path + "' cannot hold " + EncodingName(sub) + " samples" +
                      (container == SF_FORMAT_FLAC ? " (FLAC holds 16 or 24 bits)" : ""));
    format = container | sub;
  } else {
    int sub = inputFormat & SF_FORMAT_SUBMASK;
    // 8-bit input is written as 16-bit, in every container that holds it.
    if (sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8) sub = SF_FORMAT_PCM_16;
    // Vorbis input to .wav fails this test, for example, and goes on to the float default.
    if (Writable(container | sub, channels, sampleRate))
      format = container | sub;
    else if (Writable(container | DefaultSubtype(container), channels, sampleRate))
      format = container | DefaultSubtype(container);
    else
      throw HostError("cannot write " + std::to_string(channels) + " channels at " +
                      std::to_string(sampleRate) + " Hz as '" + path + "'");
  }
  // Done last because it needs the final format. The checks above accept rates that the encoder
  // itself may still refuse.
  CheckEncoderRate(path, format, channels, sampleRate);
  return format;
}

// Expects the format from OutputFormat and a frame count, negative when unknown. A length that
// fits keeps the format; a WAV that is too long or of unknown length becomes RF64 if that can hold
// the encoding.
int FormatForLength(const std::string& path, int format, int channels, sf_count_t frames) {
  const sf_count_t most = MaxFrames(format, channels);
  if (most < 0 || (frames >= 0 && frames <= most)) return format;
  const int container = format & SF_FORMAT_TYPEMASK;
  const int rf64 = SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
  SF_INFO check{};
  check.samplerate = 44100;
  check.channels = channels;
  check.format = rf64;
  if (container == SF_FORMAT_WAV && sf_format_check(&check)) return rf64;
  if (frames < 0) return format;  // unknown: OutputFile stops it at the limit, if it gets there
  // Reached with a known length that is too long, for AIFF or for a WAV encoding that RF64 does
  // not take.
  throw HostError("'" + path + "' would pass the 4 GiB " + ArticleAndContainer(format) +
                  " can hold; write .wav or .flac instead");
}

// Finds the common obstacles early, with a message for each. The state can still change before the
// rename, so StagedFile handles failures of its own as well.
void CheckWritableDestination(const std::string& path, const std::string& what) {
  const fs::path target(path);
  std::error_code ec;
  if (fs::is_directory(target, ec)) throw HostError(what + " '" + path + "' is a folder");
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (!fs::is_directory(dir, ec))
    throw HostError("folder '" + dir.string() + "' for the " + what + " '" + path +
                    "' does not exist");
  // Creating the temporary and renaming it change the folder, so the folder needs write and search
  // permission, whatever the mode of the target file.
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    throw HostError("cannot write the " + what + " '" + path + "': folder '" + dir.string() +
                    "' is not writable");
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return;  // a new file
  // Renaming over a device or a FIFO would replace it with a file.
  if (!S_ISREG(st.st_mode)) throw HostError(what + " '" + path + "' exists and is not a file");
  // The mode bits are tested as well because access() lets root write to a read-only file.
  if ((st.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0)
    throw HostError(what + " '" + path + "' is read-only; make it writable or choose another name");
}

// Creates the temporary in the destination's own folder, so that the later rename stays within one
// file system. It then takes over the owner and mode of the file to be replaced, or the usual mode
// of a new file.
StagedFile::StagedFile(const std::string& path, const std::string& what) : path(path), what(what) {
  CheckWritableDestination(path, what);
  const fs::path target(path);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string name = (dir / ("." + target.filename().string() + ".partial-XXXXXX")).string();
  // mkostemp creates the file with O_EXCL: an existing name, a planted link among them, fails.
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    throw HostError("cannot write the " + what + " '" + path + "': " + ErrnoReason(errno));
  temporary = name;
  guard = std::make_unique<RemovedOnSignal>(temporary);
  struct stat old {};
  if (stat(path.c_str(), &old) == 0) {
    // Owner first: a change of owner clears the mode's set-id bits. Where it is not allowed
    // (another user's group), the file keeps ours.
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
      const int ignored = fchown(fd, old.st_uid, old.st_gid);
      (void)ignored;
    }
    fchmod(fd, old.st_mode & 0777);
  } else {
    // The mask can be read only by setting it, so it is put back at once. It is needed because
    // mkostemp creates files as 0600: a mask of 022 gives 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
}

StagedFile::~StagedFile() {
  if (fd >= 0) close(fd);
  // The name is still set unless Commit succeeded, so an abandoned or failed write leaves no
  // temporary behind.
  if (!temporary.empty()) unlink(temporary.c_str());
}

void StagedFile::WriteAll(const std::string& bytes) {
  // write() may take fewer bytes than offered or be interrupted by a signal, so it repeats from
  // where it stopped.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw HostError("writing the " + what + " '" + path + "' failed: " + ErrnoReason(errno));
    done += static_cast<std::size_t>(n);
  }
}

// Syncs before closing, so that a late disk error shows up before Commit replaces the old file. A
// second call does nothing.
void StagedFile::Close() {
  if (fd < 0) return;
  const int synced = fsync(fd) == 0 ? 0 : errno;
  const int closed = close(fd) == 0 ? 0 : errno;
  // Cleared before the throw, so that the destructor does not close the same number again.
  fd = -1;
  if (synced || closed)
    throw HostError("writing the " + what + " '" + path +
                    "' failed: " + ErrnoReason(synced ? synced : closed));
}

// If the rename fails, temporary is still set and the destructor removes the file, leaving the
// destination as it was.
void StagedFile::Commit() {
  Close();
  if (std::rename(temporary.c_str(), path.c_str()) != 0)
    throw HostError("cannot create the " + what + " '" + path + "': " + ErrnoReason(errno));
  // After the rename this name no longer belongs to us, so both the destructor and the guard have
  // to let go of it.
  temporary.clear();
  guard.reset();
}

OutputFile::OutputFile(const std::string& path, int sampleRate, int channels, int format,
                       bool lengthKnown)
    : path(path), staged(path, "output") {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = format;
  if (!sf_format_check(&info)) throw HostError("cannot write that stream as '" + path + "'");
  sink.fd = staged.Descriptor();
  // libsndfile writes through the sink rather than to the descriptor directly, so the system's
  // error number is kept for messages.
  file = sf_open_virtual(&kSinkIo, SFM_WRITE, &info, &sink);
  if (!file) throw HostError("cannot write '" + path + "': " + SndfileReason(nullptr));
  // Floats beyond full scale are clipped, not wrapped, when written as integers.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // With an unknown length RF64 was chosen as a precaution, and libsndfile then turns it into
  // plain WAV on closing if the file stayed small enough. The setting has to be made before the
  // first samples.
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 && !lengthKnown)
    sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  maxFrames = MaxFrames(format, channels);
  this->format = format;
}

OutputFile::~OutputFile() {
  // Closing may still write the header. The body of a destructor runs before the members are
  // destroyed, so the staged descriptor is still open at this point.
  if (file) sf_close(file);
}

void OutputFile::Fail(const std::string& what) {
  // The system's reason, such as a full disk, goes before libsndfile's more general one.
  const std::string reason = sink.error ? ErrnoReason(sink.error) : SndfileReason(file);
  throw HostError(what + " '" + path + "' failed: " + reason);
}

void OutputFile::Count(sf_count_t frames) {
  // Throws before any of the block is handed over, so written counts just the frames that were
  // allowed. A maxFrames of -1 means no limit.
  if (maxFrames >= 0 && written + frames > maxFrames)
    throw HostError("'" + path + "' would pass the 4 GiB " + ArticleAndContainer(format) +
                    " can hold; write .wav or .flac instead");
  written += frames;
}

void OutputFile::Write(const float* samples, sf_count_t frames) {
  Count(frames);
  // Both tests are needed: libsndfile may buffer samples and return the full count although the
  // sink has failed.
  if (sf_writef_float(file, samples, frames) != frames || sink.error) Fail("writing");
}

void OutputFile::Write(const short* samples, sf_count_t frames) {
  Count(frames);
  if (sf_writef_short(file, samples, frames) != frames || sink.error) Fail("writing");
}

// Ends the encoding and syncs the temporary without touching the destination. Commit calls it too,
// and once it has succeeded further calls do nothing.
void OutputFile::Finish() {
  if (finished) return;
  if (sf_error(file) != SF_ERR_NO_ERROR || sink.error) Fail("writing");
  // Closing writes the final header through the sink, so the sink's error is looked at again
  // afterwards. The handle is cleared first, since it is gone even when closing failed.
  const int closed = sf_close(file);
  file = nullptr;
  if (sink.error) Fail("writing");
  if (closed != 0)
    throw HostError("writing '" + path + "' failed: " + std::string(sf_error_number(closed)));
  char magic[4] = {};
  // Reads the first bytes back, since an RF64 file may have become plain WAV on closing. It has to
  // come before the staged descriptor is closed.
  rf64 = pread(staged.Descriptor(), magic, 4, 0) == 4 && std::memcmp(magic, "RF64", 4) == 0;
  staged.Close();
  finished = true;
}

// Encoding errors surface in Finish, before the rename, so a broken file does not replace a good
// one.
void OutputFile::Commit() {
  Finish();
  staged.Commit();
}
