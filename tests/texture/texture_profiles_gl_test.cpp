// Every texture utility in a core-profile context of CELLGL_CORE_VERSION, or in a compatibility
// one when CELLGL_TEST_CONTEXT says "compatibility": levels and internal formats read back,
// texels as the driver holds them and as a GLSL 330 program samples them, no GL error left, and
// the caller's unpack state kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/texture/normal_map.h"
#include "cellgl/texture/texture_utils.h"
#include "cellgl/texture/volume_dds.h"
#include "tests/image/dds_fixtures.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_state.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

using Sizes = std::vector<LevelSize>;

// The GL 2.0 to 3.0 calls that draw through a program into a framebuffer, looked up here so the
// test depends on no loader but the driver's.
struct CoreCalls {
  PFNGLCREATESHADERPROC createShader;
  PFNGLSHADERSOURCEPROC shaderSource;
  PFNGLCOMPILESHADERPROC compileShader;
  PFNGLGETSHADERIVPROC getShaderiv;
  PFNGLGETSHADERINFOLOGPROC getShaderInfoLog;
  PFNGLDELETESHADERPROC deleteShader;
  PFNGLCREATEPROGRAMPROC createProgram;
  PFNGLATTACHSHADERPROC attachShader;
  PFNGLLINKPROGRAMPROC linkProgram;
  PFNGLGETPROGRAMIVPROC getProgramiv;
  PFNGLUSEPROGRAMPROC useProgram;
  PFNGLDELETEPROGRAMPROC deleteProgram;
  PFNGLGETUNIFORMLOCATIONPROC getUniformLocation;
  PFNGLUNIFORM1IPROC uniform1i;
  PFNGLUNIFORM3FPROC uniform3f;
  PFNGLGENVERTEXARRAYSPROC genVertexArrays;
  PFNGLBINDVERTEXARRAYPROC bindVertexArray;
  PFNGLDELETEVERTEXARRAYSPROC deleteVertexArrays;
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers;
  PFNGLGENBUFFERSPROC genBuffers;
  PFNGLBINDBUFFERPROC bindBuffer;
  PFNGLBUFFERDATAPROC bufferData;
  PFNGLDELETEBUFFERSPROC deleteBuffers;
  PFNGLGETSTRINGIPROC getStringi;
};

CoreCalls calls;

template <typename T>
void lookUp(T& pointer, const char* name) {
  pointer = reinterpret_cast<T>(getProcAddress(name));
  ASSERT_NE(pointer, nullptr) << name;
}

void lookUpCalls() {
  lookUp(calls.createShader, "glCreateShader");
  lookUp(calls.shaderSource, "glShaderSource");
  lookUp(calls.compileShader, "glCompileShader");
  lookUp(calls.getShaderiv, "glGetShaderiv");
  lookUp(calls.getShaderInfoLog, "glGetShaderInfoLog");
  lookUp(calls.deleteShader, "glDeleteShader");
  lookUp(calls.createProgram, "glCreateProgram");
  lookUp(calls.attachShader, "glAttachShader");
  lookUp(calls.linkProgram, "glLinkProgram");
  lookUp(calls.getProgramiv, "glGetProgramiv");
  lookUp(calls.useProgram, "glUseProgram");
  lookUp(calls.deleteProgram, "glDeleteProgram");
  lookUp(calls.getUniformLocation, "glGetUniformLocation");
  lookUp(calls.uniform1i, "glUniform1i");
  lookUp(calls.uniform3f, "glUniform3f");
  lookUp(calls.genVertexArrays, "glGenVertexArrays");
  lookUp(calls.bindVertexArray, "glBindVertexArray");
  lookUp(calls.deleteVertexArrays, "glDeleteVertexArrays");
  lookUp(calls.genFramebuffers, "glGenFramebuffers");
  lookUp(calls.bindFramebuffer, "glBindFramebuffer");
  lookUp(calls.framebufferTexture2D, "glFramebufferTexture2D");
  lookUp(calls.checkFramebufferStatus, "glCheckFramebufferStatus");
  lookUp(calls.deleteFramebuffers, "glDeleteFramebuffers");
  lookUp(calls.genBuffers, "glGenBuffers");
  lookUp(calls.bindBuffer, "glBindBuffer");
  lookUp(calls.bufferData, "glBufferData");
  lookUp(calls.deleteBuffers, "glDeleteBuffers");
  lookUp(calls.getStringi, "glGetStringi");
}

