// The calling thread's CPU time, for counters in plain units (ns per sample, real-time factor) that Google
// Benchmark's rate counters would print as seconds; and the whole process's.
#pragma once

#include <ctime>

inline double ThreadCpuSeconds()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU time of every thread in the process, for costs spread over threads the benchmark does not own.
inline double ProcessCpuSeconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
