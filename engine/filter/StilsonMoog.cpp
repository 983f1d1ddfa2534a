// Stilson's digital Moog ladder.
#include "engine/filter/StilsonMoog.h"

#include <algorithm>
#include <cmath>

// Entries are the loop gain that just sustains oscillation of this structure (four stages (1+p)(1+z^-1)/(1+p·z^-1),
// 0.25 input scaling and a one-sample feedback delay), raised by a measured correction of 0 to 1.5 % that grows with
// p, on a 1/32768 grid. The correction between the reference rows (0, 1, 10, 20 .. 70, 99, 150, 198) follows a
// monotone cubic through their ratios to the exact loop gain.
const std::array<float, kStilsonGainTableSize> kStilsonGainTable = {
  0.999969f, 0.990082f, 0.980347f, 0.970764f, 0.961304f, 0.951996f, 0.942810f, 0.933777f, 0.924866f, 0.916077f,
  0.907410f, 0.898865f, 0.890442f, 0.882141f, 0.873962f, 0.865875f, 0.857910f, 0.850067f, 0.842316f, 0.834686f,
  0.827148f, 0.819702f, 0.812378f, 0.805145f, 0.798004f, 0.790955f, 0.783997f, 0.777130f, 0.770355f, 0.763672f,
  0.757080f, 0.750580f, 0.744141f, 0.737793f, 0.731537f, 0.725342f, 0.719238f, 0.713196f, 0.707245f, 0.701355f,
  0.695557f, 0.689819f, 0.684143f, 0.678558f, 0.673035f, 0.667572f, 0.662170f, 0.656830f, 0.651581f, 0.646362f,
  0.641235f, 0.636169f, 0.631134f, 0.626190f, 0.621277f, 0.616425f, 0.611664f, 0.606903f, 0.602234f, 0.597626f,
  0.593048f, 0.588531f, 0.584076f, 0.579651f, 0.575287f, 0.570953f, 0.566711f, 0.562469f, 0.558289f, 0.554169f,
  0.550079f, 0.546051f, 0.542053f, 0.538086f, 0.534180f, 0.530304f, 0.526489f, 0.522705f, 0.518951f, 0.515259f,
  0.511597f, 0.507996f, 0.504395f, 0.500854f, 0.497345f, 0.493896f, 0.490448f, 0.487061f, 0.483704f, 0.480347f,
  0.477081f, 0.473816f, 0.470581f, 0.467377f, 0.464233f, 0.461090f, 0.458008f, 0.454926f, 0.451904f, 0.448883f,
  0.445892f, 0.442963f, 0.440033f, 0.437134f, 0.434296f, 0.431458f, 0.428650f, 0.425873f, 0.423126f, 0.420380f,
  0.417694f, 0.415009f, 0.412354f, 0.409729f, 0.407135f, 0.404572f, 0.402039f, 0.399506f, 0.397003f, 0.394531f,
  0.392059f, 0.389648f, 0.387238f, 0.384827f, 0.382477f, 0.380127f, 0.377808f, 0.375519f, 0.373230f, 0.370972f,
  0.368744f, 0.366516f, 0.364319f, 0.362152f, 0.359985f, 0.357849f, 0.355713f, 0.353607f, 0.351532f, 0.349487f,
  0.347412f, 0.345398f, 0.343384f, 0.341400f, 0.339417f, 0.337463f, 0.335510f, 0.333588f, 0.331696f, 0.329773f,
  0.327911f, 0.326050f, 0.324219f, 0.322388f, 0.320557f, 0.318756f, 0.316986f, 0.315216f, 0.313446f, 0.311707f,
  0.309998f, 0.308289f, 0.306580f, 0.304901f, 0.303223f, 0.301575f, 0.299927f, 0.298309f, 0.296692f, 0.295074f,
  0.293488f, 0.291931f, 0.290344f, 0.288818f, 0.287262f, 0.285736f, 0.284241f, 0.282715f, 0.281219f, 0.279755f,
  0.278290f, 0.276825f, 0.275391f, 0.273956f, 0.272522f, 0.271118f, 0.269714f, 0.268341f, 0.266968f, 0.265594f,
  0.264221f, 0.262878f, 0.261566f, 0.260223f, 0.258911f, 0.257599f, 0.256317f, 0.255035f, 0.253750f};

