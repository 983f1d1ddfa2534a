// The product adapter: arc pages and laws, Twister turns, presses and banks, feedback frames, ring targets.
#include "controllers/TessaloomControllerAdapter.h"

#include "controllers/ControllerProfiles.h"
#include "params/EParams.h"
#include "params/ParamIds.h"
#include "params/ParamTable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace
{
using kelvaro::ControllerEvent;
using kelvaro::ControllerEventType;

// What an encoder press toggles on each layer; -1 for layer2 means the layer-1 index shifted by
// OnLayer.
struct ToggleTargets
{
  int layer1;
  int layer2;
};

// Keyed by encoder number. Encoder 2 names kInputMode for both layers, so its press reaches the
// same parameter whichever layer is edited.
const std::map<int, ToggleTargets>& AdapterToggleTargets()
{
  static const std::map<int, ToggleTargets> kTargets = {
    {0, {kV1Play, -1}},
    {1, {kV1Freeze, -1}},
    {2, {kInputMode, kInputMode}},
    {3, {kV1Enable, kV2Enable}},
  };
  return kTargets;
}

// Layer-relative Size, Density and Cutoff: arc rings move them on a logarithmic law.
const std::map<int, std::pair<float, float>>& AdapterLogRanges()
{
  // The keys are layer-1 indices, so a lookup must use the index from before OnLayer shifts it.
  static const std::map<int, std::pair<float, float>> kRanges = {
    {3, {0.001f, 1.5f}},
    {4, {1.0f, 512.0f}},
    {38, {20.0f, 20000.0f}},
  };
  return kRanges;
}

// An index at or past the offset comes back unchanged, so a layer-2 index is not shifted twice.
int OnLayer(int index, int layer)
{
  return index < kLayer2ParamOffset && layer == 1 ? index + kLayer2ParamOffset : index;
}

// Keeps the -1 of an id that names no parameter, because callers use a mapping's place in its bank
// to find its index here; dropping entries would shift the rest.
std::vector<std::vector<int>> ResolveEncoderParams(const kelvaro::ControllerProfile& profile)
{
  std::vector<std::vector<int>> banks;
  for (const kelvaro::EncoderBank& bank : profile.encoderBanks)
  {
    std::vector<int>& indices = banks.emplace_back();
    for (const kelvaro::EncoderMapping& m : bank.mappings)
      indices.push_back(FindParamIdByString(m.paramId));
  }
  return banks;
}
}  // namespace

// mTwisterParams is computed from mTwisterProfile, so the profile must stay declared before it in
// the class: members are initialised in declaration order.
TessaloomControllerAdapter::TessaloomControllerAdapter(PluginParamAccess* access)
  : mAccess(access),
    mArcProfile(DefaultArcProfile()),
    mTwisterProfile(DefaultTwisterProfile()),
    mTwisterParams(ResolveEncoderParams(mTwisterProfile))
{
  for (const auto& [ring, id, label] : {std::tuple{0, "V1Pitch", "Pitch"}, std::tuple{1, "V1Density", "Density"},
                                        std::tuple{2, "V1Jitter", "Jitter"}, std::tuple{3, "V1FilterCutoff", "Cutoff"}})
    mAltArcRings.push_back({ring, id, label, false, 0x0FFFFFFF});
  // Zero is a valid override, so each ring has to start as NaN to mean none.
  for (auto& value : mFeedbackOverride)
    value.store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
  // Comes after both pages have their rows, since it resolves the two of them.
  rebuildParamIndexCache();
}

std::vector<kelvaro::ControllerProfile> TessaloomControllerAdapter::builtInProfiles() const
{
  // The arc profile's ids can change on the UI thread, so the copy is made under the lock.
  std::lock_guard lock(mProfileMutex);
  return {mArcProfile, mTwisterProfile};
}

std::vector<kelvaro::ParameterDescriptor> TessaloomControllerAdapter::listParameters() const
{
  std::vector<kelvaro::ParameterDescriptor> out;
  for (const auto& entry : ParamIdByString())
    out.push_back({entry.first, entry.first});
  return out;
}

int TessaloomControllerAdapter::ParamIndexFromId(const std::string& id) { return FindParamIdByString(id); }

std::string TessaloomControllerAdapter::TargetParamId(int layer1Index)
{
  return IsLearnTarget(layer1Index) ? GetParamInfo(layer1Index).stringId : std::string();
}

