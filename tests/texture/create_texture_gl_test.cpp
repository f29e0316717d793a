// createTexture in a core-profile context, or a compatibility one when CELLGL_TEST_CONTEXT says
// "compatibility": texels sampled by a GLSL program into an RGBA32F framebuffer against the sRGB
// curve and the bytes Pillow decodes, mip level 1 against the linear-light average, TextureInfo
// and the sampler state read back, and every failure's reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/gl/entry_points.h"
#include "cellgl/texture/texture_utils.h"
#include "tests/image/dds_fixtures.h"
#include "tests/image/image_fixtures.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_state.h"
#include "tests/support/temp_dir.h"

// After gtest, whose names X11's macros (None) would take.
#include <GL/glx.h>

using namespace cellgl;

namespace {

// Pillow's pictures: 2 x 2 colour and grey with and without an sRGB chunk, 5 x 3 RGBA, a JPEG,
// each beside name.raw, its decode top row first.
const char pictureScript[] = R"(
import sys, os
from PIL import Image, PngImagePlugin
out = sys.argv[1]
srgb = PngImagePlugin.PngInfo()
srgb.add(b'sRGB', b'\x00')
rgb = Image.new('RGB', (2, 2))
rgb.putdata([(0, 255, 10), (255, 0, 200), (128, 30, 90), (7, 250, 128)])
grey = Image.new('L', (2, 2))
grey.putdata([0, 255, 64, 200])
rgba = Image.new('RGBA', (5, 3))
rgba.putdata([((x * 61 + y * 17) % 256, (x * 7 + y * 90) % 256, (x * 33 + y * 111) % 256, 40 + x * 50)
              for y in range(3) for x in range(5)])
for name, im, info in (('rgb_srgb.png', rgb, srgb), ('rgb.png', rgb, None), ('grey_srgb.png', grey, srgb),
                       ('grey.png', grey, None), ('rgba.png', rgba, None)):
    im.save(os.path.join(out, name), pnginfo=info) if info else im.save(os.path.join(out, name))
    open(os.path.join(out, name + '.raw'), 'wb').write(im.tobytes())
rgb.resize((16, 16)).save(os.path.join(out, 'photo.jpg'), quality=90)
)";

