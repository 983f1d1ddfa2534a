// Parameter-id lookups, the tempo-sync twin, the relative accumulator and the arc ring targets of the adapter.
#include "controllers/TessaloomControllerAdapter.h"

#include "core/ParamIds.h"
#include "core/ParamTable.h"

#include <algorithm>

TessaloomControllerAdapter::TessaloomControllerAdapter(PluginParamAccess* access) : mAccess(access)
{
  rebuildParamIndexCache();
}

int TessaloomControllerAdapter::ParamIndexFromId(const std::string& id)
{
  return FindParamIdByString(id);
}

int TessaloomControllerAdapter::syncTwinOf(int index) const
{
  for (const auto& [base, syncSwitch, division] : kTempoSyncTwins)
    if (base == index)
      return mAccess->getNormalized(syncSwitch) > 0.5f ? division : index;
  return index;
}

void TessaloomControllerAdapter::accumulateRelative(int index, float delta)
{
  std::lock_guard lock(mAccumulatorMutex);
  const float cur = mAccess->getNormalized(index);
  auto [entry, inserted] = mAccumulator.try_emplace(index, Accumulated{cur, cur});
  if (!inserted && entry->second.lastSeen != cur)
    entry->second = {cur, cur};
  entry->second.accumulated = std::clamp(entry->second.accumulated + delta, 0.f, 1.f);
  mAccess->setNormalized(index, entry->second.accumulated);
  entry->second.lastSeen = mAccess->getNormalized(index);
}

void TessaloomControllerAdapter::setArcRingParam(int ring, const std::string& id)
{
  if (ring < 0 || ring >= kArcRings || ParamIndexFromId(id) < 0)
    return;
  std::string& current = mArcRingIds[static_cast<size_t>(ring)];
  if (current != id)
  {
    current = id;
    rebuildParamIndexCache();
  }
}

void TessaloomControllerAdapter::setAltArcRingParam(int ring, const std::string& id)
{
  if (ring < 0 || ring >= kArcRings || ParamIndexFromId(id) < 0)
    return;
  std::string& current = mAltArcRingIds[static_cast<size_t>(ring)];
  if (current != id)
  {
    current = id;
    rebuildParamIndexCache();
  }
}

int TessaloomControllerAdapter::ringParamIndex(int ring, bool altPage) const
{
  if (ring < 0 || ring >= kArcRings)
    return -1;
  const auto& cache = altPage ? mAltRingParamCache : mRingParamCache;
  return cache[static_cast<size_t>(ring)].load(std::memory_order_acquire);
}

void TessaloomControllerAdapter::rebuildParamIndexCache()
{
  for (size_t ring = 0; ring < kArcRings; ++ring)
  {
    mRingParamCache[ring].store(ParamIndexFromId(mArcRingIds[ring]), std::memory_order_release);
    mAltRingParamCache[ring].store(ParamIndexFromId(mAltArcRingIds[ring]), std::memory_order_release);
  }
}
