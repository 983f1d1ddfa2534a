// The worker-thread host: the module loaded with dlopen, one instance, blocks rendered on a thread of their own, or
// on the host's UI thread by its kind.
#include "tests/vst3/WorkerThreadHost.h"

#include "tests/HeapCalls.h"
#include "tests/LockCalls.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace vst3test
{
namespace
{
// The output of the process call under way on the calling thread, filled with NaN before the call: a frame still
// NaN has not been written yet.
thread_local AudioBlock* tBlock = nullptr;
// How many frames the call under way must write. In a flush it is 0, so the output counts as
// written from the start and calls to the handler are not counted.
thread_local int tBlockFrames = 0;

// True once no frame of either channel is still NaN. It reads the marks RenderHere sets before
// each call, so it may only run while tBlock is set.
bool OutputWrittenInFull()
{
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < tBlockFrames; ++i)
      if (std::isnan(tBlock->Out32(c)[i]))
        return false;
  return true;
}
}  // namespace

std::vector<WorkerThreadHost::OutputPoint> WorkerThreadHost::Take::PointsOf(ParamID id) const
{
  std::vector<OutputPoint> of;
  for (const OutputPoint& point : points)
    if (point.id == id)
      of.push_back(point);
  return of;
}

// The instance is made from the library's factory and gets the run loop as its context only when
// the kind has one. The body stops early when there is no component or no controller, leaving the
// handler unset.
WorkerThreadHost::WorkerThreadHost(const BuiltModule& module, const HostKind& kind)
  : mKind(kind),
    mLibrary(module.path),
    mInstance(mLibrary.factory, module.classId, kind.runLoop ? static_cast<FUnknown*>(&mRunLoop) : nullptr)
{
  if (mInstance.component == nullptr)
    return;
  mInstance.component->queryInterface(IMidiMapping::iid, reinterpret_cast<void**>(&mMidiMapping));
  if (mInstance.controller == nullptr)
    return;
  if (mKind.echoEdits)
    mHandler.onPerformEdit = [this](ParamID id, double value) { mInstance.controller->setParamNormalized(id, value); };
  // Assigned after the echoing handler, so this one replaces it when a kind asks for both.
  if (mKind.juceEdits)
    mHandler.onPerformEdit = [this](ParamID id, double value)
    {
      // This host holds values as float, so 0.1 becomes roughly 0.1000000015 before it is stored
      // or sent on.
      const auto asFloat = static_cast<float>(value);
      {
        // The lock covers only the two maps, which the audio thread and HostValue use as well; the
        // controller is called after it is let go. mJuceForward keeps one value per parameter, so
        // several edits between two blocks reach the processor as the last one.
        const std::lock_guard lock(mJuceLock);
        mHostValues[id] = static_cast<double>(asFloat);
        mJuceForward[id] = asFloat;
      }
      mInstance.controller->setParamNormalized(id, static_cast<double>(asFloat));
      // When the controller does not read back the float it was given, the edit's full double is
      // set instead.
      if (mInstance.controller->getParamNormalized(id) != static_cast<double>(asFloat))
        mInstance.controller->setParamNormalized(id, value);
    };
  mHandler.onCall = [this]
  {
    // tBlock is tested first because it belongs to the thread: a call from a thread that is not
    // inside process stops there and never reads mCounting, which the rendering thread writes.
    if (tBlock != nullptr && mCounting != nullptr && !OutputWrittenInFull())
      ++mCounting->toldDuringAudioWork;
  };
  mInstance.controller->setComponentHandler(&mHandler);
}

// Processing stops before the component is deactivated, the reverse of Start. The handler is taken
// off the controller while mHandler still exists, and the mapping is released before the members
// holding the instance and the library are destroyed.
WorkerThreadHost::~WorkerThreadHost()
{
  if (mInstance.component == nullptr)
    return;
  if (mStarted)
  {
    mInstance.processor->setProcessing(false);
    mInstance.component->setActive(false);
  }
  if (mInstance.controller != nullptr)
    mInstance.controller->setComponentHandler(nullptr);
  if (mMidiMapping != nullptr)
    mMidiMapping->release();
}

// The processor gets the state first, then the controller reads the same bytes, which needs the
// stream rewound. If the component refuses the state, the controller is left as it was.
bool WorkerThreadHost::RestoreSession(const std::vector<uint8_t>& state)
{
  MemoryStream stream(state);
  if (mInstance.component->setState(&stream) != kResultOk)
    return false;
  stream.Rewind();
  return mInstance.controller->setComponentState(&stream) == kResultOk;
}