// Decodes an sRGB byte to linear light in 0..1, as the expected value for a texture that GL
// samples as sRGB. Bytes up to 10 take the straight segment (10 / 255 = 0.0392, giving 0.0030) and
// 11 and above take the power curve; 128 gives about 0.216.
double srgbCurve(int byte) {
  double c = byte / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Inverse of srgbCurve, rounded to the nearest byte. The input is not clamped, so it must lie in
// 0..1. Linear 0.5 encodes as 188, not 128, which is the gap the mip level test relies on.
int srgbEncode(double linear) {
  double c = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return int(std::lround(c * 255));
}

// Draws texels of a texture through a GLSL 330 program into an RGBA32F framebuffer. The vertex
// array calls, which the library never makes, come from the driver.
class FloatSampler {
 public:
  // Needs a current context, because both the entry points and the two GL names come from it. The
  // framebuffer has no attachment until draw gives it one. A core profile refuses to draw without
  // a bound vertex array, so an empty one is made here.
  FloatSampler() {
    genVertexArrays = reinterpret_cast<PFNGLGENVERTEXARRAYSPROC>(getProcAddress("glGenVertexArrays"));
    bindVertexArray = reinterpret_cast<PFNGLBINDVERTEXARRAYPROC>(getProcAddress("glBindVertexArray"));
    deleteVertexArrays = reinterpret_cast<PFNGLDELETEVERTEXARRAYSPROC>(getProcAddress("glDeleteVertexArrays"));
    genVertexArrays(1, &vertexArray);
    glGenFramebuffers(1, &framebuffer);
  }
  ~FloatSampler() {
    glDeleteFramebuffers(1, &framebuffer);
    deleteVertexArrays(1, &vertexArray);
  }

  // RGBA floats of every texel of level of the 2D texture, row 0 first.
  std::vector<float> texels(GLuint texture, int level, int width, int height) {
    // The texture stays bound, and draw picks it up from that binding. texelFetch bypasses
    // filtering and wrapping but still decodes sRGB formats, and because each fragment uses its
    // own pixel position as the coordinate, pixel (x, y) of the result is texel (x, y) of the
    // level.
    glBindTexture(GL_TEXTURE_2D, texture);
    return draw("uniform sampler2D t; uniform int lod;"
                " void main() { colour = texelFetch(t, ivec2(gl_FragCoord.xy), lod); }",
                level, width, height);
  }

 private:
  // body completes a fragment shader whose output is already declared as colour; it has to declare
  // the uniforms t and lod itself. The caller must have bound the texture to sample to
  // GL_TEXTURE_2D, and width and height must be those of the level, since they size the render
  // target.
  std::vector<float> draw(const std::string& body, int level, int width, int height) {
    // Needs no vertex attributes: gl_VertexID 0, 1 and 2 become (-1, -1), (3, -1) and (-1, 3), one
    // triangle that covers the whole viewport.
    static const char* vertex =
        "#version 330 core\n"
        "void main() { vec2 p = vec2(gl_VertexID & 1, gl_VertexID >> 1) * 4.0 - 1.0;"
        " gl_Position = vec4(p, 0.0, 1.0); }\n";
    std::string fragment = "#version 330 core\nout vec4 colour;\n" + body + "\n";
    GLuint program = glCreateProgram();
    for (auto [type, source] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vertex},
                                {GL_FRAGMENT_SHADER, fragment.c_str()}}) {
      GLuint shader = glCreateShader(type);
      glShaderSource(shader, 1, &source, nullptr);
      glCompileShader(shader);
      glAttachShader(program, shader);
      // The shader is only marked for deletion while it is attached; it goes away with the program
      // at the end of draw.
      glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "t"), 0);
    glUniform1i(glGetUniformLocation(program, "lod"), level);
    // Setting up the render target takes over the 2D binding, so the sampled texture is remembered
    // and bound again before drawing. Without that the program would sample the texture it is
    // rendering into.
    GLint sampled = integer(GL_TEXTURE_BINDING_2D);
    GLuint target = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    // A 32-bit float target stores the sampled values without rounding them to bytes or encoding
    // them again.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, GLuint(sampled));
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, width, height);
    bindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::vector<float> out(size_t(width) * height * 4);
    // Rows arrive bottom first, matching texel row 0 first. A pixel takes 16 bytes, so no pack
    // alignment can add padding between rows.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, out.data());
    bindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The target is no longer bound to GL_TEXTURE_2D, so deleting it leaves the sampled texture
    // bound for the caller.
    glDeleteTextures(1, &target);
    glDeleteProgram(program);
    return out;
  }

  PFNGLGENVERTEXARRAYSPROC genVertexArrays;
  PFNGLBINDVERTEXARRAYPROC bindVertexArray;
  PFNGLDELETEVERTEXARRAYSPROC deleteVertexArrays;
  GLuint vertexArray = 0;
  GLuint framebuffer = 0;
};

// Fixture with two lifetimes: the folder of pictures is static and written once for the suite,
// since that takes a Python run, while the textures in made belong to a single test and are
// deleted after it.
class CreateTexture : public GlTest {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    ASSERT_TRUE(runPythonScript(*dir, pictureScript)) << "Pillow (python3-pil) is needed: run scripts/setup";
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  // The core context is requested before the base set-up runs. The last assertion stops the test
  // when the current profile is not the one asked for, because expected formats depend on core.
  void SetUp() override {
    if (wantsCoreContext()) {
      ASSERT_TRUE(ensureCoreGlContext()) << "needs an X display";
    }
    GlTest::SetUp();
    core = isCoreProfile();
    ASSERT_EQ(core, wantsCoreContext());
  }
  void TearDown() override {
    for (GLuint texture : made)
      glDeleteTextures(1, &texture);
    GlTest::TearDown();
  }

  static std::string file(const std::string& name) { return dir->file(name); }