// Read from the driver itself in either profile, apart from the registry.
bool driverHas(const char* extension) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const char* name = reinterpret_cast<const char*>(calls.getStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (name != nullptr && std::strcmp(name, extension) == 0)
      return true;
  }
  return false;
}

// The unpack state a caller might leave: none of it is what a tightly packed upload needs, and a
// bound pixel-unpack buffer would turn every data pointer into an offset into it.
struct UnpackValues {
  GLint alignment, rowLength, skipPixels, skipRows, imageHeight, skipImages, buffer;
  bool operator==(const UnpackValues& o) const {
    return std::memcmp(this, &o, sizeof(*this)) == 0;
  }
};

std::ostream& operator<<(std::ostream& out, const UnpackValues& v) {
  return out << "{alignment " << v.alignment << ", row length " << v.rowLength << ", skip pixels " << v.skipPixels
             << ", skip rows " << v.skipRows << ", image height " << v.imageHeight << ", skip images "
             << v.skipImages << ", buffer " << v.buffer << "}";
}

UnpackValues unpackValues() {
  return {integer(GL_UNPACK_ALIGNMENT),    integer(GL_UNPACK_ROW_LENGTH),   integer(GL_UNPACK_SKIP_PIXELS),
          integer(GL_UNPACK_SKIP_ROWS),    integer(GL_UNPACK_IMAGE_HEIGHT), integer(GL_UNPACK_SKIP_IMAGES),
          integer(GL_PIXEL_UNPACK_BUFFER_BINDING)};
}

void setUnpack(const UnpackValues& v) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, v.alignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, v.rowLength);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, v.skipPixels);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, v.skipRows);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, v.imageHeight);
  glPixelStorei(GL_UNPACK_SKIP_IMAGES, v.skipImages);
  calls.bindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(v.buffer));
}

// Draws a texture's texels through a GLSL 330 program into a framebuffer and reads them back.
class Sampler {
 public:
  Sampler() {
    calls.genVertexArrays(1, &vertexArray);
    calls.genFramebuffers(1, &framebuffer);
  }
  ~Sampler() {
    for (GLuint program : programs)
      calls.deleteProgram(program);
    calls.deleteFramebuffers(1, &framebuffer);
    calls.deleteVertexArrays(1, &vertexArray);
  }

  // RGBA bytes of every texel of level (layer of a volume) of texture, as texelFetch returns them.
  std::vector<unsigned char> texels(GLenum target, GLuint texture, int level, int layer = 0) {
    glBindTexture(target, texture);
    LevelSize size = levelSize(target, level);
    const char* fetch = target == GL_TEXTURE_1D ? "uniform sampler1D t; vec4 at(ivec2 p) { return texelFetch(t, p.x, lod); }"
                        : target == GL_TEXTURE_3D
                            ? "uniform sampler3D t; vec4 at(ivec2 p) { return texelFetch(t, ivec3(p, layer), lod); }"
                        : target == GL_TEXTURE_RECTANGLE ? "uniform sampler2DRect t; vec4 at(ivec2 p) { return texelFetch(t, p); }"
                                                         : "uniform sampler2D t; vec4 at(ivec2 p) { return texelFetch(t, p, lod); }";
    GLuint program = programFor(std::string("uniform int lod; uniform int layer; ") + fetch +
                                " void main() { colour = at(ivec2(gl_FragCoord.xy)); }");
    calls.uniform1i(calls.getUniformLocation(program, "lod"), level);
    calls.uniform1i(calls.getUniformLocation(program, "layer"), layer);
    return draw(program, size.width, size.height);
  }