// Returns whether the layout was accepted, but starts the instance either way in the layout it
// keeps. It must come before Render, which takes its block size and channel count from here.
bool WorkerThreadHost::Start(int blockFrames, int inputChannels)
{
  SpeakerArrangement in = inputChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
  SpeakerArrangement out = SpeakerArr::kStereo;
  const bool accepted = mInstance.processor->setBusArrangements(&in, 1, &out, 1) == kResultTrue;
  SpeakerArrangement kept = SpeakerArr::kStereo;
  mInstance.processor->getBusArrangement(kInput, 0, kept);
  mInputChannels = std::clamp(SpeakerArr::getChannelCount(kept), 0, 2);
  mBlockFrames = blockFrames;
  ProcessSetup setup{kOffline, kSample32, blockFrames, kHostRate};
  mInstance.processor->setupProcessing(setup);
  mInstance.component->setActive(true);
  mInstance.processor->setProcessing(true);
  mStarted = true;
  return accepted;
}

// Draws a new sample for channel 0 and repeats it for the others, so all input channels carry the
// same noise. This needs the caller to ask for channel 0 first in every frame, as RenderHere does.
// The signal refers to this host and must not outlive it.
WorkerThreadHost::Signal WorkerThreadHost::Noise()
{
  return [this](int channel, int)
  {
    if (channel == 0)
      mNoiseSample = mNoise(mRandom);
    return mNoiseSample;
  };
}

// Blocks until the render is finished on either path, so the worker can fill the local take by
// reference.
WorkerThreadHost::Take WorkerThreadHost::Render(int frames, const std::vector<Cue>& cues, const Signal& input)
{
  Take take;
  if (mKind.renderOnUiThread)
    RenderHere(frames, cues, input, take);
  else
  {
    std::thread worker([&] { RenderHere(frames, cues, input, take); });
    worker.join();
  }
  return take;
}

// Calls Render once per block, so the calling thread gets a turn between blocks to serve timers
// and to echo output points and edits back after a delay. Unless the kind renders on the UI
// thread, each block runs on a new worker thread.
WorkerThreadHost::Take WorkerThreadHost::RenderEchoing(int frames, const std::vector<Cue>& cues, int echoAfterBlocks,
                                                       const Signal& input, ParamID watched)
{
  Take take;
  take.processed = true;
  std::deque<std::vector<OutputPoint>> waiting;
  // Calls the handler heard before this render are skipped and not echoed.
  size_t heard = mHandler.calls.size();
  const auto began = std::chrono::steady_clock::now();
  // Echoes for the start of the next block, in the order they were heard.
  std::vector<Cue> forwarded;
  auto echo = [&](const std::vector<OutputPoint>& points)
  {
    for (const OutputPoint& point : points)
    {
      const auto value = static_cast<float>(point.value);
      if (mKind.echoRoute != EchoRoute::Processor)
        mInstance.controller->setParamNormalized(point.id, value);
      if (mKind.echoRoute != EchoRoute::Controller)
        forwarded.push_back({0, Cue::Kind::Param, static_cast<int>(point.id), static_cast<double>(value)});
    }
  };
  for (int start = 0; start < frames; start += mBlockFrames)
  {
    const int n = std::min(mBlockFrames, frames - start);
    // Echoes go in ahead of the test's own cues, so a cue at frame 0 for the same parameter is
    // added after them.
    std::vector<Cue> blockCues = std::move(forwarded);
    forwarded.clear();
    for (const Cue& cue : cues)
      if (cue.frame >= start && cue.frame < start + n)
      {
        blockCues.push_back(cue);
        // Each inner render counts from frame 0, so cues are moved to match: with blocks of 256, a
        // cue at frame 300 becomes frame 44 of the second block. The input is shifted the opposite
        // way below, and the returned points are shifted back.
        blockCues.back().frame -= start;
      }
    const Signal blockInput = input ? Signal([&input, start](int c, int f) { return input(c, start + f); }) : Signal();
    Take block = Render(n, blockCues, blockInput);
    take.processed = take.processed && block.processed;
    for (size_t c = 0; c < 2; ++c)
      take.output[c].insert(take.output[c].end(), block.output[c].begin(), block.output[c].end());
    for (OutputPoint& point : block.points)
      point.frame += start;
    take.points.insert(take.points.end(), block.points.begin(), block.points.end());
    take.toldDuringAudioWork += block.toldDuringAudioWork;
    // Sleeps until the moment the rendered audio would have finished playing, measured from the
    // start of the render, so small delays do not add up.
    if (mKind.realTime)
      std::this_thread::sleep_until(began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                              std::chrono::duration<double>((start + n) / kHostRate)));
    // With rendering on the UI thread, RenderHere has already served the timers after the block.
    if (mKind.runLoop && !mKind.renderOnUiThread)
      mRunLoop.FireDueTimers();
    // Edits heard since the last block are echoed like output points. They join block.points only
    // after take.points was filled, so the take lists just what came through the output list.
    for (; heard < mHandler.calls.size(); ++heard)
      if (mHandler.calls[heard].kind == 'p')
        block.points.push_back({mHandler.calls[heard].id, start + n, mHandler.calls[heard].value});
    waiting.push_back(std::move(block.points));
    // With echoAfterBlocks at 2, the points of block 0 are echoed once block 2 has rendered, and
    // the processor gets them at the start of block 3. With 0 they are echoed right after their
    // own block.
    while (static_cast<int>(waiting.size()) > echoAfterBlocks)
    {
      echo(waiting.front());
      waiting.pop_front();
    }
    if (watched != kNoParamId)
      take.readings.push_back(mInstance.controller->getParamNormalized(watched));
  }
  for (const std::vector<OutputPoint>& points : waiting)
    echo(points);
  // No block is left to carry the last echoes, so a flush delivers them. Flush stands first in the
  // expression so that it runs even when an earlier block failed.
  if (!forwarded.empty())
    take.processed = Flush(forwarded).processed && take.processed;
  return take;
}

