// The values the plug-in reported to its host, kept a short while, so that the host passing one back (a JUCE host
// forwards each output point to setParamNormalized, and each performEdit to the processor as an input point, a block
// or more later) is known for the echo it is, and not taken for a newer value the host set. Many hosts never pass
// values back on one route or another; there a value equal to a report is the host's own (automation recorded from
// the reports and played back, a value set again). What tells the two apart is kept per parameter and route, and
// only while an echo can still come: a report waits for its echo a bounded time, a value of the host's own ends the
// wait of the reports before it on its parameter and route, and the host's timeline going back (its automation
// plays from its lanes from then on) ends every wait.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace iplug
{
class HostEchoes
{
public:
  using Clock = std::chrono::steady_clock;
  // The ways a value comes back from the host. Each keeps the reports of its own and takes its own echoes, so a host
  // that passes a value back both ways has both known.
  enum class Route
  {
    Controller,  // setParamNormalized
    Processor,  // a point of the input parameter changes of process
  };
  static constexpr size_t kRoutes = 2;
  // Reports of one parameter kept at once; an older report no longer counts once this many followed it.
  static constexpr uint32_t kPerParam = 16;
  // How much processed audio a report waits for its echo. A host that echoes does so within its next message-loop
  // turns, or a second or so later when it queues its answers or its UI thread stalls. Audio, not wall time, as
  // offline renders run faster or slower than real time; time the host spends not processing does not count, as an
  // echo through the edit controller may come back then.
  static constexpr std::chrono::milliseconds kWindow{2000};
  // How long a report waits for its echo at most, processed or not.
  static constexpr std::chrono::milliseconds kWallWindow{10000};

  explicit HostEchoes(int nParams);

  // The one thread in process at a time: the host had this many frames at this rate processed.
  void Played(int nFrames, double sampleRate);
  // The one thread in process at a time, before the block's input: the host's timeline went back (a rewind, a loop).
  // No report made before waits for an echo any longer.
  void Relocated();

  // Any thread, the audio thread included (never blocks or allocates): the host was told the parameter's value now,
  // in a way that it may pass back by the route. An index out of range is ignored.
  void Reported(Route route, int paramIdx, double normalizedValue, Clock::time_point now);
  // One thread per route at a time (the edit controller's thread for Controller, the one in process for Processor;
  // never blocks or allocates): whether the host's value is the echo of a report for the route that still waits for
  // it, that is made within the windows, not passed by an earlier echo and not before a value of the host's own on
  // that parameter and route. An echo takes its report and every older one of the parameter and route, as hosts echo
  // in the order they were told. A value that is no echo is the host's own: the reports made before it no longer
  // wait.
  bool TakeEcho(Route route, int paramIdx, double normalizedValue, Clock::time_point now);
  // As TakeEcho, for a value the host answered inside the call that told it of that value: an echo whatever the
  // reports hold, which takes the report it answers if that still waits and ends no other wait.
  void TakeAnswer(Route route, int paramIdx, double normalizedValue, Clock::time_point now);

private:
  // One report in three words, each with the report's index in its low half: the value as a float (what hosts pass
  // back), the milliseconds since mEpoch and the milliseconds of audio processed by then. A reader trusts a word only
  // when it names the report it looks for, as a reporter claims its index before it stores the words.
  struct Report
  {
    std::atomic<uint64_t> value{0};
    std::atomic<uint64_t> millis{0};
    std::atomic<uint64_t> audio{0};
  };
  // The reports of one parameter and route.
  struct Ring
  {
    std::array<Report, kPerParam> reports{};
    std::atomic<uint32_t> written{0};
    std::atomic<uint32_t> taken{0};
  };
  uint32_t Millis(Clock::time_point now) const;
  Ring* RingOf(Route route, int paramIdx) const;
  // The route's taker: takes the oldest waiting report of the value and every older one; false when none waits.
  // `written` is the ring's count of reports as the caller read it.
  bool Take(Ring& ring, uint32_t written, double normalizedValue, Clock::time_point now) const;

  Clock::time_point mEpoch = Clock::now();
  // Milliseconds of audio processed, and the windows a relocation ended; the part of a millisecond left over is the
  // processing thread's own.
  std::atomic<uint32_t> mAudioMillis{0};
  double mAudioRemainder = 0.;
  int mNParams;
  // Route by route, each parameter's ring in index order.
  std::unique_ptr<Ring[]> mRings;
};
}  // namespace iplug
