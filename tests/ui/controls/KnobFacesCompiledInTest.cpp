// The knob face images compiled into the program: complete, decodable, and the art of the repository byte for byte.
#include "ui/controls/KnobFaceImages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using TessaloomUI::KnobFaceImages;

TEST(KnobFacesCompiledIn, BothSetsAreCompleteAndMatchTheArtOfTheRepository)
{
  const auto images = KnobFaceImages::fromEmbedded();
  for (const bool light : {true, false})
  {
    ASSERT_TRUE(images->isComplete(light)) << images->error();
    for (int entry = 0; entry < KnobFaceImages::kEntryCount; ++entry)
    {
      const std::string path = std::string(TESSALOOM_SOURCE_RESOURCES) + "/" + KnobFaceImages::entryPath(light, entry);
      std::ifstream in(path, std::ios::binary);
      const std::vector<unsigned char> art((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const auto& file = KnobFaceImages::kEmbedded[light ? 0 : 1][static_cast<size_t>(entry)];
      ASSERT_EQ(std::vector<unsigned char>(file.data, file.data + file.size), art) << path;
      const visage::Image* image = images->image(light, entry);
      ASSERT_NE(image, nullptr) << path;
      EXPECT_EQ(image->width(), KnobFaceImages::kImageSize);
    }
  }
  // What the knobs draw with needs no resources folder.
  EXPECT_TRUE(KnobFaceImages::shared().isComplete(true));
  EXPECT_TRUE(KnobFaceImages::shared().isComplete(false));
}