// Renders all blocks on one audio thread while the calling thread plays the message thread,
// serving timers and updating the controller about 60 times a second. The two meet in mJuceForward
// and mJuceToController, both under mJuceLock. Within take, the calling thread touches only
// readings until the audio thread is joined.
WorkerThreadHost::Take WorkerThreadHost::RenderAsJuce(int frames, const std::vector<Cue>& cues, ParamID watched,
                                                      const Signal& input)
{
  Take take;
  take.processed = true;
  // The parameter each mapped controller cue sets, as the host keeps the module's mapping.
  std::vector<ParamID> mappedTo(cues.size(), kNoParamId);
  // Looked up before the audio thread starts, so that thread only reads the table. Cues without a
  // mapping keep kNoParamId.
  for (size_t i = 0; i < cues.size(); ++i)
    if (cues[i].kind == Cue::Kind::Controller && mMidiMapping != nullptr)
      mMidiMapping->getMidiControllerAssignment(0, static_cast<int16>(cues[i].channel),
                                                static_cast<CtrlNumber>(cues[i].number), mappedTo[i]);
  std::atomic<bool> done{false};
  const auto began = std::chrono::steady_clock::now();
  std::thread audio(
    [&]
    {
      for (int start = 0; start < frames; start += mBlockFrames)
      {
        const int n = std::min(mBlockFrames, frames - start);
        std::vector<Cue> blockCues;
        {
          // Takes the waiting edits and empties the map in one locked step, so an edit made
          // meanwhile is either in this block or kept for the next.
          const std::lock_guard lock(mJuceLock);
          for (const auto& [id, value] : mJuceForward)
            blockCues.push_back({0, Cue::Kind::Param, static_cast<int>(id), static_cast<double>(value)});
          mJuceForward.clear();
        }
        std::vector<std::pair<ParamID, double>> mapped;
        for (size_t i = 0; i < cues.size(); ++i)
          if (cues[i].frame >= start && cues[i].frame < start + n)
          {
            blockCues.push_back(cues[i]);
            blockCues.back().frame -= start;
            if (mappedTo[i] != kNoParamId)
              mapped.emplace_back(mappedTo[i], cues[i].value / 127.);
          }
        const Signal blockInput =
          input ? Signal([&input, start](int c, int f) { return input(c, start + f); }) : Signal();
        Take block;
        RenderHere(n, blockCues, blockInput, block);
        take.processed = take.processed && block.processed;
        for (size_t c = 0; c < 2; ++c)
          take.output[c].insert(take.output[c].end(), block.output[c].begin(), block.output[c].end());
        for (OutputPoint& point : block.points)
        {
          point.frame += start;
          // Output points follow the mapped controller values, so when both set one parameter the
          // plug-in's own value reaches the controller last.
          mapped.emplace_back(point.id, point.value);
        }
        take.points.insert(take.points.end(), block.points.begin(), block.points.end());
        take.heapCalls += block.heapCalls;
        take.lockCalls += block.lockCalls;
        take.toldDuringAudioWork += block.toldDuringAudioWork;
        {
          // What the host set as its own parameters on the audio thread, and the output points, wait for the
          // message thread's next turn.
          const std::lock_guard lock(mJuceLock);
          mJuceToController.insert(mJuceToController.end(), mapped.begin(), mapped.end());
        }
        if (mKind.realTime)
          std::this_thread::sleep_until(began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>((start + n) / kHostRate)));
      }
      done.store(true);
    });
  auto messageTurn = [&]
  {
    // Timers run before the queue is taken, so the values set below come after whatever the timer
    // handlers did.
    if (mKind.runLoop)
      mRunLoop.FireDueTimers();
    std::vector<std::pair<ParamID, double>> toController;
    {
      const std::lock_guard lock(mJuceLock);
      // Swapped out under the lock and applied without it: the controller may report an edit in
      // return, whose handler takes mJuceLock itself, and the audio thread is not kept waiting.
      toController.swap(mJuceToController);
    }
    for (const auto& [id, value] : toController)
      mInstance.controller->setParamNormalized(id, value);
    take.readings.push_back(HostValue(watched));
  };
  while (!done.load())
  {
    std::this_thread::sleep_for(std::chrono::microseconds(1000000 / 60));
    messageTurn();
  }
  audio.join();
  // One more turn after the join delivers what the last block queued, and gives even a very short
  // render at least one reading.
  messageTurn();
  return take;
}