  // createTexture, the texture kept for deletion; a caller's unpack state must come back.
  GLuint make(const std::string& path, const LoadOptions& options, TextureInfo* info = nullptr) {
    // Sets unpack values that would skew an upload that ignored them: with row length 3 and
    // alignment 8, RGBA rows would be read 16 bytes apart (12 rounded up), while a 5-pixel row
    // takes 20. The checks below then show that createTexture put the same values back, on its
    // failure paths as well.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
    GLuint texture = createTexture(path.c_str(), options, info);
    EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 8);
    EXPECT_EQ(integer(GL_UNPACK_ROW_LENGTH), 3);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // A failed load returns 0, which is no texture and is not kept.
    if (texture != 0)
      made.push_back(texture);
    return texture;
  }

  static TempDir* dir;
  bool core = false;
  std::vector<GLuint> made;
};

TempDir* CreateTexture::dir = nullptr;

// Fields not set here keep the defaults of LoadOptions. Leaving out mipmaps means none, so a test
// that only samples level 0 does not depend on mipmap generation.
LoadOptions options(ColorSpace space, Mipmaps mipmaps = Mipmaps::none) {
  LoadOptions o;
  o.colorSpace = space;
  o.mipmaps = mipmaps;
  return o;
}

TEST_F(CreateTexture, SamplesAsTheSrgbCurveTheBytesOrGrey) {
  struct Case {
    const char* name;
    ColorSpace space;
    // Expected result, not a request: it is compared with TextureInfo and selects the curve for
    // the expected texels. The cases show that an explicit colour space overrides what the file
    // says, in both directions.
    bool srgb;
    int components;  // in the file
  };
  const Case cases[] = {
      {"rgb_srgb.png", ColorSpace::fromFile, true, 3},  {"rgb.png", ColorSpace::fromFile, false, 3},
      {"rgb_srgb.png", ColorSpace::linear, false, 3},   {"rgb.png", ColorSpace::srgb, true, 3},
      {"grey_srgb.png", ColorSpace::fromFile, true, 1}, {"grey.png", ColorSpace::fromFile, false, 1},
      {"rgba.png", ColorSpace::srgb, true, 4},          {"rgba.png", ColorSpace::fromFile, false, 4},
  };
  // Built after SetUp has made a context current and destroyed when the test body ends, before
  // TearDown.
  FloatSampler sampler;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.srgb ? " as sRGB" : " as linear"));
    TextureInfo info;
    GLuint texture = make(file(c.name), options(c.space), &info);
    ASSERT_NE(texture, 0u) << lastErrorMessage();
    EXPECT_EQ(info.srgb, c.srgb);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), GLint(texture));
    Bytes picture = readWholeFile(file(std::string(c.name) + ".raw"));
    std::vector<float> sampled = sampler.texels(texture, 0, info.width, info.height);
    for (int y = 0; y < info.height; ++y) {
      for (int x = 0; x < info.width; ++x) {
        // Row 0 of the texture is the picture's bottom row.
        const unsigned char* p = &picture[(size_t(info.height - 1 - y) * info.width + x) * c.components];
        // Widens a file pixel to RGBA: grey repeats its one byte in all three colours, and a
        // picture without alpha is opaque. For grey.png, texel (0, 0) of the 2 x 2 texture reads
        // byte (2 - 1 - 0) * 2 + 0 = 2, which is 64, so 64, 64, 64, 255 is expected.
        int rgba[4] = {p[0], p[c.components >= 3 ? 1 : 0], p[c.components >= 3 ? 2 : 0], c.components == 4 ? p[3] : 255};
        for (int k = 0; k < 4; ++k) {
          // Alpha is linear even in an sRGB texture, so only the first three channels go through
          // the curve.
          double expected = (c.srgb && k < 3) ? srgbCurve(rgba[k]) : rgba[k] / 255.0;
          // The tolerance is about half of one linear 8-bit step (0.0039), so a linear texel that
          // is one byte off still fails.
          EXPECT_NEAR(sampled[(size_t(y) * info.width + x) * 4 + k], expected, 2e-3)
              << "texel " << x << ", " << y << " channel " << k;
        }
      }
    }
  }
}

