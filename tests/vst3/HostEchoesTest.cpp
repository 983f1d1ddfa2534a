// The reports a host may echo: an echo is a value reported within the window and not yet passed by an earlier echo on
// its route, taken in the order the host was told, on a route the host has shown to echo on; anything else the host
// sends is its own value.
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
  EXPECT_FALSE(echoes.TakeEcho(kController, 1, 0.2, now)) << "a value of the host's own";
  EXPECT_TRUE(echoes.TakeEcho(kController, 1, double(float(0.1234567891)), now + 5ms));
  EXPECT_FALSE(echoes.TakeEcho(kController, 1, 0.1234567891, now + 6ms)) << "taken: the same value again is the host's";
}

TEST_F(HostEchoesTest, AnEchoTakesItsReportAndEveryOlderOne)
{
  for (double value : {0.1, 0.2, 0.3, 0.4})
    echoes.Reported(kController, 2, value, now);
  // A host that coalesces passes back only the third.
  EXPECT_TRUE(echoes.TakeEcho(kController, 2, 0.3, now));
  EXPECT_FALSE(echoes.TakeEcho(kController, 2, 0.1, now));
  EXPECT_FALSE(echoes.TakeEcho(kController, 2, 0.2, now));
  EXPECT_TRUE(echoes.TakeEcho(kController, 2, 0.4, now));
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

TEST_F(HostEchoesTest, AReportOlderThanTheWindowOrBeyondTheRingIsNoLongerAwaited)
{
  echoes.Reported(kController, 0, 0.5, now);
  EXPECT_FALSE(echoes.TakeEcho(kController, 0, 0.5, now + HostEchoes::kWindow + 1ms));
  echoes.Reported(kController, 1, 0.5, now);
  for (uint32_t i = 0; i < HostEchoes::kPerParam; ++i)
    echoes.Reported(kController, 1, 0.9, now);
  EXPECT_FALSE(echoes.TakeEcho(kController, 1, 0.5, now));
  EXPECT_TRUE(echoes.TakeEcho(kController, 1, 0.9, now));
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

TEST_F(HostEchoesTest, AReportCountsOnlyOnARouteTheHostHasShownToEchoOn)
{
  // A host that passes nothing back plays what it recorded of the reports later, or sets one of them again: its
  // values.
  echoes.Reported(kProcessor, 0, 0.2, now);
  echoes.Reported(kController, 0, 0.2, now);
  echoes.Played(48000, 48000.);
  EXPECT_FALSE(echoes.TakeEcho(kProcessor, 0, 0.2, now + 600ms));
  EXPECT_FALSE(echoes.TakeEcho(kController, 0, 0.2, now + 600ms));
  // A value that comes back within a few blocks shows that the host echoes on that route; from then on a report
  // there waits the whole window for its echo.
  echoes.Reported(kProcessor, 1, 0.6, now);
  echoes.Played(512 * 3, 48000.);
  EXPECT_TRUE(echoes.TakeEcho(kProcessor, 1, 0.6, now));
  echoes.Reported(kProcessor, 1, 0.7, now);
  echoes.Played(48000, 48000.);
  EXPECT_TRUE(echoes.TakeEcho(kProcessor, 1, 0.7, now + 1s));
  echoes.Reported(kController, 1, 0.7, now);
  echoes.Played(48000, 48000.);
  EXPECT_FALSE(echoes.TakeEcho(kController, 1, 0.7, now + 1s)) << "the other route has shown nothing";
  // Time in which nothing is processed does not count: an answer through the edit controller may come then.
  echoes.Reported(kController, 2, 0.3, now);
  EXPECT_TRUE(echoes.TakeEcho(kController, 2, 0.3, now + 1500ms));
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
