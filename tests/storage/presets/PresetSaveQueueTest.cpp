// The preset save queue: ids, order, refusals, the draining stop, promised jobs, callers racing the worker, and
// the rules that decide which finished saves reach the preset list.
#include "storage/presets/PresetSaveQueue.h"
#include "storage/presets/PresetFile.h"
#include "storage/presets/PresetSaveResults.h"
#include "tests/FileSizeLimit.h"
#include "tests/platform/os/EnvGuard.h"
#include "tests/storage/presets/PresetTestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <set>
#include <thread>

namespace
{
using namespace Tessaloom::Persistence;

// Payloads of one repeated value, so each save in a test can be recognised by its value alone. The
// parentheses matter: they ask for size copies of the value.
std::vector<uint8_t> Bytes(uint8_t value, size_t size = 4) { return std::vector<uint8_t>(size, value); }

// The reader's flag can be dropped because a failed read leaves the vector empty, and that matches
// no payload expected here.
std::vector<uint8_t> ReadPayload(const std::string& path)
{
  std::vector<uint8_t> chunk;
  ReadPresetFile(path, kPresetMagic, chunk, kPresetPayloadCap);
  return chunk;
}

// Each stamp lists the preset revision, the state revision and the preset index. The state
// revisions rise from 10 with the jobs, so results that were swapped or given another job's stamp
// would be noticed.
TEST(PresetSaveQueueTest, WritesInOrderAndReportsEveryOutcome)
{
  ScratchFolder folder;
  PresetSaveQueue queue;
  const std::string a = folder / "A.tv2p";
  EXPECT_EQ(queue.Enqueue(a, Bytes(1), {1, 10, 0}), 1u);
  EXPECT_EQ(queue.Enqueue(folder / "B.tv2p", Bytes(2), {1, 11, 0}), 2u);
  // A folder that doesn't exist is no reason to refuse the job. It gets an id, and the failure
  // arrives as a result.
  EXPECT_EQ(queue.Enqueue(folder / "missing/C.tv2p", Bytes(3), {1, 12, 0}), 3u);
  // The second save to the same path must run after the first, or the file would end with the
  // older bytes.
  EXPECT_EQ(queue.Enqueue(a, Bytes(4), {2, 13, 1}), 4u);
  // Stop returns only after the queued jobs are written, so the files and results below are final
  // without any further waiting.
  queue.Stop();

  EXPECT_EQ(ReadPayload(a), Bytes(4));
  EXPECT_EQ(ReadPayload(folder / "B.tv2p"), Bytes(2));
  EXPECT_TRUE(queue.HasResults());
  const std::deque<PresetSaveResult> results = queue.TakeResults();
  EXPECT_FALSE(queue.HasResults());
  ASSERT_EQ(results.size(), 4u);
  for (size_t i = 0; i < results.size(); ++i)
  {
    EXPECT_EQ(results[i].id, i + 1);
    EXPECT_EQ(results[i].stamp.stateRevision, 10 + i);
    EXPECT_EQ(results[i].ok, i != 2);
    EXPECT_EQ(results[i].why, i != 2 ? "" : "the folder is missing");
  }
  EXPECT_EQ(results[3].stamp.presetRevision, 2u);
  EXPECT_EQ(results[3].stamp.presetIndex, 1);
  // Taking the results empties the list, so each is handed out once.
  EXPECT_TRUE(queue.TakeResults().empty());
}

TEST(PresetSaveQueueTest, RefusedJobsTakeNoIdAndAStoppedQueueRefusesAll)
{
  ScratchFolder folder;
  PresetSaveQueue queue;
  // An empty path or an empty payload is refused with id 0 and uses up no number, so the next good
  // job still gets id 1.
  EXPECT_EQ(queue.Enqueue("", Bytes(1), {}), 0u);
  EXPECT_EQ(queue.Enqueue(folder / "A.tv2p", {}, {}), 0u);
  EXPECT_EQ(queue.LastJobId(), 0u);
  EXPECT_EQ(queue.Enqueue(folder / "A.tv2p", Bytes(1), {}), 1u);
  queue.Stop();
  EXPECT_EQ(queue.Enqueue(folder / "A.tv2p", Bytes(2), {}), 0u);
  EXPECT_EQ(queue.LastJobId(), 1u);
  // Stopping twice must be harmless; the saved file and its result are still there afterwards.
  queue.Stop();
  EXPECT_EQ(ReadPayload(folder / "A.tv2p"), Bytes(1));
  EXPECT_EQ(queue.TakeResults().size(), 1u);
}

TEST(PresetSaveQueueTest, StopWritesEveryQueuedJobFirst)
{
  ScratchFolder folder;
  std::deque<PresetSaveResult> results;
  {
    PresetSaveQueue queue;
    // Three payloads of 1 MiB give the worker enough to do that jobs can still be waiting when
    // Stop is called.
    for (uint8_t i = 0; i < 3; ++i)
      queue.Enqueue(folder / ("P" + std::to_string(i) + ".tv2p"), Bytes(i, 1 << 20), {});
    queue.Stop();
    results = queue.TakeResults();
  }
  ASSERT_EQ(results.size(), 3u);
  for (uint8_t i = 0; i < 3; ++i)
  {
    EXPECT_TRUE(results[i].ok);
    EXPECT_EQ(ReadPayload(folder / ("P" + std::to_string(i) + ".tv2p")), Bytes(i, 1 << 20));
  }
}

TEST(PresetSaveQueueTest, PromisedJobsAnswerThePromiseInsteadOfAResult)
{
  ScratchFolder folder;
  PresetSaveQueue queue;
  // The promises are shared between the test and the queue, and the futures are taken before the
  // jobs are handed over.
  auto good = std::make_shared<std::promise<bool>>();
  auto bad = std::make_shared<std::promise<bool>>();
  std::future<bool> goodDone = good->get_future();
  std::future<bool> badDone = bad->get_future();
  EXPECT_EQ(queue.EnqueueJob(folder / "A.tv2p", Bytes(1), {}, good), 1u);
  EXPECT_EQ(queue.EnqueueJob(folder / "no/B.tv2p", Bytes(1), {}, bad), 2u);
  // Waiting on the future is enough to know the job is finished, so no Stop is needed before these
  // two checks.
  EXPECT_TRUE(goodDone.get());
  EXPECT_FALSE(badDone.get());
  queue.Stop();
  // Neither the success nor the failure may show up here as well, or the caller would handle the
  // same save twice.
  EXPECT_TRUE(queue.TakeResults().empty());
}

// Past the file-size limit the save fails (rather than the process ending), says why, and leaves the preset it was
// to replace as it was, with no temporary beside it.
TEST(PresetSaveQueueTest, ASavePastTheFileSizeLimitFailsWithItsReasonAndLeavesNothing)
{
  ScratchFolder folder;
  const std::string path = folder / "Big.tv2p";
  PresetSaveQueue queue;
  auto first = std::make_shared<std::promise<bool>>();
  std::future<bool> firstDone = first->get_future();
  ASSERT_NE(queue.EnqueueJob(path, Bytes(1, 16), {}, first), 0u);
  // Waits until the small preset is on disk, so the limit set next can only affect the saves meant
  // to fail.
  ASSERT_TRUE(firstDone.get());
  // The limit of 4096 bytes lies between the 16 bytes already saved and the 64 KiB tried next.
  FileSizeLimit limit(4096);
  ASSERT_TRUE(limit.Applied());
  auto big = std::make_shared<std::promise<bool>>();
  std::future<bool> bigDone = big->get_future();
  testing::internal::CaptureStderr();
  ASSERT_NE(queue.EnqueueJob(path, Bytes(2, 64 * 1024), {}, big), 0u);
  const bool written = bigDone.get();
  // A save that reports through the results says why in words for the banner.
  ASSERT_NE(queue.Enqueue(path, Bytes(3, 64 * 1024), {}), 0u);
  queue.Stop();
  const std::string log = testing::internal::GetCapturedStderr();
  limit.Lift();
  const std::deque<PresetSaveResult> results = queue.TakeResults();
  // Two saves failed, but the first answered its promise, so only the second leaves a result.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ok);
  EXPECT_EQ(results[0].why, "larger than a file may be here");
  EXPECT_FALSE(written);
  EXPECT_NE(log.find("[Preset] couldn't write " + path + ": File too large"), std::string::npos) << log;
  EXPECT_EQ(ReadPayload(path), Bytes(1, 16));
  // Counts the folder's entries: the preset alone, with no temporary from either failed save.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

TEST(PresetSaveQueueTest, ConcurrentCallersGetDistinctIdsAndEveryResultOnce)
{
  ScratchFolder folder;
  PresetSaveQueue queue;
  constexpr int kThreads = 4;
  constexpr int kSavesEach = 25;
  // The outer vector gets its full size before any thread starts and each thread adds only to its
  // own inner one, so the ids need no lock.
  std::vector<std::vector<uint64_t>> ids(kThreads);
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t)
    callers.emplace_back(
      [&, t]
      {
        for (int i = 0; i < kSavesEach; ++i)
          ids[static_cast<size_t>(t)].push_back(
            queue.Enqueue(folder / ("T" + std::to_string(t) + ".tv2p"), Bytes(static_cast<uint8_t>(i)), {}));
      });
  std::vector<PresetSaveResult> collected;
  std::atomic<bool> callersDone{false};
  // Takes results while jobs are still being queued and written. Until it is joined, this thread
  // alone touches the collected vector.
  std::thread drainer(
    [&]
    {
      while (!callersDone.load())
        for (PresetSaveResult& r : queue.TakeResults())
          collected.push_back(std::move(r));
    });
  for (std::thread& caller : callers)
    caller.join();
  // A stop racing a late caller: that caller is either written or refused, never lost in between.
  std::thread late([&] { queue.Enqueue(folder / "Late.tv2p", Bytes(9), {}); });
  queue.Stop();
  late.join();
  // Set only after the stop and the late caller are through; the drainer loops until then, so the
  // join must come after it.
  callersDone = true;
  drainer.join();
  // The drainer may leave its loop before taking the last results, so what remains is collected
  // here, after everything else has ended.
  for (PresetSaveResult& r : queue.TakeResults())
    collected.push_back(std::move(r));

  std::set<uint64_t> issued;
  for (const auto& perThread : ids)
  {
    EXPECT_TRUE(std::is_sorted(perThread.begin(), perThread.end()));
    issued.insert(perThread.begin(), perThread.end());
  }
  // Four threads with 25 saves each must give 100 different ids, and the absence of 0 shows that
  // none was refused.
  EXPECT_EQ(issued.size(), size_t{kThreads * kSavesEach});
  EXPECT_EQ(issued.count(0), 0u);
  // The late save may have been accepted, which adds one more result, so the count is 100 or 101.
  EXPECT_GE(collected.size(), issued.size());
  // Ids that rise by exactly one show in a single check that no result was lost, repeated or out
  // of order.
  for (size_t i = 1; i < collected.size(); ++i)
    EXPECT_EQ(collected[i].id, collected[i - 1].id + 1);
  for (const PresetSaveResult& r : collected)
    EXPECT_TRUE(r.ok);
  // Each thread saves to one path of its own, so its last payload, with the value 24, must be what
  // remains.
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(ReadPayload(folder / ("T" + std::to_string(t) + ".tv2p")), Bytes(kSavesEach - 1));
}

// Both XDG data settings point to empty scratch folders, so each library starts with no entries
// and the count shows directly whether a save was added.
class PresetSaveResultsTest : public testing::Test
{
protected:
  void SetUp() override
  {
    mEnv.Set("XDG_DATA_DIRS", (mShared.Path()).c_str());
    mEnv.Set("XDG_DATA_HOME", mData.Path().c_str());
  }

