// A VST3 host as an offline renderer, or a host whose editor is closed, drives a module: it loads the built bundle's
// library, creates and sets up one instance on the test's thread offering no run loop, and renders every block on
// a worker thread of its own, with no message thread and nothing pumping in between. It records the output, the
// output parameter changes with their place on the host's timeline, and what the component handler is told.
#pragma once

#include "tests/vst3/HostObjects.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace vst3test
{
class WorkerThreadHost
{
public:
  // What the host plays at a frame of its timeline: a parameter point, a MIDI controller (through the parameter
  // the module maps it to, as VST3 hosts deliver controllers) or a note.
  struct Cue
  {
    enum class Kind
    {
      Param,
      Controller,
      NoteOn,
    };
    int frame;
    Kind kind;
    int number;  // parameter id, controller number or note
    double value;  // normalised value, controller value 0..127 or velocity 0..1
  };
  // A point of the output parameter changes, at its frame on the host's timeline.
  struct OutputPoint
  {
    Steinberg::Vst::ParamID id;
    int frame;
    double value;
  };
  struct Take
  {
    std::vector<float> left;
    std::vector<float> right;
    std::vector<OutputPoint> points;
  };

  // Loads the module and creates the class; Ok() tells whether both worked.
  WorkerThreadHost(const char* modulePath, const std::array<uint8_t, 16>& classId);
  ~WorkerThreadHost();
  WorkerThreadHost(const WorkerThreadHost&) = delete;
  WorkerThreadHost& operator=(const WorkerThreadHost&) = delete;
  bool Ok() const { return mComponent != nullptr && mProcessor != nullptr && mController != nullptr; }

  // The test's thread, as the host's own.
  Steinberg::Vst::IEditController& Controller() { return *mController; }
  const RecordingHandler& Handler() const { return mHandler; }
  // Sets a parameter by its plain value through the edit controller.
  void SetPlain(Steinberg::Vst::ParamID id, double plain);
  // Restores a session the host saved: the component's state, then the controller's. False when refused.
  bool RestoreSession(const std::vector<uint8_t>& state);
  // Offline set-up at this rate and block size, then active and processing.
  void Start(double sampleRate, int blockFrames);
  // Renders frames in blocks on a worker thread, playing the cues at their frames (counted from this render's
  // start) with white noise at the input; the host's transport stands still.
  Take Render(int frames, const std::vector<Cue>& cues);

private:
  void RenderOnWorker(int frames, const std::vector<Cue>& cues, Take& take);

  void* mLibrary = nullptr;
  bool (*mModuleExit)() = nullptr;
  Steinberg::IPluginFactory* mFactory = nullptr;
  Steinberg::Vst::IComponent* mComponent = nullptr;
  Steinberg::Vst::IAudioProcessor* mProcessor = nullptr;
  Steinberg::Vst::IEditController* mController = nullptr;
  Steinberg::Vst::IMidiMapping* mMidiMapping = nullptr;
  RecordingHandler mHandler;
  std::mt19937 mRandom{46};
  std::uniform_real_distribution<float> mNoise{-0.5f, 0.5f};
  int mBlockFrames = 0;
  bool mStarted = false;
};
}  // namespace vst3test
