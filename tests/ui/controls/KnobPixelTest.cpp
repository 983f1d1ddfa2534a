// Rendered knobs, pixel by pixel: the arc look at scale 1 and 2, and the image face read from the resources
// folder installed beside this test program (as a program finds its own).
#include "platform/visage/FrameRenderer.h"
#include "tests/ui/controls/DisplayTestSupport.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/Knob.h"
#include "ui/controls/KnobFaceImages.h"
#include "ui/controls/ResourcesFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace
{
using namespace TessaloomUI;
using displaytest::channelDistance;

class ArcKnobPixels : public testing::TestWithParam<float>
{
};

TEST_P(ArcKnobPixels, TrackValueAndDotLandWhereTheyBelong)
{
  const float scale = GetParam();
  Knob knob;
  knob.setBounds(0, 0, 60, 90);  // face diameter 59, centre (30, 29.5), arc radius 26.55
  knob.style = 1;
  knob.setValue(0.5f, false);
  const visage::Image image = visage::renderFrameToImage(knob, scale);
  ASSERT_EQ(image.width(), static_cast<int>(60 * scale));

  auto at = [&](float angle, float radius)
  {
    const float x = 30 + std::cos(angle) * radius, y = 29.5f + std::sin(angle) * radius;
    return image.straightPixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
  };
  const float r = 0.45f * 59;
  EXPECT_LE(channelDistance(at(2.356f + 0.1f * 4.712f, r), kColourAccent), 2) << "value part near the start";
  EXPECT_LE(channelDistance(at(2.356f + 0.9f * 4.712f, r), kColourTrack), 2) << "track past the value";
  EXPECT_LE(channelDistance(at(0, 0), kColourInk), 2) << "centre dot";
  EXPECT_EQ(at(1.5708f, r) >> 24, 0u) << "the gap at the bottom of the sweep";
  EXPECT_EQ(at(0, 0.3f * r) >> 24, 0u) << "between the dot and the arc";
}

INSTANTIATE_TEST_SUITE_P(Scales, ArcKnobPixels, testing::Values(1.0f, 2.0f));

TEST(ImageKnobPixels, FaceComesFromTheResourcesFolderBesideTheProgram)
{
  const KnobFaceImages& images = KnobFaceImages::shared();
  ASSERT_TRUE(images.isComplete(true)) << images.error();
  ASSERT_TRUE(images.isComplete(false)) << images.error();

  Knob knob;
  knob.setBounds(0, 0, 80, 110);  // face diameter 79 at the top, centred
  knob.style = 2;
  knob.sectionStyle = true;
  knob.lightFace = true;
  knob.setValue(0.5f, false);  // the pointer points straight up
  const visage::Image image = visage::renderFrameToImage(knob, 2.0f);
  // The images' pointer runs from 0.45 to 0.88 of a body radius of 78 out of 192: its middle is 0.275 e up.
  const uint32_t pointer = image.straightPixel(80, static_cast<int>((39.5f - 0.275f * 79) * 2));
  EXPECT_LE(channelDistance(pointer, kColourAccent), 12);
  const uint32_t body = image.straightPixel(80 + 30, 79 + 30);
  EXPECT_EQ(body >> 24, 0xFFu);
  EXPECT_GT(visage::colour::red(body), 200u) << "ivory";

  knob.lightFace = false;
  const visage::Image dark = visage::renderFrameToImage(knob, 2.0f);
  EXPECT_LE(channelDistance(dark.straightPixel(80, static_cast<int>((39.5f - 0.275f * 79) * 2)), kColourPaper), 12);
  EXPECT_LT(visage::colour::red(dark.straightPixel(80 + 30, 79 + 30)), 80u) << "charcoal";
}

TEST(ResourcesFolder, BesideTheModuleOrInsideItsBundle)
{
  const std::pair<const char*, const char*> cases[] = {
    {"/opt/x/Quillfen.vst3/Contents/x86_64-linux/Quillfen.so", "/opt/x/Quillfen.vst3/Contents/Resources"},
    {"/opt/x/Quillfen.vst3/Contents/aarch64-linux/Quillfen.so", "/opt/x/Quillfen.vst3/Contents/Resources"},
    {"/usr/bin/Tessaloom", "/usr/bin/resources"},
    {"/a/b/x86_64-linux/x.so", "/a/b/x86_64-linux/resources"},  // not inside a bundle's Contents
    {"/a/Contents/-linux/x.so", "/a/Contents/-linux/resources"},
    {"Tessaloom", "resources"},
  };
  for (const auto& [module, folder] : cases)
    EXPECT_EQ(resourcesFolderForModule(module), folder) << module;

  // This code is linked into the test program, so its folder is the program's.
  const auto program = std::filesystem::canonical("/proc/self/exe");
  EXPECT_EQ(resourcesFolder(), (program.parent_path() / "resources").string());
}
}  // namespace
