// The JACK client of the live tests: it plays a known signal into the ports it is connected to
// and records what comes back, so that a test can compare ddxhost live with a render.
//
//   live_probe NAME CHANNELS PLAY.f32 RECORD.f32 EXTRA_FRAMES [PORT]
//
// PLAY holds interleaved 32-bit floats. Once every one of its ports is connected, the probe
// plays PLAY from the start of the next period and records its inputs from that same period,
// for the length of PLAY and EXTRA_FRAMES more, into RECORD. It prints "ready" once its ports
// exist, "playing" when it starts, and at the end the xruns the server reported meanwhile and,
// when PORT is given, that port's capture latency: "xruns N", "latency MIN MAX".
#include <jack/jack.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Probe {
  jack_client_t* client = nullptr;
  int channels = 1;
  std::vector<jack_port_t*> ins, outs;
  std::vector<float> play, record;  // interleaved
  std::size_t frames = 0, recordFrames = 0, at = 0;
  std::atomic<int> state{0};  // 0 waiting, 1 playing, 2 done
  std::atomic<long> xruns{0};
};

bool AllConnected(const Probe& p) {
  for (jack_port_t* port : p.ins)
    if (jack_port_connected(port) == 0) return false;
  for (jack_port_t* port : p.outs)
    if (jack_port_connected(port) == 0) return false;
  return true;
}

int Process(jack_nframes_t n, void* arg) {
  auto& p = *static_cast<Probe*>(arg);
  const auto channels = static_cast<std::size_t>(p.channels);
  float* out[2] = {};
  const float* in[2] = {};
  for (std::size_t c = 0; c < channels; ++c) {
    out[c] = static_cast<float*>(jack_port_get_buffer(p.outs[c], n));
    in[c] = static_cast<const float*>(jack_port_get_buffer(p.ins[c], n));
  }
  if (p.state.load() == 0 && AllConnected(p)) p.state.store(1);
  for (jack_nframes_t i = 0; i < n; ++i) {
    const bool playing = p.state.load() == 1;
    for (std::size_t c = 0; c < channels; ++c) {
      out[c][i] = playing && p.at < p.frames ? p.play[p.at * channels + c] : 0.0f;
      if (playing) p.record[p.at * channels + c] = in[c][i];
    }
    if (playing && ++p.at == p.recordFrames) p.state.store(2);
  }
  return 0;
}

// The probe is where signals start and end: its outputs carry no capture latency and its
// inputs no playback latency, whatever reaches them, so that the effect's ports show only
// their own.
void NoLatency(jack_latency_callback_mode_t mode, void* arg) {
  auto& p = *static_cast<Probe*>(arg);
  jack_latency_range_t none{0, 0};
  for (jack_port_t* port : mode == JackCaptureLatency ? p.outs : p.ins)
    jack_port_set_latency_range(port, mode, &none);
}

int CountXrun(void* arg) {
  static_cast<Probe*>(arg)->xruns.fetch_add(1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: live_probe NAME CHANNELS PLAY RECORD EXTRA [PORT]\n");
    return 2;
  }
  Probe p;
  p.channels = std::atoi(argv[2]);
  {
    std::ifstream in(argv[3], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    p.play.resize(bytes.size() / sizeof(float));
    std::memcpy(p.play.data(), bytes.data(), p.play.size() * sizeof(float));
  }
  const auto channels = static_cast<std::size_t>(p.channels);
  p.frames = p.play.size() / channels;
  p.recordFrames = p.frames + std::strtoul(argv[5], nullptr, 10);
  p.record.assign(p.recordFrames * channels, 0.0f);

  // The server may still be starting: ask again for a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  jack_set_error_function([](const char*) {});
  jack_set_info_function([](const char*) {});
  while (!p.client) {
    jack_status_t status{};
    p.client = jack_client_open(argv[1], JackNoStartServer, &status);
    if (p.client) break;
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "live_probe: no JACK server\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (std::size_t c = 0; c < channels; ++c) {
    const std::string n = std::to_string(c + 1);
    p.ins.push_back(jack_port_register(p.client, ("in_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                       JackPortIsInput, 0));
    p.outs.push_back(jack_port_register(p.client, ("out_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsOutput, 0));
  }
  jack_set_process_callback(p.client, Process, &p);
  jack_set_xrun_callback(p.client, CountXrun, &p);
  jack_set_latency_callback(p.client, NoLatency, &p);
  if (jack_activate(p.client) != 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool announced = false;
  while (p.state.load() != 2 && std::chrono::steady_clock::now() < end) {
    if (!announced && p.state.load() == 1) {
      std::printf("playing\n");
      std::fflush(stdout);
      announced = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (p.state.load() != 2) {
    std::fprintf(stderr, "live_probe: timed out\n");
    return 1;
  }
  if (!announced) std::printf("playing\n");
  std::printf("xruns %ld\n", p.xruns.load());
  if (argc > 6) {
    jack_latency_range_t range{};
    jack_port_t* port = jack_port_by_name(p.client, argv[6]);
    if (port) jack_port_get_latency_range(port, JackCaptureLatency, &range);
    std::printf("latency %u %u\n", range.min, range.max);
  }
  std::fflush(stdout);
  jack_deactivate(p.client);
  jack_client_close(p.client);
  std::ofstream(argv[4], std::ios::binary)
      .write(reinterpret_cast<const char*>(p.record.data()),
             static_cast<std::streamsize>(p.record.size() * sizeof(float)));
  return 0;
}
