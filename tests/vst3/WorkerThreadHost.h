// A VST3 host as an offline renderer, a console host or a host whose editor is closed drives a module: it loads the
// built bundle's library, creates and initialises one instance on the test's thread offering no run loop, and renders
// every block on a worker thread of its own, with no message thread and nothing pumping in between. Parameter points,
// MIDI controllers and notes arrive inside process. It records the output, the output parameter changes with their
// place on the host's timeline, what the component handler is told, and the allocator and lock calls made inside
// process. Other kinds of host (HostKind) render on their UI thread, pass no output list, offer a run loop whose timers
// fire between blocks, or answer each edit the module reports by setting the value back, as JUCE hosts do, keeping a
// parameter of their own that their automation lanes show.
#pragma once

#include "tests/vst3/BuiltModule.h"
#include "tests/vst3/HostObjects.h"
#include "tests/vst3/ModuleLibrary.h"
#include "tests/vst3/TestRunLoop.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

namespace vst3test
{
// The rate every render runs at.
inline constexpr double kHostRate = 48000.;

// Where RenderEchoing passes the values it heard back.
enum class EchoRoute
{
  Controller,  // setParamNormalized
  // A point at the start of a later block's input parameter changes, as a JUCE host forwards performEdit to its next
  // processBlock.
  Processor,
  Both,  // the value set through the edit controller and forwarded to the processor, as JUCE 7 does
};

// How a host calls the module; the default is the worker-thread renderer described above.
struct HostKind
{
  // Renders on the thread that created the instance, the host's UI thread, instead of a worker thread.
  bool renderOnUiThread = false;
  // Passes outputParameterChanges to process.
  bool outputList = true;
  // Offers a run loop in its initialisation context; a UI-thread render fires its due timers between blocks.
  bool runLoop = false;
  // Answers performEdit with setParamNormalized of that value, on the same thread.
  bool echoEdits = false;
  // RenderEchoing and RenderAsJuce keep to the wall clock, one block per block length, as a live host does.
  bool realTime = false;
  EchoRoute echoRoute = EchoRoute::Controller;
  // Answers each performEdit as a JUCE host does: its own parameter takes the value as a float, which it hands to
  // setParamNormalized at once, then the reported value itself when the controller reads another. RenderAsJuce
  // passes the parameter's newest value into the next process call.
  bool juceEdits = false;
};

class WorkerThreadHost
{
public:
  // What the host plays at a frame of its timeline: a parameter point, a MIDI controller (through the parameter
  // the module maps it to, as VST3 hosts deliver controllers), a note, or a jump of its timeline (a rewind or a
  // loop) to the frame `value` from the block that holds the cue on.
  struct Cue
  {
    enum class Kind
    {
      Param,
      Controller,
      NoteOn,
      Locate,
    };
    int frame;
    Kind kind;
    int number;  // parameter id, controller number or note
    double value;  // normalised value, controller value 0..127 or velocity 0..1
    int channel = 0;  // MIDI channel 0..15 of a controller
  };
  // A point of the output parameter changes, at its frame on the host's timeline.
  struct OutputPoint
  {
    Steinberg::Vst::ParamID id;
    int frame;
    double value;
  };
  // The input's sample of a channel at a frame of the render (counted from its start); read frame by frame, channel
  // 0 first. Null: silence.
  using Signal = std::function<float(int channel, int frame)>;
  struct Take
  {
    std::array<std::vector<float>, 2> output;
    std::vector<OutputPoint> points;
    bool processed = false;  // every process call returned kResultOk
    // Inside the process calls: allocator and lock calls (counted only in builds without sanitizers, see
    // HeapCalls.h and LockCalls.h), and calls of the component handler made before the block's output was written
    // in full, in the module's audio work.
    long heapCalls = 0;
    long lockCalls = 0;
    int toldDuringAudioWork = 0;
    // RenderAsJuce: what the host's own parameter held of the watched one at each turn of the message thread (-1
    // before it heard of it); RenderEchoing: the value the edit controller gave after each block and the echoes that
    // followed it.
    std::vector<double> readings;
    // The points of one parameter, in order.
    std::vector<OutputPoint> PointsOf(Steinberg::Vst::ParamID id) const;
  };

  // Loads the module and creates the class; Ok() tells whether both worked.
  explicit WorkerThreadHost(const BuiltModule& module, const HostKind& kind = {});
  ~WorkerThreadHost();
  WorkerThreadHost(const WorkerThreadHost&) = delete;
  WorkerThreadHost& operator=(const WorkerThreadHost&) = delete;
  bool Ok() const { return mInstance.Ok(); }

