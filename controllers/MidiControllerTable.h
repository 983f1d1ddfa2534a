// The 128-entry controller table that the audio thread reads for the plug-in's own channel-5 MIDI input and
// controller feedback, handed over from the UI thread without a lock.
#pragma once

#include "controllers/kelvaro/Binding.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

struct ParamChange;

// One controller number's entry. The last value sent as feedback is the audio thread's own and lives elsewhere.
struct MidiFeedbackSlot
{
  enum Curve : uint8_t
  {
    kLinear = 0,
    kLog = 1,  // logMin..logMax
    kSCurve = 2  // the Speed response, flat near the middle
  };
  int16_t param = -1;
  int16_t lsbCC = -1;
  uint8_t curve = kLinear;
  float logMin = 0.f;
  float logMax = 0.f;
  float rangeMin = 0.f;
  float rangeMax = 1.f;
};

using MidiControllerSlots = std::array<MidiFeedbackSlot, 128>;

// Built from the "oxi-e16" bindings on channel 5: parameter, curve code, range and LSB partner per controller.
MidiControllerSlots BuildOxiCCMap(const kelvaro::BindingRegistry& bindings);

// A controller value 0..127 through an entry: curve, range, and the encoding the change ring expects (a log
// position for the parameters with a logarithmic controller range). False for an entry without a parameter.
// Audio thread safe: no allocation, no lock.
bool MapControllerValue(const MidiFeedbackSlot& slot, int value, int& param, double& ringValue);

// Triple buffer: the UI thread publishes whole tables, the audio thread takes the newest one at the start of
// each use. Neither side ever waits for the other, and the audio thread never sees a half-written table.
class MidiControllerTable
{
public:
  MidiControllerTable();
  MidiControllerTable(const MidiControllerTable&) = delete;
  MidiControllerTable& operator=(const MidiControllerTable&) = delete;

  // UI thread (and the constructor); writers are serialised among themselves, never against the reader.
  void publish(const MidiControllerSlots& slots);
  // Audio thread only: the newest published table; stays valid until the next acquire.
  const MidiControllerSlots& acquire();

  // Audio thread: a channel-5 controller 0..63 becomes the change of its bound parameter (a log position for
  // RelativeLogRanges). False, and the change untouched, when unmapped.
  bool handleChannel5Controller(int cc, int value, ParamChange& change);

private:
  static constexpr uint8_t kFresh = 4;
  std::array<MidiControllerSlots, 3> mBuffers;
  std::mutex mWriterMutex;
  uint8_t mBack = 0;  // writer's
  std::atomic<uint8_t> mMiddle{1};  // index, with kFresh while the reader has not taken it
  uint8_t mFront = 2;  // reader's
};