// Gives -1, which lies outside the normalised range, for a parameter with no recorded edit. Only
// the handler set for juceEdits records any.
double WorkerThreadHost::HostValue(ParamID id) const
{
  const std::lock_guard lock(mJuceLock);
  const auto value = mHostValues.find(id);
  return value == mHostValues.end() ? -1. : value->second;
}

// Compares with the value narrowed to float, as the edit handler stored it; 0.1 as a double would
// never match. With a run loop the wait pumps it, since the edit may come from one of its
// handlers.
bool WorkerThreadHost::WaitForHostValue(ParamID id, double value, std::chrono::milliseconds limit)
{
  const auto holds = [&] { return HostValue(id) == static_cast<double>(static_cast<float>(value)); };
  if (mKind.runLoop)
    return mRunLoop.RunUntil(holds, limit);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!holds() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return holds();
}

// Runs one process call with no samples, which carries parameter changes without advancing the
// timeline or adding output.
WorkerThreadHost::Take WorkerThreadHost::Flush(const std::vector<Cue>& cues)
{
  Take take;
  auto flush = [&]
  {
    // The block gets at least one frame of room even though none is rendered.
    AudioBlock block(std::max(mBlockFrames, 1), false);
    // The window is one frame long, so only cues at frame 0 are sent.
    AddCues(block, cues, 0, 1);
    ProcessData& data = block.Data(0);
    data.processMode = kOffline;
    if (!mKind.outputList)
      data.outputParameterChanges = nullptr;
    take.processed = true;
    ProcessCounted(data, take, block);
  };
  if (mKind.renderOnUiThread)
    flush();
  else
  {
    std::thread worker(flush);
    worker.join();
  }
  return take;
}

// Adds the cues in the half-open range from start to start + n, so one on a block boundary goes to
// the later block only.
void WorkerThreadHost::AddCues(AudioBlock& block, const std::vector<Cue>& cues, int start, int n)
{
  for (const Cue& cue : cues)
  {
    if (cue.frame < start || cue.frame >= start + n)
      continue;
    const int offset = cue.frame - start;
    switch (cue.kind)
    {
      case Cue::Kind::Param: block.changes.Add(static_cast<ParamID>(cue.number), offset, cue.value); break;
      case Cue::Kind::Controller:
      {
        ParamID id = 0;
        // A controller reaches the plug-in as the parameter mapped to it, with 0 to 127 scaled to
        // 0 to 1: 64 becomes about 0.504. Without a mapping the cue is dropped.
        if (mMidiMapping != nullptr &&
            mMidiMapping->getMidiControllerAssignment(0, static_cast<int16>(cue.channel),
                                                      static_cast<CtrlNumber>(cue.number), id) == kResultOk)
          block.changes.Add(id, offset, cue.value / 127.);
        break;
      }
      case Cue::Kind::NoteOn: block.events.AddNoteOn(offset, cue.number, static_cast<float>(cue.value)); break;
      // Carries nothing to the plug-in as an event; RenderHere applies it to the timeline.
      case Cue::Kind::Locate: break;
    }
  }
}