  // The test's thread, as the host's own.
  Steinberg::Vst::IComponent& Component() { return *mInstance.component; }
  Steinberg::Vst::IAudioProcessor& Processor() { return *mInstance.processor; }
  Steinberg::Vst::IEditController& Controller() { return *mInstance.controller; }
  RecordingHandler& Handler() { return mHandler; }
  // The run loop offered (HostKind::runLoop); the host's UI thread runs it.
  TestRunLoop& RunLoop() { return mRunLoop; }
  double Normalized(Steinberg::Vst::ParamID id, double plain)
  {
    return mInstance.controller->plainParamToNormalized(id, plain);
  }
  double Plain(Steinberg::Vst::ParamID id) { return mInstance.controller->normalizedParamToPlain(id, Normalized(id)); }
  double Normalized(Steinberg::Vst::ParamID id) { return mInstance.controller->getParamNormalized(id); }
  // Restores a session the host saved: the component's state, then the controller's. False when refused.
  bool RestoreSession(const std::vector<uint8_t>& state);
  // Asks for one (mono) or two input channels with a stereo output, then offline set-up at kHostRate and this block
  // size, active and processing. False when the layout was refused: the render goes on in the layout the plug-in
  // keeps, as hosts do.
  bool Start(int blockFrames, int inputChannels = 2);
  // White noise, the same on every channel, from the host's own generator (it runs on from one render to the next).
  Signal Noise();
  // Renders frames in blocks on a worker thread (or the UI thread, by its HostKind), playing the cues at their frames
  // (counted from this render's start) with the signal at the input; the host's timeline runs on from where the last
  // render left it.
  Take Render(int frames, const std::vector<Cue>& cues, const Signal& input = {});
  // One process call of no frames carrying the cues, as a host's parameter flush while it plays nothing, on the
  // thread the host renders on.
  Take Flush(const std::vector<Cue>& cues);
  // The same as a host whose message thread runs beside the render (a JUCE host): after each block, on the test's
  // thread, it serves its due timers (HostKind::runLoop) and passes every output point of the block echoAfterBlocks
  // earlier back, as a float, with every value the component handler heard of by the end of that block (its only
  // news without an output list), by HostKind::echoRoute. Values still waiting at the end are passed back then, to
  // the processor in a process call of no frames.
  Take RenderEchoing(int frames, const std::vector<Cue>& cues, int echoAfterBlocks, const Signal& input = {},
                     Steinberg::Vst::ParamID watched = Steinberg::Vst::kNoParamId);
  // As a JUCE host plays live: the blocks on an audio thread of their own, each at its time on the wall clock
  // (HostKind::realTime; else back to back, as it renders offline), while
  // the test's thread, the host's message thread, runs beside them at 60 Hz. There it serves its due timers
  // (HostKind::runLoop) and hands setParamNormalized the values of the mapped MIDI controllers the blocks played,
  // which it set as parameters of its own, and reads its own parameter; each block carries every value the host's
  // parameters took since the last. It asks the edit controller for nothing else, so without a run loop the module
  // hears from its UI thread only when it hands values over.
  Take RenderAsJuce(int frames, const std::vector<Cue>& cues, Steinberg::Vst::ParamID watched,
                    const Signal& input = {});
  // HostKind::juceEdits: what the host's own parameter holds, the last value it heard of through performEdit, as a
  // float; -1 before any. Any thread.
  double HostValue(Steinberg::Vst::ParamID id) const;
  // HostKind::juceEdits: waits until the host's own parameter holds the value (as a float), serving the run loop
  // meanwhile when the host offers one and asking the module for nothing otherwise; false after the limit.
  bool WaitForHostValue(Steinberg::Vst::ParamID id, double value, std::chrono::milliseconds limit);

private:
  // Renders on the calling thread.
  void RenderHere(int frames, const std::vector<Cue>& cues, const Signal& input, Take& take);
  // Fills the block's changes and events with the cues in [start, start + n).
  void AddCues(AudioBlock& block, const std::vector<Cue>& cues, int start, int n);
  // One process call of the block, counted into the take.
  void ProcessCounted(Steinberg::Vst::ProcessData& data, Take& take, AudioBlock& block);

  const HostKind mKind;
  ModuleLibrary mLibrary;
  // Outlive the instance, which holds them until the destructor takes them back.
  RecordingHandler mHandler;
  TestRunLoop mRunLoop;
  // Created with the run loop as its context by HostKind::runLoop, else without one.
  ModuleInstance mInstance;
  // Released before the instance.
  Steinberg::Vst::IMidiMapping* mMidiMapping = nullptr;
  std::mt19937 mRandom{46};
  std::uniform_real_distribution<float> mNoise{-0.5f, 0.5f};
  float mNoiseSample = 0.f;
  int mBlockFrames = 0;
  // The host's timeline at the next block's first frame.
  int64_t mTimeline = 0;
  int mInputChannels = 2;
  bool mStarted = false;
  // HostKind::juceEdits: what the host's parameters hold, by id, under mJuceLock (edits may come on any thread).
  std::map<Steinberg::Vst::ParamID, double> mHostValues;
  // RenderAsJuce: the values the host's parameters took, for the next block, and the values the blocks played into
  // the host's parameters (mapped controllers) or reported (output points), for setParamNormalized on the message
  // thread; each handed over under mJuceLock.
  mutable std::mutex mJuceLock;
  std::map<Steinberg::Vst::ParamID, float> mJuceForward;
  std::vector<std::pair<Steinberg::Vst::ParamID, double>> mJuceToController;
  // The take of the process call under way, which the component handler's calls are counted into.
  Take* mCounting = nullptr;
};
}  // namespace vst3test