  // RGBA bytes a cube map gives for the direction d.
  std::vector<unsigned char> cubeSample(GLuint texture, const float d[3]) {
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    GLuint program = programFor("uniform samplerCube t; uniform vec3 d; void main() { colour = texture(t, d); }");
    calls.uniform3f(calls.getUniformLocation(program, "d"), d[0], d[1], d[2]);
    return draw(program, 1, 1);
  }

 private:
  GLuint programFor(const std::string& fragmentBody) {
    static const char* vertex =
        "#version 330 core\n"
        "void main() { vec2 p = vec2(gl_VertexID & 1, gl_VertexID >> 1) * 4.0 - 1.0;"
        " gl_Position = vec4(p, 0.0, 1.0); }\n";
    std::string fragment = "#version 330 core\nout vec4 colour;\n" + fragmentBody + "\n";
    GLuint program = calls.createProgram();
    for (auto [type, source] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vertex},
                                {GL_FRAGMENT_SHADER, fragment.c_str()}}) {
      GLuint shader = calls.createShader(type);
      calls.shaderSource(shader, 1, &source, nullptr);
      calls.compileShader(shader);
      GLint ok = 0;
      calls.getShaderiv(shader, GL_COMPILE_STATUS, &ok);
      char log[512] = "";
      calls.getShaderInfoLog(shader, sizeof log, nullptr, log);
      EXPECT_EQ(ok, GL_TRUE) << log;
      calls.attachShader(program, shader);
      calls.deleteShader(shader);
    }
    calls.linkProgram(program);
    GLint linked = 0;
    calls.getProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    programs.push_back(program);
    calls.useProgram(program);
    calls.uniform1i(calls.getUniformLocation(program, "t"), 0);
    return program;
  }

  std::vector<unsigned char> draw(GLuint program, int width, int height) {
    // The sampled texture may be a 2D one: its binding comes back once the colour target is made.
    GLint sampled = integer(GL_TEXTURE_BINDING_2D);
    GLuint target = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(sampled));
    calls.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    calls.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    EXPECT_EQ(calls.checkFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, width, height);
    calls.useProgram(program);
    calls.bindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::vector<unsigned char> out(size_t(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    calls.bindVertexArray(0);
    calls.useProgram(0);
    calls.bindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteTextures(1, &target);
    return out;
  }

  GLuint vertexArray = 0;
  GLuint framebuffer = 0;
  std::vector<GLuint> programs;
};

// What sampling makes of texels stored with components bytes each: one component is alpha, two
// are luminance and alpha, three are opaque.
std::vector<unsigned char> asSampled(const std::vector<unsigned char>& stored, int components) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + components <= stored.size(); i += components) {
    const unsigned char* p = &stored[i];
    switch (components) {
      case 1: out.insert(out.end(), {0, 0, 0, p[0]}); break;
      case 2: out.insert(out.end(), {p[0], p[0], p[0], p[1]}); break;
      case 3: out.insert(out.end(), {p[0], p[1], p[2], 255}); break;
      default: out.insert(out.end(), p, p + 4); break;
    }
  }
  return out;
}

// The format glGetTexImage returns components bytes per texel in, as the profile stores them.
GLenum readFormat(int components, bool core) {
  switch (components) {
    case 1: return core ? GL_RED : GL_ALPHA;
    case 2: return core ? GL_RG : GL_LUMINANCE_ALPHA;
    case 3: return GL_RGB;
    default: return GL_RGBA;
  }
}

// A TextureImage of width x height texels of components bytes, made in the test: formats no
// reader gives (luminance-alpha) reach upload only this way.
class MadeImage : public TextureImage {
 public:
  MadeImage(int w, int h, int components, GLenum pixelFormat, const Bytes& bytes) : TextureImage(w, h, components) {
    format = static_cast<int>(pixelFormat);
    std::memcpy(data, bytes.data(), bytes.size());
  }
};

