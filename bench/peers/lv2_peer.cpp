/*
 * Turns a plug-in URI into a running instance that processes blocks on demand. Lv2World owns the
 * lilv data and the URI-to-number table, and a Lv2Peer keeps pointers into both, so it must be
 * destroyed before its world. The Lv2Peer constructor does the whole setup in order: feature
 * check, host feature tables, instantiation, port connections, settings, activation. The caller
 * then connects the audio ports and calls Run; jobs the plug-in schedules meanwhile pass through
 * ScheduleWork and Respond into replies, which Run delivers after the block.
 */
#include "lv2_peer.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

// Features this host provides or needs nothing for; a plug-in that requires any other one is
// not measured.
const std::set<std::string>& SupportedFeatures() {
  // An entry here only lets a plug-in past the constructor's check; a feature that carries data
  // also needs its entry in featureStore.
  static const std::set<std::string> supported = {
      LV2_URID__map,           LV2_URID__unmap,
      LV2_OPTIONS__options,    LV2_BUF_SIZE__boundedBlockLength,
      LV2_WORKER__schedule,    LV2_LOG__log,
      LV2_CORE__hardRTCapable, LV2_CORE__isLive};
  return supported;
}

// Atom port buffers hold this many bytes.
constexpr std::size_t kAtomCapacity = 8192;

// A lilv node that frees itself.
struct Node {
  explicit Node(LilvNode* n) : node(n) {}
  ~Node() { lilv_node_free(node); }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  LilvNode* node;
};

}  // namespace

Lv2World::Lv2World() {
  world = lilv_world_new();
  if (!world) throw PeerUnavailable("lilv could not create its world");
  lilv_world_load_all(world);
  // The handle is this object's address, which MapUri and UnmapUri cast back, so the world must
  // not move while plug-ins hold these features.
  mapFeature = {this, &MapUri};
  unmapFeature = {this, &UnmapUri};
}

Lv2World::~Lv2World() {
  lilv_world_free(world);
}

// The URI node is only needed for the lookup; the plug-in returned belongs to the world and stays
// valid no longer than it.
const LilvPlugin* Lv2World::Find(const std::string& uri) const {
  Node node(lilv_new_uri(world, uri.c_str()));
  return lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node.node);
}

LV2_URID Lv2World::Map(const char* uri) {
  std::lock_guard<std::mutex> hold(mapLock);
  // Ids start at 1 because 0 means "no URID" in LV2. The first URI gets 1 and its text goes to
  // uris[0]; mapping it again leaves both tables alone and returns 1.
  auto [it, inserted] = ids.emplace(uri, static_cast<LV2_URID>(uris.size() + 1));
  if (inserted) uris.push_back(std::make_unique<std::string>(uri));
  return it->second;
}

LV2_URID Lv2World::MapUri(LV2_URID_Map_Handle handle, const char* uri) {
  return static_cast<Lv2World*>(handle)->Map(uri);
}

const char* Lv2World::UnmapUri(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
  auto* self = static_cast<Lv2World*>(handle);
  std::lock_guard<std::mutex> hold(self->mapLock);
  // Ids never handed out give null: with three URIs mapped, 1 to 3 are valid, and 3 reads uris[2].
  if (urid == 0 || urid > self->uris.size()) return nullptr;
  return self->uris[urid - 1]->c_str();
}

