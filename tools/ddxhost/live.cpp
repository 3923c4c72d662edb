// `ddxhost live`: the effect runs as a JACK client. Two effect objects of the library take part:
// the console's, whose editor the user drives and which never processes audio, and the audio
// thread's, which only that thread touches while the stream runs. After every action the
// console hands the parameters that changed to the audio thread through a lock-free queue, and
// the audio thread sets them through the exports at the start of its next period; so the
// process callback never waits on the console, whose editor calls hold the console effect's
// lock and not the audio effect's.
#include "live.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_file.h"
#include "console.h"
#include "host_error.h"
#include "live_engine.h"
#include "plugin_library.h"
#include "settings.h"

namespace {

// The longest block handed to the effect at once; longer periods go in pieces.
constexpr int kMaxBlockFrames = 8192;

// libjack's own messages; the first of a failed call is kept for its one-line report.
std::string jackMessage;
void KeepJackMessage(const char* message) {
  if (jackMessage.empty()) jackMessage = message;
}
void IgnoreJackMessage(const char*) {}

// Blocks every signal sent to the process for the lifetime of the object, so that the threads
// libjack starts meanwhile inherit the mask and every such signal (Ctrl+C, SIGTERM and the
// rest) reaches the main thread, where the console waits for it. A fault still goes to the
// thread that caused it.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigfillset(&set);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &saved);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved;
};

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out.empty() ? "none" : out;
}

// The short name of a listed effect's library, else its display name: the JACK client's name.
std::string ClientName(const PluginLibrary& library) {
  const std::string shortName = ShortNameOf(library);
  return shortName.empty() ? library.Name() : shortName;
}

