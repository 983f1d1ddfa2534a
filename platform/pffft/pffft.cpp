// The FFT adapter over FFTW: plans cached by size under one mutex, transforms executed on caller buffers.
#include "platform/pffft/pffft.h"

#include <dlfcn.h>
#include <fftw3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>

struct PFFFT_Setup
{
  int n = 0;
  pffft_transform_t transform = PFFFT_REAL;
  fftwf_plan forward = nullptr;
  fftwf_plan backward = nullptr;
  // Two scratch rows of 2N + 2 floats: one stands in for a caller buffer whose alignment differs from the plan's,
  // the other holds the spectrum in FFTW's own layout.
  float* scratchIn = nullptr;
  float* scratchWork = nullptr;
};

namespace
{
constexpr int kMaxPoints = 1 << 24;
constexpr size_t kAlignment = 64;

struct PlanPair
{
  fftwf_plan forward = nullptr;
  fftwf_plan backward = nullptr;
};

// FFTW's planner is not thread-safe, and executing a plan is; so planning happens here once per size and kind and
// every setup of that size shares the pair.
std::mutex& PlannerMutex()
{
  static std::mutex mutex;
  return mutex;
}

// PlannerMutex orders only this copy of the adapter, while the FFTW library is one per process: the other edition's
// module, other plug-ins and the host plan in it too. FFTW's own process-wide planner lock is therefore installed
// before this adapter's first plan; from then on every plan made or destroyed in the library, by anyone, takes it.
// Installing is idempotent and serialised inside FFTW, so both modules installing at once is fine. Executing a plan
// never takes it.
bool gProcessWideLock = false;  // guarded by PlannerMutex

void UseProcessWidePlannerLock()
{
  if (gProcessWideLock)
    return;
  fftwf_make_planner_thread_safe();
  // The lock's hooks live in FFTW's threads library. Pinned, it stays loaded when the host unloads this module, since
  // the planner, still used by whoever else loaded FFTW, goes on calling them.
  Dl_info library{};
  if (dladdr(reinterpret_cast<void*>(&fftwf_make_planner_thread_safe), &library) != 0 && library.dli_fname != nullptr)
    dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  gProcessWideLock = true;
}

// Plans live while a setup uses them: the last setup destroyed frees them, so a plug-in module unloaded by its host
// leaves no plan of its own behind. FFTW itself is one library per process, shared with the other edition's module
// and any other plug-in the host loaded: its global state (fftwf_cleanup, wisdom) is never torn down from here, since
// that would leave every plan another module still holds undefined.
std::map<std::pair<int, int>, PlanPair>& PlanCache()
{
  static std::map<std::pair<int, int>, PlanPair> cache;
  return cache;
}

int gLiveSetups = 0;  // guarded by PlannerMutex

void ReleasePlans()
{
  std::lock_guard<std::mutex> lock(PlannerMutex());
  if (--gLiveSetups > 0)
    return;
  for (const auto& entry : PlanCache())
  {
    fftwf_destroy_plan(entry.second.forward);
    fftwf_destroy_plan(entry.second.backward);
  }
  PlanCache().clear();
}

bool IsPowerOfTwo(int n) { return n >= 2 && n <= kMaxPoints && (n & (n - 1)) == 0; }

// Plans are made on fftwf_malloc arrays; new-array execution needs the same SIMD alignment.
bool PlanAligned(const float* p) { return p != nullptr && fftwf_alignment_of(const_cast<float*>(p)) == 0; }

PlanPair MakePlans(int n, pffft_transform_t transform)
{
  PlanPair plans;
  const size_t floats = size_t(n) * 2 + 2;
  float* a = fftwf_alloc_real(floats);
  float* b = fftwf_alloc_real(floats);
  if (a == nullptr || b == nullptr)
  {
    fftwf_free(a);
    fftwf_free(b);
    return plans;
  }
  // FFTW_ESTIMATE keeps set-up quick and deterministic and leaves the arrays untouched while planning. The real
  // transforms use r2c and c2r: FFTW's half-complex backward (HC2R) allocates while it executes.
  if (transform == PFFFT_REAL)
  {
    plans.forward = fftwf_plan_dft_r2c_1d(n, a, reinterpret_cast<fftwf_complex*>(b), FFTW_ESTIMATE);
    plans.backward = fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex*>(b), a, FFTW_ESTIMATE);
  }
  else
  {
    auto* ca = reinterpret_cast<fftwf_complex*>(a);
    auto* cb = reinterpret_cast<fftwf_complex*>(b);
    plans.forward = fftwf_plan_dft_1d(n, ca, cb, FFTW_FORWARD, FFTW_ESTIMATE);
    plans.backward = fftwf_plan_dft_1d(n, ca, cb, FFTW_BACKWARD, FFTW_ESTIMATE);
  }
  fftwf_free(a);
  fftwf_free(b);
  if (plans.forward == nullptr || plans.backward == nullptr)
  {
    if (plans.forward != nullptr)
      fftwf_destroy_plan(plans.forward);
    if (plans.backward != nullptr)
      fftwf_destroy_plan(plans.backward);
    plans = {};
  }
  return plans;
}