namespace
{
float Clip(float v)
{
  // A plain clamp rather than the branch-free 0.5·(|v + 0.95| − |v − 0.95|): that form rounds small values to
  // multiples of 0.95's spacing and leaves a limit cycle near -90 dBFS where the ladder should fall silent.
  return std::clamp(v, -0.95f, 0.95f);
}

double FittedPole(double fc) { return fc * (fc * (-0.69346 * fc - 0.59515) + 3.2937) - 1.0072; }

// The fitted pole reaches -1 at a normalised cutoff of about 0.0021869 (105 Hz at 48 kHz) and passes it below,
// which puts every stage's pole outside the unit circle: the ladder latches at its clip level. The fit holds down to
// there; below it the pole follows a straight line from -1 at 0 Hz with the slope of the chord to the fit at twice
// that cutoff, which stays inside the unit circle and keeps the darkest settings dark.
constexpr double kLowCutoffChord = 0.0043738;
}  // namespace

StilsonMoog::StilsonMoog(float sampleRate) : LadderFilterBase(sampleRate)
{
  SetCutoff(1000.0f);
  SetResonance(0.1f);
}

void StilsonMoog::SetCutoff(float cutoff)
{
  mCutoff = cutoff;
  // Beyond the Nyquist frequency the fitted cubic turns down again and passes -1 near 1.8 times the rate.
  const double fc = std::min(static_cast<double>(cutoff) / static_cast<double>(mSampleRate), 0.5);
  const double fitted = FittedPole(fc);
  if (fitted >= -1.0)
    mPole = fitted;
  else
    mPole = -1.0 + (1.0 + FittedPole(kLowCutoffChord)) * std::max(fc, 0.0) / kLowCutoffChord;
  SetResonance(mResonance);
}

void StilsonMoog::SetResonance(float resonance)
{
  const float r = std::fmin(resonance, 1.0f);
  mResonance = r;
  // The fitted pole alone would index before the table's first entry at the lowest cutoffs, and cutoffs far above
  // the usual limits index past its last; both ends hold their edge entry. A NaN p lands on the first entry too
  // (the model's output then goes non-finite and the filter stage resets it).
  constexpr double kLowest = -99.0;
  constexpr double kHighest = kStilsonGainTableSize - 100;
  double ix = 99.0 * mPole;
  if (!(ix >= kLowest))
    ix = kLowest;
  if (ix > kHighest)
    ix = kHighest;
  const double whole = std::floor(ix);
  const int i = static_cast<int>(whole) + 99;
  const float f = static_cast<float>(ix - whole);
  const float lower = kStilsonGainTable[static_cast<size_t>(i)];
  const float upper = i + 1 < kStilsonGainTableSize ? kStilsonGainTable[static_cast<size_t>(i + 1)] : lower;
  mResonanceGain = r * ((1.0f - f) * lower + f * upper);
}

void StilsonMoog::Process(float* samples, unsigned count)
{
  const double p = mPole;
  const double q = mResonanceGain;
  double output = mOutput;
  for (unsigned n = 0; n < count; ++n)
  {
    const float in = 0.65f * samples[n];
    double y = 0.25 * (static_cast<double>(in) - output);
    for (double& pole : mState)
    {
      const float t = static_cast<float>(pole);
      const float s = Clip(static_cast<float>(y + p * (y - static_cast<double>(t))));
      pole = s;
      y = Clip(s + t);
    }
    if (y >= -1e-8 && y <= 1e-8)
      y = 0.0;
    samples[n] = static_cast<float>(y);
    output = y * q;
  }
  mOutput = output;
}

void StilsonMoog::Reset()
{
  mState = {};
  mOutput = 0.0;
}
