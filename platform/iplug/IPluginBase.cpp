// Parameter list, state entry points and preset slots of the plug-in base.
#include "platform/iplug/IPluginBase.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdio>
#include <exception>

namespace iplug
{
namespace
{
// Holds a plug-in's parameters and preset slots and moves their values in and out of byte chunks
// and streams. The Save and Load entry points wrap the virtual state hooks, so an override that
// throws ends as a logged failure value. The default hooks read a complete set of values before
// ApplyParamValues touches a parameter, and OnRestoreState follows a load that succeeded. Presets
// run on the same paths: a filled slot holds either a chunk from SaveState or a list of plain
// values.
void LogException(const char* where, const char* what) { std::fprintf(stderr, "[iplug] %s failed: %s\n", where, what); }

// What a wrapper's entry point returns: call's result, or failure when it throws (logged with where).
template <typename Result, typename Call> Result CatchingExceptions(const char* where, Result failure, Call call)
{
  try
  {
    return call();
  }
  catch (const std::exception& e)
  {
    LogException(where, e.what());
  }
  catch (...)
  {
    LogException(where, "unknown exception");
  }
  return failure;
}
}  // namespace

// A negative count is clamped to 0 before the cast, since -1 as size_t would ask for an enormous
// vector.
IPluginBase::IPluginBase(const InstanceInfo& info, const Config& config)
  : mInfo(info), mConfig(config), mPresets(static_cast<size_t>(std::max(config.nPresets, 0)))
{
  mParams.reserve(static_cast<size_t>(std::max(config.nParams, 0)));
  for (int i = 0; i < config.nParams; ++i)
    mParams.push_back(std::make_unique<IParam>());
}

IPluginBase::~IPluginBase() = default;

IParam* IPluginBase::GetParam(int paramIdx)
{
  assert(IsValidParamIdx(paramIdx));
  // With NDEBUG the assert vanishes, so this check is what turns a bad index into null.
  return IsValidParamIdx(paramIdx) ? mParams[static_cast<size_t>(paramIdx)].get() : nullptr;
}

const IParam* IPluginBase::GetParam(int paramIdx) const
{
  assert(IsValidParamIdx(paramIdx));
  return IsValidParamIdx(paramIdx) ? mParams[static_cast<size_t>(paramIdx)].get() : nullptr;
}

bool IPluginBase::SerializeParams(IByteChunk& chunk) const
{
  for (const auto& param : mParams)
  {
    const double v = param->Value();
    // On failure the values already put stay in the chunk, so the caller must discard it.
    if (chunk.Put(&v) < 0)
      return false;
  }
  return true;
}

bool IPluginBase::SerializeStateTo(IByteSink& sink) const
{
  IByteChunk chunk;
  // The && keeps a failed serialisation from writing anything to the sink.
  return SerializeState(chunk) && sink.Write(chunk.GetData(), static_cast<uint64_t>(chunk.Size()));
}

int IPluginBase::UnserializeStateFrom(IByteSource& source)
{
  const uint64_t size = source.Remaining();
  IByteChunk chunk;
  // Chunk sizes are int, so the INT_MAX test comes first and makes the casts after it lossless.
  if (size > static_cast<uint64_t>(INT_MAX) || chunk.Resize(static_cast<int>(size)) != static_cast<int>(size) ||
      !source.Read(chunk.GetData(), size))
    return -1;
  return UnserializeState(chunk, 0);
}

bool IPluginBase::ReadStateParamValues(IByteSource& source, std::vector<double>& values)
{
  // With 10 parameters this is 80 bytes; whatever follows them in the source stays unread.
  const int bytes = NParams() * static_cast<int>(sizeof(double));
  IByteChunk stored;
  if (stored.Resize(bytes) != bytes || !source.Read(stored.GetData(), static_cast<uint64_t>(bytes)))
    return false;
  values.assign(mParams.size(), 0.);
  int pos = 0;
  for (double& v : values)
    pos = stored.Get(&v, pos);
  return true;
}

int IPluginBase::UnserializeParams(const IByteChunk& chunk, int startPos)
{
  // Values are gathered here first, so a short chunk changes nothing: with 3 parameters and 20
  // bytes, the third read fails and -1 is returned before any is set.
  std::vector<double> values(mParams.size());
  int pos = startPos;
  for (double& v : values)
  {
    pos = chunk.Get(&v, pos);
    if (pos < 0)
      return -1;
  }
  ApplyParamValues(values);
  return pos;
}

void IPluginBase::ApplyParamValues(const std::vector<double>& values)
{
  // Two passes, so that an OnParamChange that looks at other parameters finds them restored too. A
  // list shorter than the parameters leaves the rest as they are.
  for (size_t i = 0; i < values.size() && i < mParams.size(); ++i)
    mParams[i]->Set(values[i]);
  for (size_t i = 0; i < values.size() && i < mParams.size(); ++i)
    OnParamChange(static_cast<int>(i), kPresetRecall, -1);
}

bool IPluginBase::SaveState(IByteChunk& chunk) const
{
  return CatchingExceptions("SerializeState", false, [&] { return SerializeState(chunk); });
}

bool IPluginBase::SaveStateTo(IByteSink& sink) const
{
  return CatchingExceptions("SerializeStateTo", false, [&] { return SerializeStateTo(sink); });
}

int IPluginBase::LoadState(const IByteChunk& chunk, int startPos)
{
  return CatchingExceptions("UnserializeState", -1,
                            [&]
                            {
                              const int pos = UnserializeState(chunk, startPos);
                              // Runs inside the guarded call: if OnRestoreState throws, the result
                              // is -1 although the state has already been applied.
                              if (pos >= 0)
                                OnRestoreState();
                              return pos;
                            });
}

int IPluginBase::LoadStateFrom(IByteSource& source)
{
  return CatchingExceptions("UnserializeStateFrom", -1,
                            [&]
                            {
                              const int pos = UnserializeStateFrom(source);
                              if (pos >= 0)
                                OnRestoreState();
                              return pos;
                            });
}

bool IPluginBase::LoadStateParamValues(IByteSource& source, std::vector<double>& values)
{
  return CatchingExceptions("ReadStateParamValues", false, [&] { return ReadStateParamValues(source, values); });
}

// Lowest free slot first. The pointer stays valid because mPresets is sized in the constructor and
// never resized.
IPluginBase::Preset* IPluginBase::NextFreePreset()
{
  for (Preset& preset : mPresets)
  {
    if (!preset.initialized)
      return &preset;
  }
  return nullptr;
}

bool IPluginBase::MakeDefaultPreset(const char* name, int nPresets)
{
  bool made = false;
  for (int i = 0; i < nPresets; ++i)
  {
    Preset* preset = NextFreePreset();
    // Running out is no failure once a slot was filled: asking for 5 with 2 free fills 2 and
    // returns true.
    if (!preset)
      break;
    preset->name = name ? name : "";
    preset->chunk.Clear();
    preset->values.clear();
    preset->isChunk = DoesStateChunks() && SaveState(preset->chunk);
    if (!preset->isChunk)
    {
      // Drops whatever a failed SaveState had appended before the slot falls back to plain values.
      preset->chunk.Clear();
      for (const auto& param : mParams)
        preset->values.push_back(param->Value());
    }
    // Set last, so an exception while filling leaves the slot free.
    preset->initialized = true;
    made = true;
  }
  return made;
}

bool IPluginBase::MakePresetFromNamedParams(const char* name, std::initializer_list<std::pair<int, double>> values)
{
  Preset* preset = NextFreePreset();
  if (!preset)
    return false;
  // Built apart from the slot, so an invalid index can return without using it up. When an index
  // is listed twice, the later pair wins.
  std::vector<double> plain;
  plain.reserve(mParams.size());
  for (const auto& param : mParams)
    plain.push_back(param->GetDefault());
  for (const auto& [paramIdx, value] : values)
  {
    if (!IsValidParamIdx(paramIdx))
      return false;
    plain[static_cast<size_t>(paramIdx)] = mParams[static_cast<size_t>(paramIdx)]->Constrain(value);
  }
  preset->name = name ? name : "";
  preset->isChunk = false;
  preset->values = std::move(plain);
  preset->initialized = true;
  return true;
}

IPluginBase::EPresetKind IPluginBase::GetPresetKind(int idx) const
{
  // An index out of range reads as Empty, just like an unfilled slot.
  if (idx < 0 || idx >= NPresets() || !mPresets[static_cast<size_t>(idx)].initialized)
    return EPresetKind::Empty;
  return mPresets[static_cast<size_t>(idx)].isChunk ? EPresetKind::State : EPresetKind::Values;
}

bool IPluginBase::RestorePreset(int idx)
{
  if (idx < 0 || idx >= NPresets() || !mPresets[static_cast<size_t>(idx)].initialized)
    return false;
  const Preset& preset = mPresets[static_cast<size_t>(idx)];
  if (preset.isChunk)
  {
    // LoadState catches exceptions and calls OnRestoreState itself; the values branch has to do
    // both on its own.
    if (LoadState(preset.chunk, 0) < 0)
      return false;
  }
  else
  {
    try
    {
      ApplyParamValues(preset.values);
      OnRestoreState();
    }
    catch (const std::exception& e)
    {
      LogException("RestorePreset", e.what());
      return false;
    }
    catch (...)
    {
      LogException("RestorePreset", "unknown exception");
      return false;
    }
  }
  // Reached only after a successful restore, so a failed one keeps the previous index and the host
  // hears nothing.
  mCurrentPresetIdx = idx;
  if (IHostCallbacks* host = GetHost())
    host->InformHostOfAllParamsChanged();
  return true;
}

const char* IPluginBase::GetPresetName(int idx) const
{
  if (idx < 0 || idx >= NPresets())
    return "";
  // The pointer belongs to the slot's string and holds until that name is changed.
  return mPresets[static_cast<size_t>(idx)].name.c_str();
}
}  // namespace iplug
