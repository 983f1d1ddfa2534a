// The reports a host may echo: an echo is a value reported within the window and not yet passed by an earlier echo
// or by a value of the host's own on its parameter and route, taken in the order the host was told; anything else the
// host sends is its own value.
#include "platform/iplug/vst3/HostEchoes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

namespace
{
using iplug::HostEchoes;
using Route = HostEchoes::Route;
using namespace std::chrono_literals;

constexpr Route kController = Route::Controller;
constexpr Route kProcessor = Route::Processor;

constexpr int kParams = 4;

class HostEchoesTest : public testing::Test
{
protected:
  HostEchoes echoes{kParams};
  HostEchoes::Clock::time_point now = HostEchoes::Clock::now();
};

TEST_F(HostEchoesTest, AReportedValueComesBackOnceAsAnEchoEvenAsAFloat)
{
  echoes.Reported(kController, 1, 0.1234567891, now);
  EXPECT_FALSE(echoes.TakeEcho(kController, 0, 0.1234567891, now)) << "another parameter's report";
  EXPECT_TRUE(echoes.TakeEcho(kController, 1, double(float(0.1234567891)), now + 5ms));
  EXPECT_FALSE(echoes.TakeEcho(kController, 1, 0.1234567891, now + 6ms)) << "taken: the same value again is the host's";
}

TEST_F(HostEchoesTest, AnEchoTakesItsReportAndEveryOlderOne)
{
  for (double value : {0.1, 0.2, 0.3, 0.4})
    echoes.Reported(kController, 2, value, now);
  // A host that coalesces passes back only the third, then the fourth.
  EXPECT_TRUE(echoes.TakeEcho(kController, 2, 0.3, now));
  EXPECT_TRUE(echoes.TakeEcho(kController, 2, 0.4, now));
  EXPECT_FALSE(echoes.TakeEcho(kController, 2, 0.1, now));
  EXPECT_FALSE(echoes.TakeEcho(kController, 2, 0.2, now));
}

TEST_F(HostEchoesTest, AValueReportedTwiceIsEchoedFirstForItsOlderReport)
{
  // A toggle pressed on, off and on: the host echoes 1, 0, 1.
  for (double value : {1., 0., 1.})
    echoes.Reported(kController, 3, value, now);
  EXPECT_TRUE(echoes.TakeEcho(kController, 3, 1., now));
  EXPECT_TRUE(echoes.TakeEcho(kController, 3, 0., now));
  EXPECT_TRUE(echoes.TakeEcho(kController, 3, 1., now));
  EXPECT_FALSE(echoes.TakeEcho(kController, 3, 1., now));
}

// A host that queues its answers, renders offline in long blocks or stalls its UI thread echoes a second or so of
// audio late, the first time too: known while the report's window of processed audio lasts, or the longer wall-time
// one while the host processes nothing.
TEST_F(HostEchoesTest, ALateEchoIsKnownUntilTheReportsWindowEnds)
{
  struct Row
  {
    const char* host;
    int framesPlayed;
    std::chrono::milliseconds wallTime;
    bool echo;
  };
  const std::array rows{
    Row{"offline at 4096 frames, 10 blocks late", 4096 * 10, 20ms, true},
    Row{"a queue flushed after 1 s of audio", 48000, 1s, true},
    Row{"a UI thread stalled 600 ms", 28800, 600ms, true},
    Row{"an offline render slower than real time", 48000, 9s, true},
    Row{"not processing", 0, 9s, true},
    Row{"past the window of audio", 96048, 2s, false},
    Row{"past the wall-time window", 0, HostEchoes::kWallWindow + 1ms, false},
  };
  for (const Row& row : rows)
  {
    HostEchoes fresh(kParams);
    const auto reported = HostEchoes::Clock::now();
    for (Route route : {kController, kProcessor})
      fresh.Reported(route, 1, 0.6, reported);
    fresh.Played(row.framesPlayed, 48000.);
    for (Route route : {kController, kProcessor})
      EXPECT_EQ(fresh.TakeEcho(route, 1, double(float(0.6)), reported + row.wallTime), row.echo) << row.host;
  }
}

TEST_F(HostEchoesTest, AReportBeyondTheRingIsNoLongerAwaited)
{
  for (int param : {1, 2})
  {
    echoes.Reported(kController, param, 0.5, now);
    for (uint32_t i = 0; i < HostEchoes::kPerParam; ++i)
      echoes.Reported(kController, param, 0.9, now);
  }
  EXPECT_FALSE(echoes.TakeEcho(kController, 1, 0.5, now));
  EXPECT_TRUE(echoes.TakeEcho(kController, 2, 0.9, now));
}

// A host that never passes values back sets a value of its own, then one the plug-in reported a moment before (a
// controller's glide step, set again): that one is the host's too. The reports of other parameters, and of the same
// parameter on the other route, still wait, and so do the reports made after it.
TEST_F(HostEchoesTest, AValueOfTheHostsOwnEndsTheWaitOfTheReportsBeforeItOnItsParameterAndRouteOnly)
{
  for (Route route : {kController, kProcessor})
    for (int param : {0, 1})
      for (double value : {0.2, 0.5})
        echoes.Reported(route, param, value, now);
  EXPECT_FALSE(echoes.TakeEcho(kController, 0, 0.3, now));
  EXPECT_FALSE(echoes.TakeEcho(kController, 0, 0.2, now));
  EXPECT_FALSE(echoes.TakeEcho(kController, 0, 0.5, now));
  EXPECT_TRUE(echoes.TakeEcho(kProcessor, 0, 0.2, now));
  EXPECT_TRUE(echoes.TakeEcho(kController, 1, 0.2, now));
  echoes.Reported(kController, 0, 0.5, now);
  EXPECT_TRUE(echoes.TakeEcho(kController, 0, 0.5, now));
}

// A host whose timeline goes back plays its automation lanes from there: values recorded from the reports a moment
// ago are its own. What the plug-in reports from then on waits for its echo again.
TEST_F(HostEchoesTest, TheHostsTimelineGoingBackEndsEveryWait)
{
  for (Route route : {kController, kProcessor})
    for (int param : {0, 3})
      echoes.Reported(route, param, 0.25, now);
  echoes.Played(512, 48000.);
  echoes.Relocated();
  for (Route route : {kController, kProcessor})
    for (int param : {0, 3})
      EXPECT_FALSE(echoes.TakeEcho(route, param, 0.25, now)) << param;
  echoes.Reported(kProcessor, 3, 0.75, now);
  echoes.Played(512, 48000.);
  EXPECT_TRUE(echoes.TakeEcho(kProcessor, 3, 0.75, now));
}

// A host's answers made inside the call that told it of a value: each is that value's echo, the first takes its
// report, and none ends the wait of another report as a value of the host's own would.
TEST_F(HostEchoesTest, AnAnswerTakesTheReportItAnswersAndEndsNoOtherWait)
{
  for (int param : {2, 3})
    echoes.Reported(kController, param, 0.2, now);
  echoes.TakeAnswer(kController, 2, double(float(0.2)), now);
  echoes.TakeAnswer(kController, 3, 0.35, now);
  EXPECT_FALSE(echoes.TakeEcho(kController, 2, 0.2, now)) << "taken by the answer";
  EXPECT_TRUE(echoes.TakeEcho(kController, 3, 0.2, now)) << "still waiting";
}

TEST_F(HostEchoesTest, EachRouteTakesTheEchoesOfItsOwnReports)
{
  // An edit comes back both ways, an output point only through the edit controller.
  echoes.Reported(kController, 0, 0.4, now);
  echoes.Reported(kProcessor, 0, 0.4, now);
  echoes.Reported(kController, 1, 0.7, now);
  EXPECT_TRUE(echoes.TakeEcho(kProcessor, 0, 0.4, now));
  EXPECT_TRUE(echoes.TakeEcho(kController, 0, 0.4, now)) << "the processor's echo took nothing of this route's";
  EXPECT_FALSE(echoes.TakeEcho(kProcessor, 0, 0.4, now));
  EXPECT_FALSE(echoes.TakeEcho(kController, 0, 0.4, now));
  EXPECT_FALSE(echoes.TakeEcho(kProcessor, 1, 0.7, now)) << "never reported for this route: the host's own value";
  EXPECT_TRUE(echoes.TakeEcho(kController, 1, 0.7, now));
}

TEST_F(HostEchoesTest, AnEchoOnOneRouteTakesNothingOlderOnTheOther)
{
  for (double value : {0.1, 0.2, 0.3})
    for (Route route : {kController, kProcessor})
      echoes.Reported(route, 2, value, now);
  EXPECT_TRUE(echoes.TakeEcho(kController, 2, 0.3, now));
  for (double value : {0.1, 0.2, 0.3})
    EXPECT_TRUE(echoes.TakeEcho(kProcessor, 2, value, now)) << value;
  EXPECT_FALSE(echoes.TakeEcho(kController, 2, 0.1, now));
}

TEST_F(HostEchoesTest, IndicesOutOfRangeAreIgnored)
{
  echoes.Reported(kController, -1, 0.5, now);
  echoes.Reported(kController, kParams, 0.5, now);
  EXPECT_FALSE(echoes.TakeEcho(kController, -1, 0.5, now));
  EXPECT_FALSE(echoes.TakeEcho(kController, kParams, 0.5, now));
}

// The audio thread reports while the edit controller's thread takes echoes: every echo it is given is one of the
// reported values, so each is known, and nothing else is.
TEST(HostEchoesConcurrent, EchoesTakenWhileTheAudioThreadReports)
{
  HostEchoes echoes(1);
  constexpr int kReports = 20000;
  std::atomic<int> reported{0};
  std::thread audio(
    [&]
    {
      for (int i = 0; i < kReports; ++i)
      {
        echoes.Reported(kController, 0, 0.25 + 0.5 * (i % 2), HostEchoes::Clock::now());
        reported.store(i + 1, std::memory_order_release);
      }
    });
  int echoes25 = 0;
  int others = 0;
  while (reported.load(std::memory_order_acquire) < kReports)
  {
    if (reported.load(std::memory_order_acquire) == 0)
      continue;
    echoes25 += echoes.TakeEcho(kController, 0, 0.25, HostEchoes::Clock::now()) ? 1 : 0;
    others += echoes.TakeEcho(kController, 0, 0.6, HostEchoes::Clock::now()) ? 1 : 0;
  }
  audio.join();
  echoes25 += echoes.TakeEcho(kController, 0, 0.25, HostEchoes::Clock::now()) ? 1 : 0;
  EXPECT_GT(echoes25, 0);
  EXPECT_EQ(others, 0);
}

// A host that passes every edit back both ways: the edit controller's thread and the audio thread, which processes
// blocks meanwhile, each look for the echo of the next value reported while the UI thread goes on reporting. Each
// route knows every echo of its own, whatever the other took meanwhile.
TEST(HostEchoesConcurrent, TwoRoutesTakeTheirEchoesOnTwoThreadsWhileTheUiThreadReports)
{
  HostEchoes echoes(1);
  constexpr int kReports = 3000;
  // Every value differs from the next few, so that an echo names its report.
  auto valueOf = [](int i) { return 0.001 * (i % 997); };
  std::atomic<int> reported{0};
  std::array<std::atomic<int>, HostEchoes::kRoutes> taken{};
  // A taker that misses an echo stops, and so does everyone else.
  std::atomic<bool> missed{false};
  std::thread ui(
    [&]
    {
      for (int i = 0; i < kReports && !missed.load(); ++i)
      {
        // Hosts echo within a few blocks: the reports stay well inside the ring.
        while (!missed.load() &&
               i - std::min(taken[0].load(std::memory_order_acquire), taken[1].load(std::memory_order_acquire)) >=
                 static_cast<int>(HostEchoes::kPerParam) / 2)
          std::this_thread::yield();
        const auto now = HostEchoes::Clock::now();
        echoes.Reported(kController, 0, valueOf(i), now);
        echoes.Reported(kProcessor, 0, valueOf(i), now);
        reported.store(i + 1, std::memory_order_release);
      }
    });
  auto taker = [&](Route route)
  {
    std::atomic<int>& count = taken[static_cast<size_t>(route)];
    for (int i = 0; i < kReports; ++i)
    {
      while (!missed.load() && reported.load(std::memory_order_acquire) <= i)
        std::this_thread::yield();
      if (missed.load() ||
          !echoes.TakeEcho(route, 0, static_cast<double>(static_cast<float>(valueOf(i))), HostEchoes::Clock::now()))
      {
        missed.store(true);
        return;
      }
      // The audio thread's blocks go on meanwhile.
      if (route == kProcessor)
        echoes.Played(64, 48000.);
      count.store(i + 1, std::memory_order_release);
    }
  };
  std::thread controller(taker, kController);
  std::thread audio(taker, kProcessor);
  controller.join();
  audio.join();
  ui.join();
  EXPECT_EQ(taken[0].load(), kReports);
  EXPECT_EQ(taken[1].load(), kReports);
}

// One report in every kPerParam + 1 carries a value of its own, and the edit controller's thread looks for its echo
// between any two reports. A report claims its place in the ring before it stores its value there; meanwhile the
// place still holds the rare value from kPerParam reports before, whose echo was taken already. That old value must
// not count as a second echo: the echoes taken are never more than the reports made.
TEST(HostEchoesConcurrent, APlaceBeingWrittenNeverEchoesTheReportItHeldBefore)
{
  HostEchoes echoes(1);
  constexpr uint32_t kPeriod = HostEchoes::kPerParam + 1;
  constexpr int kRareReports = 400;
  constexpr double kRare = 0.25;
  std::atomic<bool> done{false};
  std::atomic<long> looks{0};
  std::thread audio(
    [&]
    {
      for (uint32_t i = 0; i < kPeriod * kRareReports; ++i)
      {
        const long before = looks.load();
        echoes.Reported(kController, 0, i % kPeriod == 0 ? kRare : 0.5 + 0.01 * (i % kPeriod),
                        HostEchoes::Clock::now());
        while (looks.load() == before)
          std::this_thread::yield();
      }
      done.store(true);
    });
  int taken = 0;
  while (!done.load())
  {
    taken += echoes.TakeEcho(kController, 0, kRare, HostEchoes::Clock::now()) ? 1 : 0;
    looks.fetch_add(1);
  }
  audio.join();
  EXPECT_GT(taken, 0);
  EXPECT_LE(taken, kRareReports);
}
}  // namespace