// width x height x components bytes, every one distinct from its neighbours.
Bytes ramp(int width, int height, int components, int start) {
  return counting(size_t(width) * height * components, start);
}

// The rows of an image in the other order: a file's top row is the texture's last.
Bytes flipped(const Bytes& bytes, int width, int components) {
  size_t row = size_t(width) * components;
  Bytes out;
  for (size_t end = bytes.size(); end >= row; end -= row)
    out.insert(out.end(), bytes.begin() + long(end - row), bytes.begin() + long(end));
  return out;
}

class TextureProfiles : public GlTest {
 protected:
  void SetUp() override {
    if (wantsCoreContext()) {
      ASSERT_TRUE(ensureCoreGlContext()) << "needs an X display";
    }
    GlTest::SetUp();
    lookUpCalls();
    core = isCoreProfile();
    calls.genBuffers(1, &callerBuffer);
    calls.bindBuffer(GL_PIXEL_UNPACK_BUFFER, callerBuffer);
    calls.bufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STATIC_DRAW);
    calls.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    caller = {8, 5, 1, 2, 3, 1, static_cast<GLint>(callerBuffer)};
  }
  void TearDown() override {
    setUnpack(tight);
    calls.deleteBuffers(1, &callerBuffer);
    GlTest::TearDown();
  }

  // Runs a library call under the caller's unpack state; the state must be as it was and GL
  // free of errors afterwards.
  GLuint underCallerState(const std::function<GLuint()>& make) {
    setUnpack(caller);
    GLuint texture = make();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(unpackValues(), caller);
    setUnpack(tight);
    return texture;
  }

  bool core = false;
  GLuint callerBuffer = 0;
  UnpackValues caller{};
  const UnpackValues tight{1, 0, 0, 0, 0, 0, 0};
  TempDir dir;
};

TEST_F(TextureProfiles, ContextIsTheOneAsked) {
  EXPECT_EQ(core, wantsCoreContext());
  if (core) {
    EXPECT_EQ(getGlVersion(), requestedCoreVersion());
  }
  EXPECT_GE(getGlVersion(), 33) << "the sampling program needs GLSL 330";
}

// Writes bytes of width x height x components (1 grey, 3 RGB, 4 RGBA; row 0 first) as a PNG
// through Pillow.
std::string writePng(const TempDir& dir, const std::string& name, int width, int height, int components,
                     const Bytes& bytes) {
  std::string raw = dir.write(name + ".raw", bytes);
  const char* mode = components == 1 ? "L" : components == 3 ? "RGB" : "RGBA";
  std::string script = "from PIL import Image; Image.frombytes('" + std::string(mode) + "', (" +
                       std::to_string(width) + ", " + std::to_string(height) + "), open('" + raw +
                       "', 'rb').read()).save('" + dir.file(name) + "')";
  EXPECT_EQ(runCommand("/usr/bin/python3 -c " + shellQuote(script)), 0) << script;
  return dir.file(name);
}

// The levels of the texture bound to target; a rectangle texture has level 0 only, and asking
// for another is an error.
Sizes levelsOf(GLenum target) {
  return levelSizes(target, target == GL_TEXTURE_RECTANGLE ? 1 : 16);
}

// The full chain of a width x height image at its own size.
Sizes chainOf(int width, int height) {
  Sizes sizes{{width, height, 1}};
  while (width > 1 || height > 1) {
    width = std::max(width / 2, 1);
    height = std::max(height / 2, 1);
    sizes.push_back({width, height, 1});
  }
  return sizes;
}