int TessaloomControllerAdapter::syncTwinOf(int index) const
{
  // Only the base index of a twin row is replaced; a division's own index falls through and is
  // returned as it is.
  for (const auto& [base, syncSwitch, division] : kTempoSyncTwins)
    if (base == index)
      return mAccess->getNormalized(syncSwitch) > 0.5f ? division : index;
  return index;
}

int TessaloomControllerAdapter::shownParam(int p) const { return syncTwinOf(p); }

void TessaloomControllerAdapter::accumulateRelative(int index, float delta)
{
  // Held across the read, the set and the read-back, so that two controller threads cannot both
  // start from the same value and lose a step.
  std::lock_guard lock(mAccumulatorMutex);
  const float cur = mAccess->getNormalized(index);
  auto [entry, inserted] = mAccumulator.try_emplace(index, Accumulated{cur, cur});
  // A value other than the one last read back means something else moved the parameter, so the old
  // sum is dropped and counting restarts from the present value.
  if (!inserted && entry->second.lastSeen != cur)
    entry->second = {cur, cur};
  entry->second.accumulated = std::clamp(entry->second.accumulated + delta, 0.f, 1.f);
  mAccess->setNormalized(index, entry->second.accumulated);
  // Reads the value back rather than keeping the sum: if a sum of 0.501 reads back as 0.5 on a
  // stepped parameter, 0.5 is what the next call must compare with. Otherwise each small step
  // would look like an outside change and the fraction would be lost.
  entry->second.lastSeen = mAccess->getNormalized(index);
}

void TessaloomControllerAdapter::setArcRow(std::vector<kelvaro::ArcRingMapping>& rows, int ring, const std::string& id)
{
  if (ParamIndexFromId(id) < 0)
    return;
  {
    // The inner block releases the mutex before rebuildParamIndexCache takes it again; it is not
    // recursive, so holding it there would deadlock. A missing row or an unchanged id returns
    // without a rebuild.
    std::lock_guard lock(mProfileMutex);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.ring == ring; });
    if (row == rows.end() || row->paramId == id)
      return;
    row->paramId = id;
  }
  rebuildParamIndexCache();
}

void TessaloomControllerAdapter::setArcRingParam(int ring, const std::string& id)
{
  setArcRow(mArcProfile.arcRings, ring, id);
}

void TessaloomControllerAdapter::setAltArcRingParam(int ring, const std::string& id)
{
  setArcRow(mAltArcRings, ring, id);
}

// Takes no lock itself, so the caller must hold mProfileMutex. The result is empty when the ring
// has no row.
std::string TessaloomControllerAdapter::rowParam(const std::vector<kelvaro::ArcRingMapping>& rows, int ring)
{
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.ring == ring; });
  return row == rows.end() ? std::string() : row->paramId;
}

std::string TessaloomControllerAdapter::arcRingParam(int ring) const
{
  std::lock_guard lock(mProfileMutex);
  return rowParam(mArcProfile.arcRings, ring);
}

std::string TessaloomControllerAdapter::altArcRingParam(int ring) const
{
  std::lock_guard lock(mProfileMutex);
  return rowParam(mAltArcRings, ring);
}

int TessaloomControllerAdapter::ringParamIndex(int ring, bool altPage) const
{
  if (ring < 0 || ring >= kArcRings)
    return -1;
  const auto& cache = altPage ? mAltRingParamCache : mRingParamCache;
  // Read without the mutex, so event handling does not wait for a profile edit.
  return cache[static_cast<size_t>(ring)].load(std::memory_order_acquire);
}

void TessaloomControllerAdapter::rebuildParamIndexCache()
{
  // Both pages are resolved into local arrays first, so a reader never sees a passing -1 for a
  // ring that has a parameter. The entries are then stored one by one, so a reader may briefly
  // meet new and old rings side by side.
  std::array<int, kArcRings> page1;
  std::array<int, kArcRings> page2;
  page1.fill(-1);
  page2.fill(-1);
  {
    std::lock_guard lock(mProfileMutex);
    // A later row for the same ring wins; rows whose id names no parameter are skipped.
    for (const auto& r : mArcProfile.arcRings)
      if (const int i = ParamIndexFromId(r.paramId); i >= 0 && r.ring >= 0 && r.ring < kArcRings)
        page1[static_cast<size_t>(r.ring)] = i;
    for (const auto& r : mAltArcRings)
      if (const int i = ParamIndexFromId(r.paramId); i >= 0 && r.ring >= 0 && r.ring < kArcRings)
        page2[static_cast<size_t>(r.ring)] = i;
  }
  for (size_t ring = 0; ring < kArcRings; ++ring)
  {
    mRingParamCache[ring].store(page1[ring], std::memory_order_release);
    mAltRingParamCache[ring].store(page2[ring], std::memory_order_release);
  }
}

