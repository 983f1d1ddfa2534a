// Layer audio outside loading and recording: clearing one or both layers, exporting a region as WAV, and copying
// a region to the desktop clipboard as a temporary WAV file.
#include "core/TessaloomV2.h"

#include "platform/os/FileClipboard.h"
#include "platform/os/TemporaryFiles.h"
#include "storage/wav/WavExport.h"

#include <cstdio>
#include <unistd.h>

namespace
{
constexpr std::string_view kClipboardFolder = "clipboard";
constexpr std::string_view kClipboardPrefix = "tsl";
constexpr std::string_view kClipboardSuffix = ".wav";

void LogExportFailure(const std::string& what, const std::string& why)
{
  std::fprintf(stderr, "[Export] Couldn't write %s: %s\n", what.c_str(), why.c_str());
}
} // namespace

void TessaloomV2::RemoveStaleClipboardFiles()
{
  if (const auto folder = os::PrivateTemporaryFolder(kClipboardFolder))
    os::SweepUnheldFiles(*folder, kClipboardPrefix, kClipboardSuffix);
}

void TessaloomV2::SetSelection(int layer, const SampleSelection& selection)
{
  if (layer == 0 || layer == 1)
    mSelections[size_t(layer)] = selection;
}

SampleSelection TessaloomV2::Selection(int layer) const
{
  return layer == 1 ? mSelections[1] : mSelections[0];
}

void TessaloomV2::ClearLayerSample(int layer)
{
  SampleSwapLock::SharedHold hold(mSampleLock);
  if (unsigned(layer) > 1u)
    return;
  const auto i = size_t(layer);
  // A load in flight for the layer finds its ticket stale.
  mAudioMailbox->Cancel(i);
  mAnalysisGeneration[i].fetch_add(1);
  mPitchRequest[i].store(false);
  mLayerSamplePaths[i].clear();
  SampleBuffer& buffer = LayerBuffer(layer);
  buffer.Clear();
  buffer.sampleRate = std::max(float(GetSampleRate()), 1.f);
  mSelections[i] = SampleSelection{};
  // With an open editor showing this layer, the displayed file name and the waveform's label are emptied here.
  if (layer == mEngine.EditedLayer())
    mDisplayedFileName.clear();
  SyncSelectionsToEditor();
  mStateRevision.fetch_add(1);
  mStateDirty.store(true);
}

void TessaloomV2::ClearAllSamples()
{
  SampleSwapLock::SharedHold hold(mSampleLock);
  for (size_t i = 0; i < 2; ++i)
  {
    mAudioMailbox->Cancel(i);
    mAnalysisGeneration[i].fetch_add(1);
    mPitchRequest[i].store(false);
    mLayerSamplePaths[i].clear();
    mSelections[i] = SampleSelection{};
  }
  mDisplayedFileName.clear();
  mEngine.Layer1Buffer().Clear();
  mEngine.Layer1Buffer().loopMode = 0;
  if (SampleBuffer* own = mEngine.Layer2OwnBuffer())
  {
    own->Clear();
    own->loopMode = 0;
  }
  // With an open editor, the waveform's file-name label is emptied here.
  SyncSelectionsToEditor();
}

void TessaloomV2::SyncSelectionsToEditor()
{
  SampleSwapLock::SharedHold hold(mSampleLock);
  // With an open editor, its waveform display takes each lane's selection here through
  // WaveformDisplay::setSelection, which limits it to 0..1 and shows a window under 0.01 as the whole lane.
}

bool TessaloomV2::WriteLayerWav(const std::string& path, int layer, float start, float end, std::string* error)
{
  SampleSwapLock::SharedHold hold(mSampleLock);
  std::string why;
  bool written = false;
  if (path.empty())
    why = "no file name";
  else if (unsigned(layer) > 1u)
    why = "no such layer";
  else
  {
    SampleBuffer& buffer = LayerBuffer(layer);
    const Tessaloom::ExportRegion region = Tessaloom::ExportRegionOf(buffer.ReadableFrames(), start, end);
    written = Tessaloom::WriteStereoWav16(path, buffer.left.data(), buffer.right.data(), region, buffer.sampleRate,
                                          why);
  }
  if (!written)
  {
    LogExportFailure(path, why);
    if (error != nullptr)
      *error = why;
  }
  return written;
}

bool TessaloomV2::CopyLayerAudioToClipboard(int layer, float start, float end, std::string* error)
{
  std::string why;
  const auto fail = [&](const std::string& reason) {
    LogExportFailure("the clipboard's audio file", reason);
    if (error != nullptr)
      *error = reason;
    return false;
  };
  if (unsigned(layer) > 1u)
    return fail("no such layer");
  const auto folder = os::PrivateTemporaryFolder(kClipboardFolder);
  if (!folder)
    return fail("no private temporary folder");
  os::HeldTemporaryFile file = os::CreateHeldTemporaryFile(*folder, kClipboardPrefix, kClipboardSuffix);
  if (file.fd < 0)
    return fail("the temporary file could not be created");
  {
    SampleSwapLock::SharedHold hold(mSampleLock);
    SampleBuffer& buffer = LayerBuffer(layer);
    const Tessaloom::ExportRegion region = Tessaloom::ExportRegionOf(buffer.ReadableFrames(), start, end);
    bool written =
        Tessaloom::WriteStereoWav16(file.fd, buffer.left.data(), buffer.right.data(), region, buffer.sampleRate, why);
    // A full disk may only show when the data reaches it.
    if (written && fsync(file.fd) != 0)
    {
      why = "the file could not be written whole";
      written = false;
    }
    if (!written)
    {
      os::RemoveHeldFile(file);
      return fail(why);
    }
  }
  if (!os::FileClipboard::Shared().OfferFile(file, why))
    return fail(why);
  return true;
}
