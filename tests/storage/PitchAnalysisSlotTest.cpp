// The analysis slot: publishing, retiring while a reader is inside, and a reader racing a publisher.
#include "storage/PitchAnalysisSlot.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace
{
// Each pitch entry repeats the key, so a reader can check a record against itself: key 2 with the
// default length gives four entries of 2.0.
std::unique_ptr<PitchAnalysis> Record(int32_t key, uint64_t frames = 4)
{
  auto record = std::make_unique<PitchAnalysis>();
  record->key = key;
  record->pitch.assign(frames, static_cast<float>(key));
  return record;
}
}  // namespace

TEST(PitchAnalysisSlot, ExchangeHandsBackThePreviousRecordAndMarksItUpdated)
{
  PitchAnalysisSlot slot;
  // A null result still counts as a read, so EndRead must follow; the reader count is checked for
  // zero at the end.
  EXPECT_EQ(slot.BeginRead(), nullptr);
  slot.EndRead();

  auto first = Record(1);
  first->next = first.get();  // a stale link must not survive publishing
  // The pointer is passed by reference and swapped: it comes back holding the slot's previous
  // record, which is null the first time.
  slot.Exchange(first);
  EXPECT_EQ(first, nullptr);
  const PitchAnalysis* seen = slot.BeginRead();
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->key, 1);
  EXPECT_EQ(seen->next, nullptr);
  slot.EndRead();

  auto second = Record(2);
  slot.Exchange(second);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->key, 1);

  // Staleness only hides record 2 from readers. The slot still owns it, and the empty exchange
  // below hands it back.
  slot.MarkStale();
  EXPECT_EQ(slot.BeginRead(), nullptr) << "a stale analysis is not shown to readers";
  slot.EndRead();

  std::unique_ptr<PitchAnalysis> none;
  slot.Exchange(none);
  EXPECT_TRUE(slot.updated.load()) << "an empty install is still an install";
  EXPECT_EQ(none->key, 2);
  EXPECT_EQ(slot.readers.load(), 0);
}

TEST(PitchAnalysisSlot, RetiredRecordsOutliveTheReaderInside)
{
  PitchAnalysisSlot slot;
  slot.Publish(Record(1));
  {
    PitchAnalysisReadScope reader(slot);
    ASSERT_NE(reader.Get(), nullptr);
    // Record 1 is replaced while the reader holds it, so it must wait on the retired list instead
    // of being freed.
    slot.Publish(Record(2));
    EXPECT_TRUE(slot.HasRetired());
    slot.ReleaseRetired();
    EXPECT_TRUE(slot.HasRetired()) << "the reader may still use it";
    EXPECT_EQ(reader.Get()->key, 1);
    EXPECT_EQ(reader.Get()->pitch[3], 1.0f);
  }
  // The scope's end has left the slot without readers, so the next release can free record 1.
  EXPECT_EQ(slot.readers.load(), 0);
  slot.ReleaseRetired();
  EXPECT_FALSE(slot.HasRetired());

  PitchAnalysisReadScope later(slot);
  ASSERT_NE(later.Get(), nullptr);
  EXPECT_EQ(later.Get()->key, 2);
}

TEST(PitchAnalysisSlot, RetireWithoutReadersFreesAtOnce)
{
  PitchAnalysisSlot slot;
  auto record = Record(3);
  slot.Retire(record);
  EXPECT_EQ(record, nullptr);
  EXPECT_FALSE(slot.HasRetired());
  std::unique_ptr<PitchAnalysis> none;
  slot.Retire(none);
  EXPECT_FALSE(slot.HasRetired());
}

TEST(PitchAnalysisSlot, ConcurrentReaderNeverSeesAFreedRecord)
{
  PitchAnalysisSlot slot;
  slot.Publish(Record(0, 64));
  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0};
  std::atomic<int> reads{0};

  std::thread reader(
    [&]
    {
      while (!stop.load())
      {
        // The scope lasts one pass, so the reader count can fall to zero between passes and let
        // retired records go.
        PitchAnalysisReadScope scope(slot);
        if (const PitchAnalysis* a = scope.Get())
        {
          // Every entry of a record carries its key; a freed or half-built record would break that.
          const auto key = static_cast<float>(a->key);
          // Keys up to 2000 are exact as floats, so plain inequality is a valid test.
          for (float p : a->pitch)
            if (p != key)
              mismatches.fetch_add(1);
        }
        reads.fetch_add(1);
      }
    });

  for (int32_t key = 1; key <= 2000; ++key)
  {
    slot.Publish(Record(key, 64));
    if (key % 7 == 0)
      slot.ReleaseRetired();
    // 2000 is not a multiple of 3, so the last record stays visible for the final check.
    if (key % 3 == 0)
      slot.MarkStale();
  }
  // The publishing loop may finish before the reader has done much, so wait for 100 passes.
  while (reads.load() < 100)
    std::this_thread::yield();
  stop.store(true);
  reader.join();

  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(slot.readers.load(), 0);
  // Record 1995 saw the last release in the loop; with the reader joined, whatever has been
  // retired since must go now.
  slot.ReleaseRetired();
  EXPECT_FALSE(slot.HasRetired());
  PitchAnalysisReadScope last(slot);
  ASSERT_NE(last.Get(), nullptr);
  EXPECT_EQ(last.Get()->key, 2000);
}