// The JACK client with the effect's ports and callbacks. The callbacks run on libjack's
// threads: Process on the audio thread, the others where libjack calls them.
class LiveClient {
 public:
  LiveClient(const std::string& name, int channels) : channels(channels) {
    jackMessage.clear();
    jack_set_error_function(KeepJackMessage);
    jack_set_info_function(IgnoreJackMessage);
    jack_status_t status{};
    client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client) {
      if (status & JackServerFailed)
        throw HostError(
            "no JACK server is running; start one with `jackd -d alsa` (or `jackd -d dummy` to "
            "try without sound hardware), or render a file with `ddxhost render`");
      throw HostError("cannot open a JACK client" +
                      (jackMessage.empty() ? std::string() : ": " + jackMessage));
    }
    // From here on libjack's threads may report too; their messages are not kept.
    jack_set_error_function(IgnoreJackMessage);
    period.store(static_cast<int>(jack_get_buffer_size(client)));
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      jack_client_close(client);
      throw HostError(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    const char* const monoNames[] = {"in", "out"};
    const char* const stereoNames[][2] = {{"in_left", "out_left"}, {"in_right", "out_right"}};
    for (int c = 0; c < channels; ++c) {
      const char* inName = channels == 1 ? monoNames[0] : stereoNames[c][0];
      const char* outName = channels == 1 ? monoNames[1] : stereoNames[c][1];
      inPorts[c] = jack_port_register(client, inName, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
      outPorts[c] =
          jack_port_register(client, outName, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
      if (!inPorts[c] || !outPorts[c]) {
        Close();
        throw HostError("cannot register the JACK ports of " + name);
      }
    }
  }
  ~LiveClient() { Close(); }
  LiveClient(const LiveClient&) = delete;
  LiveClient& operator=(const LiveClient&) = delete;

  std::string Name() const { return jack_get_client_name(client); }
  int RateHz() const { return static_cast<int>(jack_get_sample_rate(client)); }
  int PeriodFrames() const { return period.load(); }
  float CpuLoadPercent() const { return jack_cpu_load(client); }
  long Xruns() const { return xruns.load(); }
  int StopDescriptor() const { return stopPipe[0]; }
  bool Stopped() const { return stopped.load(); }
  // Read after the stop flag, which the shutdown callback sets once the reason is written.
  std::string StopReason() const { return stopped.load() ? stopReason : ""; }

  std::string PortName(bool input, int channel) const {
    return jack_port_name(input ? inPorts[channel] : outPorts[channel]);
  }

  // Installs the callbacks and starts the stream through effect.
  void Activate(LiveEffect& effect) {
    // Published with release order: the audio thread, which loads it first, then sees the
    // effect and the ports as they were set up here.
    audio.store(&effect, std::memory_order_release);
    jack_set_thread_init_callback(client, AudioThreadStarted, this);
    jack_set_process_callback(client, Process, this);
    jack_set_buffer_size_callback(client, PeriodChanged, this);
    jack_set_xrun_callback(client, CountXrun, this);
    jack_set_latency_callback(client, ReportLatency, this);
    jack_on_info_shutdown(client, ServerGone, this);
    if (jack_activate(client) != 0) throw HostError("cannot start the JACK client");
    active = true;
  }

  // The effect's delay as JACK hears of it; any thread but the audio thread.
  void SetDelay(int frames) {
    if (delay.exchange(frames) != frames && active && !Stopped())
      jack_recompute_total_latencies(client);
  }
  int Delay() const { return delay.load(); }

  // Checks that port exists and sends (source) or takes audio; throws HostError naming the
  // ports that would do.
  void CheckPort(const std::string& port, bool source) const {
    jack_port_t* p = jack_port_by_name(client, port.c_str());
    const unsigned long wanted = source ? JackPortIsOutput : JackPortIsInput;
    if (p && (jack_port_flags(p) & wanted) != 0) return;
    const std::string option = source ? "--in" : "--out";
    throw HostError((p ? "JACK port '" + port + "' cannot serve " + option + ", it " +
                             (source ? "takes" : "sends") + " audio"
                       : "no JACK port is named '" + port + "'") +
                    "; ports that " + (source ? "send" : "take") +
                    " audio: " + JoinNames(Ports(0, source)));
  }

  // Ports of the server that send (source) or take audio, with extra flags (JackPortIsPhysical).
  std::vector<std::string> Ports(unsigned long flags, bool source) const {
    std::vector<std::string> names;
    const char** found = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                        flags | (source ? JackPortIsOutput : JackPortIsInput));
    const std::string own = Name() + ":";
    for (const char** p = found; p && *p; ++p)
      if (std::string(*p).rfind(own, 0) != 0) names.emplace_back(*p);
    jack_free(found);
    return names;
  }

  void Connect(const std::string& from, const std::string& to) {
    const int result = jack_connect(client, from.c_str(), to.c_str());
    if (result != 0 && result != EEXIST)
      throw HostError("cannot connect JACK port '" + from + "' to '" + to + "'");
  }

  // Stops the stream; nothing runs on the effect afterwards.
  void Deactivate() {
    if (active && !Stopped()) jack_deactivate(client);
    // What the audio thread did in its last period is seen from here on.
    periods.load(std::memory_order_acquire);
    active = false;
  }

 private:
  void Close() {
    Deactivate();
    // Once the server has gone, libjack's close can wait for ever on a lock that its ended
    // threads left held; the process is ending then, and takes the client with it.
    if (client && !Stopped()) jack_client_close(client);
    client = nullptr;
    for (int& fd : stopPipe)
      if (fd >= 0) close(fd);
    stopPipe[0] = stopPipe[1] = -1;
  }

  // Before the first period, on the audio thread: named for a debugger or top, and made ready.
  static void AudioThreadStarted(void* arg) {
    pthread_setname_np(pthread_self(), "ddxhost audio");
    static_cast<LiveClient*>(arg)->audio.load(std::memory_order_acquire)->PrepareAudioThread();
  }

  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<LiveClient*>(arg);
    LiveEffect* effect = self->audio.load(std::memory_order_acquire);
    const float* in[2] = {};
    float* out[2] = {};
    for (int c = 0; c < self->channels; ++c) {
      in[c] = static_cast<const float*>(jack_port_get_buffer(self->inPorts[c], frames));
      out[c] = static_cast<float*>(jack_port_get_buffer(self->outPorts[c], frames));
    }
    effect->Process(in, out, frames);
    self->periods.fetch_add(1, std::memory_order_release);
    return 0;
  }

  static int PeriodChanged(jack_nframes_t frames, void* arg) {
    static_cast<LiveClient*>(arg)->period.store(static_cast<int>(frames));
    return 0;
  }

  static int CountXrun(void* arg) {
    static_cast<LiveClient*>(arg)->xruns.fetch_add(1);
    return 0;
  }

