// Volume textures loaded from DDS files on the real driver.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cellgl/resource/memory_file.h"
#include "tests/support/gl_context.h"
#include "tests/support/temp_dir.h"
#include "tests/texture/gl_texture_state.h"
#include "cellgl/texture/volume_dds.h"

using namespace cellgl;

namespace {

using Bytes = std::vector<unsigned char>;
using Sizes = std::vector<LevelSize>;

// Fixture for tests that save a volume to a DDS file, load it into a GL texture and read the
// driver's state back to compare. Each test writes its files under `dir`, and the GL state comes
// from the GlTest base.
class VolumeTextureTest : public GlTest {
 protected:
  TempDir dir;
};

TEST_F(VolumeTextureTest, SavedVolumesReadBackAsTheSameTexels) {
  struct Case {
    const char* name;
    int w, h, d, c;
    bool mipmap;
    // Expected size of each mip level, base first. Every dimension halves but stops at 1, so 4x4x2
    // gives 2x2x1 and then 1x1x1.
    Sizes levels;
  } cases[] = {
      {"3x1x1 RGB, rows padded by 3", 3, 1, 1, 3, false, {{3, 1, 1}}},
      {"3x2x2 RGB, unaligned rows", 3, 2, 2, 3, false, {{3, 2, 2}}},
      {"2x2x2 RGBA", 2, 2, 2, 4, false, {{2, 2, 2}}},
      {"4x4x2 RGBA mipmapped", 4, 4, 2, 4, true, {{4, 4, 2}, {2, 2, 1}, {1, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes volume(size_t(c.w) * c.h * c.d * c.c);
    // 29 is odd, so the byte pattern repeats only after 256 steps. The largest volume here has 4 *
    // 4 * 2 * 4 = 128 bytes, so all its bytes differ and any swapped or shifted texel shows up.
    for (size_t i = 0; i < volume.size(); ++i)
      volume[i] = static_cast<unsigned char>(i * 29 + 3);
    std::string file = dir.file("volume.dds");
    ASSERT_TRUE(saveVolumeDds(c.w, c.h, c.d, c.c, volume.data(), file.c_str()));
    GLuint texture = loadVolumeTexture(c.mipmap, file.c_str());
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(boundTexture(GL_TEXTURE_BINDING_3D), GLint(texture));
    EXPECT_EQ(levelSizes(GL_TEXTURE_3D), c.levels);
    GLint internal = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_EQ(internal, c.c) << "the component count is the internal format";
    EXPECT_EQ(texels(GL_TEXTURE_3D, 0, c.c == 4 ? GL_RGBA : GL_RGB, c.c), volume);
    EXPECT_EQ(textureParameter(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(textureParameter(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER), c.mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    EXPECT_EQ(textureParameter(GL_TEXTURE_3D, GL_GENERATE_MIPMAP), c.mipmap ? GL_TRUE : GL_FALSE);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
      EXPECT_EQ(textureParameter(GL_TEXTURE_3D, wrap), GL_REPEAT);
    // Deleting the bound texture also resets the binding to 0, so the next case starts with
    // nothing bound.
    glDeleteTextures(1, &texture);
  }
}

TEST_F(VolumeTextureTest, TheMemoryFileFormLeavesTheFileToTheCaller) {
  const Bytes volume = {1, 2, 3, 4, 5, 6};
  std::string path = dir.file("two.dds");
  ASSERT_TRUE(saveVolumeDds(1, 1, 2, 3, volume.data(), path.c_str()));
  MemoryFile file(path.c_str());
  ASSERT_TRUE(file.isOk());
  GLuint texture = loadVolumeTexture(false, &file);
  ASSERT_NE(texture, 0u);
  EXPECT_EQ(texels(GL_TEXTURE_3D, 0, GL_RGB, 3), volume);
  // The loader must not close or delete the caller's file, which lives on the stack and is
  // destroyed at the end of the test.
  EXPECT_TRUE(file.isOk());
  glDeleteTextures(1, &texture);
}

TEST_F(VolumeTextureTest, RefusesFilesThatAreNotVolumes) {
  std::string flat = dir.file("flat.dds");
  // An ordinary 2D DDS, uncompressed so that only the lack of a volume sets it apart. The test
  // needs ImageMagick's convert at this path.
  ASSERT_EQ(runCommand("/usr/bin/convert -size 4x4 xc:red -define dds:compression=none " + shellQuote(flat)), 0);
  std::string compressed = dir.file("dxt.dds");
  ASSERT_EQ(runCommand("/usr/bin/convert -size 4x4 xc:red -define dds:compression=dxt1 " + shellQuote(compressed)), 0);
  const Bytes one = {1, 2, 3};
  std::string good = dir.file("good.dds");
  ASSERT_TRUE(saveVolumeDds(1, 1, 1, 3, one.data(), good.c_str()));
  Bytes cut = readWholeFile(good);
  // One byte short: the header stays whole but the pixel data ends early.
  cut.resize(cut.size() - 1);
  // Larger than any driver's 3D limit, yet the file holds every row: 1 x 1 x 2^20 texels.
  Bytes deep(128 + (size_t(1) << 22), 0);
  // Reuses a valid 1x1x1 RGB header. Each 3-byte row takes 4 bytes with padding, so 2^20 slices
  // need the 2^22 bytes allotted after the 128-byte header.
  Bytes header = readWholeFile(good);
  std::copy(header.begin(), header.begin() + 128, deep.begin());
  // Bytes 24 to 27 hold the depth, little-endian: 0x00100000 is 2^20.
  deep[24] = 0, deep[25] = 0, deep[26] = 0x10, deep[27] = 0;
  for (const std::string& file : {dir.file("missing.dds"), flat, compressed, dir.write("cut.dds", cut),
                                  dir.write("deep.dds", deep)}) {
    SCOPED_TRACE(file);
    GLint before = boundTexture(GL_TEXTURE_BINDING_3D);
    EXPECT_EQ(loadVolumeTexture(false, file.c_str()), 0u);
    EXPECT_EQ(boundTexture(GL_TEXTURE_BINDING_3D), before) << "no texture was made";
  }
  // The cast picks the MemoryFile overload, since a bare nullptr would also match the file name
  // one.
  EXPECT_EQ(loadVolumeTexture(false, static_cast<MemoryFile*>(nullptr)), 0u);
}

}  // namespace
