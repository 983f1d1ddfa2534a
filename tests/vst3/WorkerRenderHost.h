// A host that renders offline on a worker thread, as console hosts and host libraries do: the built module is
// loaded with dlopen and its instance made and initialised on the test's thread, which never runs a loop (no run
// loop is offered, no component handler is set); the whole render, bus layout, set-up and every process call,
// happens on one worker thread, and the host's parameter changes reach the plug-in as points inside process.
#pragma once

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vst3test
{
class WorkerRenderHost
{
public:
  // A parameter change at a frame of the render (the host's normalised value).
  struct Point
  {
    int64_t frame;
    Steinberg::Vst::ParamID id;
    double value;
  };
  struct Job
  {
    double sampleRate = 48000.;
    int blockFrames = 512;
    int64_t frames = 0;
    int inputChannels = 2;  // the input bus layout asked for: 1 (mono) or 2 (stereo); the output is stereo
    std::vector<Point> points;
    std::function<float(int channel, int64_t frame)> input;  // null: silence
  };
  struct Result
  {
    bool arrangementAccepted = false;
    bool processed = false;  // every process call returned kResultOk
    std::array<std::vector<float>, 2> output;
  };

  // The module at path and the class id of its one plug-in class; Ok() tells whether the instance exists.
  WorkerRenderHost(const char* path, const std::array<uint8_t, 16>& cid);
  ~WorkerRenderHost();
  WorkerRenderHost(const WorkerRenderHost&) = delete;
  WorkerRenderHost& operator=(const WorkerRenderHost&) = delete;
  bool Ok() const { return mComponent && mProcessor && mController; }
  std::string Error() const { return mError; }

  // Runs the job on a new worker thread and returns when it has finished. When the bus layout is refused the
  // render goes on in the layout the plug-in keeps, as hosts do.
  Result Render(const Job& job);

  Steinberg::Vst::IComponent* Component() const { return mComponent; }
  Steinberg::Vst::IAudioProcessor* Processor() const { return mProcessor; }
  Steinberg::Vst::IEditController* Controller() const { return mController; }

private:
  void RenderOnThisThread(const Job& job, Result& result);

  void* mHandle = nullptr;
  bool (*mExit)() = nullptr;
  Steinberg::Vst::IComponent* mComponent = nullptr;
  Steinberg::Vst::IAudioProcessor* mProcessor = nullptr;
  Steinberg::Vst::IEditController* mController = nullptr;
  std::string mError;
};
}  // namespace vst3test
