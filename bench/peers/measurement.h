// Timing pieces of the peer comparison: test signals, the subjects that process them (one of our
// effects through its exports, or an LV2 peer through lilv) and the CPU-time and cycle
// measurement of a run over a signal in fixed-size blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "lv2_peer.h"
#include "our_effect.h"

// A stereo test signal, kept both interleaved (as our libraries take it) and as two channel
// arrays (as LV2 plug-ins take it), so that no host-side conversion lands in a timed run.
struct Signal {
  std::size_t frames = 0;
  std::vector<float> interleaved;
  std::vector<float> channel[2];
};

// White noise, uniform in [-1, 1) on each channel independently (a fixed seed): loud, with
// content across the whole band.
Signal Noise(std::size_t frames);
// Digital silence.
Signal Silence(std::size_t frames);
// A signal from interleaved stereo samples, or from mono ones (the same in both channels).
Signal FromStereo(const std::vector<float>& interleaved);
Signal FromMono(const std::vector<float>& mono);
// The first frames of signal, repeated from its start as often as it takes (empty stays empty).
Signal Repeated(const Signal& signal, std::size_t frames);

// Something that processes a signal block by block.
class Subject {
 public:
  virtual ~Subject() = default;
  // Untimed: the next blocks read the start of signal.
  virtual void Load(const Signal& signal) = 0;
  // Processes the frames [first, first + frames) of the loaded signal.
  virtual void Block(std::size_t first, std::int32_t frames) = 0;
  // After a run over the whole loaded signal: its last block is finite and differs from the
  // input, i.e. the subject really processed something. Empty when so, else what is wrong.
  virtual std::string CheckLastBlock(std::int32_t frames) const = 0;
  // Root mean square of the last block's output in one channel.
  virtual double LastBlockRms(int channel, std::int32_t frames) const = 0;
};

// One of our effects. Each block is copied out of the signal into a small buffer that the effect
// transforms in place, as a host hands it its own buffer; the copy counts as ours. A mono effect
// takes the first channel.
class OurSubject : public Subject {
 public:
  OurSubject(std::unique_ptr<OurEffect> effect, std::int32_t maxFrames);
  void Load(const Signal& signal) override;
  void Block(std::size_t first, std::int32_t frames) override;
  std::string CheckLastBlock(std::int32_t frames) const override;
  double LastBlockRms(int channel, std::int32_t frames) const override;

 private:
  const float* Input(std::size_t first) const;

  std::unique_ptr<OurEffect> effect;
  const Signal* loaded = nullptr;
  std::size_t lastFirst = 0;
  std::vector<float> block;
};

// One LV2 peer for a stream of channels: one instance when it has that many audio inputs and
// outputs, else one single-channel instance per channel.
class PeerSubject : public Subject {
 public:
  // Creates the instances; throws PeerUnavailable when the plug-in's channels do not fit.
  PeerSubject(Lv2World& world, const std::string& uri, int channels, double rate,
              std::int32_t maxFrames, const std::vector<PortSetting>& settings);
  int Instances() const { return static_cast<int>(instances.size()); }
  std::string Name() const { return instances.front()->Name(); }
  void Load(const Signal& signal) override;
  void Block(std::size_t first, std::int32_t frames) override;
  std::string CheckLastBlock(std::int32_t frames) const override;
  double LastBlockRms(int channel, std::int32_t frames) const override;

 private:
  std::vector<std::unique_ptr<Lv2Peer>> instances;
  const Signal* loaded = nullptr;
  std::size_t lastFirst = 0;
  std::vector<std::vector<float>> outputs;  // one per channel (and per spare output)
};

// CPU cycles of timed runs: from the processor's cycle counter (perf events, user mode) where
// the kernel offers it, else CPU time times the core's clock rate, measured by Calibrate.
class CycleCounter {
 public:
  CycleCounter();
  ~CycleCounter();
  CycleCounter(const CycleCounter&) = delete;
  CycleCounter& operator=(const CycleCounter&) = delete;

  // True when the cycles come from the processor's counter.
  bool Counted() const { return fd >= 0; }
  // Measures the core's clock: a chain of dependent integer additions, one cycle each on every
  // x86-64 core, timed in CPU time (the best of three runs of about 20 ms). Returns Hz, NaN
  // where it cannot measure; later runs convert CPU time at this rate.
  double Calibrate();
  double ClockHz() const { return clockHz; }
  // The time-stamp counter's rate, measured against the monotonic clock (NaN where none).
  static double TscHz();
  // Cycles so far (the counter's reading, or NaN when not counted).
  double Read() const;

 private:
  int fd = -1;
  double clockHz = std::numeric_limits<double>::quiet_NaN();
};

// One timed run: the real-time factor (seconds of audio per second of the process's CPU time)
// and the CPU cycles per sample and channel.
struct Timing {
  double rtf = std::numeric_limits<double>::quiet_NaN();
  double cycles = std::numeric_limits<double>::quiet_NaN();
};

// Runs the whole loaded signal through the subject in blocks of blockFrames (the signal
// length is a multiple), as a stream of channels. The SSE control register is set to
// controlWord first, so that no subject's run inherits a mode another one left behind.
Timing Measure(Subject& subject, const Signal& signal, std::int32_t blockFrames, double rate,
               int channels, std::uint32_t controlWord, const CycleCounter& counter);

// The process's CPU time in seconds (all its threads).
double CpuSeconds();

// The SSE control register.
std::uint32_t ReadControlWord();
void WriteControlWord(std::uint32_t word);

// The q-quantile (0 … 1) of the values, NaN values left out (NaN when none is left).
double Quantile(std::vector<double> values, double q);
// The median of the values, as Quantile(values, 0.5).
double Median(std::vector<double> values);
