/*
 * Builds test signals, feeds them block by block to a subject and turns the CPU time used into a
 * real-time factor. Measure loads the signal, then calls Block from the first frame on; a subject
 * keeps a pointer to the signal and the start of its last block. CheckLastBlock later compares
 * that block's output with the same stretch of input, so it needs a completed run and a signal
 * that is still alive. Quantile and Median condense the results of repeated runs.
 */
#include "measurement.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

Signal Noise(std::size_t frames) {
  Signal s = Silence(frames);
  // The fixed seed gives every run of a build the same samples, so subjects are timed on equal
  // input.
  std::mt19937 rng(20260101);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  for (std::size_t i = 0; i < frames; ++i) {
    for (int ch = 0; ch < 2; ++ch) {
      const float v = uniform(rng);
      s.channel[ch][i] = v;
      // The same value goes into both layouts: frame 3 of channel 1 is interleaved[7] and
      // channel[1][3].
      s.interleaved[2 * i + static_cast<std::size_t>(ch)] = v;
    }
  }
  return s;
}

Signal Silence(std::size_t frames) {
  Signal s;
  s.frames = frames;
  s.interleaved.assign(2 * frames, 0.0f);
  s.channel[0].assign(frames, 0.0f);
  s.channel[1].assign(frames, 0.0f);
  return s;
}

// The parameter hides the member of the same name and is empty once moved from, so the block size
// is read through this->effect. That member is declared before block and therefore set first.
OurSubject::OurSubject(std::unique_ptr<OurEffect> effect, std::int32_t maxFrames)
    : effect(std::move(effect)),
      block(static_cast<std::size_t>(maxFrames * this->effect->Channels()), 0.0f) {}

void OurSubject::Load(const Signal& signal) {
  loaded = &signal;
}

const float* OurSubject::Input(std::size_t first) const {
  // An interleaved stereo frame takes two floats, so frame 512 starts at element 1024; a mono
  // effect starts at element 512 of the first channel.
  return effect->Channels() == 2 ? loaded->interleaved.data() + 2 * first
                                 : loaded->channel[0].data() + first;
}

void OurSubject::Block(std::size_t first, std::int32_t frames) {
  // The effect overwrites its buffer, so working on a copy keeps the signal intact for later runs
  // and for CheckLastBlock. frames must not exceed maxFrames.
  std::memcpy(block.data(), Input(first),
              sizeof(float) * static_cast<std::size_t>(frames * effect->Channels()));
  effect->Transform(block.data(), frames);
  lastFirst = first;
}

std::string OurSubject::CheckLastBlock(std::int32_t frames) const {
  const float* input = Input(lastFirst);
  bool changed = false;
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames * effect->Channels()); ++i) {
    if (!std::isfinite(block[i])) return "gives a value that is not finite";
    // The loop goes on after the first difference, so that every sample is still checked for being
    // finite. Silence that comes out as silence counts as unchanged, so this check needs a signal
    // with content.
    changed = changed || block[i] != input[i];
  }
  return changed ? "" : "passes its input through unchanged";
}

PeerSubject::PeerSubject(Lv2World& world, const std::string& uri, int channels, double rate,
                         std::int32_t maxFrames, const std::vector<PortSetting>& settings) {
  instances.push_back(std::make_unique<Lv2Peer>(world, uri, rate, maxFrames, settings));
  const Lv2Peer& first = *instances.front();
  if (first.AudioInputs() != first.AudioOutputs() || first.AudioInputs() < 1)
    throw PeerUnavailable("has " + std::to_string(first.AudioInputs()) + " audio inputs and " +
                          std::to_string(first.AudioOutputs()) + " outputs");
  // For a stereo stream, a plug-in with two inputs and outputs runs as one instance and one with a
  // single input and output as two; one with four of each is refused.
  if (first.AudioInputs() != channels) {
    if (first.AudioInputs() != 1)
      throw PeerUnavailable("has " + std::to_string(first.AudioInputs()) + " channels, not " +
                            std::to_string(channels));
    while (static_cast<int>(instances.size()) < channels)
      instances.push_back(std::make_unique<Lv2Peer>(world, uri, rate, maxFrames, settings));
  }
  outputs.assign(static_cast<std::size_t>(channels),
                 std::vector<float>(static_cast<std::size_t>(maxFrames), 0.0f));
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const int perInstance = instances[i]->AudioOutputs();
    // Outputs are connected once, since their buffers never move. Two mono instances fill outputs
    // 0 and 1 (1 * 1 + 0 = 1), and one stereo instance fills the same two with k = 0 and 1.
    for (int k = 0; k < perInstance; ++k)
      instances[i]->ConnectOutput(
          k,
          outputs[i * static_cast<std::size_t>(perInstance) + static_cast<std::size_t>(k)].data());
  }
}

