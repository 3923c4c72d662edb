// A minimal LV2 host for measuring other plug-ins beside ours: it finds a plug-in by URI through
// lilv, offers the few host features such plug-ins ask for (URID map, options, bounded block
// length, a worker that runs its jobs at once, a log), connects every port and runs blocks.
#pragma once

#include <lilv/lilv.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// A setting of one control input, by port symbol: either a number or the label of one of the
// port's scale points ("FFT", "Bell").
struct PortSetting {
  std::string symbol;
  float value = 0.0f;
  std::string label;  // when not empty, the value of the scale point with this label
};

// Why a peer cannot be measured: not installed, needs a feature this host lacks, failed to
// instantiate, or a setting names no port.
class PeerUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The lilv world with every installed bundle loaded, and the URID map shared by all instances.
class Lv2World {
 public:
  Lv2World();
  ~Lv2World();
  Lv2World(const Lv2World&) = delete;
  Lv2World& operator=(const Lv2World&) = delete;

  LilvWorld* World() const { return world; }
  // The installed plug-in with this URI, or nullptr.
  const LilvPlugin* Find(const std::string& uri) const;
  LV2_URID Map(const char* uri);
  LV2_URID_Map* MapFeature() { return &mapFeature; }
  LV2_URID_Unmap* UnmapFeature() { return &unmapFeature; }

 private:
  static LV2_URID MapUri(LV2_URID_Map_Handle handle, const char* uri);
  static const char* UnmapUri(LV2_URID_Unmap_Handle handle, LV2_URID urid);

  LilvWorld* world = nullptr;
  std::mutex mapLock;  // plug-ins may map from any thread
  std::unordered_map<std::string, LV2_URID> ids;
  std::vector<std::unique_ptr<std::string>> uris;  // index id - 1; stable strings for unmap
  LV2_URID_Map mapFeature{};
  LV2_URID_Unmap unmapFeature{};
};

// One activated instance of an LV2 plug-in. Audio ports are numbered in port order among the
// audio inputs and among the audio outputs.
class Lv2Peer {
 public:
  // Instantiates the plug-in at rate for blocks of up to maxFrames, applies the settings over
  // the ports' defaults and activates it. Throws PeerUnavailable naming the problem.
  Lv2Peer(Lv2World& world, const std::string& uri, double rate, std::int32_t maxFrames,
          const std::vector<PortSetting>& settings);
  ~Lv2Peer();
  Lv2Peer(const Lv2Peer&) = delete;
  Lv2Peer& operator=(const Lv2Peer&) = delete;

  int AudioInputs() const { return static_cast<int>(audioIn.size()); }
  int AudioOutputs() const { return static_cast<int>(audioOut.size()); }
  std::string Name() const;

  // Points audio input i at in (frames samples, read during the next Run).
  void ConnectInput(int i, const float* in);
  // Points audio output i at out.
  void ConnectOutput(int i, float* out);
  // Runs one block of frames (at most maxFrames) and hands the worker's replies back.
  void Run(std::int32_t frames);

 private:
  static LV2_Worker_Status ScheduleWork(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                        const void* data);
  static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                   const void* data);
  static int LogPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...);
  static int LogVPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list ap);

  const LilvPlugin* plugin = nullptr;
  LilvInstance* instance = nullptr;
  std::vector<std::uint32_t> audioIn, audioOut;  // port indices
  std::vector<float> controls;                   // one value per port, for control ports
  // Atom ports: 64-bit aligned buffers; outputs are reset to their capacity before each run.
  struct AtomBuffer {
    std::uint32_t port = 0;
    bool output = false;
    std::vector<std::uint64_t> storage;
  };
  std::vector<AtomBuffer> atoms;
  std::vector<std::vector<float>> cvBuffers;
  std::vector<std::vector<std::uint8_t>> replies;  // worker replies waiting for the next run end
  const LV2_Worker_Interface* worker = nullptr;

  // Host features; this instance's addresses are their handles.
  float sampleRate = 0.0f;
  std::int32_t minBlock = 1, maxBlock = 0, nominalBlock = 0, sequenceSize = 0;
  std::vector<LV2_Options_Option> options;
  LV2_Worker_Schedule schedule{};
  LV2_Log_Log log{};
  LV2_URID chunkType = 0, logError = 0, logWarning = 0;
  std::vector<LV2_Feature> featureStore;
  std::vector<const LV2_Feature*> features;
};
