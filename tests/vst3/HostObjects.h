// The host side of VST3 calls for tests: a memory stream, parameter change queues, an event list, a component
// handler that records what the plug-in tells it, and a wrapped probe plug-in held the way a host holds one (the
// run loop and plug frame are in tests/vst3/TestRunLoop.h).
#pragma once

#include "platform/iplug/vst3/IPlugVST3.h"
#include "tests/vst3/ProbePlug.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vst3test
{
// Objects the test owns on the stack: reference counting is a no-op.
#define VST3TEST_NO_REFCOUNT                                                                                           \
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }                                                         \
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

class MemoryStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}
  const std::vector<uint8_t>& Bytes() const { return mBytes; }
  void Rewind() { mPos = 0; }
  // As some hosts' streams: seek, tell and ISizeableStream are not implemented, so the stream cannot tell its length
  // or be cut.
  bool hidesLength = false;
  // As some hosts' streams: no read hands over more than this many bytes (0: no limit).
  Steinberg::int32 mostPerRead = 0;

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  VST3TEST_NO_REFCOUNT
  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
  Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                      Steinberg::int32* numBytesWritten) override;
  Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
  Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;
  Steinberg::tresult PLUGIN_API getStreamSize(Steinberg::int64& size) override;
  Steinberg::tresult PLUGIN_API setStreamSize(Steinberg::int64 size) override;

private:
  std::vector<uint8_t> mBytes;
  size_t mPos = 0;
};

class ParamQueue final : public Steinberg::Vst::IParamValueQueue
{
public:
  explicit ParamQueue(Steinberg::Vst::ParamID id) : mId(id) {}
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  VST3TEST_NO_REFCOUNT
  Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return mId; }
  Steinberg::int32 PLUGIN_API getPointCount() override { return static_cast<Steinberg::int32>(mPoints.size()); }
  Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                         Steinberg::Vst::ParamValue& value) override;
  Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                         Steinberg::int32& index) override;

private:
  Steinberg::Vst::ParamID mId;
  std::vector<std::pair<Steinberg::int32, double>> mPoints;
};

class ParamChanges final : public Steinberg::Vst::IParameterChanges
{
public:
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  VST3TEST_NO_REFCOUNT
  Steinberg::int32 PLUGIN_API getParameterCount() override { return static_cast<Steinberg::int32>(mQueues.size()); }
  Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
  Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                Steinberg::int32& index) override;
  // Test side: one point on the queue of id.
  void Add(Steinberg::Vst::ParamID id, int offset, double value);
  void Clear() { mQueues.clear(); }

private:
  std::vector<std::unique_ptr<ParamQueue>> mQueues;
};

class EventList final : public Steinberg::Vst::IEventList
{
public:
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  VST3TEST_NO_REFCOUNT
  Steinberg::int32 PLUGIN_API getEventCount() override { return static_cast<Steinberg::int32>(mEvents.size()); }
  Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index, Steinberg::Vst::Event& e) override;
  Steinberg::tresult PLUGIN_API addEvent(Steinberg::Vst::Event& e) override;
  void AddNoteOn(int offset, int pitch, float velocity, int channel = 0);
  void AddNoteOff(int offset, int pitch, int channel = 0);
  void Clear() { mEvents.clear(); }
  const std::vector<Steinberg::Vst::Event>& Events() const { return mEvents; }

private:
  std::vector<Steinberg::Vst::Event> mEvents;
};

class RecordingHandler final : public Steinberg::Vst::IComponentHandler
{
public:
  struct Call
  {
    char kind;  // 'b' begin, 'p' perform, 'e' end, 'r' restart
    Steinberg::Vst::ParamID id;
    double value;
    std::thread::id thread;
  };
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  VST3TEST_NO_REFCOUNT
  Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                            Steinberg::Vst::ParamValue valueNormalized) override;
  Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;
  // Recorded one call at a time: a host without a run loop may hear from more than one thread.
  std::vector<Call> calls;
  std::function<void(Steinberg::Vst::ParamID, double)> onPerformEdit;  // what the host does with a reported value
  std::function<void()> onEndEdit;  // what the host does when an edit gesture ends
  std::function<void()> onCall;  // what the host does first in every call

private:
  // Guarded by a spin flag rather than a mutex, so the lock counts of process calls see none of the host's own.
  void Record(const Call& call);
  std::atomic_flag mRecording = ATOMIC_FLAG_INIT;
};

// Stereo 32- or 64-bit buffers for one process call, plus the ProcessData that points at them.
class AudioBlock
{
public:
  AudioBlock(int maxFrames, bool use64);
  Steinberg::Vst::ProcessData& Data(int nFrames);
  float* In32(int c) { return mIn32[static_cast<size_t>(c)].data(); }
  float* Out32(int c) { return mOut32[static_cast<size_t>(c)].data(); }
  double* In64(int c) { return mIn64[static_cast<size_t>(c)].data(); }
  double* Out64(int c) { return mOut64[static_cast<size_t>(c)].data(); }
  ParamChanges changes;
  ParamChanges outChanges;
  EventList events;
  EventList outEvents;
  Steinberg::Vst::ProcessContext context{};

private:
  bool mUse64;
  std::vector<std::vector<float>> mIn32, mOut32;
  std::vector<std::vector<double>> mIn64, mOut64;
  float* mIn32Ptr[2];
  float* mOut32Ptr[2];
  double* mIn64Ptr[2];
  double* mOut64Ptr[2];
  Steinberg::Vst::AudioBusBuffers mInBus{};
  Steinberg::Vst::AudioBusBuffers mOutBus{};
  Steinberg::Vst::ProcessData mData{};
};

// One wrapped probe, initialised with `context` and held through the interfaces a host would query.
class ProbeInstance
{
public:
  // makePlug builds the plug-in the wrapper drives: a ProbePlug when empty.
  explicit ProbeInstance(iplug::EEdition edition = iplug::EEdition::Instrument, Steinberg::FUnknown* context = nullptr,
                         const iplug::IPlugVST3::PlugFactory& makePlug = {});
  ProbeInstance(const ProbeInstance&) = delete;
  ProbeInstance& operator=(const ProbeInstance&) = delete;
  ~ProbeInstance() { Release(); }
  // Terminates the component and lets every interface go; later calls do nothing.
  void Release();
  ProbePlug& Probe() { return dynamic_cast<ProbePlug&>(wrapper->Plug()); }

  Steinberg::Vst::IAudioProcessor* processor = nullptr;
  Steinberg::Vst::IComponent* component = nullptr;
  Steinberg::Vst::IEditController* controller = nullptr;
  iplug::IPlugVST3* wrapper = nullptr;
};
}  // namespace vst3test
