// Creation of plug-in instances, one at a time per process.
#pragma once

#include "core/TessaloomV2.h"

#include <memory>
#include <mutex>

// The process-wide creation lock, made on first use and freed at process exit. The VST3 entry takes it around
// its own construction of instances.
std::mutex& PlugCreationMutex();

// Any thread: constructs a TessaloomV2 inside the creation lock. Null when construction failed (the reason is
// logged); no exception leaves.
std::unique_ptr<TessaloomV2> MakePlug(const iplug::InstanceInfo& info);
