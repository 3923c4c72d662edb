// The signals the comparison runs on: noise for every effect, and the signal each effect exists
// for: plucked strings for the amplifier and the exciter, a band for the spectral gate and the
// preamp, a sung vowel and speech for the vocal effect.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "measurement.h"

enum class Source { Noise, PluckedStrings, Band, SungVowel, Speech };

// Its name in the tables.
const char* SourceName(Source source);

// Every source at 44.1 kHz, frames long. Speech is spoken by espeak-ng at run time; where it
// cannot be, that signal is empty and SpeechProblem says why.
struct SignalSet {
  SignalSet(std::size_t frames, double rate);
  const Signal& Of(Source source) const;
  bool Has(Source source) const { return Of(source).frames > 0; }

  Signal noise, silence, plucked, band, vowel, speech;
  std::string speechProblem;
};

// A phrase spoken by espeak-ng, mono, resampled to rate by linear interpolation. Empty, with the
// reason in problem, when espeak-ng is missing or fails.
std::vector<float> SpokenPhrase(double rate, std::string& problem);