void TessaloomControllerAdapter::handleEvent(const ControllerEvent& event) { handleEvent(event, Clock::now()); }

void TessaloomControllerAdapter::handleEvent(const ControllerEvent& event, Clock::time_point now)
{
  switch (event.type)
  {
    case ControllerEventType::EncoderTurn: encoderTurn(event); break;
    case ControllerEventType::EncoderPress: encoderPress(event); break;
    case ControllerEventType::ArcRing: arcEvent(event, now); break;
    case ControllerEventType::EncoderBankChanged:
      // Banks 0 and 1 stand for the two layers; other banks leave the layer alone.
      if (event.index == 0 || event.index == 1)
      {
        // Encoders follow this stored layer, while the arc follows the access object's
        // currentLayer(). A bank change sets both; an arc key tap only asks the access object to
        // change.
        mEditedLayer.store(event.index, std::memory_order_relaxed);
        mAccess->selectLayer(event.index);
      }
      break;
    default: break;
  }
}

void TessaloomControllerAdapter::encoderTurn(const ControllerEvent& event)
{
  const int bank = event.index;
  if (bank < 0 || bank >= static_cast<int>(mTwisterProfile.encoderBanks.size()))
    return;
  const auto& mappings = mTwisterProfile.encoderBanks[static_cast<size_t>(bank)].mappings;
  const auto m =
    std::find_if(mappings.begin(), mappings.end(), [&](const auto& r) { return r.encoder == event.subIndex; });
  if (m == mappings.end())
    return;
  // The mapping's place in its bank selects the index resolved at construction, so no id is looked
  // up during a turn.
  int index = mTwisterParams[static_cast<size_t>(bank)][static_cast<size_t>(m - mappings.begin())];
  if (index < 0)
    return;
  index = OnLayer(index, editedLayer());
  // With tempo sync on, the turn goes to the division through the accumulator, scaled up: an event
  // value of 0.01 adds 0.0225.
  if (const int twin = syncTwinOf(index); twin != index)
  {
    accumulateRelative(twin, event.value * kTwisterDivisionScale);
    return;
  }
  mAccess->setNormalized(index, std::clamp(mAccess->getNormalized(index) + event.value, 0.f, 1.f));
}

void TessaloomControllerAdapter::encoderPress(const ControllerEvent& event)
{
  const auto& targets = AdapterToggleTargets();
  const auto row = targets.find(event.subIndex);
  if (row == targets.end())
    return;
  int param = row->second.layer1;
  // On layer 2, encoder 3 uses its own kV2Enable, while encoder 0 has -1 and gets kV1Play shifted
  // by the layer offset.
  if (editedLayer() == 1)
    param = row->second.layer2 != -1 ? row->second.layer2 : OnLayer(row->second.layer1, 1);
  mAccess->setNormalized(param, mAccess->getNormalized(param) > 0.5f ? 0.f : 1.f);
}

