// The FFT adapter: pffft-style setups, aligned buffers and ordered transforms, computed by FFTW single precision.
#pragma once

#include <cstddef>

extern "C"
{
  typedef struct PFFFT_Setup PFFFT_Setup;

  typedef enum
  {
    PFFFT_FORWARD,
    PFFFT_BACKWARD
  } pffft_direction_t;

  typedef enum
  {
    PFFFT_REAL,
    PFFFT_COMPLEX
  } pffft_transform_t;

  // Creates a setup for a transform of N points (N real samples, or N complex values stored as re, im pairs).
  // N must be a power of two, at least 2 and at most 2^24; any other size gives nullptr. Allocates and may plan: call
  // it off the audio thread. Safe to call from several threads at once, and beside anything else in the process that
  // plans with the same FFTW library (FFTW's process-wide planner lock is installed before the first plan). Plans are
  // cached by size and kind, so a second setup of the same size costs only its scratch memory.
  PFFFT_Setup* pffft_new_setup(int N, pffft_transform_t transform);

  // Frees the setup's own memory; the last setup of all destroys the cached plans, under the same locks as planning.
  // Accepts nullptr.
  void pffft_destroy_setup(PFFFT_Setup* setup);

  // Unnormalised transforms in the ordered layout: forward then backward multiplies a signal by N.
  // Real: out[0] = Re X0, out[1] = Re X(N/2), out[2k] = Re Xk, out[2k + 1] = Im Xk for k = 1 .. N/2 - 1, with
  // Xk = sum x[n] exp(-2 pi i k n / N). Complex: interleaved re, im of X0 .. X(N-1).
  // `input` may equal `output`. `work` is accepted for the familiar signature and not needed: each setup owns its
  // scratch, so one setup serves one thread at a time (give each thread its own setup; they share the plan).
  // Never allocates or locks: safe on the audio thread. Buffers of any alignment are accepted; buffers from
  // pffft_aligned_malloc skip a copy.
  void pffft_transform_ordered(PFFFT_Setup* setup, const float* input, float* output, float* work,
                               pffft_direction_t direction);

  // Number of points the setup was created for.
  int pffft_size(const PFFFT_Setup* setup);

  // 64-byte aligned memory; nullptr when nb_bytes is 0 or memory runs out. Free with pffft_aligned_free (accepts
  // nullptr).
  void* pffft_aligned_malloc(size_t nb_bytes);
  void pffft_aligned_free(void* p);
}