// Every level the texture holds, sampled, is the level as stored, swizzled as its compatibility
// format samples. The driver decodes compressed blocks for reading back and for sampling in two
// places that round differently: tolerance allows for that.
void expectSampledAsStored(Sampler& sampler, GLenum target, GLuint texture, int components, bool core,
                           int tolerance = 0) {
  glBindTexture(target, texture);
  Sizes sizes = levelsOf(target);
  for (size_t level = 0; level < sizes.size(); ++level) {
    glBindTexture(target, texture);
    Bytes stored = ::texels(target, int(level), readFormat(components, core), components);
    Bytes sampled = sampler.texels(target, texture, int(level)), want = asSampled(stored, components);
    ASSERT_EQ(sampled.size(), want.size()) << "level " << level;
    if (tolerance == 0) {
      EXPECT_EQ(sampled, want) << "level " << level;
      continue;
    }
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_NEAR(sampled[i], want[i], tolerance) << "level " << level << " byte " << i;
  }
}

TEST_F(TextureProfiles, FileTexturesAndImagesUploadSampleAndKeepTheUnpackState) {
  // 6 x 3 is no power of two: a core profile keeps the size, GLU would rescale.
  Bytes grey = ramp(6, 3, 1, 10), rgb = ramp(6, 3, 3, 20), rgba = ramp(6, 3, 4, 30), greyRow = ramp(8, 1, 1, 40);
  std::string greyFile = writePng(dir, "grey.png", 6, 3, 1, grey);
  std::string rgbFile = writePng(dir, "rgb.png", 6, 3, 3, rgb);
  std::string rgbaFile = writePng(dir, "rgba.png", 6, 3, 4, rgba);
  std::string rowFile = writePng(dir, "row.png", 8, 1, 1, greyRow);
  Bytes greyAlpha = ramp(6, 3, 2, 50);
  struct Case {
    const char* name;
    std::function<GLuint(bool)> make;
    GLenum target;
    int components;
    GLint coreInternalFormat;
    Bytes level0;  // as the source holds it
    Sizes coreLevels;  // with mipmaps; level 0 alone without
  } cases[] = {
      {"2D grey", [&](bool m) { return createTexture2D(m, greyFile.c_str()); }, GL_TEXTURE_2D, 1, GL_R8, flipped(grey, 6, 1),
       chainOf(6, 3)},
      {"2D RGB", [&](bool m) { return createTexture2D(m, rgbFile.c_str()); }, GL_TEXTURE_2D, 3, GL_RGB8, flipped(rgb, 6, 3),
       chainOf(6, 3)},
      {"2D RGBA", [&](bool m) { return createTexture2D(m, rgbaFile.c_str()); }, GL_TEXTURE_2D, 4, GL_RGBA8, flipped(rgba, 6, 4),
       chainOf(6, 3)},
      {"1D grey", [&](bool m) { return createTexture1D(m, rowFile.c_str()); }, GL_TEXTURE_1D, 1, GL_R8, greyRow,
       chainOf(8, 1)},
      {"luminance-alpha image",
       [&](bool m) {
         GLuint texture = 0;
         glGenTextures(1, &texture);
         glBindTexture(GL_TEXTURE_2D, texture);
         MadeImage image(6, 3, 2, GL_LUMINANCE_ALPHA, greyAlpha);
         EXPECT_TRUE(uploadImage(image, GL_TEXTURE_2D, m));
         glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
         return texture;
       },
       GL_TEXTURE_2D, 2, GL_RG8, greyAlpha, chainOf(6, 3)},
  };
  Sampler sampler;
  for (const Case& c : cases) {
    for (bool mipmap : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (mipmap ? " mipmapped" : ""));
      GLuint texture = underCallerState([&] { return c.make(mipmap); });
      ASSERT_NE(texture, 0u) << lastErrorMessage();
      glBindTexture(c.target, texture);
      Sizes sizes = levelSizes(c.target);
      ASSERT_FALSE(sizes.empty());
      if (core) {
        EXPECT_EQ(levelParameter(c.target, 0, GL_TEXTURE_INTERNAL_FORMAT), c.coreInternalFormat);
        EXPECT_EQ(sizes, mipmap ? c.coreLevels : Sizes{c.coreLevels[0]});
        for (size_t level = 1; level < sizes.size(); ++level)
          EXPECT_EQ(levelParameter(c.target, int(level), GL_TEXTURE_INTERNAL_FORMAT), c.coreInternalFormat);
      } else {
        EXPECT_EQ(sizes.size() > 1, mipmap);
      }
      if (sizes[0].width == c.coreLevels[0].width) {
        EXPECT_EQ(::texels(c.target, 0, readFormat(c.components, core), c.components), c.level0);
      }
      expectSampledAsStored(sampler, c.target, texture, c.components, core);
      glDeleteTextures(1, &texture);
    }
  }
}