void TessaloomControllerAdapter::arcEvent(const ControllerEvent& event, Clock::time_point now)
{
  // A zero value marks a key event, with pressed telling down from up; any other value is a turn.
  // Key down only starts the hold, because whether it was a tap is known at release.
  if (event.value == 0.f)
  {
    if (event.pressed)
    {
      mKeyHeld = true;
      mKeyDownTime = now;
      mHoldUsed = false;
      return;
    }
    mKeyHeld = false;
    // Only a turn that opened the second page marks the hold as used. Releasing the key without
    // one switches the layer, however long it was held.
    if (!mHoldUsed)
      mAccess->selectLayer(mAccess->currentLayer() == 0 ? 1 : 0);
    mAltPage = false;
    mHoldUsed = false;
    return;
  }
  // The hold time is checked when a turn arrives, not by a timer. Turns within the first 250 ms
  // still move the first page, and the page then stays switched until the key is released.
  if (mKeyHeld && !mAltPage && now - mKeyDownTime > kHoldForSecondPage)
  {
    mAltPage = true;
    mHoldUsed = true;
  }
  const int cached = ringParamIndex(event.index, mAltPage);
  if (cached < 0)
    return;
  // The cache holds the index named by the row; the shift to the current layer is made for each
  // event, so a layer change needs no rebuild.
  const int p = OnLayer(cached, mAccess->currentLayer());
  if (const int twin = syncTwinOf(p); twin != p)
  {
    accumulateRelative(twin, event.value * kArcDivisionStep);
    return;
  }
  const float d = mAccess->getNormalized(p);
  float n;
  // Looked up by the unshifted index, so one row serves both layers.
  if (const auto range = AdapterLogRanges().find(cached); range != AdapterLogRanges().end())
  {
    const auto [lo, hi] = range->second;
    // Converts to a log position, steps there and converts back. On 20..20000 a tick of 1 from the
    // bottom reaches about 20.07, where a linear step would jump to about 30.
    float g = std::log(std::max(lo + (hi - lo) * d, lo) / lo) / std::log(hi / lo) + event.value * kArcStep;
    g = std::clamp(g, 0.f, 1.f);
    n = std::clamp((lo * std::pow(hi / lo, g) - lo) / (hi - lo), 0.f, 1.f);
  }
  else
    n = std::clamp(d + event.value * kArcStep, 0.f, 1.f);
  mAccess->setNormalized(p, n);
}

void TessaloomControllerAdapter::setFeedbackOverride(int ring, float value)
{
  // A NaN would read as no override; a value past the ring's range would overrun its LEDs.
  if (ring >= 0 && ring < kArcRings)
    mFeedbackOverride[size_t(ring)].store(std::isfinite(value) ? std::clamp(value, 0.f, 1.f) : 0.f,
                                          std::memory_order_relaxed);
}

std::optional<float> TessaloomControllerAdapter::feedbackOverride(int ring) const
{
  if (ring < 0 || ring >= kArcRings)
    return std::nullopt;
  const float value = mFeedbackOverride[size_t(ring)].load(std::memory_order_relaxed);
  return std::isnan(value) ? std::nullopt : std::optional<float>(value);
}

kelvaro::FeedbackFrame TessaloomControllerAdapter::buildFeedback()
{
  kelvaro::FeedbackFrame frame;
  frame.sessionId = "tessaloom";
  frame.clearDisplays = false;
  std::vector<kelvaro::ArcRingMapping> rings;
  const int layer = editedLayer();
  {
    std::lock_guard lock(mProfileMutex);
    // Copied so that the parameter reads and the building of the frame below run without the lock.
    rings = mArcProfile.arcRings;
  }
  const int arcLayer = mAccess->currentLayer();
  for (const auto& row : rings)
  {
    const int cached = ringParamIndex(row.ring, mAltPage);
    if (cached < 0)
      continue;
    const int shown = shownParam(OnLayer(cached, arcLayer));
    const std::optional<float> replaced = feedbackOverride(row.ring);
    // The override replaces the value only while the ring shows Position of the arc's current
    // layer; with another parameter there, the parameter's own value is shown.
    const float value = replaced && shown == OnLayer(kV1Position, arcLayer) ? *replaced : mAccess->getNormalized(shown);
    frame.items.push_back({"arc:" + std::to_string(row.ring), row.paramId, value, row.colour, {}, false});
  }
  if (layer < 0 || layer >= static_cast<int>(mTwisterProfile.encoderBanks.size()))
    return frame;
  const auto& encoders = mTwisterProfile.encoderBanks[static_cast<size_t>(layer)].mappings;
  const std::vector<int>& indices = mTwisterParams[static_cast<size_t>(layer)];
  for (size_t e = 0; e < encoders.size(); ++e)
  {
    const kelvaro::EncoderMapping& m = encoders[e];
    int index = indices[e];
    // Skips a mapping whose id named no parameter; the loop index still advances, keeping encoders
    // and indices in step.
    if (index < 0)
      continue;
    index = OnLayer(index, layer);
    const int shown = shownParam(index);
    float value;
    // Position encoders show the moving playhead rather than the stored value.
    if (index == kV1Position)
      value = mAccess->playheadPosition(0);
    else if (index == kV2Position)
      value = mAccess->playheadPosition(1);
    else
      value = mAccess->getNormalized(shown);
    // The target names bank and encoder, such as "encoder:1:5" for encoder 5 in bank 1.
    frame.items.push_back(
      {"encoder:" + std::to_string(layer) + ":" + std::to_string(m.encoder), m.paramId, value, m.colour, {}, false});
  }
  return frame;
}
