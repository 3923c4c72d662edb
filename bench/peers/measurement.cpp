/*
 * Builds stereo test signals, drives a subject over one in fixed-size blocks and turns the CPU
 * time spent into a real-time factor and cycles per sample. Load keeps just a pointer, so the
 * signal must outlive the Block calls and the checks after them. Block records where it started,
 * and CheckLastBlock and LastBlockRms rely on that and on the output the final Block left behind.
 * Without a hardware counter, cycles come from the calibrated clock and stay NaN until Calibrate
 * has run.
 */
#include "measurement.h"

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

Signal Noise(std::size_t frames) {
  Signal s = Silence(frames);
  std::mt19937 rng(20260101);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  for (std::size_t i = 0; i < frames; ++i) {
    for (int ch = 0; ch < 2; ++ch) {
      // One draw per channel and frame, left first, written to both layouts so that they hold
      // identical samples.
      const float v = uniform(rng);
      s.channel[ch][i] = v;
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

Signal FromStereo(const std::vector<float>& interleaved) {
  Signal s = Silence(interleaved.size() / 2);
  s.interleaved = interleaved;
  // Drops an unpaired last sample: 5 floats make 2 frames, and the fifth is cut so that
  // interleaved holds exactly 2 * frames.
  s.interleaved.resize(2 * s.frames);
  for (std::size_t i = 0; i < s.frames; ++i) {
    s.channel[0][i] = interleaved[2 * i];
    s.channel[1][i] = interleaved[2 * i + 1];
  }
  return s;
}

Signal FromMono(const std::vector<float>& mono) {
  std::vector<float> interleaved(2 * mono.size());
  for (std::size_t i = 0; i < mono.size(); ++i)
    interleaved[2 * i] = interleaved[2 * i + 1] = mono[i];
  return FromStereo(interleaved);
}

Signal Repeated(const Signal& signal, std::size_t frames) {
  // An empty signal would make the modulo below divide by zero.
  if (signal.frames == 0) return signal;
  std::vector<float> interleaved(2 * frames);
  // The source length is even, so wrapping keeps left and right in place: with 3 source frames,
  // float 6 takes float 0, a left sample again.
  for (std::size_t i = 0; i < 2 * frames; ++i)
    interleaved[i] = signal.interleaved[i % signal.interleaved.size()];
  return FromStereo(interleaved);
}

// The size is read through this->effect because the parameter of the same name has already been
// moved from; this works because the class declares effect before block. Later Block calls must
// not pass more than maxFrames.
OurSubject::OurSubject(std::unique_ptr<OurEffect> effect, std::int32_t maxFrames)
    : effect(std::move(effect)),
      block(static_cast<std::size_t>(maxFrames * this->effect->Channels()), 0.0f) {}

void OurSubject::Load(const Signal& signal) {
  loaded = &signal;
}

// Offsets count floats, not frames: frame 512 starts at float 1024 of the interleaved data, but at
// float 512 of the single channel.
const float* OurSubject::Input(std::size_t first) const {
  return effect->Channels() == 2 ? loaded->interleaved.data() + 2 * first
                                 : loaded->channel[0].data() + first;
}

// Working on a copy leaves the loaded signal intact for later runs and lets CheckLastBlock compare
// output with input.
void OurSubject::Block(std::size_t first, std::int32_t frames) {
  std::memcpy(block.data(), Input(first),
              sizeof(float) * static_cast<std::size_t>(frames * effect->Channels()));
  effect->Transform(block.data(), frames);
  lastFirst = first;
}

// One differing sample is enough to count as changed, while a single NaN or infinity fails the
// block at once. frames must not exceed what the last Block processed.
std::string OurSubject::CheckLastBlock(std::int32_t frames) const {
  const float* input = Input(lastFirst);
  bool changed = false;
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames * effect->Channels()); ++i) {
    if (!std::isfinite(block[i])) return "gives a value that is not finite";
    changed = changed || block[i] != input[i];
  }
  return changed ? "" : "passes its input through unchanged";
}

double OurSubject::LastBlockRms(int channel, std::int32_t frames) const {
  const int channels = effect->Channels();
  double sum = 0.0;
  for (std::int32_t i = 0; i < frames; ++i) {
    const double v = block[static_cast<std::size_t>(i * channels + channel)];
    sum += v * v;
  }
  return frames > 0 ? std::sqrt(sum / frames) : 0.0;
}

// The first instance is created before anything is known about the ports, then decides the layout.
// For a stereo stream, a 2-in 2-out plug-in stays alone, a 1-in 1-out one gets a second instance,
// and 2-in 1-out or 4-in 4-out throws.
PeerSubject::PeerSubject(Lv2World& world, const std::string& uri, int channels, double rate,
                         std::int32_t maxFrames, const std::vector<PortSetting>& settings) {
  instances.push_back(std::make_unique<Lv2Peer>(world, uri, rate, maxFrames, settings));
  const Lv2Peer& first = *instances.front();
  if (first.AudioInputs() != first.AudioOutputs() || first.AudioInputs() < 1)
    throw PeerUnavailable("has " + std::to_string(first.AudioInputs()) + " audio inputs and " +
                          std::to_string(first.AudioOutputs()) + " outputs");
  if (first.AudioInputs() != channels) {
    if (first.AudioInputs() != 1)
      throw PeerUnavailable("has " + std::to_string(first.AudioInputs()) + " channels, not " +
                            std::to_string(channels));
    while (static_cast<int>(instances.size()) < channels)
      instances.push_back(std::make_unique<Lv2Peer>(world, uri, rate, maxFrames, settings));
  }
  // Sized once and not resized afterwards: the outputs are connected here, not per block, so the
  // buffers must stay where they are.
  outputs.assign(static_cast<std::size_t>(channels),
                 std::vector<float>(static_cast<std::size_t>(maxFrames), 0.0f));
  // Two mono instances write to outputs 0 and 1 through i; one stereo instance reaches the same
  // two through k.
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const int perInstance = instances[i]->AudioOutputs();
    for (int k = 0; k < perInstance; ++k)
      instances[i]->ConnectOutput(
          k,
          outputs[i * static_cast<std::size_t>(perInstance) + static_cast<std::size_t>(k)].data());
  }
}

