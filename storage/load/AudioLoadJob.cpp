// The loader thread's stages, the resampler and the fit to the layer's capacity.
#include "storage/load/AudioLoadJob.h"

#include "storage/load/ImportLog.h"
#include "storage/pitch/PitchDetector.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Tessaloom
{
std::string FileNameOfPath(const std::string& path)
{
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ResampleLinear(std::vector<float>& x, float s, float t)
{
  if (!(s > 0.0f) || !(t > 0.0f) || std::fabs(s - t) < 0.5f)
    return;
  const size_t n = x.size();
  const double ratio = double(s) / double(t);
  const double count = double(n) / ratio;
  if (!(count < double(kMaxDecodedFrames) + 1.0))
    throw std::length_error("resampled audio too long");
  const auto m = size_t(count);
  if (m == 0)
    return;
  std::vector<float> y(m);
  for (size_t h = 0; h < m; ++h)
  {
    const double p = double(h) * ratio;
    const auto i = size_t(p);
    const float f = float(p - double(i));
    y[h] = (1.0f - f) * x[i] + f * x[std::min(i + 1, n - 1)];
  }
  x.swap(y);
}

PreparedStereoAudio PrepareStereoAudio(std::vector<float> left, std::vector<float> right, float rate, uint64_t capacity)
{
  if (left.size() != right.size() || capacity == 0 || !std::isfinite(rate) || rate < 1.0f)
    throw std::invalid_argument("Invalid prepared stereo audio");
  PreparedStereoAudio prepared;
  prepared.frames = std::min<uint64_t>(capacity, left.size());
  prepared.sampleRate = rate;
  // Channels of the capacity hold the audio and read as zero beyond it; only the pages the audio fills take memory,
  // and the buffer never keeps the rest of a long file alive.
  auto fit = [&](const std::vector<float>& channel) {
    SampleChannel fitted(static_cast<size_t>(capacity));
    std::copy_n(channel.begin(), size_t(prepared.frames), fitted.begin());
    return fitted;
  };
  prepared.left = fit(left);
  prepared.right = fit(right);
  return prepared;
}

void PublishDecodedAudio(AudioMailbox& mailbox, const AudioLoadJob& job, DecodedAudio& decoded,
                         PreparedStereoAudio& prepared)
{
  const size_t v = size_t(job.voice);
  if (!decoded.ok)
  {
    ImportLog("All decode attempts failed for voice=%d path=%s", job.voice, job.path.c_str());
    mailbox.error[v] = decoded.error.empty() ? job.fileName : job.fileName + " (" + decoded.error + ")";
    mailbox.failed[v].store(true);
    return;
  }
  PendingAudioLoad& slot = mailbox.slots[v];
  slot.left = std::move(prepared.left);
  slot.right = std::move(prepared.right);
  slot.frames = prepared.frames;
  slot.sampleRate = prepared.sampleRate;
  slot.analysis = std::move(prepared.analysis);
  slot.ticket = job.ticket;
  slot.fileName = job.fileName;
  slot.path = job.path;
  slot.audition = job.audition;
  slot.ready = true;
  ImportLog("Pending load ready: voice=%d frames=%zu sampleRate=%.1f file=%s", job.voice, size_t(slot.frames),
            double(slot.sampleRate), job.path.c_str());
}

void AudioLoadJob::Run()
{
  const size_t v = size_t(voice);
  auto current = [this, v](LoadStage stage) {
    if (onStage)
      onStage(stage);
    return mailbox->IsCurrent(v, ticket);
  };
  try
  {
    DecodedAudio decoded = ParseWavFile(path);
    ImportLog("ParseWavFile(%s) => %s%s%s%s", path.c_str(), decoded.ok ? "ok" : "fail", decoded.ok ? "" : " (",
              decoded.error.c_str(), decoded.ok ? "" : ")");
    if (!current(LoadStage::kParsed))
      return;
    if (!decoded.ok)
    {
      DecodedAudio other = TryDrLibsDecode(path);
      ImportLog("TryDrLibsDecode(%s) => %s%s%s%s", path.c_str(), other.ok ? "ok" : "fail", other.ok ? "" : " (",
                other.error.c_str(), other.ok ? "" : ")");
      // The user reads why the decoder that the extension names refused the file; for anything else, the WAV
      // parser's reason.
      const std::string extension = LowerCaseExtension(path);
      if (other.ok || extension == ".mp3" || extension == ".flac")
        decoded = std::move(other);
    }
    if (!current(LoadStage::kDecoded))
      return;

    if (decoded.ok && targetSampleRate > 0.0f && std::fabs(decoded.sampleRate - targetSampleRate) > 0.5f)
    {
      ResampleLinear(decoded.left, decoded.sampleRate, targetSampleRate);
      ResampleLinear(decoded.right, decoded.sampleRate, targetSampleRate);
      decoded.sampleRate = targetSampleRate;
    }
    if (!current(LoadStage::kResampled))
      return;

    auto analysis = std::make_unique<PitchAnalysis>();
    if (decoded.ok)
      AnalyzeStereoPitch(decoded.left.data(),
                         decoded.right.size() == decoded.left.size() ? decoded.right.data() : nullptr,
                         decoded.left.size(), decoded.sampleRate, *analysis);
    if (!current(LoadStage::kAnalysed))
      return;

    PreparedStereoAudio prepared;
    if (decoded.ok)
    {
      prepared = PrepareStereoAudio(std::move(decoded.left), std::move(decoded.right), decoded.sampleRate, capacity);
      prepared.analysis = std::move(analysis);
    }
    std::lock_guard<std::mutex> lock(mailbox->mutex);
    if (!mailbox->shutdown && mailbox->IsCurrent(v, ticket))
    {
      PublishDecodedAudio(*mailbox, *this, decoded, prepared);
      mailbox->pending[v].store(false);
    }
  }
  catch (...)
  {
    // Out of memory, unusable decoded audio, or anything else: a failed load without a reason of its own.
    try
    {
      std::lock_guard<std::mutex> lock(mailbox->mutex);
      if (!mailbox->shutdown && mailbox->IsCurrent(v, ticket))
      {
        mailbox->failed[v].store(true);
        mailbox->pending[v].store(false);
      }
    }
    catch (...)
    {
    }
  }
}
} // namespace Tessaloom