// The stored bytes of one level, in the transfer format that returns an sRGB format's encoding.
Bytes storedLevel(GLenum internalFormat, int level, int& components) {
  // Three channels unless the format is one of the single-channel sRGB ones. Grey kept as GL_SRGB8
  // is therefore read as RGB. The texels called below is the free helper, not the member of
  // FloatSampler.
  GLenum format = GL_RGB;
  components = 3;
  if (internalFormat == GL_SR8_EXT || internalFormat == GL_SLUMINANCE8) {
    format = internalFormat == GL_SR8_EXT ? GL_RED : GL_LUMINANCE;
    components = 1;
  }
  return texels(GL_TEXTURE_2D, level, format, components);
}

TEST_F(CreateTexture, SrgbLevelOneIsTheLinearLightAverage) {
  for (const char* name : {"rgb_srgb.png", "grey_srgb.png"}) {
    for (Mipmaps mipmaps : {Mipmaps::generate, Mipmaps::generateBox}) {
      SCOPED_TRACE(std::string(name) + (mipmaps == Mipmaps::generate ? " generated" : " box-filtered"));
      TextureInfo info;
      ASSERT_NE(make(file(name), options(ColorSpace::fromFile, mipmaps), &info), 0u) << lastErrorMessage();
      EXPECT_EQ(info.levels, 2);
      EXPECT_TRUE(info.srgb);
      EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
      int components = 0;
      Bytes level0 = storedLevel(info.internalFormat, 0, components);
      Bytes level1 = storedLevel(info.internalFormat, 1, components);
      // A 2 x 2 picture has a single texel at level 1.
      ASSERT_EQ(level1.size(), size_t(components));
      for (int k = 0; k < components; ++k) {
        double light = 0;
        for (int i = 0; i < 4; ++i)
          light += srgbCurve(level0[size_t(i * components + k)]) / 4;
        EXPECT_NEAR(level1[size_t(k)], srgbEncode(light), 1) << "channel " << k;
      }
    }
  }
}

