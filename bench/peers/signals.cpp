/*
 * Builds the test signals once, in the SignalSet constructor, and hands them out by reference
 * through Of. The synthesised ones are made in the initialiser list. Speech takes a longer path:
 * SpokenPhrase runs a program through the shell, reads back the WAV it wrote and resamples it. A
 * failure there does not stop construction, and Has then reports false for speech.
 */
#include "signals.h"

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "test_signals.h"

const char* SourceName(Source source) {
  switch (source) {
    case Source::Noise:
      return "noise";
    case Source::PluckedStrings:
      return "plucked strings";
    case Source::Band:
      return "band";
    case Source::SungVowel:
      return "sung vowel";
    case Source::Speech:
      return "speech";
  }
  return "?";
}

SignalSet::SignalSet(std::size_t frames, double rate)
    : noise(Noise(frames)),
      silence(Silence(frames)),
      plucked(FromStereo(test_signal::PluckedStrings(static_cast<int>(rate), frames, 2))),
      band(FromStereo(test_signal::BandMix(static_cast<int>(rate), frames))),
      vowel(FromMono(test_signal::SungVowel(static_cast<int>(rate), frames))) {
  const std::vector<float> spoken = SpokenPhrase(rate, speechProblem);
  if (!spoken.empty()) speech = Repeated(FromMono(spoken), frames);
}

const Signal& SignalSet::Of(Source source) const {
  switch (source) {
    case Source::Noise:
      return noise;
    case Source::PluckedStrings:
      return plucked;
    case Source::Band:
      return band;
    case Source::SungVowel:
      return vowel;
    case Source::Speech:
      return speech;
  }
  return silence;
}

std::vector<float> SpokenPhrase(double rate, std::string& problem) {
  if (std::system("command -v espeak-ng >/dev/null 2>&1") != 0) {
    problem = "espeak-ng is not installed";
    return {};
  }
  // The process id keeps two runs at the same time from overwriting each other's file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("peer_comparison_speech_" + std::to_string(getpid()) + ".wav");
  const std::string command = "espeak-ng -w '" + path.string() +
                              "' \"Hello there. Are you all ready to rock tonight? Then let the "
                              "whole hall hear you sing along.\" >/dev/null 2>&1";
  std::vector<float> spoken;
  if (std::system(command.c_str()) == 0) {
    SF_INFO info{};
    if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) {
      std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
      const sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
      sf_close(file);
      // The first channel, from the file's rate to the comparison's.
      const double step = info.samplerate / rate;
      // p is a position in source frames. From 22050 to 44100 Hz step is 0.5, so p = 0.5 gives the
      // midpoint of frames 0 and 1. The bound keeps frame k + 1 within the got frames read: with
      // 4, the last p is 2.5, which uses frames 2 and 3.
      for (double p = 0.0; p + 1.0 < static_cast<double>(got); p += step) {
        const auto k = static_cast<std::size_t>(p);
        const double f = p - static_cast<double>(k);
        const std::size_t c = static_cast<std::size_t>(info.channels);
        spoken.push_back(
            static_cast<float>(frames[k * c] + f * (frames[(k + 1) * c] - frames[k * c])));
      }
    }
  }
  // The error_code overload does not throw when there is no file to remove.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  // Also reached when fewer than two frames were read, as the loop then yields nothing.
  if (spoken.empty()) problem = "espeak-ng did not speak the phrase";
  return spoken;
}
