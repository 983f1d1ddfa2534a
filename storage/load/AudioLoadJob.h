// One audio-file load on its own thread: decode, resample, analyse, fit to the layer and publish while current.
#pragma once

#include "storage/decode/AudioDecode.h"
#include "storage/load/PendingAudioLoad.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Tessaloom
{
// Audio ready for the mailbox: channels of exactly the layer's capacity, the frames that hold audio and the left
// channel's overview.
struct PreparedStereoAudio
{
  SampleChannel left;
  SampleChannel right;
  std::shared_ptr<WaveformOverview> overview;
  uint64_t frames = 0;
  float sampleRate = 48000.0f;
  std::unique_ptr<PitchAnalysis> analysis;
  // Audio that waits for the session's rate and is longer than the capacity, kept whole.
  std::shared_ptr<const WholeAudio> whole;
};

// The stages after which a job checks that its ticket is still the newest.
enum class LoadStage
{
  kParsed,
  kDecoded,
  kResampled,
  kAnalysed,
};

struct AudioLoadJob
{
  std::shared_ptr<AudioMailbox> mailbox;  // keeps the mailbox alive while the job runs
  std::string path;
  std::string fileName;
  // The rate the audio is converted to; 0 keeps the file's rate, and the published record awaits the session's.
  // Audio that awaits it and is longer than the capacity keeps FramesKeptWhileWaiting, beside the start the layer
  // plays.
  float targetSampleRate = 0.0f;
  int32_t voice = 0;
  uint64_t ticket = 0;
  bool audition = true;
  uint64_t capacity = 0;
  // Called after each stage, before the ticket check; tests use it to race newer requests against the job.
  std::function<void(LoadStage)> onStage;

  // The loader thread's body. Never throws: a failure of any kind becomes a failed load with its reason, reported
  // only while the ticket is current.
  void Run();

private:
  // While the ticket is current: a failed load whose banner text is the file name and the reason, never empty.
  void ReportFailure(const char* reason) noexcept;
};

// The text after the last '/' or '\' of the path; the whole path when it has neither.
std::string FileNameOfPath(const std::string& path);

// Band-limited conversion (libsoxr, high quality) from the source rate to the target rate, to exactly
// ResampledLength frames; unchanged when either rate is not above 0, the two differ by less than 0.5 Hz or nothing
// would remain. Throws std::length_error when the result would exceed kMaxDecodedFrames, std::bad_alloc when memory
// runs out and std::runtime_error when the converter fails.
void ResampleBandLimited(std::vector<float>& channel, float sourceRate, float targetRate);
// The same for a sample channel: the converted channel's storage holds at least `capacity` frames and has not been
// written beyond its size, so that PrepareStereoAudio takes it for a layer of that capacity as it is.
void ResampleBandLimited(SampleChannel& channel, float sourceRate, float targetRate, uint64_t capacity = 0);

// Takes the channels over and fits them to the capacity (cut, or padded with zeros); `frames` keeps the true
// length up to the capacity, and the overview summarises the left channel. A channel whose storage is exactly the
// capacity and, as a decoder's or the resampler's, has not been written beyond its size is taken as it is; others
// are copied. Throws std::invalid_argument("Invalid prepared stereo audio") when the channels differ in length, the
// capacity is 0 or the rate is not finite or below 1.
PreparedStereoAudio PrepareStereoAudio(SampleChannel left, SampleChannel right, float sampleRate, uint64_t capacity);

// Decoded audio that waits for the session's rate and is longer than the capacity: its first `keep` frames become
// the whole audio, in storage of their own (the rest of the decoded audio is freed), and the channels keep a copy of
// the first `capacity` frames, for the layer to play meanwhile. Null, the channels untouched, when they fit the
// capacity, differ in length or keep no more than it.
std::shared_ptr<const WholeAudio> SplitWholeAudio(SampleChannel& left, SampleChannel& right, float rate,
                                                  uint64_t capacity, uint64_t keep);

// With the mailbox mutex held and the ticket current: fills the job's slot and marks it ready, or records the
// failure with the reason for the user.
void PublishDecodedAudio(AudioMailbox& mailbox, const AudioLoadJob& job, DecodedAudio& decoded,
                         PreparedStereoAudio& prepared);
}  // namespace Tessaloom
