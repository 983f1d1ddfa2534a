// The private PipeWire daemon of the JACK tests.
#ifdef TESSALOOM_TEST_JACK

#include "tests/app/PipeWireServer.h"

#include "tests/CommandOutput.h"

#include <jack/jack.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

// Gives the JACK tests a private PipeWire daemon and looks at it from outside. JackIsPipeWire goes
// by the path of the library that holds jack_client_open. A PipeWireFolder provides the place,
// StartPipeWire fills in a configuration there and starts the daemon, and PipeWireLinksActive
// reads the daemon's objects through pw-dump. The link between them is this process's environment,
// which StartPipeWire changes, so it has to run before PipeWireLinksActive is asked about that
// daemon.
bool JackIsPipeWire()
{
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(&jack_client_open), &info) != 0 && info.dli_fname &&
         std::string(info.dli_fname).find("/pipewire-") != std::string::npos;
}

bool PipeWireLinksActive(const std::string& port)
{
  // With exceptions off, output that does not parse (pw-dump missing, no daemon) gives a discarded
  // value. That is no array, so the answer is false instead of a throw.
  const nlohmann::json objects = nlohmann::json::parse(CommandOutput("pw-dump 2>/dev/null"), nullptr, false);
  if (!objects.is_array())
    return false;
  // An object's info, or null where it has none (one being removed).
  const auto info = [](const nlohmann::json& object, const char* type) -> const nlohmann::json*
  {
    if (!object.is_object() || object.value("type", "") != type)
      return nullptr;
    const auto found = object.find("info");
    // Points into `objects`, so it holds only while that stays unchanged.
    return found != object.end() && found->is_object() ? &*found : nullptr;
  };
  // Links name their ends by numeric id, not by alias, so a first pass turns the alias into ids.
  std::vector<int> ids;
  for (const auto& object : objects)
    if (const nlohmann::json* portInfo = info(object, "PipeWire:Interface:Port"))
      if (const auto props = portInfo->find("props");
          props != portInfo->end() && props->is_object() && props->value("port.alias", "") == port)
        ids.push_back(object.value("id", -1));
  int links = 0;
  for (const auto& object : objects)
  {
    const nlohmann::json* link = info(object, "PipeWire:Interface:Link");
    if (!link)
      continue;
    const int out = link->value("output-port-id", -1), in = link->value("input-port-id", -1);
    // The port may be at either end, so a link counts when one of its two ids matches.
    if (std::find(ids.begin(), ids.end(), out) == ids.end() && std::find(ids.begin(), ids.end(), in) == ids.end())
      continue;
    // One link that is not active decides: with two links, one active and one still paused, the
    // answer is false.
    if (link->value("state", "") != "active")
      return false;
    ++links;
  }
  // An unknown or unlinked port gets here with 0 links and is not ready either.
  return links > 0;
}

PipeWireFolder::PipeWireFolder()
{
  std::string path = "/tmp/tslpw-XXXXXX";
  // mkdtemp writes the final name over the six X's in place. On failure mPath stays empty, which
  // callers test and the destructor skips.
  if (mkdtemp(path.data()))
    mPath = path;
}

PipeWireFolder::~PipeWireFolder()
{
  std::error_code ignored;
  if (!mPath.empty())
    std::filesystem::remove_all(mPath, ignored);
}

// Builds the same form as the `args` of the adapter entries in StartPipeWire's template. The name
// goes in unquoted, so it must be one plain word without spaces or braces.
std::string SoundCardNode(const std::string& name, bool linger)
{
  return "{ factory.name = support.null-audio-sink node.name = " + name + " node.description = " + name +
         " media.class = Audio/Sink node.group = pipewire.dummy audio.position = [ FL FR ]" +
         (linger ? " object.linger = true" : "") +
         " adapter.auto-port-config = { mode = dsp monitor = true control = false position = preserve } }";
}

ChildProgram StartPipeWire(const PipeWireFolder& place, const std::string& program, const std::string& name,
                           const std::string& rate, unsigned quantum, const std::string& nodes)
{
  const std::filesystem::path folder = place.Path();
  const std::filesystem::path runtime = folder / "runtime";
  // Checked before anything is written. A folder such as /tmp/tslpw-abcdef has 17 characters and
  // "/runtime/" adds 9, which leaves 81 of the 107 for the name.
  if (folder.empty() || (runtime / name).string().size() > kSocketPathRoom)
    return {};
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  // The modules a JACK client needs and nothing that reaches out of the test: no session bus, no devices, no
  // real-time priorities for the daemon (as jackd -r runs). The system nodes join the dummy driver's group, so it
  // clocks them, and the source is silent and keeps no time of its own: a live one held its readers back for
  // seconds.
  std::string text = R"(context.properties = {
  core.daemon = true
  core.name = @NAME@
  support.dbus = false
  default.clock.rate = @RATE@
  default.clock.allowed-rates = [ @RATE@ ]
  default.clock.quantum = @QUANTUM@
  default.clock.min-quantum = 16
  default.clock.max-quantum = 8192
  default.clock.quantum-limit = 8192
}
context.spa-libs = {
  audio.convert.* = audioconvert/libspa-audioconvert
  support.* = support/libspa-support
  audiotestsrc = audiotestsrc/libspa-audiotestsrc
}
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-spa-node-factory }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-access }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-link-factory }
]
context.objects = [
  { factory = metadata args = { metadata.name = default } }
  { factory = spa-node-factory args = { factory.name = support.node.driver
      node.name = Dummy-Driver node.group = pipewire.dummy priority.driver = 20000 } }
  { factory = spa-node-factory args = { factory.name = support.node.driver
      node.name = Freewheel-Driver node.group = pipewire.freewheel priority.driver = 19000 node.freewheel = true } }
  { factory = adapter args = { factory.name = support.null-audio-sink
      node.name = system node.description = system media.class = Audio/Sink
      priority.session = 2000 node.group = pipewire.dummy audio.position = [ AUX0 AUX1 ]
      adapter.auto-port-config = { mode = dsp monitor = false control = false position = unknown } } }
  { factory = adapter args = { factory.name = audiotestsrc
      node.name = system node.description = system media.class = Audio/Source
      priority.session = 2000 node.group = pipewire.dummy node.driver = false
      node.param.Props = { live = false volume = 0.0 } audio.position = [ AUX0 AUX1 ]
      adapter.auto-port-config = { mode = dsp monitor = false control = false position = unknown } } }
]
)";
  // @RATE@ occurs twice, hence the inner loop. The search resumes at the start of the inserted
  // value, so a value holding its own placeholder would never finish.
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"@NAME@", name}, {"@RATE@", rate}, {"@QUANTUM@", std::to_string(quantum)}})
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
      text.replace(at, key.size(), value);
  if (!nodes.empty())
  {
    // The first adapter entry is the system sink and the last ']' closes context.objects, so the
    // cut takes out sink and source but keeps the metadata and both drivers. Placeholders are
    // already filled in by now, so any in `nodes` would stay as they are.
    const std::size_t system = text.find("  { factory = adapter");
    text.replace(system, text.rfind(']') - system, nodes + "\n");
  }
  const std::filesystem::path config = folder / "pipewire.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // daemon reads it.
  std::ofstream(config) << text;
  // Both variables stay set after the daemon ends, and a later start overwrites them.
  setenv("PIPEWIRE_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("PIPEWIRE_REMOTE", name.c_str(), 1);
  return StartProgram(program, {"-c", config.string()}, {{"PIPEWIRE_RUNTIME_DIR", runtime.string()}});
}

#endif
