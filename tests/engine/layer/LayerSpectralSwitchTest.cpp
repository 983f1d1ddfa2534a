// Switching a playing layer's spectral stage on or off crossfades: no sample jumps further than the sound itself
// does from one sample to the next.
#include "engine/layer/Layer.h"

#include "tests/engine/EngineRate.h"
#include "tests/engine/layer/LayerTestSignals.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <vector>

using namespace LayerTestSignals;

namespace
{
constexpr size_t kSwitchBlock = 256;
constexpr size_t kWindow = 480;  // 10 ms after a switch

// A layer playing a steady grain stream of a tone, rendered block by block into one long recording.
class SwitchRecorder
{
public:
  SwitchRecorder() : mBuffer(kRate)
  {
    const size_t frames = 48000;
    for (size_t i = 0; i < frames; ++i)
    {
      const float t = float(i) / kRate;
      mBuffer.left[i] = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * t);
      mBuffer.right[i] = 0.4f * std::sin(2.0f * std::numbers::pi_v<float> * 330.0f * t);
    }
    mBuffer.length = frames;
    mBuffer.sampleRate = kRate;
    mLayer.Prepare(kRate);
    mLayer.SetBuffer(&mBuffer);
    SteadyVoice(mLayer.Voice(0), 0.2f);
    mLayer.Voice(0).SetGate(true);
  }

  Layer& Get() { return mLayer; }

  // Renders `seconds` more; returns where they start in the recording.
  size_t Render(float seconds)
  {
    const size_t start = left.size();
    const size_t frames = size_t(seconds * kRate);
    std::vector<float> l(kSwitchBlock), r(kSwitchBlock);
    for (size_t done = 0; done < frames; done += kSwitchBlock)
    {
      std::fill(l.begin(), l.end(), 0.0f);
      std::fill(r.begin(), r.end(), 0.0f);
      mLayer.Process(l.data(), r.data(), kSwitchBlock);
      left.insert(left.end(), l.begin(), l.end());
      right.insert(right.end(), r.begin(), r.end());
    }
    return start;
  }

  // The largest step between neighbouring samples of either channel in [from, to).
  float LargestJump(size_t from, size_t to) const
  {
    float most = 0.0f;
    for (size_t i = std::max<size_t>(from, 1); i < to && i < left.size(); ++i)
      most = std::max({most, std::fabs(left[i] - left[i - 1]), std::fabs(right[i] - right[i - 1])});
    return most;
  }

  std::vector<float> left, right;

private:
  SampleBuffer mBuffer;
  Layer mLayer;
};

TEST(LayerSpectralSwitchTest, SwitchingTheStageOnAndOffJumpsNoFurtherThanTheSoundItself)
{
  SwitchRecorder rec;
  SpectralProcessor& spectral = rec.Get().Spectral();
  spectral.SetTilt(0.8f);
  spectral.SetCharacter(1.0f);
  const size_t dry = rec.Render(0.5f);
  spectral.RequestOn(true);
  const size_t on = rec.Render(0.5f);
  spectral.RequestOn(false);
  const size_t off = rec.Render(0.3f);
  spectral.RequestOn(true);
  const size_t again = rec.Render(0.3f);

  // The sound's own steps, dry and processed, away from the switches.
  const float own =
    std::max({rec.LargestJump(dry + 4800, on), rec.LargestJump(on + 9600, off), rec.LargestJump(off + 4800, again)});
  ASSERT_GT(own, 0.005f) << "the layer plays";
  const struct
  {
    const char* what;
    size_t at;
  } switches[] = {{"on", on}, {"off", off}, {"on again", again}};
  for (const auto& s : switches)
    EXPECT_LE(rec.LargestJump(s.at, s.at + kWindow), 1.2f * own) << "switched " << s.what;
}
}  // namespace