  // Each output lags its input by the effect's delay, for both directions of latency.
  static void ReportLatency(jack_latency_callback_mode_t mode, void* arg) {
    auto* self = static_cast<LiveClient*>(arg);
    const auto frames = static_cast<jack_nframes_t>(self->delay.load());
    for (int c = 0; c < self->channels; ++c) {
      jack_latency_range_t range;
      if (mode == JackCaptureLatency) {
        jack_port_get_latency_range(self->inPorts[c], mode, &range);
        range.min += frames;
        range.max += frames;
        jack_port_set_latency_range(self->outPorts[c], mode, &range);
      } else {
        jack_port_get_latency_range(self->outPorts[c], mode, &range);
        range.min += frames;
        range.max += frames;
        jack_port_set_latency_range(self->inPorts[c], mode, &range);
      }
    }
  }

  // Called as a signal handler would be: only copies the reason and wakes the console.
  static void ServerGone(jack_status_t, const char* reason, void* arg) {
    auto* self = static_cast<LiveClient*>(arg);
    std::snprintf(self->stopReason, sizeof(self->stopReason),
                  "The JACK server stopped or closed the client: %s.", reason ? reason : "");
    self->stopped.store(true);
    const char byte = 1;
    if (write(self->stopPipe[1], &byte, 1) < 0) {
      // The console is woken already when the pipe is full.
    }
  }

  jack_client_t* client = nullptr;
  int channels;
  jack_port_t* inPorts[2] = {};
  jack_port_t* outPorts[2] = {};
  std::atomic<LiveEffect*> audio{nullptr};
  bool active = false;
  int stopPipe[2] = {-1, -1};
  std::atomic<bool> stopped{false};
  char stopReason[320] = {};
  std::atomic<int> period{0};
  std::atomic<long> xruns{0};
  std::atomic<int> delay{0};
  std::atomic<long> periods{0};  // processed, counted as each ends
};

// The console's side of the stream: after each action, the changed parameters go to the audio
// thread and the effect's delay to JACK.
class LiveConsole : public ConsoleHost {
 public:
  LiveConsole(EffectSession& session, LiveEffect& audio, LiveClient& client)
      : session(session), audio(audio), client(client) {
    for (int i = 0; i < session.ParameterCount(); ++i) sent.push_back(session.Parameter(i));
    client.SetDelay(CurrentDelay());
  }

  void SetIntroduction(std::vector<std::string> lines) { introduction = std::move(lines); }
  std::vector<std::string> Introduction() override { return introduction; }

  void ActionDone() override {
    std::vector<ParameterChange> changes;
    for (int i = 0; i < session.ParameterCount(); ++i) {
      const float value = session.Parameter(i);
      auto& last = sent[static_cast<std::size_t>(i)];
      if (std::memcmp(&value, &last, sizeof(float)) == 0) continue;
      changes.push_back({i, value});
      last = value;
    }
    if (changes.empty()) return;
    // The queue holds many actions' changes; it fills only while the audio thread stalls.
    while (!audio.Publish(changes) && !client.Stopped())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    client.SetDelay(CurrentDelay());
  }

  bool HasStatus() const override { return true; }

  std::string Status() override {
    const int rate = client.RateHz(), period = client.PeriodFrames(), delay = client.Delay();
    char line[256];
    std::snprintf(line, sizeof(line),
                  "%d Hz, %d frames a period (%.1f ms), latency %d frames (%.1f ms), CPU load "
                  "%.1f %%, %ld xruns since the start.",
                  rate, period, 1000.0 * period / rate, delay, 1000.0 * delay / rate,
                  static_cast<double>(client.CpuLoadPercent()), client.Xruns());
    return line;
  }

  int StopDescriptor() const override { return client.StopDescriptor(); }
  std::string StopReason() override { return client.StopReason(); }

 private:
  // The session's effect holds every setting the live one has been handed and its format, and
  // it answers for blocks of a period, the blocks the live one runs.
  int CurrentDelay() const { return session.Latency(client.PeriodFrames()); }

  EffectSession& session;
  LiveEffect& audio;
  LiveClient& client;
  std::vector<std::string> introduction;
  std::vector<float> sent;  // the values last handed to the audio thread
};

