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
  // .aiff/.aif, .ogg), keeping the input's sample format where the container allows it.
  OutputFile(const std::string& path, int sampleRate, int channels, int inputFormat);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  SNDFILE* Handle() const { return file; }
  // Closes and renames the temporary to the final name.
  void Commit();

 private:
  std::string path;
  std::string temporary;
  SNDFILE* file = nullptr;
};

// The libsndfile container for an output file name; throws HostError for an unknown one.
int ContainerForPath(const std::string& path);
