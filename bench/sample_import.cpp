// Importing 60 s of stereo audio (decode, resample to 48 kHz, pitch and key analysis, fit to the layer) from WAV,
// FLAC and MP3, beside Debian's own command-line decoders of the same files writing raw floats (sox for WAV and
// FLAC, lame for MP3, which sox here cannot read), and sox converting the WAV to 48 kHz.
// bench/sample_import_ratio.sh prints the ratios.
#include "storage/load/AudioLoadJob.h"
#include "tests/storage/AudioFixtures.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using fixtures::RunTool;

double ChildCpuSeconds()
{
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// 60 s of 44.1 kHz stereo (a slow sweep on each channel) as WAV, FLAC and MP3, made once per run.
const fs::path& Folder()
{
  static const fs::path folder = []
  {
    const fs::path f = fs::temp_directory_path() / "tessaloom-import-bench";
    fs::create_directories(f);
    if (!fs::exists(f / "phrase.mp3"))
    {
      RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", (f / "phrase.wav").string(), "synth", "60", "sine",
               "220-880", "sine", "330-660", "vol", "0.6"});
      RunTool({"flac", "-s", "-f", "-o", (f / "phrase.flac").string(), (f / "phrase.wav").string()});
      RunTool({"lame", "--quiet", "-b", "192", (f / "phrase.wav").string(), (f / "phrase.mp3").string()});
    }
    return f;
  }();
  return folder;
}

// The loader thread's whole job, as a load of the file into a layer of a 48 kHz session runs it: decode, convert to
// 48 kHz, analyse, fit to the layer's 150 s and publish to the mailbox.
void Import(benchmark::State& state, const char* name)
{
  using namespace Tessaloom;
  const std::string path = (Folder() / name).string();
  const auto mailbox = MakeLoadMailbox<PendingAudioLoad, 2>();
  for (auto _ : state)
  {
    // Posting frees the previous result, which a real load leaves to the UI thread.
    state.PauseTiming();
    AudioLoadJob job;
    job.mailbox = mailbox;
    job.path = path;
    job.fileName = FileNameOfPath(path);
    job.targetSampleRate = 48000.0f;
    job.ticket = mailbox->Post(0);
    job.capacity = 48000 * 150;
    state.ResumeTiming();
    job.Run();
    if (!mailbox->slots[0].ready)
    {
      state.SkipWithError("the file could not be made or read (sox, flac and lame are needed)");
      return;
    }
    benchmark::DoNotOptimize(mailbox->slots[0].analysis->key);
  }
}

// The tool's CPU time (user and system, as the import's is the loader thread's CPU time), not the wall time that a
// busy machine stretches.
void Reference(benchmark::State& state, std::vector<std::string> command)
{
  Folder();
  for (auto _ : state)
  {
    const double before = ChildCpuSeconds();
    if (!RunTool(command))
    {
      state.SkipWithError("the reference decoder failed or is missing");
      return;
    }
    state.SetIterationTime(ChildCpuSeconds() - before);
  }
}

void BM_ImportWav(benchmark::State& state) { Import(state, "phrase.wav"); }
void BM_ImportFlac(benchmark::State& state) { Import(state, "phrase.flac"); }
void BM_ImportMp3(benchmark::State& state) { Import(state, "phrase.mp3"); }
void BM_SoxDecodeWav(benchmark::State& state)
{
  Reference(state, {"sox", (Folder() / "phrase.wav").string(), "-t", "f32", "/dev/null"});
}
// What the import of a WAV does besides the analysis: decode and convert to 48 kHz, written to a file.
void BM_SoxRateWav(benchmark::State& state)
{
  Reference(state, {"sox", (Folder() / "phrase.wav").string(), (Folder() / "phrase-48k.wav").string(), "rate", "48k"});
}
void BM_SoxDecodeFlac(benchmark::State& state)
{
  Reference(state, {"sox", (Folder() / "phrase.flac").string(), "-t", "f32", "/dev/null"});
}
void BM_LameDecodeMp3(benchmark::State& state)
{
  Reference(state, {"lame", "--quiet", "--decode", (Folder() / "phrase.mp3").string(), "/dev/null"});
}
}  // namespace

BENCHMARK(BM_ImportWav)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportFlac)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportMp3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SoxDecodeWav)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_SoxRateWav)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_SoxDecodeFlac)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_LameDecodeMp3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
