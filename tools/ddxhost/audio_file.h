// Reading and writing audio files with libsndfile.
#pragma once

#include <sndfile.h>

#include <string>

// An open input file.
class InputFile {
 public:
  // Opens path for reading; throws HostError when it is missing or not a readable audio file.
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const SF_INFO& Info() const { return info; }
  SNDFILE* Handle() const { return file; }

 private:
  SF_INFO info{};
  SNDFILE* file = nullptr;
};

// An output file that appears under its name only when Commit is called; until then it is
// written to a hidden temporary beside it, which is removed if the render fails.
class OutputFile {
 public:
  // Creates the temporary for path with the container its extension names (.wav, .flac,
  // .aiff/.aif, .ogg) and the format OutputFormat chooses.
  OutputFile(const std::string& path, int sampleRate, int channels, int format);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  SNDFILE* Handle() const { return file; }
  // Writes frames of interleaved floats; throws HostError with libsndfile's reason.
  void Write(const float* samples, sf_count_t frames);
  void Write(const short* samples, sf_count_t frames);
  // Closes the temporary, reporting a late write error; the file is not yet under its name.
  void Finish();
  // Renames the finished temporary to the final name.
  void Commit();

 private:
  void Fail(const std::string& what);

  std::string path;
  std::string temporary;
  SNDFILE* file = nullptr;
  bool finished = false;
};

// The libsndfile container for an output file name; throws HostError for an unknown one.
int ContainerForPath(const std::string& path);
// The full libsndfile format of an output: the container of path and a sample format every
// common reader accepts. With bits empty it follows the input's, except that 8-bit input is
// written as 16-bit (8-bit AIFF can only be written as AIFC). Throws HostError for a pairing
// the container cannot hold.
int OutputFormat(const std::string& path, int inputFormat, const std::string& bits, int channels,
                 int sampleRate);
// True for sample formats that hold floating-point samples (not integers).
bool IsFloatEncoding(int format);
// True for integer PCM, where values beyond full scale are clipped on writing.
bool IsIntegerPcm(int format);
// A short description of a format's samples: "16-bit", "24-bit", "32-bit float", "Vorbis".
std::string EncodingName(int format);

// libsndfile's reason for the last failure of file (or of the last open when null), without
// its "System error :" wording.
std::string SndfileReason(SNDFILE* file);

// Checks before anything is read or written that path can be created or replaced: its folder
// exists and is writable and path is not a folder. what names it in messages ("output").
void CheckWritableDestination(const std::string& path, const std::string& what);

// A temporary name beside path, hidden, unique to this process.
std::string TemporaryBeside(const std::string& path);