// The ports each of the effect's ports connects to: those named, else with --connect the
// system's physical ones, else none. One named port serves every channel; a mono output goes
// to every port named, or to the first two physical playback ports.
std::vector<std::vector<std::string>> Targets(const LiveClient& client,
                                              const std::vector<std::string>& named, bool source,
                                              bool connect, int channels) {
  std::vector<std::vector<std::string>> targets(static_cast<std::size_t>(channels));
  const char* option = source ? "--in" : "--out";
  for (const std::string& port : named) client.CheckPort(port, source);
  std::vector<std::string> ports = named;
  if (ports.empty() && connect) {
    ports = client.Ports(JackPortIsPhysical, source);
    if (ports.empty())
      throw HostError(std::string("the JACK server has no ") + (source ? "capture" : "playback") +
                      " ports to connect; name one with " + option);
    const std::size_t wanted = !source && channels == 1 ? 2 : static_cast<std::size_t>(channels);
    ports.resize(std::min(ports.size(), wanted));
  }
  if (ports.empty()) return targets;
  const bool monoOut = !source && channels == 1;
  if (!monoOut && ports.size() != 1 && ports.size() != static_cast<std::size_t>(channels))
    throw HostError("give " + std::string(option) + " once, or once for each of the " +
                    std::to_string(channels) + " channels");
  for (int c = 0; c < channels; ++c) {
    auto& t = targets[static_cast<std::size_t>(c)];
    if (monoOut)
      t = ports;
    else
      t.push_back(ports.size() == 1 ? ports[0] : ports[static_cast<std::size_t>(c)]);
  }
  return targets;
}

}  // namespace

std::string LiveHelpText() {
  std::string text;
  for (const std::string& line :
       WrapWords("Needs a running JACK server: `jackd -d alsa`, or `jackd -d dummy` to try "
                 "without sound hardware. Without --connect, --in or --out the ports wait to be "
                 "connected by a patchbay.",
                 80))
    text += line + "\n";
  return text + ConsoleHelpText(true);
}

int RunLive(const LiveOptions& options) {
  if (!options.savePreset.empty()) CheckWritableDestination(options.savePreset, "preset");
  PluginLibrary library(ResolvePlugin(options.plugin));
  EffectSession session(library);
  if (!options.preset.empty()) LoadPreset(session, options.preset);
  if (session.ControlCount() == 0) throw HostError(library.Name() + " has no controls");
  const int channels = options.channels != 0 ? options.channels : NaturalChannels(library);

  // Declared before the client, so that the client stops calling it before it goes.
  std::optional<LiveEffect> audio;
  std::optional<SignalsHeld> held(std::in_place);
  LiveClient client(ClientName(library), channels);
  const auto ins = Targets(client, options.ins, true, options.connect, channels);
  const auto outs = Targets(client, options.outs, false, options.connect, channels);
  audio.emplace(library, channels, client.RateHz(),
                std::max(kMaxBlockFrames, client.PeriodFrames()));
  for (int i = 0; i < session.ParameterCount(); ++i) audio->SetParameter(i, session.Parameter(i));
  // The session's effect takes the stream's format too, so that it can tell the delay of the
  // live one, which only the audio thread may touch.
  library.DelphiSetInputFormat(session.Effect(), &audio->Format());
  LiveConsole console(session, *audio, client);
  audio->Start();
  client.Activate(*audio);
  // Every thread libjack starts has been started; the signals come to this one again.
  held.reset();

  std::vector<std::string> from, to, waiting;
  for (int c = 0; c < channels; ++c) {
    const auto ci = static_cast<std::size_t>(c);
    for (const std::string& port : ins[ci]) {
      client.Connect(port, client.PortName(true, c));
      if (std::find(from.begin(), from.end(), port) == from.end()) from.push_back(port);
    }
    for (const std::string& port : outs[ci]) {
      client.Connect(client.PortName(false, c), port);
      if (std::find(to.begin(), to.end(), port) == to.end()) to.push_back(port);
    }
    if (ins[ci].empty()) waiting.push_back(client.PortName(true, c));
    if (outs[ci].empty()) waiting.push_back(client.PortName(false, c));
  }
  std::vector<std::string> introduction = {
      "Live through JACK as " + client.Name() + ": " + (channels == 1 ? "mono" : "stereo") + ", " +
      std::to_string(client.RateHz()) + " Hz, " + std::to_string(client.PeriodFrames()) +
      " frames a period, latency " + std::to_string(client.Delay()) + " frames."};
  if (!from.empty()) introduction.push_back("In from " + JoinNames(from) + ".");
  if (!to.empty()) introduction.push_back("Out to " + JoinNames(to) + ".");
  if (!waiting.empty())
    introduction.push_back("Waiting to be connected: " + JoinNames(waiting) + ".");
  console.SetIntroduction(introduction);
  const int status = RunConsole(session, options.savePreset, console);
  client.Deactivate();
  return status;
}
