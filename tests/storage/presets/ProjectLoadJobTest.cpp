// The project load thread's body: the chunk or an empty result, always published once with its ticket.
#include "storage/presets/ProjectLoadJob.h"
#include "tests/storage/presets/PresetTestFiles.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace
{
using Tessaloom::ProjectLoadJob;
using Tessaloom::ProjectLoadResult;

TEST(ProjectLoadJobTest, PublishesThePayloadOrAnEmptyChunkWithItsTicket)
{
  ScratchFolder folder;
  WriteBytes(folder / "Good.tv2p", PresetFileBytes(3, {1, 2, 3}));
  WriteBytes(folder / "Bad.tv2p", PresetFileBytes(9, {1, 2, 3}));
  struct Case
  {
    std::string name;
    std::vector<uint8_t> payload;  // empty: the chunk is empty
  };
  for (const Case& c : std::vector<Case>{{"Good.tv2p", {1, 2, 3}}, {"Bad.tv2p", {}}, {"Missing.tv2p", {}}})
  {
    SCOPED_TRACE(c.name);
    std::vector<ProjectLoadResult> published;
    ProjectLoadJob job{7, folder / c.name, [&](ProjectLoadResult&& r) { published.push_back(std::move(r)); }, nullptr};
    testing::internal::CaptureStderr();
    std::thread([&] { job.Run(); }).join();
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].ticket, 7u);
    EXPECT_EQ(published[0].path, folder / c.name);
    if (c.payload.empty())
    {
      EXPECT_EQ(published[0].chunk, nullptr);
      EXPECT_NE(logged.find("[Preset] "), std::string::npos);
    }
    else
    {
      ASSERT_NE(published[0].chunk, nullptr);
      EXPECT_EQ(*published[0].chunk, c.payload);
      EXPECT_EQ(logged, "");
    }
  }
}

TEST(ProjectLoadJobTest, AThrowingReceiverDoesNotEndTheThreadAbnormally)
{
  ProjectLoadJob job{1, "/nonexistent/x.tv2p", [](ProjectLoadResult&&) { throw std::runtime_error("gone"); }, nullptr};
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(job.Run());
  testing::internal::GetCapturedStderr();
}
}  // namespace

namespace
{
// A newer request taking over stops the read between two of its pieces: nothing more is read, nothing published.
TEST(ProjectLoadJobTest, AStopEndsTheReadEarlyAndPublishesNothing)
{
  ScratchFolder folder;
  const std::vector<uint8_t> payload(size_t(24) << 20, 0x5a);
  WriteBytes(folder / "Big.tv2p", PresetFileBytes(int32_t(payload.size()), payload));
  for (int stopAfter : {0, 1, 3})
  {
    SCOPED_TRACE(stopAfter);
    int asked = 0;
    bool published = false;
    ProjectLoadJob job{2, folder / "Big.tv2p", [&](ProjectLoadResult&&) { published = true; },
                       [&] { return asked++ >= stopAfter; }};
    testing::internal::CaptureStderr();
    std::thread([&] { job.Run(); }).join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a stopped read is no failure";
    EXPECT_FALSE(published);
    // One check before each piece, and the job's own before it would publish.
    EXPECT_EQ(asked, stopAfter + 2) << "the read ends at the first check that says stop";
  }
}
}  // namespace
