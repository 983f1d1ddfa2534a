// The worker-thread render host: module loading, the instance, and a render on a thread of its own.
#include "tests/vst3/WorkerRenderHost.h"

#include "tests/vst3/HostObjects.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <dlfcn.h>

#include <algorithm>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace vst3test
{
// Each failing step leaves its reason in mError and returns, with the later pointers still null,
// so Ok() is false.
WorkerRenderHost::WorkerRenderHost(const char* path, const std::array<uint8_t, 16>& cid)
{
  // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a render; RTLD_LOCAL
  // keeps the module's symbols from resolving those of modules loaded later.
  mHandle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (mHandle == nullptr)
  {
    mError = dlerror();
    return;
  }
  auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(mHandle, "GetPluginFactory"));
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(mHandle, "ModuleEntry"));
  mExit = reinterpret_cast<bool (*)()>(dlsym(mHandle, "ModuleExit"));
  // The tests run left to right, so the entry is called only once all three functions have been
  // found.
  if (getFactory == nullptr || entry == nullptr || mExit == nullptr || !entry(mHandle))
  {
    mError = "the module's entry points are missing or its entry failed";
    return;
  }
  IPluginFactory* factory = getFactory();
  if (factory == nullptr)
  {
    mError = "no factory";
    return;
  }
  // The class id goes in as its 16 raw bytes behind a string pointer type; it is not text and has
  // no terminator.
  factory->createInstance(reinterpret_cast<FIDString>(cid.data()), IComponent::iid,
                          reinterpret_cast<void**>(&mComponent));
  factory->release();
  if (mComponent == nullptr)
  {
    mError = "no instance";
    return;
  }
  mComponent->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&mProcessor));
  mComponent->queryInterface(IEditController::iid, reinterpret_cast<void**>(&mController));
  // No context: the host offers no run loop.
  mComponent->initialize(nullptr);
}

// The instance is terminated while its interfaces are still held, then each reference is given
// back. The library is closed last, because the code behind those release calls lives in it.
WorkerRenderHost::~WorkerRenderHost()
{
  if (mComponent)
  {
    mComponent->terminate();
    if (mProcessor)
      mProcessor->release();
    if (mController)
      mController->release();
    mComponent->release();
  }
  if (mExit)
    mExit();
  if (mHandle)
    dlclose(mHandle);
}

WorkerRenderHost::Result WorkerRenderHost::Render(const Job& job)
{
  Result result;
  // The job and the result are captured by reference, which holds because join comes before either
  // goes out of scope.
  std::thread worker([&] { RenderOnThisThread(job, result); });
  worker.join();
  return result;
}

// Follows the order VST3 asks for: bus layout, set-up, activation, processing, then the last two
// undone in reverse. It uses mProcessor and mComponent unchecked, so Ok() must hold before a
// render.
void WorkerRenderHost::RenderOnThisThread(const Job& job, Result& result)
{
  SpeakerArrangement in = job.inputChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
  SpeakerArrangement out = SpeakerArr::kStereo;
  result.arrangementAccepted = mProcessor->setBusArrangements(&in, 1, &out, 1) == kResultTrue;
  // The layout is read back because a refused request leaves the plug-in with another one, and the
  // input buffers must match what it kept.
  SpeakerArrangement kept = SpeakerArr::kStereo;
  mProcessor->getBusArrangement(kInput, 0, kept);
  const int inputChannels = SpeakerArr::getChannelCount(kept);

  ProcessSetup setup{kOffline, kSample32, job.blockFrames, job.sampleRate};
  // Leaves processed false and the output empty, which tells a failed set-up from a silent render.
  if (mProcessor->setupProcessing(setup) != kResultOk || mComponent->setActive(true) != kResultOk)
    return;
  mProcessor->setProcessing(true);

  const auto block = static_cast<size_t>(job.blockFrames);
  std::vector<std::vector<float>> inputs(static_cast<size_t>(std::max(inputChannels, 0)), std::vector<float>(block));
  std::array<std::vector<float>, 2> outputs{std::vector<float>(block), std::vector<float>(block)};
  std::vector<float*> inPtrs;
  for (auto& channel : inputs)
    inPtrs.push_back(channel.data());
  float* outPtrs[2] = {outputs[0].data(), outputs[1].data()};
  AudioBusBuffers inBus{};
  inBus.numChannels = static_cast<int32>(inPtrs.size());
  inBus.channelBuffers32 = inPtrs.data();
  AudioBusBuffers outBus{};
  outBus.numChannels = 2;
  outBus.channelBuffers32 = outPtrs;
  ParamChanges changes;
  ProcessContext context{};
  context.sampleRate = job.sampleRate;
  ProcessData data{};
  data.processMode = kOffline;
  data.symbolicSampleSize = kSample32;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  data.inputParameterChanges = &changes;
  data.processContext = &context;

  for (auto& channel : result.output)
    channel.reserve(static_cast<size_t>(job.frames));
  result.processed = true;
  for (int64_t start = 0; start < job.frames; start += job.blockFrames)
  {
    // The last block may be shorter: 1000 frames in blocks of 512 give 512 and then 488.
    const int n = static_cast<int>(std::min<int64_t>(job.blockFrames, job.frames - start));
    changes.Clear();
    // Points are sent with offsets within their block: with blocks of 512, frame 600 goes out in
    // the second block at offset 88. A point at or past the end of the job is not sent.
    for (const Point& p : job.points)
      if (p.frame >= start && p.frame < start + n)
        changes.Add(p.id, static_cast<int>(p.frame - start), p.value);
    for (size_t c = 0; c < inputs.size(); ++c)
      for (int i = 0; i < n; ++i)
        inputs[c][static_cast<size_t>(i)] = job.input ? job.input(static_cast<int>(c), start + i) : 0.f;
    data.numSamples = n;
    context.projectTimeSamples = start;
    // A failed call marks the result but the loop goes on, so the output still has job.frames
    // frames per channel.
    if (mProcessor->process(data) != kResultOk)
      result.processed = false;
    for (size_t c = 0; c < 2; ++c)
      result.output[c].insert(result.output[c].end(), outputs[c].begin(), outputs[c].begin() + n);
  }
  mProcessor->setProcessing(false);
  mComponent->setActive(false);
}
}  // namespace vst3test