TEST_F(TextureProfiles, RectangleCompressedNormalMapAndVolumeTextures) {
  Bytes rgba = ramp(6, 3, 4, 60), rgb = ramp(4, 4, 3, 70);
  std::string rgbaFile = writePng(dir, "rgba.png", 6, 3, 4, rgba);
  std::string heightFile = writePng(dir, "heights.png", 4, 4, 1, ramp(4, 4, 1, 5));
  DdsFields dxt1;  // 8 x 4 DXT1 with its full chain: 2, 1, 1 and 1 blocks
  dxt1.width = 8;
  dxt1.flags |= 0x20000;
  dxt1.mipMapCount = 4;
  dxt1.caps |= 0x400008;
  dxt1.data = counting(40, 3);
  std::string chainFile = dir.write("chain.dds", ddsFile(dxt1));
  DdsFields single = dxt1;
  single.flags = 0x1007;
  single.mipMapCount = 0;
  single.caps = 0x1000;
  single.data = counting(16, 3);
  std::string singleFile = dir.write("single.dds", ddsFile(single));
  Bytes volumeBytes = ramp(4, 2, 3 * 2, 80);  // 4 x 2 x 2 RGB
  std::string volumeFile = dir.file("volume.dds");
  ASSERT_TRUE(saveVolumeDds(4, 2, 2, 3, volumeBytes.data(), volumeFile.c_str()));
  bool s3tc = driverHas("GL_EXT_texture_compression_s3tc");

  struct Case {
    const char* name;
    std::function<GLuint(bool)> make;
    GLenum target;
    int components;  // as read back and sampled
    GLint coreInternalFormat;
    Bytes level0;  // empty: not compared with the source
    Sizes levels;  // with mipmaps (both profiles); level 0 alone without
    bool compressed;
  } cases[] = {
      {"rectangle", [&](bool) { return createTextureRect(rgbaFile.c_str()); }, GL_TEXTURE_RECTANGLE, 4, GL_RGBA8,
       flipped(rgba, 6, 4), {{6, 3, 1}}, false},
      {"DXT1 chain", [&](bool m) { return createTexture2D(m, chainFile.c_str()); }, GL_TEXTURE_2D, 4,
       GL_COMPRESSED_RGB_S3TC_DXT1_EXT, {}, chainOf(8, 4), true},
      {"DXT1 level, driver's chain", [&](bool m) { return createTexture2D(m, singleFile.c_str()); }, GL_TEXTURE_2D,
       4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, {}, chainOf(8, 4), true},
      {"normal map from a file", [&](bool m) { return createNormalMapTexture(m, rgbaFile.c_str()); },
       GL_TEXTURE_2D, 4, GL_RGBA8, flipped(rgba, 6, 4), chainOf(6, 3), false},
      {"normal map from heights", [&](bool m) { return createNormalMapFromHeights(m, heightFile.c_str(), 2.0f); },
       GL_TEXTURE_2D, 4, GL_RGBA8, {}, chainOf(4, 4), false},
      {"normal-height map", [&](bool m) { return createNormalHeightMapFromHeights(m, heightFile.c_str(), 2.0f); },
       GL_TEXTURE_2D, 4, GL_RGBA8, {}, chainOf(4, 4), false},
      {"volume", [&](bool m) { return loadVolumeTexture(m, volumeFile.c_str()); }, GL_TEXTURE_3D, 3, GL_RGB8,
       volumeBytes, {{4, 2, 2}, {2, 1, 1}, {1, 1, 1}}, false},
  };
  Sampler sampler;
  for (const Case& c : cases) {
    if (c.compressed && !s3tc)
      continue;
    for (bool mipmap : {false, true}) {
      if (c.target == GL_TEXTURE_RECTANGLE && mipmap)
        continue;
      SCOPED_TRACE(std::string(c.name) + (mipmap ? " mipmapped" : ""));
      GLuint texture = underCallerState([&] { return c.make(mipmap); });
      ASSERT_NE(texture, 0u) << lastErrorMessage();
      glBindTexture(c.target, texture);
      Sizes sizes = levelsOf(c.target);
      EXPECT_EQ(sizes, mipmap ? c.levels : Sizes{c.levels[0]});
      if (core) {
        EXPECT_EQ(levelParameter(c.target, 0, GL_TEXTURE_INTERNAL_FORMAT), c.coreInternalFormat);
      }
      if (!c.level0.empty()) {
        EXPECT_EQ(::texels(c.target, 0, readFormat(c.components, core), c.components), c.level0);
      }
      if (c.target == GL_TEXTURE_3D) {
        for (size_t level = 0; level < sizes.size(); ++level) {
          Bytes stored = ::texels(c.target, int(level), GL_RGB, 3);
          size_t layerBytes = size_t(sizes[level].width) * sizes[level].height * 3;
          for (int layer = 0; layer < sizes[level].depth; ++layer) {
            Bytes one(stored.begin() + long(layer * layerBytes), stored.begin() + long((layer + 1) * layerBytes));
            EXPECT_EQ(sampler.texels(GL_TEXTURE_3D, texture, int(level), layer), asSampled(one, 3))
                << "level " << level << " layer " << layer;
          }
        }
      } else {
        expectSampledAsStored(sampler, c.target, texture, c.components, core, c.compressed ? 2 : 0);
      }
      glDeleteTextures(1, &texture);
    }
  }
}

