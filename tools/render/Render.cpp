// tessaloom_render: renders one held note of layer 1 from a sample file into a WAV file, to hear what a change does.
//
//   tessaloom_render SAMPLE OUT.wav [--note N] [--seconds S] [--rate HZ] [--set STRING_ID=VALUE]...
//
// The layer engine is driven directly (a layer in Instrument mode playing the sample, root note 60) rather than the
// plug-in's audio block, so a change to the grain voice is heard without the plug-in's routing, modulation and output
// chain (filter, delay, reverb). Parameters are named by their stable string ids and take plain values in the
// parameter table's units and ranges; only those of layer 1's grain voice listed in kSupported reach the sound.
#include "engine/layer/LayerEngine.h"
#include "params/ParamIds.h"
#include "params/ParamTable.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{
// Block size in frames both for reading the sample file and for calling the engine; every work
// buffer is sized from it, so no read or render may ask for more.
constexpr int kBlock = 512;
constexpr float kRootNote = 60.0f;
// At the highest accepted rate this is 600 * 192000 = 115,200,000 frames, about 691 MB of 24-bit
// stereo, which stays below the 4 GB that a WAV header can describe.
constexpr double kMaxSeconds = 600.0;

// Keep this in step with the cases in Apply: an id listed here without a case there would pass
// ParseSetting and then fall into the default branch, changing nothing. The order only affects the
// usage text.
constexpr int kSupported[] = {
  kV1Position, kV1Speed,       kV1Pitch,       kV1Size,   kV1Density,      kV1Jitter,          kV1Spread,
  kV1Pan,      kV1MorphAmount, kV1PitchRandom, kV1Freeze, kV1FilterCutoff, kV1FilterResonance, kV1FilterDrive};

struct Setting
{
  int index = -1;
  float value = 0.0f;
};

// Settings are collected here first because the engine they act on is built only after the whole
// command line has been accepted.
struct Options
{
  std::string sample;
  std::string out;
  int note = 60;
  double seconds = 4.0;
  float rate = 48000.0f;
  std::vector<Setting> settings;
};

// Returns exit code 2 so that main can return the call directly; file failures exit with 1.
int Usage(const char* why)
{
  std::fprintf(stderr, "tessaloom_render: %s\n", why);
  std::fprintf(stderr, "usage: tessaloom_render SAMPLE OUT.wav [--note N] [--seconds S] [--rate HZ] "
                       "[--set STRING_ID=VALUE]...\nsupported string ids:");
  for (int index : kSupported)
    std::fprintf(stderr, " %s", GetParamInfo(index).stringId.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}

// The whole text must be one finite number: "12x" stops before the terminator, an empty string
// leaves end at text, and "nan" or "1e999" fails isfinite. out is overwritten even on failure, so
// use it only after a true result.
bool ParseNumber(const char* text, double& out)
{
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(out);
}

// Reads "ID=VALUE"; the value is limited to the parameter's range.
bool ParseSetting(std::string_view text, Setting& out)
{
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos)
    return false;
  const int index = FindParamIdByString(text.substr(0, eq));
  // Checked before GetParamInfo, so the table is read only with an index from the list.
  if (std::find(std::begin(kSupported), std::end(kSupported), index) == std::end(kSupported))
    return false;
  double value = 0.0;
  // The copy gives strtod the terminating null that a string_view does not promise. "ID=" leaves
  // an empty value and is rejected.
  if (!ParseNumber(std::string(text.substr(eq + 1)).c_str(), value))
    return false;
  const ParamInfo& paramInfo = GetParamInfo(index);
  out.index = index;
  out.value = static_cast<float>(std::clamp(value, paramInfo.minValue, paramInfo.maxValue));
  return true;
}

void Apply(const Setting& s, Layer& layer)
{
  GrainVoice& voice = layer.Voice(0);
  switch (s.index)
  {
    case kV1Position: layer.SetPosition(s.value); break;
    case kV1Speed: voice.speed = s.value; break;
    case kV1Pitch: voice.SetPitch(s.value); break;
    case kV1Size: voice.size = s.value; break;
    case kV1Density: voice.density = s.value; break;
    case kV1Jitter: voice.jitter = s.value; break;
    case kV1Spread: voice.spread = s.value; break;
    case kV1Pan: voice.pan = s.value; break;
    case kV1MorphAmount: voice.SetMorph(s.value); break;
    // The parameter is in percent and the voice takes a fraction, so 25 becomes 0.25.
    case kV1PitchRandom: voice.pitchProbability = s.value / 100.0f; break;
    case kV1Freeze: voice.freeze = s.value >= 0.5f; break;
    case kV1FilterCutoff:
      voice.cutoff = s.value;
      // Must follow the assignment, so that the update sees the new cutoff; drive below works the
      // same way.
      voice.UpdateFilter();
      break;
    case kV1FilterResonance: voice.SetFilterResonance(s.value); break;
    case kV1FilterDrive:
      voice.drive = s.value;
      voice.UpdateFilter();
      break;
    default: break;
  }
}

