// Reading and writing audio files with libsndfile, and writing any file all or nothing.
#pragma once

#include <sndfile.h>

#include <memory>
#include <string>

class RemovedOnSignal;

// An open input file.
class InputFile {
 public:
  // Opens path for reading; throws HostError when it is missing, not a readable audio file,
  // gives an invalid sample rate or is shorter than its header says. A FIFO or pipe that keeps
  // it waiting can be interrupted.
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const SF_INFO& Info() const { return info; }
  // Reads up to frames frames of interleaved samples; 0 at the end. The short form hands over
  // integer samples unscaled, so it is for integer files only.
  sf_count_t Read(float* samples, sf_count_t frames);
  sf_count_t Read(short* samples, sf_count_t frames);
  // Throws HostError unless the frames read so far are the whole file: libsndfile met no error
  // and, where the length is known, nothing is missing.
  void CheckComplete(sf_count_t framesRead) const;
  // True when the length in Info is certain: a file, not a pipe.
  bool LengthKnown() const { return info.seekable != 0; }

 private:
  std::string path;
  SF_INFO info{};
  SNDFILE* file = nullptr;
  bool regular = false;  // a regular file, whose reads never wait long
};

// A file written under a hidden temporary name beside its destination, so that the name holds
// the old content or the new one and never a part. The temporary is created exclusively, with
// a name nobody can predict, so a link planted beside the destination is never followed; it
// has the mode (and, where allowed, the owner) of the file it replaces, or the mode a new file
// gets. It is removed unless committed, on a signal too.
class StagedFile {
 public:
  // Throws HostError naming what ("output", "preset") when it cannot be created.
  StagedFile(const std::string& path, const std::string& what);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  int Descriptor() const { return fd; }
  const std::string& Path() const { return path; }
  // Writes all of bytes at the current position; throws HostError on failure.
  void WriteAll(const std::string& bytes);
  // Flushes the content to disk and closes the temporary; throws HostError on failure.
  void Close();
  // Closes if needed and renames the temporary to the destination; throws HostError.
  void Commit();

 private:
  std::string path;
  std::string what;
  std::string temporary;
  int fd = -1;
  std::unique_ptr<RemovedOnSignal> guard;
};

// Where libsndfile's output goes: a staged file, or nowhere for a trial. Notes the first failed
// write, since some encoders (Vorbis) do not report one.
struct SoundSink {
  int fd = -1;  // -1: discard everything
  int error = 0;
  sf_count_t position = 0, length = 0;  // of the discarded stream
};

// An output file that appears under its name only when Commit is called; until then it is
// written to a staged temporary beside it, which is removed if the render fails.
class OutputFile {
 public:
  // Creates the temporary for path with the container its extension names (.wav, .flac,
  // .aiff/.aif, .ogg) and the format OutputFormat and FormatForLength chose. An RF64 output
  // whose length is not known becomes a plain WAV again when it ends up short enough.
  OutputFile(const std::string& path, int sampleRate, int channels, int format,
             bool lengthKnown = true);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes frames of interleaved samples; throws HostError with the reason when the write
  // fails or would pass what the container can hold.
  void Write(const float* samples, sf_count_t frames);
  void Write(const short* samples, sf_count_t frames);
  // Closes the temporary, reporting a late write error; the file is not yet under its name.
  void Finish();
  // Renames the finished temporary to the final name.
  void Commit();
  // After Finish: true when the file is RF64 (a WAV too long for a plain header).
  bool WroteRf64() const { return rf64; }

 private:
  void Fail(const std::string& what);
  void Count(sf_count_t frames);

  std::string path;
  StagedFile staged;
  SoundSink sink;
  SNDFILE* file = nullptr;
  int format = 0;
  sf_count_t written = 0, maxFrames = -1;
  bool finished = false, rf64 = false;
};

// The libsndfile container for an output file name; throws HostError for an unknown one.
int ContainerForPath(const std::string& path);
// The full libsndfile format of an output: the container of path and a sample format every
// common reader accepts. With bits empty it follows the input's, except that 8-bit input is
// written as 16-bit (8-bit AIFF can only be written as AIFC). Throws HostError for a pairing
// the container cannot hold, a rate its encoder refuses among them.
int OutputFormat(const std::string& path, int inputFormat, const std::string& bits, int channels,
                 int sampleRate);
// The format for an output of frames frames (negative when unknown): a WAV that would pass the
// 4 GiB its header can count is written as RF64, as is one of unknown length (which becomes a
// plain WAV again when it stays short); an AIFF that would pass it is refused. Throws HostError.
int FormatForLength(const std::string& path, int format, int channels, sf_count_t frames);
// True for sample formats that hold floating-point samples (not integers).
bool IsFloatEncoding(int format);
// True for integer PCM, which libsndfile clips at full scale on writing.
bool IsIntegerPcm(int format);
// True for every encoding that cannot hold a sample beyond full scale (all but float, Vorbis,
// Opus and MPEG audio), so that such samples are clipped.
bool ClipsAtFullScale(int format);
// A short description of a format's samples: "16-bit", "24-bit", "32-bit float", "Vorbis",
// "u-law".
std::string EncodingName(int format);

// libsndfile's reason for the last failure of file (or of the last open when null), without
// its "System error :" wording.
std::string SndfileReason(SNDFILE* file);

// Checks before anything is read or written that path can be created or replaced: its folder
// exists and is writable, and path is not a folder, not something other than a file and not
// read-only. A file without any write permission bit counts as read-only for root too, as a
// user expects. what names it in messages ("output").
void CheckWritableDestination(const std::string& path, const std::string& what);