Lv2Peer::Lv2Peer(Lv2World& world, const std::string& uri, double rate, std::int32_t maxFrames,
                 const std::vector<PortSetting>& settings) {
  plugin = world.Find(uri);
  if (!plugin) throw PeerUnavailable("not installed");

  LilvNodes* required = lilv_plugin_get_required_features(plugin);
  std::string missing;
  LILV_FOREACH(nodes, i, required) {
    const char* feature = lilv_node_as_uri(lilv_nodes_get(required, i));
    // Missing features are collected rather than thrown at the first, so the message names them
    // all, separated by commas.
    if (!SupportedFeatures().count(feature))
      missing += std::string(missing.empty() ? "" : ", ") + feature;
  }
  // The text is already copied into missing, so the nodes can go before the throw.
  lilv_nodes_free(required);
  if (!missing.empty()) throw PeerUnavailable("needs host features this harness lacks: " + missing);

  sampleRate = static_cast<float>(rate);
  // With minBlock left at 1, the plug-in is told to expect blocks of 1 to maxFrames frames.
  maxBlock = maxFrames;
  nominalBlock = maxFrames;
  sequenceSize = static_cast<std::int32_t>(kAtomCapacity);
  const LV2_URID atomInt = world.Map(LV2_ATOM__Int);
  const LV2_URID atomFloat = world.Map(LV2_ATOM__Float);
  // Each option points at a member rather than holding its value, so those members must be set by
  // now and live as long as the instance. The all-zero entry ends the list.
  options = {{LV2_OPTIONS_INSTANCE, 0, world.Map(LV2_PARAMETERS__sampleRate), sizeof(float),
              atomFloat, &sampleRate},
             {LV2_OPTIONS_INSTANCE, 0, world.Map(LV2_BUF_SIZE__minBlockLength),
              sizeof(std::int32_t), atomInt, &minBlock},
             {LV2_OPTIONS_INSTANCE, 0, world.Map(LV2_BUF_SIZE__maxBlockLength),
              sizeof(std::int32_t), atomInt, &maxBlock},
             {LV2_OPTIONS_INSTANCE, 0, world.Map(LV2_BUF_SIZE__nominalBlockLength),
              sizeof(std::int32_t), atomInt, &nominalBlock},
             {LV2_OPTIONS_INSTANCE, 0, world.Map(LV2_BUF_SIZE__sequenceSize), sizeof(std::int32_t),
              atomInt, &sequenceSize},
             {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
  schedule = {this, &ScheduleWork};
  chunkType = world.Map(LV2_ATOM__Chunk);
  logError = world.Map(LV2_LOG__Error);
  logWarning = world.Map(LV2_LOG__Warning);
  log = {this, &LogPrintf, &LogVPrintf};
  featureStore = {
      {LV2_URID__map, world.MapFeature()},    {LV2_URID__unmap, world.UnmapFeature()},
      {LV2_OPTIONS__options, options.data()}, {LV2_BUF_SIZE__boundedBlockLength, nullptr},
      {LV2_WORKER__schedule, &schedule},      {LV2_LOG__log, &log}};
  // The pointers lead into featureStore, so it must be complete before this loop and must not grow
  // afterwards. The null pointer ends the array, as LV2 expects.
  for (const LV2_Feature& f : featureStore) features.push_back(&f);
  features.push_back(nullptr);

  instance = lilv_plugin_instantiate(plugin, rate, features.data());
  if (!instance) throw PeerUnavailable("failed to instantiate");
  // Null when the plug-in has no worker interface; Run then skips the reply step and ScheduleWork
  // refuses jobs.
  worker = static_cast<const LV2_Worker_Interface*>(
      lilv_instance_get_extension_data(instance, LV2_WORKER__interface));

  LilvWorld* w = world.World();
  Node audioClass(lilv_new_uri(w, LV2_CORE__AudioPort));
  Node controlClass(lilv_new_uri(w, LV2_CORE__ControlPort));
  Node cvClass(lilv_new_uri(w, LV2_CORE__CVPort));
  Node atomClass(lilv_new_uri(w, LV2_ATOM__AtomPort));
  Node inputClass(lilv_new_uri(w, LV2_CORE__InputPort));
  Node outputClass(lilv_new_uri(w, LV2_CORE__OutputPort));

  const std::uint32_t portCount = lilv_plugin_get_num_ports(plugin);
  std::vector<float> minimum(portCount), maximum(portCount), defaults(portCount);
  lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
  // Sized once for all ports, before any is connected: the plug-in keeps the addresses of single
  // elements, which a later resize would invalidate.
  controls.assign(portCount, 0.0f);
  // Marks the settings that found their port, so that one that matches nothing is reported instead
  // of being silently ignored.
  std::vector<bool> settled(settings.size(), false);

  for (std::uint32_t p = 0; p < portCount; ++p) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
    const bool input = lilv_port_is_a(plugin, port, inputClass.node);
    if (lilv_port_is_a(plugin, port, audioClass.node)) {
      (input ? audioIn : audioOut).push_back(p);
      // Audio ports stay unconnected until ConnectInput and ConnectOutput; the caller must connect
      // every one before the first Run.
      lilv_instance_connect_port(instance, p, nullptr);
    } else if (lilv_port_is_a(plugin, port, controlClass.node)) {
      // lilv gives NaN for a range value the plug-in doesn't state. A default of NaN with a
      // minimum of 20 starts at 20; with both NaN it starts at 0.
      float value =
          std::isnan(defaults[p]) ? (std::isnan(minimum[p]) ? 0.0f : minimum[p]) : defaults[p];
      const char* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
      for (std::size_t s = 0; s < settings.size(); ++s) {
        // Output ports never match, so a setting that names one stays unsettled and ends in the
        // exception below. When several settings name the same input, the last one that applies
        // wins.
        if (!input || settings[s].symbol != symbol) continue;
        if (settings[s].label.empty()) {
          value = settings[s].value;
          settled[s] = true;
          continue;
        }
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        LILV_FOREACH(scale_points, i, points) {
          const LilvScalePoint* point = lilv_scale_points_get(points, i);
          if (settings[s].label == lilv_node_as_string(lilv_scale_point_get_label(point))) {
            value = lilv_node_as_float(lilv_scale_point_get_value(point));
            settled[s] = true;
          }
        }
        lilv_scale_points_free(points);
      }
      controls[p] = value;
      lilv_instance_connect_port(instance, p, &controls[p]);
    } else if (lilv_port_is_a(plugin, port, atomClass.node)) {
      AtomBuffer buffer;
      buffer.port = p;
      buffer.output = lilv_port_is_a(plugin, port, outputClass.node);
      // Storage in 64-bit words gives the alignment atoms need: 8192 bytes are 1024 words.
      buffer.storage.assign(kAtomCapacity / sizeof(std::uint64_t), 0);
      auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(buffer.storage.data());
      sequence->atom.type = world.Map(LV2_ATOM__Sequence);
      // A size of just the sequence body means a sequence without events. Run leaves input buffers
      // alone, so this is what the plug-in reads there.
      sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
      atoms.push_back(std::move(buffer));
    } else if (lilv_port_is_a(plugin, port, cvClass.node)) {
      // Growing cvBuffers moves the inner vectors but not their samples, so addresses connected
      // earlier stay valid.
      cvBuffers.emplace_back(static_cast<std::size_t>(maxFrames), 0.0f);
      lilv_instance_connect_port(instance, p, cvBuffers.back().data());
    } else {
      lilv_instance_connect_port(instance, p, nullptr);
    }
  }
  for (AtomBuffer& a : atoms) lilv_instance_connect_port(instance, a.port, a.storage.data());
  for (std::size_t s = 0; s < settings.size(); ++s) {
    if (settled[s]) continue;
    // The destructor doesn't run when the constructor throws, so the instance is freed here; it
    // isn't active yet and needs no deactivation. A setting "Bell" for a port "type" without that
    // scale point ends with "has no control input 'type' with a 'Bell' setting".
    lilv_instance_free(instance);
    instance = nullptr;
    throw PeerUnavailable(
        "has no control input '" + settings[s].symbol + "'" +
        (settings[s].label.empty() ? "" : " with a '" + settings[s].label + "' setting"));
  }
  lilv_instance_activate(instance);
}

Lv2Peer::~Lv2Peer() {
  if (!instance) return;
  lilv_instance_deactivate(instance);
  lilv_instance_free(instance);
}

std::string Lv2Peer::Name() const {
  LilvNode* name = lilv_plugin_get_name(plugin);
  // The text is copied before its node is freed; a plug-in without a name gives an empty string.
  std::string text = name ? lilv_node_as_string(name) : "";
  lilv_node_free(name);
  return text;
}

// Translates the audio input number to a port index: with audioIn holding 2 and 3, input 1 is port
// 3. i must be below AudioInputs(), and the buffer must stay alive through the Run calls that read
// it.
void Lv2Peer::ConnectInput(int i, const float* in) {
  // LV2 passes every buffer as a plain pointer; a plug-in only reads its inputs.
  lilv_instance_connect_port(instance, audioIn[static_cast<std::size_t>(i)],
                             const_cast<float*>(in));
}

void Lv2Peer::ConnectOutput(int i, float* out) {
  lilv_instance_connect_port(instance, audioOut[static_cast<std::size_t>(i)], out);
}

void Lv2Peer::Run(std::int32_t frames) {
  for (AtomBuffer& a : atoms) {
    if (!a.output) continue;
    auto* atom = reinterpret_cast<LV2_Atom*>(a.storage.data());
    // For an output port the header states the room available: 8192 bytes less the 8-byte header
    // is 8184. The plug-in overwrites it with what it wrote, so it is set again before each run.
    atom->type = chunkType;
    atom->size = static_cast<std::uint32_t>(kAtomCapacity - sizeof(LV2_Atom));
  }
  lilv_instance_run(instance, static_cast<std::uint32_t>(frames));
  if (!worker) return;
  for (const std::vector<std::uint8_t>& reply : replies) {
    if (worker->work_response)
      worker->work_response(lilv_instance_get_handle(instance),
                            static_cast<std::uint32_t>(reply.size()), reply.data());
  }
  // Cleared even when the plug-in takes no responses, so that no reply reaches a later block.
  replies.clear();
  // Called after each block, with or without replies, once all of them have been delivered.
  if (worker->end_run) worker->end_run(lilv_instance_get_handle(instance));
}

// The worker runs each job at once, on the calling thread, so that its cost counts as the
// plug-in's; replies are handed back after the block, as a threaded worker would.
LV2_Worker_Status Lv2Peer::ScheduleWork(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                        const void* data) {
  auto* self = static_cast<Lv2Peer*>(handle);
  // Also refuses jobs scheduled during instantiation, because worker is still null then.
  if (!self->worker || !self->worker->work) return LV2_WORKER_ERR_UNKNOWN;
  return self->worker->work(lilv_instance_get_handle(self->instance), &Respond, self, size, data);
}

LV2_Worker_Status Lv2Peer::Respond(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                   const void* data) {
  auto* self = static_cast<Lv2Peer*>(handle);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The bytes are copied because Run delivers them only after the plug-in's run has returned, when
  // the sender's buffer may be gone.
  self->replies.emplace_back(bytes, bytes + size);
  return LV2_WORKER_SUCCESS;
}

int Lv2Peer::LogPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = LogVPrintf(handle, type, format, ap);
  va_end(ap);
  return n;
}

// Errors and warnings go to standard error; notes and traces are dropped.
int Lv2Peer::LogVPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list ap) {
  auto* self = static_cast<Lv2Peer*>(handle);
  if (type != self->logError && type != self->logWarning) return 0;
  return std::vfprintf(stderr, format, ap);
}
