// The loader thread's stages, the resampler and the fit to the layer's capacity.
#include "storage/load/AudioLoadJob.h"

#include "storage/load/ImportLog.h"
#include "storage/pitch/PitchDetector.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <soxr.h>
#include <stdexcept>

namespace Tessaloom
{
std::string FileNameOfPath(const std::string& path)
{
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace
{
// Converts the n frames at x (rate s) into the m frames at y (rate t), every one of which it writes.
void ResampleBandLimitedInto(const float* x, size_t n, float s, float t, float* y, size_t m)
{
  if (m == 0)
    return;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = nullptr;
  const std::unique_ptr<soxr, decltype(&soxr_delete)> converter(
    soxr_create(double(s), double(t), 1, &error, &io, &quality, nullptr), soxr_delete);
  if (converter == nullptr || error != nullptr)
    throw std::runtime_error(std::string("rate conversion failed: ") + (error != nullptr ? error : "no converter"));
  // The input goes in pieces, each making at most about kPiece frames, so the converter's own buffers stay small:
  // it holds what one piece makes before handing it over, growing its buffer a step at a time. The output lands
  // straight in place. The converter compensates its own delay, and a null input flushes its tail. It would make
  // the whole number nearest to n·t/s; the length rule keeps the truncated count, so at most the last frame is cut,
  // and should it ever deliver fewer, the rest is silence.
  constexpr size_t kPiece = size_t(1) << 16;
  const size_t inPiece = std::clamp(size_t(double(kPiece) * double(s) / double(t)), size_t(1), kPiece);
  size_t in = 0, out = 0;
  while (out < m)
  {
    const bool flushing = in == n;
    const size_t piece = flushing ? 0 : std::min(inPiece, n - in);
    size_t consumed = 0, produced = 0;
    error = soxr_process(converter.get(), flushing ? nullptr : x + in, piece, &consumed, y + out, m - out, &produced);
    if (error != nullptr)
      throw std::runtime_error(std::string("rate conversion failed: ") + error);
    if (consumed == 0 && produced == 0)
    {
      if (flushing)
        break;
      throw std::runtime_error("rate conversion made no progress");
    }
    in += consumed;
    out += produced;
  }
  std::fill(y + out, y + m, 0.0f);
}

// The length of a conversion that happens; 0 when the channel stays as it is.
size_t ConvertedLength(size_t n, float s, float t)
{
  if (!(s > 0.0f) || !(t > 0.0f) || std::fabs(s - t) < 0.5f)
    return 0;
  const double count = double(n) / (double(s) / double(t));
  if (!(count < double(kMaxDecodedFrames) + 1.0))
    throw std::length_error("too long once converted to the session's rate");
  return size_t(count);
}
}  // namespace

void ResampleBandLimited(std::vector<float>& channel, float sourceRate, float targetRate)
{
  const size_t m = ConvertedLength(channel.size(), sourceRate, targetRate);
  if (m == 0)
    return;
  std::vector<float> converted(m);
  ResampleBandLimitedInto(channel.data(), channel.size(), sourceRate, targetRate, converted.data(), m);
  channel.swap(converted);
}

void ResampleBandLimited(SampleChannel& channel, float sourceRate, float targetRate, uint64_t capacity)
{
  const size_t m = ConvertedLength(channel.size(), sourceRate, targetRate);
  if (m == 0)
    return;
  // Sized without being filled: the converter writes every frame.
  SampleChannel converted;
  converted.reserve(std::max(m, size_t(capacity)));
  converted.resize(m);
  ResampleBandLimitedInto(channel.data(), channel.size(), sourceRate, targetRate, converted.data(), m);
  channel.swap(converted);
}

PreparedStereoAudio PrepareStereoAudio(SampleChannel left, SampleChannel right, float rate, uint64_t capacity)
{
  if (left.size() != right.size() || capacity == 0 || !std::isfinite(rate) || rate < 1.0f)
    throw std::invalid_argument("Invalid prepared stereo audio");
  PreparedStereoAudio prepared;
  prepared.frames = std::min<uint64_t>(capacity, left.size());
  prepared.sampleRate = rate;
  // Channels of the capacity hold the audio and read as zero beyond it; only the pages the audio fills take memory,
  // and the buffer never keeps the rest of a long file alive. A channel whose storage is already the capacity grows
  // into it in place: that storage has never been written and reads as zero.
  auto fit = [&](SampleChannel& channel)
  {
    if (channel.capacity() == capacity)
    {
      channel.resize(size_t(capacity));
      return std::move(channel);
    }
    SampleChannel fitted(static_cast<size_t>(capacity));
    std::copy_n(channel.begin(), size_t(prepared.frames), fitted.begin());
    return fitted;
  };
  prepared.left = fit(left);
  prepared.right = fit(right);
  prepared.overview = std::make_shared<WaveformOverview>(capacity);
  prepared.overview->Build(prepared.left.data(), prepared.frames);
  return prepared;
}

std::shared_ptr<const WholeAudio> SplitWholeAudio(SampleChannel& left, SampleChannel& right, float rate,
                                                  uint64_t capacity, uint64_t keep)
{
  if (left.size() != right.size() || left.size() <= capacity || keep <= capacity)
    return nullptr;
  auto whole = std::make_shared<WholeAudio>();
  whole->rate = rate;
  for (SampleChannel* channel : {&left, &right})
  {
    // The start is copied into storage of exactly the capacity, which the fit takes as it is.
    SampleChannel start;
    start.reserve(size_t(capacity));
    start.assign(channel->begin(), channel->begin() + std::ptrdiff_t(capacity));
    if (keep < channel->size())
      (channel == &left ? whole->left : whole->right).assign(channel->begin(), channel->begin() + std::ptrdiff_t(keep));
    else
      (channel == &left ? whole->left : whole->right) = std::move(*channel);
    *channel = std::move(start);
  }
  return whole;
}

void PublishDecodedAudio(AudioMailbox& mailbox, const AudioLoadJob& job, DecodedAudio& decoded,
                         PreparedStereoAudio& prepared)
{
  const size_t v = size_t(job.voice);
  if (!decoded.ok)
  {
    ImportLog("All decode attempts failed for voice=%d path=%s", job.voice, job.path.c_str());
    mailbox.error[v] = job.fileName + " (" + (decoded.error.empty() ? "no decoder accepts it" : decoded.error) + ")";
    mailbox.failed[v].store(true);
    return;
  }
  PendingAudioLoad& slot = mailbox.slots[v];
  slot.left = std::move(prepared.left);
  slot.right = std::move(prepared.right);
  slot.overview = std::move(prepared.overview);
  slot.frames = prepared.frames;
  slot.sampleRate = prepared.sampleRate;
  slot.analysis = std::move(prepared.analysis);
  slot.whole = std::move(prepared.whole);
  slot.ticket = job.ticket;
  slot.fileName = job.fileName;
  slot.path = job.path;
  slot.audition = job.audition;
  slot.awaitsSessionRate = !(job.targetSampleRate > 0.0f);
  slot.ready = true;
  ImportLog("Pending load ready: voice=%d frames=%zu sampleRate=%.1f file=%s", job.voice, size_t(slot.frames),
            double(slot.sampleRate), job.path.c_str());
}

void AudioLoadJob::Run()
{
  const size_t v = size_t(voice);
  auto current = [this, v](LoadStage stage)
  {
    if (onStage)
      onStage(stage);
    return mailbox->IsCurrent(v, ticket);
  };
  try
  {
    DecodedAudio decoded = ParseWavFile(path, targetSampleRate, capacity);
    ImportLog("ParseWavFile(%s) => %s%s%s%s", path.c_str(), decoded.ok ? "ok" : "fail", decoded.ok ? "" : " (",
              decoded.error.c_str(), decoded.ok ? "" : ")");
    if (!current(LoadStage::kParsed))
      return;
    if (!decoded.ok)
    {
      DecodedAudio other = TryDrLibsDecode(path, targetSampleRate, capacity);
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

    // The converted audio goes into channels with storage for the layer's capacity, which the fit below then
    // takes as they are; the decoded audio is freed channel by channel as soon as it is converted.
    if (decoded.ok && NeedsRateConversion(decoded.sampleRate, targetSampleRate))
    {
      ResampleBandLimited(decoded.left, decoded.sampleRate, targetSampleRate, capacity);
      ResampleBandLimited(decoded.right, decoded.sampleRate, targetSampleRate, capacity);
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
      std::shared_ptr<const WholeAudio> whole;
      if (!(targetSampleRate > 0.0f))
        whole = SplitWholeAudio(decoded.left, decoded.right, decoded.sampleRate, capacity,
                                FramesKeptWhileWaiting(capacity, decoded.sampleRate));
      prepared = PrepareStereoAudio(std::move(decoded.left), std::move(decoded.right), decoded.sampleRate, capacity);
      prepared.whole = std::move(whole);
      prepared.analysis = std::move(analysis);
    }
    std::lock_guard<std::mutex> lock(mailbox->mutex);
    if (!mailbox->shutdown && mailbox->IsCurrent(v, ticket))
    {
      PublishDecodedAudio(*mailbox, *this, decoded, prepared);
      mailbox->pending[v].store(false);
    }
  }
  catch (const std::bad_alloc&)
  {
    ReportFailure("out of memory");
  }
  catch (const std::exception& e)
  {
    ReportFailure(e.what());
  }
  catch (...)
  {
    ReportFailure("");
  }
}

void AudioLoadJob::ReportFailure(const char* reason) noexcept
{
  const size_t v = size_t(voice);
  try
  {
    ImportLog("Load failed for voice=%d path=%s: %s", voice, path.c_str(), reason);
    std::lock_guard<std::mutex> lock(mailbox->mutex);
    if (!mailbox->shutdown && mailbox->IsCurrent(v, ticket))
    {
      // The banner always says why, also for an exception without a text of its own.
      mailbox->error[v] = fileName + " (" + (reason != nullptr && *reason != '\0' ? reason : "unexpected error") + ")";
      mailbox->failed[v].store(true);
      mailbox->pending[v].store(false);
    }
  }
  catch (...)
  {
    // Not even the text could be had. A literal this short fits the string's own storage and allocates nothing.
    try
    {
      std::lock_guard<std::mutex> lock(mailbox->mutex);
      if (!mailbox->shutdown && mailbox->IsCurrent(v, ticket))
      {
        mailbox->error[v] = "out of memory";
        mailbox->failed[v].store(true);
        mailbox->pending[v].store(false);
      }
    }
    catch (...)
    {
    }
  }
}
}  // namespace Tessaloom
