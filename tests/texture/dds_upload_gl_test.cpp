// DX10 and later-FourCC DDS files made here, loaded with createTexture2D and createCubeMapFromDds on
// the real driver: the internal format and size of every level, and level 0 as the driver decodes
// it compared with Pillow's decode of the same file, or with the legacy file of the same blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/texture/texture_utils.h"
#include "tests/image/dds_fixtures.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_state.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

// Level 0 of the bound 2D texture as bytes per sample of the given format and type; signed bytes
// are moved to 0..255 (v + 128) and floats clamped to 0..1 and scaled to 0..255.
Bytes driverLevel0(GLenum format, GLenum type, int components) {
  LevelSize size = levelSize(GL_TEXTURE_2D, 0);
  size_t samples = size_t(size.width) * size.height * components;
  Bytes out(samples);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (type == GL_FLOAT) {
    std::vector<float> values(samples);
    glGetTexImage(GL_TEXTURE_2D, 0, format, type, values.data());
    for (size_t i = 0; i < samples; ++i)
      out[i] = static_cast<unsigned char>(std::lround(std::min(std::max(values[i], 0.0f), 1.0f) * 255.0f));
  } else {
    glGetTexImage(GL_TEXTURE_2D, 0, format, type, out.data());
    if (type == GL_BYTE) {
      for (unsigned char& v : out)
        v = static_cast<unsigned char>(static_cast<signed char>(v) + 128);
    }
  }
  return out;
}

// The largest difference between a and b, taking every stride-th sample of b from width samples
// of each pixel (Pillow's RGB for two-channel formats carries a blue of 0).
int worstDifference(const Bytes& ours, int components, const Bytes& theirs, int theirComponents) {
  if (ours.size() / components != theirs.size() / theirComponents)
    return 256;
  int worst = 0;
  for (size_t p = 0; p < ours.size() / components; ++p) {
    for (int c = 0; c < components; ++c)
      worst = std::max(worst, std::abs(int(ours[p * components + c]) - int(theirs[p * theirComponents + c])));
  }
  return worst;
}

struct Readback {
  GLenum format, type;
  int components;
};
const Readback rgba = {GL_RGBA, GL_UNSIGNED_BYTE, 4};
const Readback red = {GL_RED, GL_UNSIGNED_BYTE, 1};
const Readback rg = {GL_RG, GL_UNSIGNED_BYTE, 2};
const Readback signedRed = {GL_RED, GL_BYTE, 1};
const Readback signedRg = {GL_RG, GL_BYTE, 2};
const Readback rgbFloat = {GL_RGB, GL_FLOAT, 3};

// Signed BC4/BC5 blocks in the eight-value mode (first endpoint above the second): in the
// six-value mode Pillow shows the -1 and +1 constants as 0 and 255, off its own scale.
Bytes eightValueSigned(Bytes data) {
  for (size_t i = 0; i + 8 <= data.size(); i += 8) {
    int a = static_cast<signed char>(data[i]), b = static_cast<signed char>(data[i + 1]);
    if (a == b)
      b = a == -128 ? -127 : a - 1;
    data[i] = static_cast<unsigned char>(std::max(a, b));
    data[i + 1] = static_cast<unsigned char>(std::min(a, b));
  }
  return data;
}

// Pillow's 8-bit scale for signed channels: v / 2 + 128 for v in -127..127.
Bytes onPillowsSignedScale(Bytes shifted) {
  for (unsigned char& v : shifted)
    v = static_cast<unsigned char>((int(v) - 128) / 2 + 128);
  return shifted;
}

// BC6H blocks of one region with untransformed 10-bit endpoints (mode 11) from 16 to top (below
// 1.0 as half floats: 490 unsigned, 240 signed, where they stay non-negative) and indices from
// the noise.
Bytes bc6hPlainBlocks(int blocks, uint32_t seed, int top) {
  Bytes out;
  Bytes random = noise(size_t(blocks) * 16, seed);
  for (int b = 0; b < blocks; ++b) {
    uint64_t bits[2] = {0, 0};
    int at = 0;
    auto put = [&](uint32_t value, int count) {
      for (int i = 0; i < count; ++i, ++at)
        bits[at / 64] |= uint64_t((value >> i) & 1) << (at % 64);
    };
    const unsigned char* r = &random[size_t(b) * 16];
    put(0x03, 5);
    for (int e = 0; e < 6; ++e)
      put(uint32_t(16 + r[e] * (top - 16) / 255), 10);
    put(r[6], 3);
    for (int i = 0; i < 15; ++i)
      put(r[7 + i % 9] >> (i % 4), 4);
    for (int word = 0; word < 2; ++word)
      for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>(bits[word] >> (8 * i)));
  }
  return out;
}

