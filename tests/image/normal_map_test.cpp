// Normal maps on bytes: height maps to normals, and one mip step of a normal map.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "cellgl/image/normal_map.h"

using namespace cellgl;

namespace {

using Bytes = std::vector<unsigned char>;
using Texel = std::array<int, 4>;

// The offset is pixel-exact with no row padding, so it holds only for tightly packed byte images.
// At least three components are required, because p[2] is read without a check.
Texel texelAt(const TextureImage& image, int x, int y) {
  // Widening y first makes the whole product size_t, so it cannot overflow int on a large image.
  const unsigned char* p = image.getData() + (size_t(y) * image.getWidth() + x) * image.getNumComponents();
  // An image without a fourth component reports alpha -1, which no byte can equal, so a comparison
  // against a real alpha fails.
  return {p[0], p[1], p[2], image.getNumComponents() == 4 ? p[3] : -1};
}

// Texels fill the buffer in order, x fastest, starting at the pointer from getData(). Nothing
// checks the count: the list must hold exactly w * h texels, as more would write past the buffer
// and fewer would leave its end unset. With three components the fourth value of each texel is
// dropped.
std::unique_ptr<TextureImage> imageOf(int w, int h, int components, const std::vector<Texel>& texels) {
  auto image = std::make_unique<TextureImage>(w, h, components);
  unsigned char* out = image->getData();
  for (const Texel& t : texels)
    for (int c = 0; c < components; ++c)
      *out++ = static_cast<unsigned char>(t[c]);
  return image;
}

// Expected bytes worked out by hand: a step of one full height unit with scale 1 tilts the
// normal by 45 degrees, so 127 * 0.7071 + 128 gives 217 and 128 - 89.8 gives 38.
TEST(HeightToNormalMap, TurnsSmallHeightMapsIntoNormals) {
  struct Case {
    const char* name;
    int w, h;
    Bytes heights;
    float scale;
    std::vector<Texel> rgb;  // alpha checked separately
  } cases[] = {
      {"flat 3x2", 3, 2, {77, 77, 77, 77, 77, 77}, 4.0f, std::vector<Texel>(6, Texel{128, 128, 255})},
      {"one texel wraps onto itself", 1, 1, {200}, 10.0f, {{128, 128, 255}}},
      {"scale 0 flattens any slope", 2, 2, {0, 255, 90, 7}, 0.0f, std::vector<Texel>(4, Texel{128, 128, 255})},
      {"rising to the right: green follows the negated column slope", 2, 1, {0, 255}, 1.0f,
       {{128, 217, 217}, {128, 38, 217}}},
      {"rising to the next row: red follows the row slope", 1, 2, {0, 255}, 1.0f,
       {{38, 128, 217}, {217, 128, 217}}},
      {"the last column's right neighbour is the first", 3, 1, {255, 255, 0}, 1.0f,
       {{128, 128, 255}, {128, 38, 217}, {128, 217, 217}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The functions return a raw pointer that the test owns. Holding it at once in a unique_ptr
    // frees it even when an ASSERT below leaves the test early.
    std::unique_ptr<TextureImage> normals(heightToNormalMap(c.heights.data(), c.w, c.h, c.scale));
    std::unique_ptr<TextureImage> withHeight(heightToNormalHeightMap(c.heights.data(), c.w, c.h, c.scale));
    ASSERT_NE(normals, nullptr);
    ASSERT_NE(withHeight, nullptr);
    for (const TextureImage* image : {normals.get(), withHeight.get()}) {
      EXPECT_EQ(image->getWidth(), c.w);
      EXPECT_EQ(image->getHeight(), c.h);
      EXPECT_EQ(image->getNumComponents(), 4);
      EXPECT_EQ(image->getFormat(), pixel::rgba);
    }
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const Texel& want = c.rgb[y * c.w + x];
        Texel got = texelAt(*normals, x, y);
        // Both sides get a 0 in the alpha place, so only RGB is compared here. Alpha differs
        // between the two functions and is checked on its own.
        EXPECT_EQ(Texel({got[0], got[1], got[2], 0}), Texel({want[0], want[1], want[2], 0})) << x << "," << y;
        EXPECT_EQ(got[3], 255);
        Texel same = texelAt(*withHeight, x, y);
        EXPECT_EQ(Texel({same[0], same[1], same[2], 0}), Texel({got[0], got[1], got[2], 0}));
        EXPECT_EQ(same[3], c.heights[y * c.w + x]) << "alpha holds the height";
      }
    }
  }
}

TEST(HeightToNormalMap, RefusesEmptyInput) {
  unsigned char height = 1;
  EXPECT_EQ(heightToNormalMap(nullptr, 1, 1, 1.0f), nullptr);
  EXPECT_EQ(heightToNormalMap(&height, 0, 1, 1.0f), nullptr);
  EXPECT_EQ(heightToNormalHeightMap(&height, 1, -1, 1.0f), nullptr);
  // Four bytes for each of 2^40 texels make 2^42 bytes. Only one height byte lies behind the
  // pointer, so the refusal has to come before any height is read. The texel count is also a
  // multiple of 2^32, so a 32-bit product would wrap to 0.
  EXPECT_EQ(heightToNormalHeightMap(&height, 1 << 20, 1 << 20, 1.0f), nullptr) << "no 4 TiB image";
}

TEST(DownsampleNormalMap, AveragesTwoByTwoBlocksAndKeepsTheLengthInAlpha) {
  const Texel up{128, 128, 255, 255};
  // A byte b counts as b / 127 - 1, so 127 is exactly zero and four of them sum to 508 / 127 - 4 =
  // 0. The alpha of 9 must not reach the result, where alpha is the average's length.
  const Texel grey{127, 127, 127, 9};
  const Texel plusX{255, 128, 128, 255};
  // 1 rather than 0 mirrors 255 around 128, so two opposite pairs sum to 512, the same as four
  // bytes of 128.
  const Texel minusX{1, 128, 128, 255};
  // Unlike its neighbours in every channel, so a block that wrongly took it in would show in the
  // result.
  const Texel odd{40, 250, 3, 17};
  struct Case {
    const char* name;
    int w, h, components;
    std::vector<Texel> source;
    int dw, dh;
    std::vector<Texel> expected;
  } cases[] = {
      // Sums 512, 512, 1020: n ~ (0.0315, 0.0315, 4.0315), len ~ 4.0317, 63.75 len ~ 257
      {"four up normals", 2, 2, 4, {up, up, up, up}, 1, 1, {{128, 128, 254, 255}}},
      {"four 127s sum to the zero vector", 2, 2, 4, {grey, grey, grey, grey}, 1, 1, {{128, 128, 255, 0}}},
      // Opposite normals cancel to (0.0315, 0.0315, 0.0315): len 0.0546, alpha trunc(3.48)
      {"opposite normals leave a short average", 2, 2, 4, {plusX, minusX, minusX, plusX}, 1, 1,
       {{201, 201, 201, 3}}},
      {"three components read as RGB", 2, 2, 3, {up, up, up, up}, 1, 1, {{128, 128, 254, 255}}},
      {"a 4x2 level halves both ways", 4, 2, 4, {up, up, grey, grey, up, up, grey, grey}, 2, 1,
       {{128, 128, 254, 255}, {128, 128, 255, 0}}},
      {"a 3x3 level leaves its last row and column out", 3, 3, 4,
       {up, up, odd, up, up, odd, odd, odd, odd}, 1, 1, {{128, 128, 254, 255}}},
      {"a single row wraps onto itself", 2, 1, 4, {grey, grey}, 1, 1, {{128, 128, 255, 0}}},
      {"a larger destination wraps around the source", 1, 1, 4, {up}, 2, 2,
       std::vector<Texel>(4, Texel{128, 128, 254, 255})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = imageOf(c.w, c.h, c.components, c.source);
    std::unique_ptr<TextureImage> level(downsampleNormalMap(source.get(), c.dw, c.dh));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->getWidth(), c.dw);
    EXPECT_EQ(level->getHeight(), c.dh);
    // A level has four components even from an RGB source, since alpha carries the length.
    EXPECT_EQ(level->getNumComponents(), 4);
    for (int y = 0; y < c.dh; ++y)
      for (int x = 0; x < c.dw; ++x)
        EXPECT_EQ(texelAt(*level, x, y), c.expected[y * c.dw + x]) << x << "," << y;
  }
}

TEST(DownsampleNormalMap, RefusesWhatItCannotRead) {
  auto rgba = imageOf(2, 2, 4, std::vector<Texel>(4, Texel{128, 128, 255, 255}));
  TextureImage alpha(2, 2, 1);
  std::memset(alpha.getData(), 0, 4);
  TextureImage twoComponents(2, 2, 2);
  std::memset(twoComponents.getData(), 0, 8);
  TextureImage empty;
  // Three components would pass a check of the component count alone, so this image has to be
  // refused for being compressed.
  CompressedTextureImage blocks(4, 4, 3, pixel::dxt1Rgb, 1, 8);
  EXPECT_EQ(downsampleNormalMap(nullptr, 1, 1), nullptr);
  EXPECT_EQ(downsampleNormalMap(&alpha, 1, 1), nullptr);
  EXPECT_EQ(downsampleNormalMap(&twoComponents, 1, 1), nullptr);
  EXPECT_EQ(downsampleNormalMap(&empty, 1, 1), nullptr);
  EXPECT_EQ(downsampleNormalMap(&blocks, 2, 2), nullptr);
  // The source is valid here, leaving the destination size as the sole reason to refuse.
  EXPECT_EQ(downsampleNormalMap(rgba.get(), 0, 1), nullptr);
  EXPECT_EQ(downsampleNormalMap(rgba.get(), 1, -2), nullptr);
}

// Every step of a chain from odd sizes stays inside both images (the sanitizer build checks).
TEST(DownsampleNormalMap, WalksOddChainsToOneTexel) {
  for (int components : {3, 4}) {
    for (auto [w, h] : {std::pair{5, 3}, {7, 1}, {1, 9}, {3, 3}}) {
      std::vector<Texel> texels;
      for (int i = 0; i < w * h; ++i)
        texels.push_back({(i * 37) & 255, (i * 91) & 255, 200, 255});
      std::unique_ptr<TextureImage> current = imageOf(w, h, components, texels);
      while (w > 1 || h > 1) {
        // Halving rounds down but stops at 1, so 5 x 3 goes to 2 x 1 and then 1 x 1, while 1 x 9
        // keeps its width through heights 4, 2 and 1.
        w = std::max(w >> 1, 1);
        h = std::max(h >> 1, 1);
        std::unique_ptr<TextureImage> next(downsampleNormalMap(current.get(), w, h));
        ASSERT_NE(next, nullptr);
        // The assignment frees the previous level, so it must follow the call that reads it.
        current = std::move(next);
      }
      EXPECT_EQ(current->getWidth(), 1);
      EXPECT_EQ(current->getHeight(), 1);
    }
  }
}

}  // namespace
