// The note side of a layer: slots and stealing in Instrument mode, releases, mode switches and the play position.
#include "engine/layer/Layer.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint64_t kFreePoolSize = kGrainPoolSize;
constexpr float kMaxVoiceLevel = 2.0f;  // the top of a voice's output level
}  // namespace

void Layer::ApplyPolyMode(bool instrument)
{
  const bool leaving = mInstrument && !instrument;
  mInstrument = instrument;
  if (instrument)
  {
    for (auto& voice : mVoices)
    {
      voice.SetRole(kInstrumentGrainPoolSize, true);
    }
    return;
  }
  mVoices[0].SetRole(kFreePoolSize, false);
  // Voice 0 kept the level of the last note it played as a note voice; Free mode plays at rest until its own note.
  // Only on the way out: a Free-mode note held while Free mode is set again keeps its level.
  if (leaving)
    mVoices[0].voiceLevel = kRestingVoiceLevel;
  for (size_t i = 1; i < mVoices.size(); ++i)
  {
    mVoices[i].SetGate(false);
    mVoices[i].SetRole(0, false);
    // As note voices they kept their grains through the release; left in the pool, those would resume mid-window
    // under the next note in Instrument mode.
    mVoices[i].RequestClear();
  }
  for (int i = 0; i < kVoices; ++i)
    FreeSlot(i);
  mNoteTriggerCount = 0;
}

void Layer::ApplyReleaseVoices()
{
  for (size_t i = 0; i < mSlots.size(); ++i)
  {
    if (mSlots[i].note < 0)
      continue;
    mSlots[i].held = false;
    mVoices[i].SetGate(false);
  }
}

void Layer::ApplyPosition(float position)
{
  if (mInstrument)
  {
    // Every sounding note moves, and voice 0 always, sounding or not: a new note starts where voice 0 stands.
    for (size_t i = 0; i < mSlots.size(); ++i)
      if (i == 0 || (mSlots[i].note >= 0 && mVoices[i].IsSounding()))
        mVoices[i].SetPosition(position);
    return;
  }
  mVoices[0].SetPosition(position);
  if (Engine() == kStretch)
    SetStretchPosition(position);
}

void Layer::FreeSlot(int i) { mSlots[size_t(i)] = NoteSlot{}; }

void Layer::PassNoteTriggers()
{
  if (mNoteTriggerCount == 0)
    return;
  // Voice 0's settings are the ones every note voice renders this block with.
  const GrainVoiceSettings s = SanitisedSettings(mVoices[0]);
  const EuclidPattern pattern = MakeEuclidPattern(s);
  const int32_t steps = EuclidPatternSteps(s);
  for (size_t k = 0; k < mNoteTriggerCount; ++k)
  {
    GrainVoice& voice = mVoices[mNoteTriggers[k] & 3u];
    if (s.triggerMode == kTriggerClock)
      voice.QueueTriggers(1);
    else if (s.triggerMode == kTriggerEuclidean)
    {
      // One pattern for the layer, as in Free mode: each note takes the next step, whichever voice plays it.
      const int32_t step = mEuclidStep % steps;
      if (pattern[size_t(step)] != 0)
        voice.QueueTriggers(1);
      mEuclidStep = (step + 1) % steps;
    }
  }
  mNoteTriggerCount = 0;
}

void Layer::NoteOn(int note, float velocity, float rootNote)
{
  ServeRequests();
  if (!mInstrument)
    return;
  if (!std::isfinite(velocity))
    velocity = 0.0f;
  if (!std::isfinite(rootNote))
    rootNote = float(note);

  int chosen = -1;
  for (int i = 0; i < kVoices && chosen < 0; ++i)
    if (mSlots[size_t(i)].held && mSlots[size_t(i)].note == note)
      chosen = i;
  for (int i = 0; i < kVoices && chosen < 0; ++i)
    if (mSlots[size_t(i)].note == note)
      chosen = i;
  for (int i = 0; i < kVoices && chosen < 0; ++i)
    if (mSlots[size_t(i)].note < 0)
      chosen = i;
  // Steal the oldest released note, else the oldest held one; the lower slot wins a tie.
  const auto oldest = [this](bool held)
  {
    int found = -1;
    for (int i = 0; i < kVoices; ++i)
    {
      const NoteSlot& slot = mSlots[size_t(i)];
      if (slot.held == held && (found < 0 || slot.stamp < mSlots[size_t(found)].stamp))
        found = i;
    }
    return found;
  };
  if (chosen < 0)
    chosen = oldest(false);
  if (chosen < 0)
    chosen = oldest(true);

  NoteSlot& slot = mSlots[size_t(chosen)];
  GrainVoice& voice = mVoices[size_t(chosen)];
  if (slot.note >= 0 && slot.note != note)
    voice.SetGate(false);

  slot.note = note;
  slot.velocity = velocity;
  slot.stamp = ++mNoteCounter;
  slot.held = true;

  voice.SetNoteOffset(float(note) - rootNote, voice.glideTime <= 0.001f);
  voice.voiceLevel = std::clamp(0.3f + 0.7f * velocity, 0.0f, kMaxVoiceLevel);
  if (chosen != 0)
    voice.SetPosition(mVoices[0].Position());
  voice.SetGate(true);
  // The note is a trigger in the clocked modes. The layer's next block, which runs in the trigger mode as it stands
  // then, passes it on or drops it: a mode change that arrives with the note counts.
  if (mNoteTriggerCount < mNoteTriggers.size())
    mNoteTriggers[mNoteTriggerCount++] = uint8_t(chosen);

  SubOscillator& sub = mSubs[size_t(chosen)];
  const float hz = 440.0f * std::exp2((float(note) - 69.0f) / 12.0f) * std::exp2(float(sub.Octave()));
  sub.SetFrequency(std::clamp(hz, 1.0f, 20000.0f));
}

void Layer::NoteOff(int note)
{
  ServeRequests();
  if (!mInstrument)
    return;
  int found = -1;
  for (int i = 0; i < kVoices && found < 0; ++i)
    if (mSlots[size_t(i)].held && mSlots[size_t(i)].note == note)
      found = i;
  for (int i = 0; i < kVoices && found < 0; ++i)
    if (mSlots[size_t(i)].note == note)
      found = i;
  if (found < 0 || !mSlots[size_t(found)].held)
    return;
  mSlots[size_t(found)].held = false;
  mVoices[size_t(found)].SetGate(false);
}

bool Layer::AnyNoteHeld() const
{
  return std::any_of(mSlots.begin(), mSlots.end(), [](const NoteSlot& slot) { return slot.held; });
}