// Loads the first two channels (a mono file feeds both) into layer 1's buffer, up to its capacity.
bool LoadSample(const std::string& path, SampleBuffer& buffer)
{
  // libsndfile expects the format field to be zero when opening a file for reading.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr)
  {
    std::fprintf(stderr, "tessaloom_render: cannot read %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  if (info.channels < 1 || info.samplerate < 1 || info.frames < 1)
  {
    sf_close(file);
    std::fprintf(stderr, "tessaloom_render: %s holds no audio\n", path.c_str());
    return false;
  }
  // Limiting the count to the capacity is what keeps the writes to left and right below within
  // bounds.
  const uint64_t frames = std::min<uint64_t>(static_cast<uint64_t>(info.frames), buffer.capacity);
  // Reads deliver interleaved frames with all channels, so a six-channel file needs 512 * 6 = 3072
  // floats even though only two channels are kept.
  std::vector<float> block(static_cast<size_t>(kBlock) * static_cast<size_t>(info.channels));
  uint64_t done = 0;
  while (done < frames)
  {
    const sf_count_t want = static_cast<sf_count_t>(std::min<uint64_t>(kBlock, frames - done));
    const sf_count_t got = sf_readf_float(file, block.data(), want);
    if (got <= 0)
      break;
    for (sf_count_t i = 0; i < got; ++i)
    {
      const float* frame = block.data() + static_cast<size_t>(i) * static_cast<size_t>(info.channels);
      buffer.left[done + static_cast<uint64_t>(i)] = frame[0];
      buffer.right[done + static_cast<uint64_t>(i)] = frame[info.channels > 1 ? 1 : 0];
    }
    done += static_cast<uint64_t>(got);
  }
  sf_close(file);
  if (frames < static_cast<uint64_t>(info.frames))
    std::fprintf(stderr, "tessaloom_render: %s is cut to the buffer's %llu frames\n", path.c_str(),
                 static_cast<unsigned long long>(frames));
  // Uses the frames actually read, since the loop can stop before the count in the header. The
  // rate stored is the file's own, independent of --rate.
  buffer.length = done;
  buffer.sampleRate = static_cast<float>(info.samplerate);
  return done > 0;
}
}  // namespace

int main(int argc, char** argv)
{
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i)
  {
    const std::string_view arg = argv[i];
    double number = 0.0;
    const bool hasValue = i + 1 < argc;
    // A fraction is dropped, so 60.7 plays note 60. The extra ++i steps over the value. When a
    // value is missing or out of range, the condition fails and the argument reaches the "--"
    // branch, which reports it.
    if (arg == "--note" && hasValue && ParseNumber(argv[i + 1], number) && number >= 0 && number <= 127)
      o.note = static_cast<int>(number), ++i;
    else if (arg == "--seconds" && hasValue && ParseNumber(argv[i + 1], number) && number > 0 && number <= kMaxSeconds)
      o.seconds = number, ++i;
    else if (arg == "--rate" && hasValue && ParseNumber(argv[i + 1], number) && number >= 8000 && number <= 192000)
      o.rate = static_cast<float>(number), ++i;
    else if (arg == "--set" && hasValue)
    {
      Setting s;
      if (!ParseSetting(argv[i + 1], s))
        return Usage((std::string("bad or unsupported setting: ") + argv[i + 1]).c_str());
      o.settings.push_back(s);
      ++i;
    }
    else if (arg.starts_with("--"))
      return Usage((std::string("bad option or value: ") + argv[i]).c_str());
    else
      positional.emplace_back(arg);
  }
  if (positional.size() != 2)
    return Usage("a sample file and an output file are needed");
  o.sample = positional[0];
  o.out = positional[1];

  LayerEngine engine;
  // Loading comes before the output is opened, so an unreadable sample leaves an existing output
  // file untouched.
  if (!LoadSample(o.sample, engine.Layer1Buffer()))
    return 1;
  engine.SetVoiceMode(LayerEngine::kSingle);
  engine.Prepare(o.rate);
  Layer& layer = engine.GetLayer(0);
  layer.SetPolyMode(true);
  // Applied in command-line order and before the note starts; when an id is repeated, the later
  // value replaces the earlier one.
  for (const Setting& s : o.settings)
    Apply(s, layer);
  layer.ServeRequests();
  // No note-off follows, so the note is held to the last frame and the file contains no release.
  layer.NoteOn(o.note, 1.0f, kRootNote);

  SF_INFO info{};
  info.samplerate = static_cast<int>(o.rate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  SNDFILE* file = sf_open(o.out.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
  {
    std::fprintf(stderr, "tessaloom_render: cannot write %s: %s\n", o.out.c_str(), sf_strerror(nullptr));
    return 1;
  }
  // Without clipping, samples beyond full scale would wrap around in the conversion to 24-bit
  // integers and be heard as loud clicks.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);

  // Four seconds at 44100 Hz give 176400 frames: 344 full blocks and a last one of 272. A duration
  // that rounds to zero frames skips the loop and leaves a WAV without audio.
  const auto total = static_cast<int64_t>(std::llround(o.seconds * static_cast<double>(o.rate)));
  std::vector<float> left(kBlock), right(kBlock), interleaved(2 * kBlock);
  for (int64_t done = 0; done < total; done += kBlock)
  {
    const int n = static_cast<int>(std::min<int64_t>(kBlock, total - done));
    engine.Render(left.data(), right.data(), n);
    for (int i = 0; i < n; ++i)
    {
      interleaved[2 * static_cast<size_t>(i)] = left[static_cast<size_t>(i)];
      interleaved[2 * static_cast<size_t>(i) + 1] = right[static_cast<size_t>(i)];
    }
    // The count is in frames, not samples; a smaller result, as on a full disk, ends the run with
    // the partial file left in place.
    if (sf_writef_float(file, interleaved.data(), n) != n)
    {
      std::fprintf(stderr, "tessaloom_render: writing %s failed: %s\n", o.out.c_str(), sf_strerror(file));
      sf_close(file);
      return 1;
    }
  }
  // Closing completes the header and flushes remaining data, so success is reported only after it
  // has worked.
  if (sf_close(file) != 0)
  {
    std::fprintf(stderr, "tessaloom_render: closing %s failed\n", o.out.c_str());
    return 1;
  }
  return 0;
}
