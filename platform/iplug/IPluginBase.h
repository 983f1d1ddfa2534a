// Plug-in base: settings, instance info, the parameter list, change hooks, state hooks and preset slots.
#pragma once

#include "platform/iplug/Config.h"
#include "platform/iplug/IByteChunk.h"
#include "platform/iplug/IByteStream.h"
#include "platform/iplug/IParam.h"
#include "platform/iplug/IPlugConstants.h"
#include "platform/iplug/InstanceInfo.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace iplug
{
class IPluginBase
{
public:
  IPluginBase(const InstanceInfo& info, const Config& config);
  virtual ~IPluginBase();
  IPluginBase(const IPluginBase&) = delete;
  IPluginBase& operator=(const IPluginBase&) = delete;

  // Parameters. The index must lie in 0..NParams()-1 (asserted); values are atomic, any thread may use them.
  IParam* GetParam(int paramIdx);
  const IParam* GetParam(int paramIdx) const;
  int NParams() const { return static_cast<int>(mParams.size()); }
  bool IsValidParamIdx(int paramIdx) const { return paramIdx >= 0 && paramIdx < NParams(); }

  // Identity and instance.
  const std::string& GetPluginName() const { return mConfig.pluginName; }
  int32_t GetUniqueID() const { return mConfig.uniqueID; }
  bool DoesMIDIIn() const { return mConfig.plugDoesMidiIn; }
  bool DoesMIDIOut() const { return mConfig.plugDoesMidiOut; }
  bool DoesStateChunks() const { return mConfig.plugDoesChunks; }
  EAPI GetAPI() const { return mInfo.api; }
  bool IsStandalone() const { return mInfo.api == kAPIAPP; }
  bool IsInstrumentEdition() const { return mInfo.edition == EEdition::Instrument; }

  // A parameter changed. The three-argument form is what the framework calls (host, UI, preset recall); its
  // default forwards to the one-argument form. They run on the thread of the change.
  virtual void OnParamChange(int paramIdx) {}
  virtual void OnParamChange(int paramIdx, EParamSource source, int sampleOffset) { OnParamChange(paramIdx); }
  // Called after a state or preset restore.
  virtual void OnRestoreState() {}

  // State hooks (any thread the host or the plug-in saves and restores on). The defaults hold the parameter
  // values only, so a plug-in without a state format of its own still keeps its settings.
  virtual bool SerializeState(IByteChunk& chunk) const { return SerializeParams(chunk); }
  virtual int UnserializeState(const IByteChunk& chunk, int startPos) { return UnserializeParams(chunk, startPos); }
  // Writes the bytes SerializeState appends straight to sink, so that a large state is never gathered in memory
  // first. The default serialises into a chunk and writes that.
  virtual bool SerializeStateTo(IByteSink& sink) const;
  // UnserializeState of the state in a source that knows its size, read straight from it: a large state is never
  // gathered in memory first. The result counts from where the source started. The default reads the source into a
  // chunk and restores that.
  virtual int UnserializeStateFrom(IByteSource& source);
  // The plain parameter values, in index order, that UnserializeState of the state in source would leave: only they
  // are kept, the rest of the state is checked as UnserializeState checks it and passed over. False for a state it
  // would refuse. Reading stops where UnserializeState would return. The default reads NParams() doubles.
  virtual bool ReadStateParamValues(IByteSource& source, std::vector<double>& values);
  // Every parameter's plain value as a double, in index order.
  bool SerializeParams(IByteChunk& chunk) const;
  // Reads NParams() doubles; only when all are present are they applied (constrained), each followed by
  // OnParamChange with the preset-recall source. Returns the position after them, or -1.
  int UnserializeParams(const IByteChunk& chunk, int startPos);

  // Entry points for wrappers: exceptions become the failure value. LoadState calls OnRestoreState on success.
  bool SaveState(IByteChunk& chunk) const;
  bool SaveStateTo(IByteSink& sink) const;
  int LoadState(const IByteChunk& chunk, int startPos);
  int LoadStateFrom(IByteSource& source);
  bool LoadStateParamValues(IByteSource& source, std::vector<double>& values);

  // Presets: NPresets() slots, named "empty" until made. Made during construction, recalled by the host.
  int NPresets() const { return static_cast<int>(mPresets.size()); }
  // What a slot holds: nothing yet, a whole state chunk (restored through UnserializeState), or parameter values.
  enum class EPresetKind
  {
    Empty,
    State,
    Values,
  };
  EPresetKind GetPresetKind(int idx) const;
  // Fills the next nPresets free slots with the current state (state chunk when the plug-in does chunks and
  // SerializeState succeeds, else the parameter values). False when no slot was free.
  bool MakeDefaultPreset(const char* name, int nPresets = 1);
  // Fills the next free slot: every parameter at its default except the listed (index, plain value) pairs.
  // False, and no slot used, when no slot is free or an index is invalid.
  bool MakePresetFromNamedParams(const char* name, std::initializer_list<std::pair<int, double>> values);
  // Applies slot idx and calls OnRestoreState; tells the host that every parameter may have changed.
  bool RestorePreset(int idx);
  const char* GetPresetName(int idx) const;
  int GetCurrentPresetIdx() const { return mCurrentPresetIdx; }

protected:
  IHostCallbacks* GetHost() const { return mInfo.host; }

private:
  struct Preset
  {
    std::string name = "empty";
    bool initialized = false;
    bool isChunk = false;
    IByteChunk chunk;  // state chunk, when isChunk
    std::vector<double> values;  // plain parameter values otherwise
  };
  Preset* NextFreePreset();
  void ApplyParamValues(const std::vector<double>& values);

  InstanceInfo mInfo;
  Config mConfig;
  std::vector<std::unique_ptr<IParam>> mParams;
  std::vector<Preset> mPresets;
  int mCurrentPresetIdx = 0;
};
}  // namespace iplug
