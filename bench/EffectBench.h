// Shared by the effect benchmarks: the audio they run on and a clock that ignores time spent preempted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace EffectBench
{
// Stereo audio to run an effect on. TESSALOOM_BENCH_AUDIO may name a raw file of interleaved 32-bit float stereo
// frames (bench/effects_vs_sox.sh passes the file it also gives sox); otherwise, and for a file too short, white
// noise at half scale from a fixed seed.
struct Audio
{
  std::vector<float> left;
  std::vector<float> right;
};

inline Audio LoadAudio(int frames)
{
  Audio a;
  a.left.resize(size_t(frames));
  a.right.resize(size_t(frames));
  if (const char* path = std::getenv("TESSALOOM_BENCH_AUDIO"))
  {
    if (std::FILE* f = std::fopen(path, "rb"))
    {
      std::vector<float> interleaved(size_t(frames) * 2);
      const size_t got = std::fread(interleaved.data(), sizeof(float), interleaved.size(), f);
      std::fclose(f);
      if (got == interleaved.size())
      {
        for (size_t i = 0; i < size_t(frames); ++i)
        {
          a.left[i] = interleaved[2 * i];
          a.right[i] = interleaved[2 * i + 1];
        }
        return a;
      }
    }
    std::fprintf(stderr, "TESSALOOM_BENCH_AUDIO: cannot read %d frames from %s; using noise\n", frames, path);
  }
  uint32_t s = 1;
  for (size_t i = 0; i < size_t(frames); ++i)
  {
    s = s * 1664525u + 1013904223u;
    a.left[i] = 0.5f * (float(s >> 8) * (1.0f / 8388608.0f) - 1.0f);
    s = s * 1664525u + 1013904223u;
    a.right[i] = 0.5f * (float(s >> 8) * (1.0f / 8388608.0f) - 1.0f);
  }
  return a;
}

// Thread CPU time in nanoseconds, so a busy machine's preemptions do not count as the effect's cost.
inline double ThreadNanoseconds()
{
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}
}  // namespace EffectBench
