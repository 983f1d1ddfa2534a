// The private PipeWire daemon of the JACK tests.
#ifdef TESSALOOM_TEST_JACK

#include "tests/app/PipeWireServer.h"

#include <jack/jack.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>

bool JackIsPipeWire()
{
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(&jack_client_open), &info) != 0 && info.dli_fname &&
         std::string(info.dli_fname).find("/pipewire-") != std::string::npos;
}

ChildProgram StartPipeWire(const std::string& program, const std::string& name, const std::string& rate,
                           unsigned quantum)
{
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path folder = std::filesystem::path(tmp ? tmp : "/tmp") / ("pipewire-" + name);
  const std::filesystem::path runtime = folder / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  // The modules a JACK client needs and nothing that reaches out of the test: no session bus, no devices, no
  // real-time priorities for the daemon (as jackd -r runs). The system nodes join the dummy driver's group, so it
  // clocks them, and the source is silent and keeps no time of its own: a live one held its readers back for
  // seconds.
  const std::filesystem::path config = folder / "pipewire.conf";
  std::ofstream(config) << "context.properties = {\n"
                           "  core.daemon = true\n"
                           "  core.name = "
                        << name
                        << "\n"
                           "  support.dbus = false\n"
                           "  default.clock.rate = "
                        << rate << "\n  default.clock.allowed-rates = [ " << rate
                        << " ]\n"
                           "  default.clock.quantum = "
                        << quantum
                        << "\n"
                           "  default.clock.min-quantum = 16\n"
                           "  default.clock.max-quantum = 8192\n"
                           "  default.clock.quantum-limit = 8192\n"
                           "}\n"
                           "context.spa-libs = {\n"
                           "  audio.convert.* = audioconvert/libspa-audioconvert\n"
                           "  support.* = support/libspa-support\n"
                           "  audiotestsrc = audiotestsrc/libspa-audiotestsrc\n"
                           "}\n"
                           "context.modules = [\n"
                           "  { name = libpipewire-module-protocol-native }\n"
                           "  { name = libpipewire-module-metadata }\n"
                           "  { name = libpipewire-module-spa-node-factory }\n"
                           "  { name = libpipewire-module-client-node }\n"
                           "  { name = libpipewire-module-access }\n"
                           "  { name = libpipewire-module-adapter }\n"
                           "  { name = libpipewire-module-link-factory }\n"
                           "]\n"
                           "context.objects = [\n"
                           "  { factory = metadata args = { metadata.name = default } }\n"
                           "  { factory = spa-node-factory args = { factory.name = support.node.driver\n"
                           "      node.name = Dummy-Driver node.group = pipewire.dummy priority.driver = 20000 } }\n"
                           "  { factory = spa-node-factory args = { factory.name = support.node.driver\n"
                           "      node.name = Freewheel-Driver node.group = pipewire.freewheel\n"
                           "      priority.driver = 19000 node.freewheel = true } }\n"
                           "  { factory = adapter args = { factory.name = support.null-audio-sink\n"
                           "      node.name = system node.description = system media.class = Audio/Sink\n"
                           "      priority.session = 2000 node.group = pipewire.dummy audio.position = [ AUX0 AUX1 ]\n"
                           "      adapter.auto-port-config = { mode = dsp monitor = false control = false\n"
                           "        position = unknown } } }\n"
                           "  { factory = adapter args = { factory.name = audiotestsrc\n"
                           "      node.name = system node.description = system media.class = Audio/Source\n"
                           "      priority.session = 2000 node.group = pipewire.dummy node.driver = false\n"
                           "      node.param.Props = { live = false volume = 0.0 } audio.position = [ AUX0 AUX1 ]\n"
                           "      adapter.auto-port-config = { mode = dsp monitor = false control = false\n"
                           "        position = unknown } } }\n"
                           "]\n";
  setenv("PIPEWIRE_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("PIPEWIRE_REMOTE", name.c_str(), 1);
  return StartProgram(program, {"-c", config.string()}, {{"PIPEWIRE_RUNTIME_DIR", runtime.string()}});
}

#endif