PlanPair CachedPlans(int n, pffft_transform_t transform)
{
  std::lock_guard<std::mutex> lock(PlannerMutex());
  UseProcessWidePlannerLock();
  auto& cache = PlanCache();
  const auto key = std::make_pair(n, int(transform));
  const auto found = cache.find(key);
  if (found != cache.end())
  {
    ++gLiveSetups;
    return found->second;
  }
  const PlanPair plans = MakePlans(n, transform);
  if (plans.forward != nullptr)
  {
    cache.emplace(key, plans);
    ++gLiveSetups;
  }
  return plans;
}

void RealForward(PFFFT_Setup& s, const float* input, float* output)
{
  const int n = s.n;
  const float* source = input;
  if (!PlanAligned(input))
  {
    std::memcpy(s.scratchIn, input, sizeof(float) * size_t(n));
    source = s.scratchIn;
  }
  // r2c gives re, im of X0 .. X(N/2); the ordered layout only moves the real Nyquist term into slot 1.
  float* spectrum = s.scratchWork;
  fftwf_execute_dft_r2c(s.forward, const_cast<float*>(source), reinterpret_cast<fftwf_complex*>(spectrum));
  output[0] = spectrum[0];
  output[1] = spectrum[n];
  std::memcpy(output + 2, spectrum + 2, sizeof(float) * size_t(n - 2));
}

void RealBackward(PFFFT_Setup& s, const float* input, float* output)
{
  const int n = s.n;
  float* spectrum = s.scratchWork;
  spectrum[0] = input[0];
  spectrum[1] = 0.0f;
  std::memcpy(spectrum + 2, input + 2, sizeof(float) * size_t(n - 2));
  spectrum[n] = input[1];
  spectrum[n + 1] = 0.0f;
  float* target = PlanAligned(output) ? output : s.scratchIn;
  fftwf_execute_dft_c2r(s.backward, reinterpret_cast<fftwf_complex*>(spectrum), target);
  if (target != output)
    std::memcpy(output, target, sizeof(float) * size_t(n));
}

void ComplexTransform(PFFFT_Setup& s, const float* input, float* output, fftwf_plan plan)
{
  const size_t floats = size_t(s.n) * 2;
  const float* source = input;
  if (!PlanAligned(input))
  {
    std::memcpy(s.scratchIn, input, sizeof(float) * floats);
    source = s.scratchIn;
  }
  // The plans are out of place, so the result always lands in a separate row first.
  float* result = s.scratchWork;
  fftwf_execute_dft(plan, reinterpret_cast<fftwf_complex*>(const_cast<float*>(source)),
                    reinterpret_cast<fftwf_complex*>(result));
  std::memcpy(output, result, sizeof(float) * floats);
}
}  // namespace

extern "C"
{
  PFFFT_Setup* pffft_new_setup(int N, pffft_transform_t transform)
  {
    if (!IsPowerOfTwo(N) || (transform != PFFFT_REAL && transform != PFFFT_COMPLEX))
      return nullptr;
    const PlanPair plans = CachedPlans(N, transform);
    if (plans.forward == nullptr)
      return nullptr;
    auto* setup = new (std::nothrow) PFFFT_Setup;
    if (setup == nullptr)
    {
      ReleasePlans();
      return nullptr;
    }
    setup->n = N;
    setup->transform = transform;
    setup->forward = plans.forward;
    setup->backward = plans.backward;
    setup->scratchIn = fftwf_alloc_real(size_t(N) * 2 + 2);
    setup->scratchWork = fftwf_alloc_real(size_t(N) * 2 + 2);
    if (setup->scratchIn == nullptr || setup->scratchWork == nullptr)
    {
      pffft_destroy_setup(setup);
      return nullptr;
    }
    return setup;
  }

  void pffft_destroy_setup(PFFFT_Setup* setup)
  {
    if (setup == nullptr)
      return;
    fftwf_free(setup->scratchIn);
    fftwf_free(setup->scratchWork);
    delete setup;
    ReleasePlans();
  }

  void pffft_transform_ordered(PFFFT_Setup* setup, const float* input, float* output, float* /*work*/,
                               pffft_direction_t direction)
  {
    if (setup == nullptr || input == nullptr || output == nullptr)
      return;
    if (setup->transform == PFFFT_REAL)
    {
      if (direction == PFFFT_FORWARD)
        RealForward(*setup, input, output);
      else
        RealBackward(*setup, input, output);
      return;
    }
    ComplexTransform(*setup, input, output, direction == PFFFT_FORWARD ? setup->forward : setup->backward);
  }

  int pffft_size(const PFFFT_Setup* setup) { return setup == nullptr ? 0 : setup->n; }

  void* pffft_aligned_malloc(size_t nb_bytes)
  {
    if (nb_bytes == 0 || nb_bytes > SIZE_MAX - kAlignment)
      return nullptr;
    const size_t rounded = (nb_bytes + kAlignment - 1) / kAlignment * kAlignment;
    return std::aligned_alloc(kAlignment, rounded);
  }

  void pffft_aligned_free(void* p) { std::free(p); }
}
