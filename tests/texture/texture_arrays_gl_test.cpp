// Arrays, cube maps, cube-map arrays and volumes from KTX 1, KTX 2 and DX10 DDS files, ASTC and
// ETC2 textures, and createTextureArray, on llvmpipe: every layer, face and level read back and
// compared with its source (Pillow's decode of BC blocks, astcenc's decode of ASTC blocks, the
// stored blocks themselves for ETC2). Run a second time with GL 4.2 (MESA_GL_VERSION_OVERRIDE),
// where ETC2 needs its extension.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/gl/entry_points.h"
#include "cellgl/texture/texture_utils.h"
#include "tests/image/dds_fixtures.h"
#include "tests/image/image_fixtures.h"
#include "tests/image/ktx_fixtures.h"
#include "tests/support/gl_context.h"
#include "tests/support/hide_extensions.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

using TextureArrays = GlTest;

// Rows as they lie in the file: no flip, so GL's row 0 is the file's first row.
LoadOptions stored(Mipmaps mipmaps = Mipmaps::fromFile) {
  LoadOptions options;
  options.origin = Origin::topLeft;
  options.mipmaps = mipmaps;
  return options;
}

int levelSide(int side, int level) {
  return std::max(side >> level, 1);
}

// Every layer-face (or slice) of a level of the bound texture, as RGBA bytes or its blocks.
Bytes texels(GLenum target, int level, GLenum format = GL_RGBA) {
  GLint w = 0, h = 0, d = 1;
  GLenum query = target == GL_TEXTURE_CUBE_MAP ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X) : target;
  glGetTexLevelParameteriv(query, level, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(query, level, GL_TEXTURE_HEIGHT, &h);
  if (target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP)
    glGetTexLevelParameteriv(query, level, GL_TEXTURE_DEPTH, &d);
  int faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
  size_t plane = size_t(w) * size_t(h) * (format == GL_RGB ? 3 : 4);
  Bytes out(plane * size_t(d) * size_t(faces));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (int face = 0; face < faces; ++face)
    glGetTexImage(faces == 6 ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : target, level, format,
                  GL_UNSIGNED_BYTE, out.data() + plane * size_t(d) * size_t(face));
  return out;
}

Bytes blocksOf(GLenum target, int level) {
  int faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
  Bytes out;
  for (int face = 0; face < faces; ++face) {
    GLenum each = faces == 6 ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : target;
    GLint size = 0;
    glGetTexLevelParameteriv(each, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
    Bytes part(size_t(std::max(size, 0)));
    glGetCompressedTexImage(each, level, part.data());
    append(out, part);
  }
  return out;
}

// True when a and b have the same size and no byte differs by more than tolerance.
::testing::AssertionResult within(const Bytes& a, const Bytes& b, int tolerance) {
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << a.size() << " bytes against " << b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::abs(int(a[i]) - int(b[i])) > tolerance)
      return ::testing::AssertionFailure() << "byte " << i << ": " << int(a[i]) << " against " << int(b[i]);
  }
  return ::testing::AssertionSuccess();
}

// Pillow's RGBA decode of one surface of BC blocks: a DDS made for it, DX10 of dxgi, or DXT1 (0).
Bytes pillowBlocks(const TempDir& dir, uint32_t dxgi, int w, int h, const Bytes& blocks) {
  DdsFields s = dx10(dxgi, uint32_t(w), uint32_t(h), 1, blocks);
  if (dxgi == 0)
    s.fourCC = "DXT1";
  std::string path = dir.write("surface.dds", ddsFile(s));
  return pillow(dir, path, "RGBA");
}

// The blocks of a 4 x 4 format of blockBytes in a written file's images, surface by surface.
struct BlockLayout {
  int width, height, layers, faces, levels, blockBytes;
  size_t surfaceBytes(int level) const {
    size_t w = size_t(levelSide(width, level)), h = size_t(levelSide(height, level));
    return (w + 3) / 4 * ((h + 3) / 4) * size_t(blockBytes);
  }
  Bytes surface(const Bytes& images, int level, int layerFace) const {
    size_t at = 0;
    for (int l = 0; l < level; ++l)
      at += surfaceBytes(l) * size_t(layers * faces);
    at += surfaceBytes(level) * size_t(layerFace);
    return Bytes(images.begin() + long(at), images.begin() + long(at + surfaceBytes(level)));
  }
};

}  // namespace