void PeerSubject::Load(const Signal& signal) {
  loaded = &signal;
}

// Inputs are pointed straight into the signal's channel arrays, without a copy. The channel index
// runs on across instances, so the second mono instance gets the right channel.
void PeerSubject::Block(std::size_t first, std::int32_t frames) {
  std::size_t channel = 0;
  for (const std::unique_ptr<Lv2Peer>& peer : instances) {
    for (int k = 0; k < peer->AudioInputs(); ++k, ++channel)
      peer->ConnectInput(k, loaded->channel[channel].data() + first);
    peer->Run(frames);
  }
  lastFirst = first;
}

// Each block overwrites the outputs from index 0, so only the input side is offset by lastFirst.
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

double PeerSubject::LastBlockRms(int channel, std::int32_t frames) const {
  double sum = 0.0;
  for (std::int32_t i = 0; i < frames; ++i) {
    const double v = outputs[static_cast<std::size_t>(channel)][static_cast<std::size_t>(i)];
    sum += v * v;
  }
  return frames > 0 ? std::sqrt(sum / frames) : 0.0;
}

CycleCounter::CycleCounter() {
  perf_event_attr attr{};
  attr.type = PERF_TYPE_HARDWARE;
  attr.size = sizeof(attr);
  attr.config = PERF_COUNT_HW_CPU_CYCLES;
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  // Process 0 and CPU -1 mean the calling thread, on whichever core it runs.
  fd = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  // Some virtual machines open the event but never count: that is no counter either.
  if (fd >= 0 && Read() == 0.0) {
    // Volatile keeps the compiler from removing this loop, so a working counter must have advanced
    // by the second reading.
    volatile double x = 1.0;
    for (int i = 0; i < 100000; ++i) x = x * 1.0000001;
    if (Read() == 0.0) {
      close(fd);
      // Makes Counted() false, which selects the clock-based cycles, and keeps the destructor from
      // closing the descriptor again.
      fd = -1;
    }
  }
}

CycleCounter::~CycleCounter() {
  if (fd >= 0) close(fd);
}

double CycleCounter::Read() const {
  std::uint64_t count = 0;
  if (fd < 0 || read(fd, &count, sizeof(count)) != static_cast<ssize_t>(sizeof(count)))
    return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(count);
}