  // Builds the result of a successful save, with no reason text, so a test row shows only the id
  // and stamp that matter to it.
  PresetSaveResult Success(uint64_t id, PresetSaveStamp stamp, const std::string& path)
  {
    return {id, stamp, path, true, ""};
  }

  ScratchFolder mData;
  ScratchFolder mShared;
  EnvGuard mEnv;
};

TEST_F(PresetSaveResultsTest, OnlyTheNewestSaveOfTheCurrentPresetIsSelected)
{
  struct Case
  {
    const char* label;
    PresetSaveResult result;
    PresetSaveCurrent current;
    int32_t expectedIndex;  // the library starts with nothing selected (-1)
    bool expectedModified;  // the library starts modified
  };
  const std::string path = "/presets/User/Saved.tv2p";
  // The current values are the newest save's id, the preset revision and the state revision. A
  // save is selected when its id, preset revision and preset index still match. A changed state
  // revision, 21 against 20, doesn't prevent that but keeps the modified flag set, since the later
  // edits are not in the file.
  const std::vector<Case> cases = {
    {"applied", Success(5, {3, 20, -1}, path), {5, 3, 20}, 0, false},
    {"state changed since queued", Success(5, {3, 20, -1}, path), {5, 3, 21}, 0, true},
    {"an older save", Success(4, {3, 20, -1}, path), {5, 3, 20}, -1, true},
    {"a preset loaded since", Success(5, {3, 20, -1}, path), {5, 4, 20}, -1, true},
    {"another entry selected since", Success(5, {3, 20, 2}, path), {5, 3, 20}, -1, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    // A new library for each row, because a selected save adds an entry that would change the next
    // row's index and count.
    PresetLibrary library("Quillfen", {".tv2p"});
    library.SetModified(true);
    EXPECT_TRUE(ApplyPresetSaveResults({c.result}, c.current, library).empty());
    EXPECT_EQ(library.CurrentIndex(), c.expectedIndex);
    EXPECT_EQ(library.IsModified(), c.expectedModified);
    // The saved path is not listed beforehand, so selecting it appends entry 0 and gives a count
    // of 1; a save that is passed over leaves 0.
    EXPECT_EQ(library.Count(), c.expectedIndex + 1);
  }
}

TEST_F(PresetSaveResultsTest, FailuresAreReportedWhateverTheirStamp)
{
  PresetLibrary library("Quillfen", {".tv2p"});
  // The newest save is number 3. The first failure is older and the third has a stamp that doesn't
  // match, yet both must be returned. The success in between is also outdated, so it is neither
  // reported nor added to the list.
  const std::deque<PresetSaveResult> results = {
    {1, {0, 0, 7}, "/x/Old.tv2p", false, "the disk is full"},
    {2, {0, 0, -1}, "/x/Good.tv2p", true, ""},
    {3, {9, 9, 9}, "/x/Late.tv2p", false, "the folder is missing"},
  };
  std::vector<std::pair<std::string, std::string>> failed;
  for (const PresetSaveResult& result : ApplyPresetSaveResults(results, {3, 0, 0}, library))
    failed.emplace_back(result.path, result.why);
  EXPECT_EQ(failed, (std::vector<std::pair<std::string, std::string>>{{"/x/Old.tv2p", "the disk is full"},
                                                                      {"/x/Late.tv2p", "the folder is missing"}}));
  EXPECT_EQ(library.Count(), 0);
}
}  // namespace