// Block textures from KTX files: BC7 arrays and cube-map arrays and BC1 cube maps, each layer,
// face and level as Pillow decodes the same blocks; ETC2 arrays and cube-map arrays, which no
// tool here decodes, as their stored blocks. The targets, formats and TextureInfo as the files
// give them; the levels the files hold.
TEST_F(TextureArrays, BlockTexturesFromKtx) {
  const uint32_t asStored = ~0u;
  struct Case {
    const char* name;
    const char* file;
    std::string description;
    uint32_t dxgi;  // the DX10 format Pillow reads the blocks as; 0: DXT1; asStored: the blocks
    BlockLayout layout;
    GLenum target, internalFormat;
  };
  const Case cases[] = {
      {"KTX 2 BC7 array of 3, 5 levels, Zstandard", "bc7.ktx2",
       R"({"version": 2, "vkFormat": 145, "width": 16, "height": 16, "layers": 3, "levels": 5,
           "block": [4, 4, 16], "zstd": true})",
       98, {16, 16, 3, 1, 5, 16}, GL_TEXTURE_2D_ARRAY, GL_COMPRESSED_RGBA_BPTC_UNORM},
      {"KTX 1 BC1 cube map, 4 levels, big-endian", "bc1.ktx",
       R"({"version": 1, "endian": "big", "glInternalFormat": 33777, "width": 8, "height": 8, "faces": 6,
           "levels": 4, "block": [4, 4, 8]})",
       0, {8, 8, 1, 6, 4, 8}, GL_TEXTURE_CUBE_MAP, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT},
      {"KTX 1 BC7 cube array of 2, 2 levels", "bc7_cubes.ktx",
       R"({"version": 1, "glInternalFormat": 36492, "width": 8, "height": 8, "layers": 2, "faces": 6,
           "levels": 2, "block": [4, 4, 16]})",
       98, {8, 8, 2, 6, 2, 16}, GL_TEXTURE_CUBE_MAP_ARRAY, GL_COMPRESSED_RGBA_BPTC_UNORM},
      {"KTX 2 ETC2 RGBA8 cube array of 2, 2 levels", "etc2.ktx2",
       R"({"version": 2, "vkFormat": 151, "width": 8, "height": 8, "layers": 2, "faces": 6, "levels": 2,
           "block": [4, 4, 16]})",
       asStored, {8, 8, 2, 6, 2, 16}, GL_TEXTURE_CUBE_MAP_ARRAY, GL_COMPRESSED_RGBA8_ETC2_EAC},
      {"KTX 1 ETC2 RGB8 array of 3, 3 levels", "etc2.ktx",
       R"({"version": 1, "glInternalFormat": 37492, "width": 16, "height": 8, "layers": 3, "levels": 3,
           "block": [4, 4, 8]})",
       asStored, {16, 8, 3, 1, 3, 8}, GL_TEXTURE_2D_ARRAY, GL_COMPRESSED_RGB8_ETC2},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WrittenKtx written = writeKtx(dir, c.file, c.description);
    TextureInfo info;
    GLuint texture = createTexture(dir.file(c.file).c_str(), stored(), &info);
    ASSERT_NE(texture, 0u) << lastErrorMessage();
    EXPECT_EQ(info.target, c.target);
    EXPECT_EQ(info.internalFormat, c.internalFormat);
    EXPECT_EQ(info.layers, c.layout.layers);
    EXPECT_EQ(info.depth, 1);
    EXPECT_EQ(info.levels, c.layout.levels);
    EXPECT_EQ(info.origin, Origin::topLeft);
    int layerFaces = c.layout.layers * c.layout.faces;
    for (int level = 0; level < c.layout.levels; ++level) {
      if (c.dxgi == asStored) {
        Bytes expected;
        for (int i = 0; i < layerFaces; ++i)
          append(expected, c.layout.surface(written.images, level, i));
        EXPECT_EQ(blocksOf(c.target, level), expected) << "level " << level;
        continue;
      }
      int w = levelSide(c.layout.width, level), h = levelSide(c.layout.height, level);
      Bytes got = texels(c.target, level);
      size_t plane = size_t(w) * size_t(h) * 4;
      ASSERT_EQ(got.size(), plane * size_t(layerFaces)) << "level " << level;
      for (int i = 0; i < layerFaces; ++i) {
        Bytes expected = pillowBlocks(dir, c.dxgi, w, h, c.layout.surface(written.images, level, i));
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(within(Bytes(got.begin() + long(plane * size_t(i)), got.begin() + long(plane * size_t(i + 1))),
                           expected, 1))
            << "level " << level << ", layer-face " << i;
      }
    }
    glDeleteTextures(1, &texture);
  }
}

