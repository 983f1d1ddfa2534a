// The FFT adapter against a naive DFT: layout, sign and scale, in place and out of place, any alignment.
#include "platform/pffft/pffft.h"

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Spectrum = std::vector<std::complex<double>>;

// Sums the definition directly in double precision, in O(n²) steps, as an independent reference. A
// sign of -1 gives the forward transform and +1 the backward one; neither is divided by n, so the
// adapter must not scale either.
Spectrum NaiveDft(const std::vector<std::complex<double>>& x, int sign)
{
  const size_t n = x.size();
  Spectrum out(n);
  for (size_t k = 0; k < n; ++k)
  {
    std::complex<double> sum = 0.0;
    for (size_t j = 0; j < n; ++j)
    {
      // Reducing k * j modulo n leaves the angle within one turn, where cos and sin lose no
      // precision. For n = 4096 and k = j = 4095 the product 16769025 reduces to 1, in place of
      // more than 4094 full turns.
      const double angle = sign * 2.0 * std::numbers::pi * double((k * j) % n) / double(n);
      sum += x[j] * std::complex<double>(std::cos(angle), std::sin(angle));
    }
    out[k] = sum;
  }
  return out;
}

// The same count and seed give the same samples on each run, so a failing size can be reproduced.
std::vector<float> RandomSignal(size_t count, unsigned seed)
{
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> x(count);
  for (float& v : x)
    v = dist(random);
  return x;
}

// Owns one block from the adapter's aligned allocator and releases it with the matching free.
// Copying is deleted because two owners would free the block twice. The floats are not initialised
// here, so tests fill them or use them as output.
struct AlignedBuffer
{
  explicit AlignedBuffer(size_t floats) : data(static_cast<float*>(pffft_aligned_malloc(floats * sizeof(float)))) {}
  ~AlignedBuffer() { pffft_aligned_free(data); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  float* data;
};

// Single-precision FFT error grows like log2(N) * eps * sqrt(N) * |x|; this bound is loose but catches any layout,
// sign or scale mistake, which are of order |X| itself.
double Tolerance(int n) { return 2e-6 * std::sqrt(double(n)) * std::log2(double(n)) * std::sqrt(double(n)); }

class PffftSize : public testing::TestWithParam<int>
{
};
}  // namespace

TEST_P(PffftSize, RealForwardMatchesDftInOrderedLayoutAndBackwardScalesByN)
{
  const int n = GetParam();
  PFFFT_Setup* setup = pffft_new_setup(n, PFFFT_REAL);
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(pffft_size(setup), n);
  const std::vector<float> x = RandomSignal(size_t(n), 7u + unsigned(n));
  std::vector<std::complex<double>> xc(x.begin(), x.end());
  // The reference has n bins, but a real signal's upper half mirrors the lower half as conjugates,
  // so the test reads just bins 0 to n / 2.
  const Spectrum expected = NaiveDft(xc, -1);

  AlignedBuffer buffer{size_t(n)}, work{size_t(n)};
  std::copy(x.begin(), x.end(), buffer.data);
  pffft_transform_ordered(setup, buffer.data, buffer.data, work.data, PFFFT_FORWARD);
  const double tol = Tolerance(n);
  // Bins 0 and n / 2 of a real signal have no imaginary part, so their real parts share the first
  // pair and the spectrum fits in n floats. For n = 64, floats 2 to 63 then hold bins 1 to 31 as
  // real and imaginary pairs.
  EXPECT_NEAR(buffer.data[0], expected[0].real(), tol);
  EXPECT_NEAR(buffer.data[1], expected[size_t(n / 2)].real(), tol);
  double worst = 0.0;
  for (int k = 1; k < n / 2; ++k)
  {
    worst = std::max(worst, std::abs(static_cast<double>(buffer.data[2 * k]) - expected[size_t(k)].real()));
    worst = std::max(worst, std::abs(static_cast<double>(buffer.data[2 * k + 1]) - expected[size_t(k)].imag()));
  }
  EXPECT_LT(worst, tol);

  // Runs on the spectrum just checked, in place. The backward transform does not normalise, so
  // each sample comes back n times too large and is divided by n before comparing.
  pffft_transform_ordered(setup, buffer.data, buffer.data, work.data, PFFFT_BACKWARD);
  double roundTrip = 0.0;
  for (int i = 0; i < n; ++i)
    roundTrip = std::max(roundTrip, std::abs(double(buffer.data[i]) / n - static_cast<double>(x[size_t(i)])));
  EXPECT_LT(roundTrip, 1e-5);
  pffft_destroy_setup(setup);
}