// Counting starts last before process and stops first after it, so the host's own work stays out
// of the figures. The counts add up over the blocks of a take. A failure clears processed and
// nothing here sets it again, so callers must set it true beforehand.
void WorkerThreadHost::ProcessCounted(ProcessData& data, Take& take, AudioBlock& block)
{
  tBlock = &block;
  tBlockFrames = data.numSamples;
  mCounting = &take;
  StartCountingLockCalls();
  StartCountingHeapCalls();
  const tresult result = mInstance.processor->process(data);
  take.heapCalls += StopCountingHeapCalls();
  take.lockCalls += StopCountingLockCalls();
  tBlock = nullptr;
  mCounting = nullptr;
  if (result != kResultOk)
    take.processed = false;
}

void WorkerThreadHost::RenderHere(int frames, const std::vector<Cue>& cues, const Signal& input, Take& take)
{
  AudioBlock block(mBlockFrames, false);
  block.context.sampleRate = kHostRate;
  block.context.tempo = 120.;
  block.context.state = ProcessContext::kTempoValid;
  for (auto& channel : take.output)
    channel.reserve(static_cast<size_t>(frames));
  take.processed = true;
  for (int start = 0; start < frames; start += mBlockFrames)
  {
    const int n = std::min(mBlockFrames, frames - start);
    // Frames are the outer loop and channels the inner one, which Noise relies on to give every
    // channel the same sample.
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < mInputChannels; ++c)
        block.In32(c)[i] = input ? input(c, start + i) : 0.f;
    block.changes.Clear();
    block.outChanges.Clear();
    block.events.Clear();
    AddCues(block, cues, start, n);
    // A locate takes effect from the start of the block that holds it: with blocks of 256, one at
    // frame 300 already moves the block starting at frame 256.
    for (const Cue& cue : cues)
      if (cue.kind == Cue::Kind::Locate && cue.frame >= start && cue.frame < start + n)
        mTimeline = static_cast<int64_t>(cue.value);
    block.context.projectTimeSamples = mTimeline;
    // The position is a member, so it runs on across calls and the block-by-block renders of
    // RenderEchoing see one continuous timeline.
    mTimeline += n;
    ProcessData& data = block.Data(n);
    data.processMode = kOffline;
    data.inputs[0].numChannels = mInputChannels;
    if (!mKind.outputList)
      data.outputParameterChanges = nullptr;
    // NaN marks frames not yet written, which OutputWrittenInFull looks for during the call. A
    // frame the plug-in leaves out stays NaN in the take, where a test can find it.
    for (int c = 0; c < 2; ++c)
      std::fill_n(block.Out32(c), n, std::numeric_limits<float>::quiet_NaN());
    ProcessCounted(data, take, block);
    for (int c = 0; c < 2; ++c)
      take.output[static_cast<size_t>(c)].insert(take.output[static_cast<size_t>(c)].end(), block.Out32(c),
                                                 block.Out32(c) + n);
    for (int32 q = 0; q < block.outChanges.getParameterCount(); ++q)
    {
      IParamValueQueue* queue = block.outChanges.getParameterData(q);
      for (int32 p = 0; p < queue->getPointCount(); ++p)
      {
        int32 offset = 0;
        ParamValue value = 0.;
        // Offsets count from the block's start, so the start is added to give a frame of this
        // render.
        if (queue->getPoint(p, offset, value) == kResultOk)
          take.points.push_back({queue->getParameterId(), start + offset, value});
      }
    }
    // A host on its UI thread serves its timers between blocks.
    if (mKind.renderOnUiThread && mKind.runLoop)
      mRunLoop.FireDueTimers();
  }
}
}  // namespace vst3test