// Uncompressed KTX 2 volumes and arrays and DX10 DDS arrays of blocks: each level read back is
// what the file stores.
TEST_F(TextureArrays, VolumesAndDdsArraysReadBackAsStored) {
  TempDir dir;
  {
    SCOPED_TRACE("KTX 2 RGBA8 3D 8x8x4, 3 levels, Zstandard");
    WrittenKtx written = writeKtx(dir, "volume.ktx2", R"({"version": 2, "vkFormat": 37, "width": 8, "height": 8,
        "depth": 4, "levels": 3, "pixelBytes": 4, "zstd": true})");
    TextureInfo info;
    GLuint texture = createTexture(dir.file("volume.ktx2").c_str(), stored(), &info);
    ASSERT_NE(texture, 0u) << lastErrorMessage();
    EXPECT_EQ(info.target, GLenum(GL_TEXTURE_3D));
    EXPECT_EQ(info.depth, 4);
    EXPECT_EQ(info.levels, 3);
    size_t at = 0;
    for (int level = 0; level < 3; ++level) {
      size_t bytes = size_t(levelSide(8, level)) * size_t(levelSide(8, level)) * size_t(levelSide(4, level)) * 4;
      EXPECT_EQ(texels(GL_TEXTURE_3D, level), Bytes(written.images.begin() + long(at),
                                                    written.images.begin() + long(at + bytes)))
          << "level " << level;
      at += bytes;
    }
    glDeleteTextures(1, &texture);
  }
  struct DdsCase {
    const char* name;
    uint32_t dxgi, layers;
    bool cube;
    int blockBytes;
    GLenum target;
  };
  const DdsCase cases[] = {
      {"DX10 BC7 array of 2, 3 levels", 98, 2, false, 16, GL_TEXTURE_2D_ARRAY},
      {"DX10 BC1 cube array of 2, 3 levels", 71, 2, true, 8, GL_TEXTURE_CUBE_MAP_ARRAY},
  };
  for (const DdsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int faces = c.cube ? 6 : 1;
    const size_t chain = size_t(4 + 1 + 1) * size_t(c.blockBytes);  // 8 x 8, 4 x 4, 2 x 2
    DdsFields s = dx10(c.dxgi, 8, 8, 3, noise(chain * c.layers * size_t(faces), c.dxgi));
    s.arraySize = c.layers;
    s.miscFlag = c.cube ? dds::miscTextureCube : 0;
    std::string path = dir.write("array.dds", ddsFile(s));
    TextureInfo info;
    GLuint texture = createTexture(path.c_str(), stored(), &info);
    ASSERT_NE(texture, 0u) << lastErrorMessage();
    EXPECT_EQ(info.target, c.target);
    EXPECT_EQ(info.layers, int(c.layers));
    EXPECT_EQ(info.levels, 3);
    // The file holds each surface's chain; GL gives a level's surfaces together.
    const size_t levelBytes[3] = {size_t(4 * c.blockBytes), size_t(c.blockBytes), size_t(c.blockBytes)};
    for (int level = 0; level < 3; ++level) {
      Bytes expected;
      for (size_t surface = 0; surface < c.layers * size_t(faces); ++surface) {
        size_t at = surface * chain + (level == 0 ? 0 : level == 1 ? levelBytes[0] : levelBytes[0] + levelBytes[1]);
        append(expected, Bytes(s.data.begin() + long(at), s.data.begin() + long(at + levelBytes[level])));
      }
      EXPECT_EQ(blocksOf(c.target, level), expected) << "level " << level;
    }
    glDeleteTextures(1, &texture);
  }
  // Samples wider than a byte keep their type in arrays and volumes: GL gives back the stored
  // bits (half floats 1 + i/1024, floats i/2, all exact).
  struct DeepCase {
    const char* name;
    uint32_t dxgi, layers, depth;
    GLenum target, internalFormat, format, type;
    int pixelBytes;
  };
  const DeepCase deep[] = {
      {"DX10 half-float RGBA array of 2", 10, 2, 0, GL_TEXTURE_2D_ARRAY, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8},
      {"DX10 float red 3D of 3 slices", 41, 1, 3, GL_TEXTURE_3D, GL_R32F, GL_RED, GL_FLOAT, 4},
  };
  for (const DeepCase& c : deep) {
    SCOPED_TRACE(c.name);
    const size_t texelCount = size_t(4 * 2) * std::max<uint32_t>(c.layers, 1) * std::max<uint32_t>(c.depth, 1);
    Bytes data;
    for (size_t i = 0; i < texelCount * size_t(c.pixelBytes) / 4; ++i) {
      // Two half floats a word, or one float.
      uint32_t word = uint32_t(0x3C00 + (2 * i) % 1024) | uint32_t(0x3C00 + (2 * i + 1) % 1024) << 16;
      if (c.type == GL_FLOAT) {
        float f = float(i) / 2;
        std::memcpy(&word, &f, 4);
      }
      put32(data, word);
    }
    DdsFields s = dx10(c.dxgi, 4, 2, 1, data);
    s.arraySize = c.layers;
    if (c.depth > 0) {
      s.dimension = 4;
      s.depth = c.depth;
    }
    std::string path = dir.write("deep.dds", ddsFile(s));
    TextureInfo info;
    GLuint texture = createTexture(path.c_str(), stored(), &info);
    ASSERT_NE(texture, 0u) << lastErrorMessage();
    EXPECT_EQ(info.target, c.target);
    EXPECT_EQ(info.internalFormat, c.internalFormat);
    Bytes back(data.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(c.target, 0, c.format, c.type, back.data());
    EXPECT_EQ(back, data);
    glDeleteTextures(1, &texture);
  }
}