class DdsUpload : public GlTest {
 protected:
  // Loads fields from a file through createTexture2D with mipmaps; the texture stays bound.
  GLuint load(const DdsFields& fields, const std::string& name) {
    std::string path = dir.write(name, ddsFile(fields));
    GLuint texture = createTexture2D(true, path.c_str());
    made.push_back(texture);
    return texture;
  }
  void TearDown() override {
    for (GLuint texture : made)
      glDeleteTextures(1, &texture);
    GlTest::TearDown();
  }

  TempDir dir;
  std::vector<GLuint> made;
};

// 16 x 8 with three of the five levels of a full chain: 16 x 8, 8 x 4, 4 x 2.
const int width = 16, height = 8, levels = 3;

size_t chainBytes(int blockBytes) {
  return size_t(8 + 2 + 1) * blockBytes;
}

// The three levels of one DXGI format, or of a legacy FourCC, filled with noise.
DdsFields ofDx10(uint32_t dxgi, int blockBytes) {
  return dx10(dxgi, width, height, levels, noise(chainBytes(blockBytes), dxgi));
}

DdsFields legacy(const char* code, int blockBytes) {
  DdsFields s = dx10(0, width, height, levels, noise(chainBytes(blockBytes), 3));
  s.fourCC = code;
  return s;
}

TEST_F(DdsUpload, LevelsAndFormatsOfEveryBlockFormat) {
  struct Case {
    const char* name;
    DdsFields fields;
    GLint internalFormat;
    int blockBytes;
  };
  const Case cases[] = {
      {"BC1", ofDx10(71, 8), GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8},
      {"BC1 sRGB", ofDx10(72, 8), GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 8},
      {"BC2 sRGB", ofDx10(75, 16), GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 16},
      {"BC3", ofDx10(77, 16), GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16},
      {"BC3 sRGB", ofDx10(78, 16), GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 16},
      {"BC4 UNORM", ofDx10(80, 8), GL_COMPRESSED_RED_RGTC1, 8},
      {"BC4 SNORM", ofDx10(81, 8), GL_COMPRESSED_SIGNED_RED_RGTC1, 8},
      {"BC5 UNORM", ofDx10(83, 16), GL_COMPRESSED_RG_RGTC2, 16},
      {"BC5 SNORM", ofDx10(84, 16), GL_COMPRESSED_SIGNED_RG_RGTC2, 16},
      {"BC6H UF16", ofDx10(95, 16), GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 16},
      {"BC6H SF16", ofDx10(96, 16), GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 16},
      {"BC7", ofDx10(98, 16), GL_COMPRESSED_RGBA_BPTC_UNORM, 16},
      {"BC7 sRGB", ofDx10(99, 16), GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 16},
      {"ATI1", legacy("ATI1", 8), GL_COMPRESSED_RED_RGTC1, 8},
      {"BC4S", legacy("BC4S", 8), GL_COMPRESSED_SIGNED_RED_RGTC1, 8},
      {"ATI2", legacy("ATI2", 16), GL_COMPRESSED_RG_RGTC2, 16},
      {"BC5S", legacy("BC5S", 16), GL_COMPRESSED_SIGNED_RG_RGTC2, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(load(c.fields, "f.dds"), 0u) << lastErrorMessage();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    int w = width, h = height;
    for (int lod = 0; lod < levels; ++lod, w /= 2, h /= 2) {
      SCOPED_TRACE(lod);
      EXPECT_EQ(levelSize(GL_TEXTURE_2D, lod), (LevelSize{w, h, 1}));
      GLint value = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, lod, GL_TEXTURE_INTERNAL_FORMAT, &value);
      EXPECT_EQ(value, c.internalFormat);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, lod, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &value);
      EXPECT_EQ(value, ((w + 3) / 4) * ((h + 3) / 4) * c.blockBytes);
    }
    EXPECT_EQ(levelSize(GL_TEXTURE_2D, levels).width, 0) << "no level beyond the file's";
    // The chain stops short of 1 x 1: sampling stops at its last level.
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), levels - 1);
  }
}

