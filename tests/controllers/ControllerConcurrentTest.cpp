// Cross-thread use of the bindings: snapshots under concurrent adds, MIDI dispatch while the panel edits, and the
// audio thread's controller table handed over while the UI thread rebuilds it.
#include "controllers/ControllerBindingEngine.h"
#include "controllers/MidiControllerTable.h"
#include "controllers/PluginControllers.h"

#include "FakeParamAccess.h"
#include "params/ParamChangeRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kelvaro;

namespace
{
// Runs one writing thread against one reading thread to show that shared controller state is
// handed over whole. Each writer leaves a pattern that a torn read would break: equal counts for
// two devices, or one generation number in every slot. Readers also check that what they see never
// goes back in time. Each test joins its thread before the final check, so that check sees the
// finished state.
TEST(ControllerConcurrentTest, SnapshotsSeeWholeAddsOnly)
{
  FakeParamAccess access;
  ControllerBindingEngine engine(nullptr, &access);
  constexpr int kAdds = 2000;
  std::thread writer(
    [&]
    {
      for (int i = 0; i < kAdds; ++i)
        engine.withBindings(
          [&](BindingRegistry& r)
          {
            Binding b;
            // Sixteen channels of 128 controllers give 2048 distinct sources, more than the 2000
            // adds, so no binding replaces an earlier one and the final count is exact.
            b.source = CCSource{1 + i % 16, i / 16 % 128};
            b.param = "P" + std::to_string(i);
            r.add("generic-midi", b);
            // A second device changed by the same edit: a snapshot holds both or neither.
            r.add("oxi-e16", b);
          });
    });
  size_t last = 0;
  for (int i = 0; i < 500; ++i)
  {
    const BindingRegistry snapshot = engine.SnapshotBindings();
    const size_t generic = snapshot.bindingsFor("generic-midi").size();
    ASSERT_EQ(generic, snapshot.bindingsFor("oxi-e16").size());
    ASSERT_GE(generic, last);
    last = generic;
  }
  writer.join();
  EXPECT_EQ(engine.SnapshotBindings().bindingsFor("generic-midi").size(), static_cast<size_t>(kAdds));
}

TEST(ControllerConcurrentTest, DispatchWhileThePanelEditsAndLearns)
{
  FakeParamAccess access;
  ParamChangeRing ring;
  PluginControllers plugin(std::nullopt, access, ring);
  ControllerBindingEngine& engine = *plugin.engine();
  std::atomic<bool> stop{false};
  std::thread midi(
    [&]
    {
      int n = 0;
      while (!stop.load())
      {
        // Controllers 0 to 39 on channels 1 and 2 overlap those being rebound below, so dispatch
        // keeps meeting bindings in the middle of edits.
        engine.dispatchMidi(1 + n % 2, n % 40, n % 128, n % 3 == 0 ? "faderfox-uc4" : "generic-midi");
        ++n;
      }
    });
  for (int i = 0; i < 300; ++i)
  {
    SetCCBinding(engine, "generic-midi", "V1Pan", CCSource{1, i % 40});
    SetBinding(engine, "generic-midi", "V1Size", i % 2 == 0, 2, i % 32, i % 32 + 32);
    if (i % 50 == 0)
      engine.beginLearn("V1Pitch", {});
    plugin.onIdle();
    if (i % 100 == 0)
      RebuildDeviceDefaults(engine, "generic-midi");
  }
  // The MIDI thread must stop and be joined before the writes are collected, or late ones would be
  // missed.
  stop.store(true);
  midi.join();
  for (const auto& write : access.takeWrites())
  {
    // Which binding caught a message depends on timing, so only the normalised range can be
    // checked.
    EXPECT_GE(write.value, 0.f);
    EXPECT_LE(write.value, 1.f);
  }
}

TEST(ControllerConcurrentTest, AudioThreadAlwaysReadsAWholeTable)
{
  MidiControllerTable table;
  std::atomic<bool> stop{false};
  std::thread ui(
    [&]
    {
      for (int generation = 1; generation < 3000; ++generation)
      {
        MidiControllerSlots slots{};
        for (auto& slot : slots)
        {
          // Every slot gets the same pair, for example 199 and 2999 in the last generation, so a
          // mix of two tables shows up as unequal slots.
          slot.param = static_cast<int16_t>(generation % 400);
          slot.rangeMin = static_cast<float>(generation);
        }
        table.publish(slots);
      }
      stop.store(true);
    });
  int lastGeneration = 0;
  while (!stop.load())
  {
    const MidiControllerSlots& slots = table.acquire();
    const float generation = slots[0].rangeMin;
    for (const MidiFeedbackSlot& slot : slots)
    {
      ASSERT_EQ(slot.rangeMin, generation) << "a table is never seen half-written";
      ASSERT_EQ(slot.param, slots[0].param);
    }
    // The reader may skip generations when the other thread publishes faster, but it may not step
    // back.
    ASSERT_GE(static_cast<int>(generation), lastGeneration) << "never an older table after a newer one";
    lastGeneration = static_cast<int>(generation);
    ParamChange change;
    table.handleChannel5Controller(5, 64, change);
  }
  ui.join();
  // The last generation published is 2999, and it must arrive even if the reader skipped those
  // before it.
  EXPECT_EQ(table.acquire()[0].rangeMin, 2999.f);
}
}  // namespace