TEST_F(CreateTexture, InfoAndStateFor2dCubeMapAndCompressedFiles) {
  DdsFields cube;
  cube.fourCC = "DXT1";
  cube.width = cube.height = 8;
  cube.mipMapCount = 4;
  cube.caps = 0x401008;
  cube.caps2 = 0x200 | 0xFC00;
  // A DXT1 block takes 8 bytes, and the 8, 4, 2 and 1 texel levels need 4, 1, 1 and 1 blocks, so
  // each of the six faces has 56 bytes.
  cube.data = noise(6 * (4 + 1 + 1 + 1) * 8);
  DdsFields shortChain;  // 16 x 16 with 3 of its 5 levels
  shortChain.fourCC = "DXT5";
  shortChain.width = shortChain.height = 16;
  shortChain.mipMapCount = 3;
  shortChain.data = noise((16 + 4 + 1) * 16, 2);
  std::string cubePath = dir->write("cube.dds", ddsFile(cube)), chainPath = dir->write("chain.dds", ddsFile(shortChain));
  // The data of this file and the next covers the 8 x 8 level alone, 4 blocks of 16 or 8 bytes,
  // yet 4 levels are expected of both textures: the rest of the chain is made at load. The DXT5
  // file, which brings 3 levels of its own, is expected to keep just those.
  std::string bc7Path = dir->write("bc7.dds", ddsFile(dx10(99, 8, 8, 1, noise(64, 3))));
  std::string bc4Path = dir->write("bc4.dds", ddsFile(dx10(80, 8, 8, 1, noise(32, 4))));
  struct Case {
    const char* name;
    std::string path;
    LoadOptions options;
    TextureInfo expected;
    GLint wrap;
  };
  LoadOptions defaults, srgb = options(ColorSpace::srgb, Mipmaps::generate);
  LoadOptions topLeft;
  topLeft.origin = Origin::topLeft;
  // Under default options the PNG and JPEG end up bottom row first, while the BC7 image and the
  // cube map stay top row first; TextureInfo reports the origin that resulted. An sRGB request for
  // BC4 still loads, with srgb false.
  const Case cases[] = {
      {"PNG", file("rgba.png"), defaults, {GL_TEXTURE_2D, GL_RGBA8, 5, 3, 1, 1, 3, Origin::bottomLeft, false}, GL_REPEAT},
      {"PNG top row first", file("rgba.png"), topLeft,
       {GL_TEXTURE_2D, GL_RGBA8, 5, 3, 1, 1, 3, Origin::topLeft, false}, GL_REPEAT},
      {"JPEG", file("photo.jpg"), defaults, {GL_TEXTURE_2D, GL_RGB8, 16, 16, 1, 1, 5, Origin::bottomLeft, false},
       GL_REPEAT},
      {"cube-map DDS", cubePath, defaults,
       {GL_TEXTURE_CUBE_MAP, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, 1, 1, 4, Origin::topLeft, false}, GL_CLAMP_TO_EDGE},
      {"DXT5 short chain", chainPath, srgb,
       {GL_TEXTURE_2D, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 16, 16, 1, 1, 3, Origin::bottomLeft, true}, GL_REPEAT},
      {"BC7 sRGB from the file", bc7Path, defaults,
       {GL_TEXTURE_2D, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 8, 8, 1, 1, 4, Origin::topLeft, true}, GL_REPEAT},
      {"BC4 has no sRGB form", bc4Path, srgb,
       {GL_TEXTURE_2D, GL_COMPRESSED_RED_RGTC1, 8, 8, 1, 1, 4, Origin::bottomLeft, false}, GL_REPEAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextureInfo info;
    GLuint texture = make(c.path, c.options, &info);
    ASSERT_NE(texture, 0u) << lastErrorMessage();
    const TextureInfo& e = c.expected;
    EXPECT_EQ(info.target, e.target);
    EXPECT_EQ(info.internalFormat, e.internalFormat);
    EXPECT_EQ(info.width, e.width);
    EXPECT_EQ(info.height, e.height);
    EXPECT_EQ(info.depth, e.depth);
    EXPECT_EQ(info.layers, e.layers);
    EXPECT_EQ(info.levels, e.levels);
    EXPECT_EQ(info.origin, e.origin);
    EXPECT_EQ(info.srgb, e.srgb);
    GLenum binding = e.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_BINDING_CUBE_MAP : GL_TEXTURE_BINDING_2D;
    EXPECT_EQ(integer(binding), GLint(texture));
    // Level queries take a single face rather than the cube map as a whole; the last of the six is
    // asked.
    GLenum levelTarget = e.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_NEGATIVE_Z : e.target;
    EXPECT_EQ(levelParameter(levelTarget, 0, GL_TEXTURE_INTERNAL_FORMAT), GLint(e.internalFormat));
    // Halving stops at 1: the 5-wide PNG has 5 >> 2 = 1 at its last level, the DXT5 image 16 >> 2
    // = 4.
    EXPECT_EQ(levelParameter(levelTarget, e.levels - 1, GL_TEXTURE_WIDTH), std::max(e.width >> (e.levels - 1), 1));
    // True only for storage allocated with the glTexStorage family, whose level count and format
    // cannot change afterwards.
    EXPECT_EQ(textureParameter(e.target, GL_TEXTURE_IMMUTABLE_FORMAT), GL_TRUE);
    // The condition picks out the DXT5 short chain alone, whose maximum level must be 2. Every
    // other case has a full chain and keeps GL's default of 1000.
    EXPECT_EQ(textureParameter(e.target, GL_TEXTURE_MAX_LEVEL), e.levels < 5 && e.width == 16 ? e.levels - 1 : 1000);
    EXPECT_EQ(textureParameter(e.target, GL_TEXTURE_WRAP_S), c.wrap);
    EXPECT_EQ(textureParameter(e.target, GL_TEXTURE_WRAP_T), c.wrap);
    EXPECT_EQ(textureParameter(e.target, GL_TEXTURE_MIN_FILTER), e.levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    EXPECT_EQ(textureParameter(e.target, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    if (e.target == GL_TEXTURE_CUBE_MAP) {
      EXPECT_TRUE(boolean(GL_TEXTURE_CUBE_MAP_SEAMLESS));
    }
  }
}

// Compares the internal formats only; the sampled values of the same two pictures are covered by
// the first test. Core profiles have no luminance formats, so grey is stored as red there, and
// sRGB grey falls back to three channels when the driver lacks GL_SR8_EXT.
TEST_F(CreateTexture, GreyFormatsOfEachProfileSampleAsGrey) {
  TextureInfo linear, srgb;
  ASSERT_NE(make(file("grey.png"), options(ColorSpace::fromFile), &linear), 0u);
  ASSERT_NE(make(file("grey_srgb.png"), options(ColorSpace::fromFile), &srgb), 0u);
  bool sr8 = isExtensionSupported("GL_EXT_texture_sRGB_R8");
  EXPECT_EQ(linear.internalFormat, GLenum(core ? GL_R8 : GL_LUMINANCE8));
  EXPECT_EQ(srgb.internalFormat, GLenum(core ? (sr8 ? GL_SR8_EXT : GL_SRGB8) : GL_SLUMINANCE8));
}

TEST_F(CreateTexture, AnisotropyIsSetAndClampedToTheDriversMaximum) {
  GLfloat most = 0;
  glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &most);
  ASSERT_GE(most, 2.0f);
  // 1000 lies beyond what drivers offer and exercises the clamp. With a maximum of 16 the expected
  // values are 1, 8 and 16.
  for (float asked : {1.0f, 8.0f, 1000.0f}) {
    SCOPED_TRACE(asked);
    LoadOptions o;
    o.maxAnisotropy = asked;
    ASSERT_NE(make(file("rgba.png"), o), 0u);
    GLfloat value = 0;
    // Reads the texture createTexture has just made, which is still bound.
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, &value);
    EXPECT_FLOAT_EQ(value, std::min(asked, most));
  }
}

TEST_F(CreateTexture, FailuresReturnZeroWithTheirReason) {
  Bytes png = readWholeFile(file("rgba.png"));
  // The PNG signature and header chunk take 33 bytes, so the cut file still announces its size but
  // lacks most of its pixel data.
  std::string cut = dir->write("cut.png", Bytes(png.begin(), png.begin() + 50));
  std::string dxt5 = dir->write("dxt5.dds", ddsFile(dx10(77, 4, 4, 1, noise(16))));
  LoadOptions three;
  three.components = 3;
  struct Case {
    const char* name;
    std::string path;
    LoadOptions options;
    Error error;
  };
  const Case cases[] = {
      {"missing file", file("missing.png"), LoadOptions(), Error::notFound},
      {"corrupt file", cut, LoadOptions(), Error::corrupt},
      {"three components of a compressed image", dxt5, three, Error::unsupported},
  };
  // Read once before the loop: no failure may change which texture is bound.
  GLint bound = integer(GL_TEXTURE_BINDING_2D);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(make(c.path, c.options), 0u);
    EXPECT_EQ(lastError(), c.error);
    EXPECT_NE(std::strstr(lastErrorMessage(), c.path.c_str()), nullptr) << lastErrorMessage();
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), bound);
  }
  EXPECT_EQ(createTexture(nullptr, 0), 0u);
  EXPECT_EQ(lastError(), Error::invalidArgument);

  // Without a current context nothing is decoded or made.
  Display* display = glXGetCurrentDisplay();
  GLXDrawable drawable = glXGetCurrentDrawable();
  GLXContext context = glXGetCurrentContext();
  // Releases the context. createTexture is then called directly, because make would issue GL calls
  // of its own.
  ASSERT_TRUE(glXMakeCurrent(display, 0, nullptr));
  GLuint texture = createTexture(file("rgba.png").c_str());
  // The error is copied now and checked after the context is back, since TearDown needs that
  // context to delete textures.
  Error error = lastError();
  ASSERT_TRUE(glXMakeCurrent(display, drawable, context));
  EXPECT_EQ(texture, 0u);
  EXPECT_EQ(error, Error::gl);
}

}  // namespace