double CycleCounter::Calibrate() {
#if defined(__x86_64__) || defined(__i386__)
  // 64 dependent additions per pass: 64 cycles; the loop's own counting runs beside them.
  constexpr long kPasses = 800000;
  // The highest rate wins, since an interruption can only make a pass look slower. Each attempt
  // counts 64 * 800000 = 51.2 million cycles; in 0.016 s that gives 3.2 GHz.
  double best = 0.0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    unsigned long x = 0;
    const double start = CpuSeconds();
    for (long i = 0; i < kPasses; ++i)
      __asm__ __volatile__(".rept 64\n\tadd $1, %0\n\t.endr" : "+r"(x));
    const double seconds = CpuSeconds() - start;
    if (seconds > 0.0) best = std::max(best, 64.0 * kPasses / seconds);
  }
  clockHz = best > 0.0 ? best : std::numeric_limits<double>::quiet_NaN();
#endif
  return clockHz;
}

double CycleCounter::TscHz() {
#if defined(__x86_64__) || defined(__i386__)
  timespec a{}, b{};
  clock_gettime(CLOCK_MONOTONIC, &a);
  const std::uint64_t start = __builtin_ia32_rdtsc();
  // Spins for at least 20 ms. The nanosecond part may be negative across a second boundary: from
  // 1.99 s to 2.01 s it is 1e9 - 9.8e8 = 2e7, which ends the loop.
  do {
    clock_gettime(CLOCK_MONOTONIC, &b);
  } while ((b.tv_sec - a.tv_sec) * 1e9 + (b.tv_nsec - a.tv_nsec) < 2e7);
  const std::uint64_t end = __builtin_ia32_rdtsc();
  const double seconds =
      static_cast<double>(b.tv_sec - a.tv_sec) + 1e-9 * static_cast<double>(b.tv_nsec - a.tv_nsec);
  return static_cast<double>(end - start) / seconds;
#else
  return std::numeric_limits<double>::quiet_NaN();
#endif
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
  return word;
}

// The processor faults on reserved bits, so pass a word obtained from ReadControlWord, with at
// most supported bits changed.
void WriteControlWord(std::uint32_t word) {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ __volatile__("ldmxcsr %0" : : "m"(word));
#else
  (void)word;
#endif
}

Timing Measure(Subject& subject, const Signal& signal, std::int32_t blockFrames, double rate,
               int channels, std::uint32_t controlWord, const CycleCounter& counter) {
  // Loading and setting the control word come before the first readings, so neither is timed. The
  // word is not restored on return.
  subject.Load(signal);
  WriteControlWord(controlWord);
  const auto step = static_cast<std::size_t>(blockFrames);
  const double startCycles = counter.Read();
  const double start = CpuSeconds();
  // A partial last block would be skipped yet still counted in signal.frames below, hence the need
  // for a whole multiple of blockFrames.
  for (std::size_t first = 0; first + step <= signal.frames; first += step)
    subject.Block(first, blockFrames);
  const double seconds = CpuSeconds() - start;
  const double cycles =
      counter.Counted() ? counter.Read() - startCycles : seconds * counter.ClockHz();
  const double audio = static_cast<double>(signal.frames) / rate;
  Timing t;
  // The clock may not advance over a very short run, which gives infinity instead of a division by
  // zero.
  t.rtf = seconds > 0.0 ? audio / seconds : std::numeric_limits<double>::infinity();
  // For example, 88576 stereo frames are 177152 samples, so 17715200 cycles give 100 per sample
  // and channel.
  t.cycles = cycles / (static_cast<double>(signal.frames) * channels);
  return t;
}

double Quantile(std::vector<double> values, double q) {
  // NaN has no place in an ordering, so std::sort needs it gone first. The vector is a copy, and
  // the caller's order is kept.
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }),
               values.end());
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  // Linear interpolation between the two nearest ranks.
  const double rank = q * static_cast<double>(values.size() - 1);
  // For 1, 2, 4, 8 and q = 0.25 the rank is 0.75, between 1 and 2, which gives 1.75.
  const auto below = static_cast<std::size_t>(std::floor(rank));
  // At q = 1 the rank is the last index, and the clamp keeps the upper neighbour inside the
  // vector.
  const std::size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (rank - static_cast<double>(below)) * (values[above] - values[below]);
}

double Median(std::vector<double> values) {
  return Quantile(std::move(values), 0.5);
}