// Every face one grey value (1 component), so a cube map samples (0, 0, 0, grey) in every
// direction through every face at every level.
TEST_F(TextureProfiles, CubeMapsSampleTheirFaces) {
  const unsigned char greys[6] = {30, 60, 90, 120, 150, 180};
  std::vector<std::string> names;
  for (int face = 0; face < 6; ++face)
    names.push_back(writePng(dir, "face" + std::to_string(face) + ".png", 4, 4, 1, Bytes(16, greys[face])));
  const char* files[6];
  for (int face = 0; face < 6; ++face)
    files[face] = names[face].c_str();
  const float directions[6][3] = {{1, 0.2f, 0.1f}, {-1, 0.1f, -0.2f}, {0.1f, 1, 0.2f},
                                  {0.2f, -1, 0.1f}, {-0.1f, 0.2f, 1}, {0.2f, 0.1f, -1}};
  Sampler sampler;
  for (bool mipmap : {false, true}) {
    SCOPED_TRACE(mipmap ? "mipmapped" : "single level");
    GLuint texture = underCallerState([&] { return createCubeMap(mipmap, files); });
    ASSERT_NE(texture, 0u);
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    for (int face = 0; face < 6; ++face) {
      GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
      EXPECT_EQ(levelSizes(target), (mipmap ? chainOf(4, 4) : Sizes{{4, 4, 1}})) << face;
      if (core) {
        EXPECT_EQ(levelParameter(target, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_R8);
      }
      // Sampled with the smallest level too: an incomplete chain would sample black and opaque.
      glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
      glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, mipmap ? 2 : 0);
      EXPECT_EQ(sampler.cubeSample(texture, directions[face]), (Bytes{0, 0, 0, greys[face]})) << face;
      glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
      glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, 0);
    }
    if (!core)
      glDisable(GL_TEXTURE_CUBE_MAP);
    glDeleteTextures(1, &texture);
  }
}