// Where Pillow decodes the format, level 0 as the driver decodes it equals Pillow's picture
// (BC4 and BC5 decoders round differently: within 2).
TEST_F(DdsUpload, Level0MatchesPillow) {
  struct Case {
    const char* name;
    DdsFields fields;
    Readback readback;
    const char* mode;
    int pillowComponents;
    int tolerance;
  };
  const Case cases[] = {
      {"BC7", ofDx10(98, 16), rgba, "RGBA", 4, 0},
      {"BC7 typeless", ofDx10(97, 16), rgba, "RGBA", 4, 0},
      {"BC7 sRGB", ofDx10(99, 16), rgba, "RGBA", 4, 0},
      {"R8G8B8A8", dx10(28, width, height, 1, noise(width * height * 4, 5)), rgba, "RGBA", 4, 0},
      {"R8G8B8A8 sRGB", dx10(29, width, height, 1, noise(width * height * 4, 6)), rgba, "RGBA", 4, 0},
      {"BC5 UNORM", ofDx10(83, 16), rg, "RGB", 3, 2},
      {"BC5 SNORM", dx10(84, width, height, levels, eightValueSigned(noise(chainBytes(16), 84))), signedRg, "RGB",
       3, 2},
      {"ATI1", legacy("ATI1", 8), red, "L", 1, 2},
      {"ATI2", legacy("ATI2", 16), rg, "RGB", 3, 2},
      {"BC5S", [] { DdsFields s = legacy("BC5S", 16); s.data = eightValueSigned(s.data); return s; }(), signedRg,
       "RGB", 3, 2},
      {"BC6H UF16", ofDx10(95, 16), rgbFloat, "RGB", 3, 1},
      {"BC6H UF16, plain endpoints", dx10(95, width, height, levels, bc6hPlainBlocks(11, 95, 490)), rgbFloat, "RGB", 3, 1},
      {"BC6H SF16, plain endpoints", dx10(96, width, height, levels, bc6hPlainBlocks(11, 96, 240)), rgbFloat, "RGB", 3, 1},
      // S3TC decoders round the interpolated colours differently.
      {"DXT1 with alpha", [] { DdsFields s = legacy("DXT1", 8); s.pixelFlags |= pixelAlpha; return s; }(), rgba,
       "RGBA", 4, 1},
      {"DXT3", legacy("DXT3", 16), rgba, "RGBA", 4, 1},
      {"DXT5", legacy("DXT5", 16), rgba, "RGBA", 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(load(c.fields, "p.dds"), 0u) << lastErrorMessage();
    Bytes ours = driverLevel0(c.readback.format, c.readback.type, c.readback.components);
    if (c.readback.type == GL_BYTE)
      ours = onPillowsSignedScale(ours);
    Bytes theirs = pillow(dir, dir.file("p.dds"), c.mode);
    ASSERT_FALSE(theirs.empty()) << "Pillow did not decode the file";
    EXPECT_LE(worstDifference(ours, c.readback.components, theirs, c.pillowComponents), c.tolerance);
  }
}

// Where Pillow has no decoder, the DX10 file and the legacy file of the same blocks show the
// same picture.
TEST_F(DdsUpload, Level0MatchesTheLegacyFileOfTheSameBlocks) {
  struct Case {
    const char* name;
    uint32_t dxgi;       // 0: the FourCC below instead
    const char* fourCC;  // the file compared with, or the first file when dxgi is 0
    const char* legacy;
    int blockBytes;
    Readback readback;
  };
  const Case cases[] = {
      {"BC1 and DXT1", 71, nullptr, "DXT1", 8, rgba},
      {"BC2 and DXT3", 74, nullptr, "DXT3", 16, rgba},
      {"BC3 and DXT5", 77, nullptr, "DXT5", 16, rgba},
      {"BC4 UNORM and ATI1", 80, nullptr, "ATI1", 8, red},
      {"BC4 SNORM and BC4S", 81, nullptr, "BC4S", 8, signedRed},
      {"BC4U and ATI1", 0, "BC4U", "ATI1", 8, red},
      {"BC5U and ATI2", 0, "BC5U", "ATI2", 16, rg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes blocks = noise(chainBytes(c.blockBytes), 11);
    DdsFields first = dx10(c.dxgi, width, height, levels, blocks);
    if (c.dxgi == 0)
      first.fourCC = c.fourCC;
    DdsFields second = dx10(0, width, height, levels, blocks);
    second.fourCC = c.legacy;
    second.pixelFlags |= pixelAlpha;  // DXT1 with its one-bit alpha, as DX10 BC1 has
    ASSERT_NE(load(first, "a.dds"), 0u) << lastErrorMessage();
    Bytes ours = driverLevel0(c.readback.format, c.readback.type, c.readback.components);
    ASSERT_NE(load(second, "b.dds"), 0u) << lastErrorMessage();
    Bytes theirs = driverLevel0(c.readback.format, c.readback.type, c.readback.components);
    EXPECT_EQ(ours, theirs);
  }
}

// A DXT1 block of one colour (RGB 5-6-5) for every pixel.
Bytes solidDxt1(uint16_t colour, int blocks) {
  Bytes one;
  put16(one, colour);
  put16(one, colour);
  put32(one, 0);
  return repeat(one, blocks);
}

// A chain short of 1 x 1 samples its last level under mipmap filtering (an incomplete texture
// would sample as no texture at all: the black of the primary colour).
TEST_F(DdsUpload, ShortChainSamplesItsLastLevel) {
  Bytes data = concat({solidDxt1(0xF800, 4), solidDxt1(0x07E0, 1)});  // 8 x 8 red, 4 x 4 green
  DdsFields s = dx10(71, 8, 8, 2, data);
  GLuint texture = load(s, "short.dds");
  ASSERT_NE(texture, 0u) << lastErrorMessage();
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glViewport(0, 0, 2, 2);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glColor3f(0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  // 8 x 8 texels over 2 x 2 pixels: level 2 of a full chain, clamped to level 1.
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(-1, -1);
  glTexCoord2f(1, 0), glVertex2f(1, -1);
  glTexCoord2f(1, 1), glVertex2f(1, 1);
  glTexCoord2f(0, 1), glVertex2f(-1, 1);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  unsigned char pixel[4] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 0);
  EXPECT_EQ(pixel[1], 255);
  EXPECT_EQ(pixel[2], 0);
}

// A DX10 cube map (the TEXTURECUBE flag, all six faces) with its chain on every face.
TEST_F(DdsUpload, Dx10CubeMap) {
  Bytes faces;
  for (int face = 0; face < 6; ++face)
    append(faces, noise(16 * 4 + 16, uint32_t(face + 20)));  // 8 x 8 and 4 x 4 of BC7
  DdsFields s = dx10(98, 8, 8, 2, faces);
  s.miscFlag = 0x4;
  std::string path = dir.write("cube.dds", ddsFile(s));
  GLuint texture = createCubeMapFromDds(false, path.c_str());
  ASSERT_NE(texture, 0u) << lastErrorMessage();
  made.push_back(texture);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  for (int face = 0; face < 6; ++face) {
    SCOPED_TRACE(face);
    GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
    GLint value = 0;
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_INTERNAL_FORMAT, &value);
    EXPECT_EQ(value, GL_COMPRESSED_RGBA_BPTC_UNORM);
    EXPECT_EQ(levelSize(target, 0), (LevelSize{8, 8, 1}));
    // Face i starts after face i - 1's whole chain.
    Bytes sent(64);
    glGetCompressedTexImageARB(target, 0, sent.data());
    EXPECT_EQ(sent, Bytes(faces.begin() + 80 * face, faces.begin() + 80 * face + 64));
  }
  glDisable(GL_TEXTURE_CUBE_MAP);
}

}  // namespace
