// A private PipeWire daemon for the JACK tests, run as PipeWire's JACK users have it but without session bus or
// session manager: its dummy driver clocks the graph, JACK clients are linked by jack_connect alone, and a sink and
// a tone source named "system" stand in for jackd's system ports (playback_1 and _2, capture_1 and _2), listed first
// as a sound card's are. Clients reach it through PipeWire's libjack, found first on the library path as pw-jack
// puts it there.
#pragma once

#include "tests/app/ProgramRunner.h"

#include <cstddef>
#include <string>

// Whether the libjack of this process is PipeWire's.
bool JackIsPipeWire();

// PipeWire's libjack shows a link as soon as the daemon made it, and the link carries data only once the daemon has
// made it active. True while the port `port` ("client:port") of the daemon this process reaches has links, all of
// them active, as PipeWire's own pw-dump tells.
bool PipeWireLinksActive(const std::string& port);

// A folder of its own under /tmp, removed with what it holds when this goes. The daemon's socket path must fit in
// 108 bytes, which a folder under a long TMPDIR passes.
class PipeWireFolder
{
public:
  PipeWireFolder();
  ~PipeWireFolder();
  PipeWireFolder(const PipeWireFolder&) = delete;
  PipeWireFolder& operator=(const PipeWireFolder&) = delete;
  // Empty when it could not be made.
  const std::string& Path() const { return mPath; }

private:
  std::string mPath;
};

// The longest socket path a client can reach a daemon at.
constexpr std::size_t kSocketPathRoom = 107;

// Starts the daemon `program` as server `name` at `rate` Hz and `quantum` frames, with its configuration and socket
// in `folder`. From then on this process's PIPEWIRE_RUNTIME_DIR and PIPEWIRE_REMOTE name it, so the JACK clients
// opened here and the programs started here find it as they would find jackd. `nodes`, when given, are the daemon's
// objects in place of the system sink and source (SoundCardNode makes one). pid -1 when it could not be started, or
// when its socket's path would not fit.
ChildProgram StartPipeWire(const PipeWireFolder& folder, const std::string& program, const std::string& name,
                           const std::string& rate, unsigned quantum, const std::string& nodes = {});
// A node as PipeWire makes one of a sound card's sink, in the dummy driver's group: playback ports "playback_FL"
// and "playback_FR" (physical to JACK clients) and their monitor ports "monitor_FL" and "monitor_FR", under the JACK
// client name `name`; with `linger`, it outlives the client that made it (pw-cli's create-node).
std::string SoundCardNode(const std::string& name, bool linger = false);