// astcenc compresses Pillow pictures and decodes its own blocks (-dl, -ds for sRGB) as the
// reference: .astc files, linear unless sRGB is asked, and a KTX 2 array of two layers with two
// levels carrying astcenc's blocks, read back within 1 of astcenc's decode.
TEST_F(TextureArrays, AstcTexturesMatchAstcenc) {
  TempDir dir;
  // Four pictures: two layers at 24 x 24 and at 12 x 12, and astcenc's files and decodes of each.
  const std::string script = R"(
import os, subprocess, sys
from PIL import Image
out = sys.argv[1]
for name, side, seed in (('a0', 24, 1), ('b0', 24, 2), ('a1', 12, 3), ('b1', 12, 4)):
    im = Image.new('RGBA', (side, side))
    im.putdata([((x * 37 + seed * 50) % 256, (y * 23 + x * 5) % 256, (x * y * seed) % 256, 128 + (x + y) % 128)
                for y in range(side) for x in range(side)])
    png = os.path.join(out, name + '.png')
    im.save(png)
    for profile, decode in (('-cl', '-dl'), ('-cs', '-ds')):
        astc = os.path.join(out, name + profile + '.astc')
        subprocess.run(['astcenc', profile, png, astc, '6x6', '-medium', '-silent'], check=True,
                       stdout=subprocess.DEVNULL)
        ref = os.path.join(out, name + profile + '.ref.png')
        subprocess.run(['astcenc', decode, astc, ref, '-silent'], check=True, stdout=subprocess.DEVNULL)
        open(ref + '.raw', 'wb').write(Image.open(ref).convert('RGBA').tobytes())
)";
  ASSERT_EQ(runCommand("/usr/bin/python3 " + shellQuote(dir.write("astc.py", script)) + " " + shellQuote(dir.path())),
            0);
  for (const char* profile : {"-cl", "-cs"}) {
    SCOPED_TRACE(profile);
    bool srgb = std::string(profile) == "-cs";
    LoadOptions options = stored(Mipmaps::none);
    options.colorSpace = srgb ? ColorSpace::srgb : ColorSpace::fromFile;
    TextureInfo info;
    GLuint texture = createTexture(dir.file(std::string("a0") + profile + ".astc").c_str(), options, &info);
    ASSERT_NE(texture, 0u) << lastErrorMessage();
    EXPECT_EQ(info.target, GLenum(GL_TEXTURE_2D));
    EXPECT_EQ(info.internalFormat, GLenum(srgb ? GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR : GL_COMPRESSED_RGBA_ASTC_6x6_KHR));
    EXPECT_EQ(info.srgb, srgb);
    EXPECT_TRUE(within(texels(GL_TEXTURE_2D, 0), readWholeFile(dir.file(std::string("a0") + profile + ".ref.png.raw")), 1));
    glDeleteTextures(1, &texture);
  }

  // The KTX 2 array: astcenc's blocks without their headers, level 0 of both layers, then level 1.
  Bytes payload;
  for (const char* name : {"a0", "b0", "a1", "b1"}) {
    Bytes file = readWholeFile(dir.file(std::string(name) + "-cl.astc"));
    append(payload, Bytes(file.begin() + 16, file.end()));
  }
  dir.write("payload.raw", payload);
  writeKtx(dir, "astc.ktx2", R"({"version": 2, "vkFormat": 165, "width": 24, "height": 24, "layers": 2,
      "levels": 2, "block": [6, 6, 16], "zstd": true, "payload": ")" + dir.file("payload.raw") + "\"}");
  TextureInfo info;
  GLuint texture = createTexture(dir.file("astc.ktx2").c_str(), stored(), &info);
  ASSERT_NE(texture, 0u) << lastErrorMessage();
  EXPECT_EQ(info.target, GLenum(GL_TEXTURE_2D_ARRAY));
  EXPECT_EQ(info.levels, 2);
  for (int level = 0; level < 2; ++level) {
    Bytes expected = readWholeFile(dir.file(std::string("a") + char('0' + level) + "-cl.ref.png.raw"));
    append(expected, readWholeFile(dir.file(std::string("b") + char('0' + level) + "-cl.ref.png.raw")));
    EXPECT_TRUE(within(texels(GL_TEXTURE_2D_ARRAY, level), expected, 1)) << "level " << level;
  }
  glDeleteTextures(1, &texture);
}