TEST_P(PffftSize, ComplexForwardAndBackwardMatchDft)
{
  const int n = GetParam();
  PFFFT_Setup* setup = pffft_new_setup(n, PFFFT_COMPLEX);
  ASSERT_NE(setup, nullptr);
  const std::vector<float> x = RandomSignal(size_t(n) * 2, 11u + unsigned(n));
  std::vector<std::complex<double>> xc(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    xc[size_t(i)] = {x[size_t(2 * i)], x[size_t(2 * i + 1)]};
  AlignedBuffer out{size_t(n) * 2};
  // Both directions start from the same input x rather than forming a round trip, because a round
  // trip would still succeed if the two signs were swapped. Passing null as the work buffer also
  // covers the case without scratch space.
  for (const auto& [direction, sign] : {std::pair{PFFFT_FORWARD, -1}, std::pair{PFFFT_BACKWARD, 1}})
  {
    const Spectrum expected = NaiveDft(xc, sign);
    pffft_transform_ordered(setup, x.data(), out.data, nullptr, direction);
    double worst = 0.0;
    for (int k = 0; k < n; ++k)
    {
      worst = std::max(worst, std::abs(static_cast<double>(out.data[2 * k]) - expected[size_t(k)].real()));
      worst = std::max(worst, std::abs(static_cast<double>(out.data[2 * k + 1]) - expected[size_t(k)].imag()));
    }
    EXPECT_LT(worst, Tolerance(n)) << (sign < 0 ? "forward" : "backward");
  }
  pffft_destroy_setup(setup);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PffftSize, testing::Values(64, 256, 2048, 4096));

TEST(Pffft, MisalignedBuffersAndMissingWorkGiveTheSameResult)
{
  const int n = 256;
  PFFFT_Setup* setup = pffft_new_setup(n, PFFFT_REAL);
  ASSERT_NE(setup, nullptr);
  const std::vector<float> x = RandomSignal(size_t(n), 3u);
  AlignedBuffer aligned{size_t(n)}, work{size_t(n)};
  // This out-of-place result with an aligned output and a work buffer is the reference for the
  // shifted, in-place run below.
  pffft_transform_ordered(setup, x.data(), aligned.data, work.data, PFFFT_FORWARD);

  // One float past an aligned start is misaligned for every SIMD width.
  AlignedBuffer raw{size_t(n) + 1};
  // The buffer has n + 1 floats, so the n floats starting here stay inside it.
  float* shifted = raw.data + 1;
  std::copy(x.begin(), x.end(), shifted);
  pffft_transform_ordered(setup, shifted, shifted, nullptr, PFFFT_FORWARD);
  for (int i = 0; i < n; ++i)
    ASSERT_FLOAT_EQ(shifted[i], aligned.data[i]) << i;

  pffft_transform_ordered(setup, shifted, shifted, nullptr, PFFFT_BACKWARD);
  for (int i = 0; i < n; ++i)
    ASSERT_NEAR(shifted[i] / n, x[size_t(i)], 1e-5f) << i;
  pffft_destroy_setup(setup);
}

TEST(Pffft, RejectsSizesThatAreNotPowersOfTwo)
{
  // The refusals are wider than the test's name: 1 and 1 << 25 are powers of two but must fail as
  // too small and too large, while (1 << 24) + 1 fails for being odd.
  for (int n : {0, 1, -64, 3, 100, 2047, (1 << 24) + 1, 1 << 25})
    EXPECT_EQ(pffft_new_setup(n, PFFFT_REAL), nullptr) << n;
  EXPECT_EQ(pffft_aligned_malloc(0), nullptr);
  // Rounding SIZE_MAX up to a multiple of the alignment would wrap round to a tiny size, so the
  // request has to yield null instead of a short block.
  EXPECT_EQ(pffft_aligned_malloc(SIZE_MAX), nullptr);
  void* p = pffft_aligned_malloc(100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  pffft_aligned_free(p);
  pffft_destroy_setup(nullptr);
}

TEST(PffftConcurrent, SetupsCreatedOnSeveralThreadsShareCorrectPlans)
{
  std::vector<std::thread> threads;
  // The vector has its final size before a thread starts, and each thread writes just its own int,
  // so no lock is needed. A std::vector<bool> would not do, as its neighbouring elements can share
  // a byte.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back(
      [t, &failures]
      {
        // Threads t and t + 4 ask for the same size (0 and 4 both use 64), so equal and different
        // sizes are set up at the same time.
        const int n = 64 << (t % 4);
        PFFFT_Setup* setup = pffft_new_setup(n, PFFFT_REAL);
        if (setup == nullptr)
        {
          failures[size_t(t)] = 1;
          return;
        }
        AlignedBuffer buffer{size_t(n)}, work{size_t(n)};
        // A constant signal has all its energy in X0 = N.
        std::fill(buffer.data, buffer.data + n, 1.0f);
        pffft_transform_ordered(setup, buffer.data, buffer.data, work.data, PFFFT_FORWARD);
        // Float 5 is the imaginary part of bin 2, which is zero for a constant signal; float 0 is
        // n itself, such as 64 for n = 64.
        if (std::abs(buffer.data[0] - float(n)) > 1e-3f || std::abs(buffer.data[5]) > 1e-3f)
          failures[size_t(t)] = 1;
        pffft_destroy_setup(setup);
      });
  // The joins must come before the slots are read, as they make the threads' writes visible here.
  for (auto& thread : threads)
    thread.join();
  for (int t = 0; t < 8; ++t)
    EXPECT_EQ(failures[size_t(t)], 0) << t;
}

// Another user of the same FFTW library in the process (a second module, another plug-in, the host) plans and
// destroys plans on its own thread with no lock of ours, while setups come and go here; each round here plans and
// destroys, as the cache empties with the last setup.
TEST(PffftConcurrent, PlanningIsSafeBesideAnotherPlannerOfTheSameLibrary)
{
  constexpr int kPlanRounds = 2000;
  // The adapter's first plan installs the process-wide planner lock before the other planner starts.
  pffft_destroy_setup(pffft_new_setup(64, PFFFT_REAL));
  std::thread other(
    []
    {
      // An in-place real transform of n samples needs n + 2 floats for its n / 2 + 1 complex bins.
      // The largest n below is 128 << 4 = 2048, needing 2050, so these 8194 floats suffice.
      float* samples = fftwf_alloc_real(2 * 4096 + 2);
      for (int round = 0; round < kPlanRounds; ++round)
      {
        const int n = 128 << (round % 5);
        fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, samples, reinterpret_cast<fftwf_complex*>(samples), FFTW_ESTIMATE);
        fftwf_destroy_plan(plan);
      }
      fftwf_free(samples);
    });
  int failures = 0;
  for (int round = 0; round < kPlanRounds; ++round)
  {
    const int n = 256 << (round % 4);
    // Size and kind advance together: rounds 0 to 3 give 256 real, 512 complex, 1024 real and 2048
    // complex, then repeat. These sizes also occur in the other thread's cycle.
    PFFFT_Setup* setup = pffft_new_setup(n, round % 2 == 0 ? PFFFT_REAL : PFFFT_COMPLEX);
    if (setup == nullptr)
      ++failures;
    pffft_destroy_setup(setup);
  }
  other.join();
  EXPECT_EQ(failures, 0);
}