void PeerSubject::Load(const Signal& signal) {
  loaded = &signal;
}

void PeerSubject::Block(std::size_t first, std::int32_t frames) {
  std::size_t channel = 0;
  for (const std::unique_ptr<Lv2Peer>& peer : instances) {
    // channel runs on across the instances, so the second mono instance reads channel 1. Signal
    // holds two channels, which limits the stream to two.
    for (int k = 0; k < peer->AudioInputs(); ++k, ++channel)
      peer->ConnectInput(k, loaded->channel[channel].data() + first);
    peer->Run(frames);
  }
  lastFirst = first;
}

std::string PeerSubject::CheckLastBlock(std::int32_t frames) const {
  bool changed = false;
  for (std::size_t ch = 0; ch < outputs.size(); ++ch) {
    for (std::int32_t i = 0; i < frames; ++i) {
      const float out = outputs[ch][static_cast<std::size_t>(i)];
      if (!std::isfinite(out)) return "gives a value that is not finite";
      changed = changed || out != loaded->channel[ch][lastFirst + static_cast<std::size_t>(i)];
    }
  }
  return changed ? "" : "passes its input through unchanged";
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::uint32_t ReadControlWord() {
  std::uint32_t word = 0;
#if defined(__x86_64__) || defined(__i386__)
  __asm__ __volatile__("stmxcsr %0" : "=m"(word));
#endif
  // On other processors this gives 0 and WriteControlWord does nothing, so callers can use the
  // pair anywhere.
  return word;
}

void WriteControlWord(std::uint32_t word) {
#if defined(__x86_64__) || defined(__i386__)
  // Affects only the calling thread. Setting a reserved bit raises a processor exception, so words
  // should come from ReadControlWord.
  __asm__ __volatile__("ldmxcsr %0" : : "m"(word));
#else
  (void)word;
#endif
}

double Measure(Subject& subject, const Signal& signal, std::int32_t blockFrames, double rate,
               std::uint32_t controlWord) {
  subject.Load(signal);
  WriteControlWord(controlWord);
  const auto step = static_cast<std::size_t>(blockFrames);
  const double start = CpuSeconds();
  // Only whole blocks are run, while the audio length below counts every frame; hence the signal
  // must be a multiple of the block. blockFrames must be above zero, or first would never advance.
  for (std::size_t first = 0; first + step <= signal.frames; first += step)
    subject.Block(first, blockFrames);
  const double seconds = CpuSeconds() - start;
  const double audio = static_cast<double>(signal.frames) / rate;
  // Ten seconds of audio in 0.1 seconds of CPU time gives 100. A run too short for the clock to
  // register gives infinity instead of a division by zero.
  return seconds > 0.0 ? audio / seconds : std::numeric_limits<double>::infinity();
}

double Quantile(std::vector<double> values, double q) {
  // NaN has no place in an ordering and would break std::sort, so it is removed first.
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }),
               values.end());
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  // Linear interpolation between the two nearest ranks.
  const double rank = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(rank));
  // For 10, 20, 40, 50 and q = 0.25 the rank is 0.75, which gives 10 + 0.75 * 10 = 17.5. At q = 1
  // the rank is 3, and the limit keeps above at the last element.
  const std::size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (rank - static_cast<double>(below)) * (values[above] - values[below]);
}

double Median(std::vector<double> values) {
  return Quantile(std::move(values), 0.5);
}