// Without the extension a mobile format needs the texture is 0 and the reason names it; ETC2
// needs its extension only below GL 4.3.
TEST_F(TextureArrays, MissingExtensionsAreNamed) {
  EditedExtensions edit("GL_KHR_texture_compression_astc_ldr GL_ARB_ES3_compatibility");
  TempDir dir;
  writeKtx(dir, "astc.ktx2", R"({"version": 2, "vkFormat": 157, "width": 8, "height": 8, "levels": 1,
      "block": [4, 4, 16]})");
  writeKtx(dir, "etc2.ktx", R"({"version": 1, "glInternalFormat": 37492, "width": 8, "height": 8, "levels": 1,
      "block": [4, 4, 8]})");
  EXPECT_EQ(createTexture(dir.file("astc.ktx2").c_str()), 0u);
  EXPECT_EQ(lastError(), Error::unsupported);
  EXPECT_NE(std::string(lastErrorMessage()).find("GL_KHR_texture_compression_astc_ldr"), std::string::npos)
      << lastErrorMessage();
  GLuint etc2 = createTexture(dir.file("etc2.ktx").c_str());
  if (getGlVersion() >= 43) {
    EXPECT_NE(etc2, 0u) << lastErrorMessage();
    glDeleteTextures(1, &etc2);
  } else {
    EXPECT_EQ(etc2, 0u);
    EXPECT_NE(std::string(lastErrorMessage()).find("GL_ARB_ES3_compatibility or GL 4.3"), std::string::npos)
        << lastErrorMessage();
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// createTextureArray from a PNG, a TGA and a JPEG of the same size (Pillow's), each layer as
// Pillow decodes its file; files that differ are refused with the first that does.
TEST_F(TextureArrays, CreateTextureArrayFromFiles) {
  TempDir dir;
  const std::string script = R"(
import os, sys
from PIL import Image
out = sys.argv[1]
def picture(w, h, seed, mode='RGB'):
    im = Image.new('RGB', (w, h))
    im.putdata([((x * 40 + seed * 70) % 256, (y * 60 + seed * 20) % 256, (x * y * 9 + seed) % 256)
                for y in range(h) for x in range(w)])
    return im.convert(mode)
picture(8, 4, 1).save(os.path.join(out, 'a.png'))
picture(8, 4, 2).save(os.path.join(out, 'b.tga'))
picture(8, 4, 3).save(os.path.join(out, 'c.jpg'), quality=95)
picture(4, 4, 4).save(os.path.join(out, 'small.png'))
picture(8, 4, 5, 'RGBA').save(os.path.join(out, 'alpha.png'))
for name in ('a.png', 'b.tga', 'c.jpg'):
    open(os.path.join(out, name + '.raw'), 'wb').write(Image.open(os.path.join(out, name)).convert('RGB').tobytes())
)";
  ASSERT_EQ(runCommand("/usr/bin/python3 " + shellQuote(dir.write("pictures.py", script)) + " " +
                       shellQuote(dir.path())),
            0);
  const std::string a = dir.file("a.png"), b = dir.file("b.tga"), c = dir.file("c.jpg");
  const char* files[] = {a.c_str(), b.c_str(), c.c_str()};
  TextureInfo info;
  GLuint texture = createTextureArray(files, 3, stored(Mipmaps::generate), &info);
  ASSERT_NE(texture, 0u) << lastErrorMessage();
  EXPECT_EQ(info.target, GLenum(GL_TEXTURE_2D_ARRAY));
  EXPECT_EQ(info.layers, 3);
  EXPECT_EQ(info.levels, 4);  // 8 x 4 down to 1 x 1
  Bytes expected;
  for (const std::string& file : {a, b, c})
    append(expected, readWholeFile(file + ".raw"));
  EXPECT_TRUE(within(texels(GL_TEXTURE_2D_ARRAY, 0, GL_RGB), expected, 1));
  glDeleteTextures(1, &texture);

  const std::string small = dir.file("small.png"), alpha = dir.file("alpha.png"), missing = dir.file("none.png");
  struct Refused {
    const char* name;
    std::vector<const char*> files;
    const char* reason;  // the message holds it
  };
  const Refused refused[] = {
      {"a smaller second file", {a.c_str(), small.c_str()}, "small.png differs in size"},
      {"a third file with alpha", {a.c_str(), b.c_str(), alpha.c_str()}, "alpha.png differs in component count"},
      {"a missing file", {a.c_str(), missing.c_str()}, "none.png"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(createTextureArray(r.files.data(), int(r.files.size()), stored()), 0u);
    EXPECT_NE(std::string(lastErrorMessage()).find(r.reason), std::string::npos) << lastErrorMessage();
  }
  EXPECT_EQ(createTextureArray(files, 0), 0u);
  EXPECT_EQ(lastError(), Error::invalidArgument);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Levels the driver or the library builds for arrays and cube maps: every layer and face of a
// KTX 2 file of solid colours keeps its colour down to 1 x 1.
TEST_F(TextureArrays, BuiltLevelsOfArraysAndCubeMaps) {
  struct Case {
    const char* name;
    int layers, faces;
    GLenum target;
  };
  const Case cases[] = {
      {"array of 3", 3, 1, GL_TEXTURE_2D_ARRAY},
      {"cube map", 1, 6, GL_TEXTURE_CUBE_MAP},
      {"cube array of 2", 2, 6, GL_TEXTURE_CUBE_MAP_ARRAY},
  };
  TempDir dir;
  for (const Case& c : cases) {
    int surfaces = c.layers * c.faces;
    Bytes payload, colours;
    for (int i = 0; i < surfaces; ++i) {
      const unsigned char colour[4] = {uint8_t(40 * i + 10), uint8_t(250 - 30 * i), uint8_t(17 * i), 255};
      colours.insert(colours.end(), colour, colour + 4);
      for (int texel = 0; texel < 8 * 8; ++texel)
        payload.insert(payload.end(), colour, colour + 4);
    }
    dir.write("solid.raw", payload);
    writeKtx(dir, "solid.ktx2", "{\"version\": 2, \"vkFormat\": 37, \"width\": 8, \"height\": 8, \"levels\": 1, "
                                "\"pixelBytes\": 4, \"layers\": " + std::to_string(c.layers > 1 ? c.layers : 0) +
                                    ", \"faces\": " + std::to_string(c.faces) + ", \"payload\": \"" +
                                    dir.file("solid.raw") + "\"}");
    for (Mipmaps mipmaps : {Mipmaps::generate, Mipmaps::generateBox}) {
      SCOPED_TRACE(std::string(c.name) + (mipmaps == Mipmaps::generate ? ", driver" : ", library"));
      TextureInfo info;
      GLuint texture = createTexture(dir.file("solid.ktx2").c_str(), stored(mipmaps), &info);
      ASSERT_NE(texture, 0u) << lastErrorMessage();
      EXPECT_EQ(info.target, c.target);
      EXPECT_EQ(info.levels, 4);
      EXPECT_EQ(texels(c.target, 3), colours);
      glDeleteTextures(1, &texture);
    }
  }
}