// The DDS cube map and the normalization cube map: RGB faces, read back and sampled per face.
TEST_F(TextureProfiles, DdsAndNormalizationCubeMaps) {
  const unsigned char colours[6][3] = {{250, 0, 0}, {0, 250, 0}, {0, 0, 250}, {250, 250, 0}, {0, 250, 250}, {250, 0, 250}};
  DdsFields cube;  // 2 x 2 per face, 24-bit B, G, R rows padded to 8 bytes
  cube.width = cube.height = 2;
  cube.pixelFlags = pixelRgb;
  cube.fourCC = nullptr;
  cube.bitCount = 24;
  cube.caps = 0x1008;
  cube.caps2 = 0x200 | 0xFC00;
  for (const auto& colour : colours)
    for (int row = 0; row < 2; ++row)
      cube.data.insert(cube.data.end(), {colour[2], colour[1], colour[0], colour[2], colour[1], colour[0], 0, 0});
  std::string cubeFile = dir.write("cube.dds", ddsFile(cube));
  const float axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  Sampler sampler;
  for (bool mipmap : {false, true}) {
    SCOPED_TRACE(mipmap ? "mipmapped" : "single level");
    GLuint fromDds = underCallerState([&] { return createCubeMapFromDds(mipmap, cubeFile.c_str()); });
    ASSERT_NE(fromDds, 0u);
    for (int face = 0; face < 6; ++face) {
      glBindTexture(GL_TEXTURE_CUBE_MAP, fromDds);
      GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
      EXPECT_EQ(levelSizes(target), (mipmap ? chainOf(2, 2) : Sizes{{2, 2, 1}})) << face;
      glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, mipmap ? 1 : 0);
      Bytes want(colours[face], colours[face] + 3);
      want.push_back(255);
      EXPECT_EQ(sampler.cubeSample(fromDds, axes[face]), want) << face;
    }
    if (!core)
      glDisable(GL_TEXTURE_CUBE_MAP);
    glDeleteTextures(1, &fromDds);

    GLuint normals = underCallerState([&] { return createNormalizationCubeMap(8, mipmap); });
    ASSERT_NE(normals, 0u);
    glBindTexture(GL_TEXTURE_CUBE_MAP, normals);
    for (int face = 0; face < 6; ++face) {
      GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
      EXPECT_EQ(levelSizes(target), (mipmap ? chainOf(8, 8) : Sizes{{8, 8, 1}})) << face;
      Bytes want;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          Vector3 v;
          getCubeVector(face, 8, x, y, v);
          want.insert(want.end(), {encodeUnit(v.x), encodeUnit(v.y), encodeUnit(v.z)});
        }
      }
      EXPECT_EQ(::texels(target, 0, GL_RGB, 3), want) << face;
    }
    // Along an axis the four central texels of a face hold nearly the axis itself.
    Bytes along = sampler.cubeSample(normals, axes[0]);
    EXPECT_NEAR(along[0], 254, 2);
    EXPECT_NEAR(along[1], 128, 12);
    EXPECT_NEAR(along[2], 128, 12);
    glDeleteTextures(1, &normals);
  }
}

// The usual caller's state, alignment 4 and a bound pixel-unpack buffer, is the caller's again
// after an upload (uploads used to leave the alignment at 1).
TEST_F(TextureProfiles, AnUploadGivesTheCallersUnpackStateBack) {
  Bytes rgb = ramp(3, 2, 3, 1);
  std::string rgbFile = writePng(dir, "odd.png", 3, 2, 3, rgb);
  UnpackValues usual{4, 0, 0, 0, 0, 0, static_cast<GLint>(callerBuffer)};
  setUnpack(usual);
  GLuint texture = createTexture2D(false, rgbFile.c_str());
  EXPECT_NE(texture, 0u);
  EXPECT_EQ(unpackValues(), usual);
  setUnpack(tight);
  // 3 x 3-byte rows: at the caller's alignment of 4 they would have been read with a pad byte.
  glBindTexture(GL_TEXTURE_2D, texture);
  EXPECT_EQ(::texels(GL_TEXTURE_2D, 0, GL_RGB, 3), flipped(rgb, 3, 3));
  glDeleteTextures(1, &texture);
}

}  // namespace
