// Building the channel-5 controller table from the bindings, mapping values through it, and its hand-over.
#include "controllers/MidiControllerTable.h"

#include "controllers/RelativeMoves.h"
#include "controllers/TessaloomControllerAdapter.h"
#include "params/EParams.h"
#include "params/ParamChangeRing.h"

#include <algorithm>
#include <cmath>

// Flattens the OXI bindings into a table indexed by controller number and maps incoming values
// through it on the audio thread. Entries without a binding, or whose parameter index is unknown
// or too large for int16_t, keep param at -1 and are refused later. A finished table goes through
// publish; handleChannel5Controller acquires the newest one and lets MapControllerValue apply
// curve and range. The indices mBack, mMiddle and mFront always name three different buffers,
// which keeps writer and reader apart.
MidiControllerSlots BuildOxiCCMap(const kelvaro::BindingRegistry& bindings)
{
  MidiControllerSlots slots{};
  for (int i = 0; i < 128; ++i)
  {
    const kelvaro::Binding* b = bindings.findBySource("oxi-e16", kelvaro::CCSource{5, i});
    if (b == nullptr)
      continue;
    const int index = TessaloomControllerAdapter::ParamIndexFromId(b->param);
    if (index < 0 || index > 32767)
      continue;
    MidiFeedbackSlot& slot = slots[static_cast<size_t>(i)];
    slot.param = static_cast<int16_t>(index);
    // Layer rules for layer parameters only (a global never borrows the curve of a layer index 86 apart).
    const bool layerParam = index < 2 * kLayer2ParamOffset;
    if (b->curve == kelvaro::Curve::Log)
    {
      // A Log binding on a parameter without a log range stays linear.
      if (const auto range = MidiLogRangeOf(index))
      {
        slot.curve = MidiFeedbackSlot::kLog;
        slot.logMin = range->first;
        slot.logMax = range->second;
      }
    }
    else if (layerParam && index % kLayer2ParamOffset == kV1Speed)
      slot.curve = MidiFeedbackSlot::kSCurve;
    slot.rangeMin = b->rangeMin;
    slot.rangeMax = b->rangeMax;
    // A 14-bit binding on CC 5 with no explicit LSB gets CC 37; a 7-bit one keeps -1.
    if (b->resolution == kelvaro::Resolution::Bits14)
      slot.lsbCC = static_cast<int16_t>(b->lsbCC >= 0 ? b->lsbCC : i + 32);
  }
  return slots;
}

bool MapControllerValue(const MidiFeedbackSlot& slot, int value, int& param, double& ringValue)
{
  if (slot.param < 0)
    return false;
  float v = static_cast<float>(std::clamp(value, 0, 127)) / 127.f;
  if (slot.curve == MidiFeedbackSlot::kLog && slot.logMin > 0.f && slot.logMax > slot.logMin)
    v = std::clamp(NormalisedOfLogPosition(v, slot.logMin, slot.logMax), 0.f, 1.f);
  else if (slot.curve == MidiFeedbackSlot::kSCurve)
  {
    // Squares the distance from the centre but keeps its sign: 0.75 gives d = 0.5, then 0.25, and
    // ends at 0.625.
    const float d = (v - 0.5f) * 2.f;
    v = (d * std::fabs(d) + 1.f) * 0.5f;
  }
  const float out = std::clamp(slot.rangeMin + (slot.rangeMax - slot.rangeMin) * v, 0.f, 1.f);
  param = slot.param;
  ringValue = RingValueFor(param, static_cast<double>(out));
  return true;
}

MidiControllerTable::MidiControllerTable()
{
  // Every buffer starts as the empty table, so the reader's first acquire is valid before any publish.
  for (auto& buffer : mBuffers)
    buffer = MidiControllerSlots{};
  // Built here, never on the audio thread, which only looks it up.
  RelativeLogRanges();
}

void MidiControllerTable::publish(const MidiControllerSlots& slots)
{
  std::lock_guard lock(mWriterMutex);
  mBuffers[mBack] = slots;
  // The release half makes the copied table visible to the reader. The buffer swapped out becomes
  // the next back buffer, so a table never taken is simply overwritten.
  const uint8_t previous = mMiddle.exchange(static_cast<uint8_t>(mBack | kFresh), std::memory_order_acq_rel);
  mBack = previous & 3;
}

const MidiControllerSlots& MidiControllerTable::acquire()
{
  // A relaxed peek is enough, since only the reader clears kFresh and the exchange does the
  // ordering.
  if ((mMiddle.load(std::memory_order_relaxed) & kFresh) != 0)
  {
    const uint8_t previous = mMiddle.exchange(mFront, std::memory_order_acq_rel);
    mFront = previous & 3;
  }
  return mBuffers[mFront];
}

bool MidiControllerTable::handleChannel5Controller(int cc, int value, ParamChange& change)
{
  if (cc < 0 || cc > 63)
    return false;
  int param = -1;
  double ringValue = 0.;
  if (!MapControllerValue(acquire()[static_cast<size_t>(cc)], value, param, ringValue))
    return false;
  change = {static_cast<int32_t>(param), ringValue};
  return true;
}
