// Texture creation utilities on the real driver: the state of every texture they make, read back.

#include <gtest/gtest.h>

#include <GL/glx.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/error_state.h"
#include "cellgl/image/image_readers.h"
#include "cellgl/image/readers/tga_reader.h"
#include "cellgl/resource/memory_file.h"
#include "cellgl/texture/normal_map.h"
#include "cellgl/texture/screenshot.h"
#include "cellgl/texture/texture_utils.h"
#include "cellgl/texture/volume_dds.h"
#include "tests/image/dds_fixtures.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_state.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

using Sizes = std::vector<LevelSize>;

// An image file made by ImageMagick; pixels are rgb() colours, rows listed top first. TGA files
// say their row order (ImageMagick otherwise stores the top row first under a bottom-left flag);
// BMP files get the classic 40-byte header.
std::string makeImage(const TempDir& dir, const std::string& name, int width,
                      const std::vector<std::string>& rowColours) {
  // Every colour becomes an image one row high and -append stacks them downwards, so the height is
  // the number of colours: width 8 with four colours gives 8 x 4. The colours are quoted because
  // the shell would otherwise interpret their parentheses.
  std::string command = "/usr/bin/convert";
  for (const std::string& colour : rowColours)
    command += " -size " + std::to_string(width) + "x1 xc:" + shellQuote(colour);
  // TrueColor keeps ImageMagick from choosing a palette or grey format for images with few
  // colours, such as the single-colour and grey ones used below.
  command += " -append -depth 8 -type TrueColor";
  // The extension decides the options that follow. A name without a dot would be taken whole,
  // since npos + 1 wraps to 0, and would end in the last branch.
  std::string extension = name.substr(name.rfind('.') + 1);
  if (extension == "tga")
    command += " -orient topleft " + shellQuote(dir.file(name));
  else if (extension == "bmp")
    command += " " + shellQuote("bmp3:" + dir.file(name));
  else
    command += " " + shellQuote(dir.file(name));
  // EXPECT is used because ASSERT returns without a value and does not compile in a function that
  // returns a string. A failed command therefore marks the test as failed, but the path is still
  // returned.
  EXPECT_EQ(runCommand(command), 0) << command;
  return dir.file(name);
}

// A name that was bound to a texture and not deleted stays a texture; after glDeleteTextures it
// is none. Names are handed out upwards from the last one, so the next two cover a new texture.
struct NameProbe {
  GLuint first = 0;
  NameProbe() {
    // The name is generated only to learn where the driver's counter stands. It must be taken
    // directly before the call under test, as any texture made in between moves the counter on.
    glGenTextures(1, &first);
    glDeleteTextures(1, &first);
  }
  // glIsTexture is true only for names that have been bound at least once, so a name that was
  // generated and never bound would go unnoticed here.
  bool anyTextureLeft() const { return glIsTexture(first) || glIsTexture(first + 1) || glIsTexture(first + 2); }
};

// Gives each test a directory for the image files it makes. The makers under test read from disk,
// so most tests first write a file there and then pass its path.
class TextureUtilsTest : public GlTest {
 protected:
  TempDir dir;
};

TEST_F(TextureUtilsTest, FileTexturesHaveTheirTargetLevelsFiltersAndWraps) {
  std::string image8x4 = makeImage(dir, "a.tga", 8, {"rgb(1,2,3)", "rgb(4,5,6)", "rgb(7,8,9)", "rgb(10,11,12)"});
  std::string image8x1 = makeImage(dir, "b.bmp", 8, {"rgb(200,100,50)"});
  std::string image5x3 = makeImage(dir, "c.png", 5, {"rgb(1,1,1)", "rgb(2,2,2)", "rgb(3,3,3)"});
  struct Case {
    const char* name;
    // All makers are called through one signature. createTextureRect takes no mipmap flag, so a
    // lambda without captures, which converts to a plain function pointer, drops the argument.
    GLuint (*create)(bool, const char*);
    bool mipmap;
    std::string file;
    GLenum target, binding;
    GLint wrap, minFilter, magFilter;
    Sizes levels;
  } cases[] = {
      {"2D mipmapped", createTexture2D, true, image8x4, GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, GL_REPEAT,
       GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, {{8, 4, 1}, {4, 2, 1}, {2, 1, 1}, {1, 1, 1}}},
      {"2D single level", createTexture2D, false, image8x4, GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, GL_REPEAT,
       GL_LINEAR, GL_LINEAR, {{8, 4, 1}}},
      {"1D mipmapped", createTexture1D, true, image8x1, GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D, GL_REPEAT,
       GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, {{8, 1, 1}, {4, 1, 1}, {2, 1, 1}, {1, 1, 1}}},
      {"1D single level", createTexture1D, false, image8x1, GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D, GL_REPEAT,
       GL_LINEAR, GL_LINEAR, {{8, 1, 1}}},
      {"rectangle keeps its odd size", [](bool, const char* f) { return createTextureRect(f); }, false,
       image5x3, GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_BINDING_RECTANGLE_ARB, GL_CLAMP, GL_LINEAR,
       GL_NEAREST, {{5, 3, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLuint texture = c.create(c.mipmap, c.file.c_str());
    // ASSERT ends the whole test here, because every later query would otherwise read the state of
    // texture 0.
    ASSERT_NE(texture, 0u);
    // The makers leave the new texture bound, and the parameter and level queries below depend on
    // that.
    EXPECT_EQ(integer(c.binding), GLint(texture));
    EXPECT_EQ(textureParameter(c.target, GL_TEXTURE_WRAP_S), c.wrap);
    EXPECT_EQ(textureParameter(c.target, GL_TEXTURE_WRAP_T), c.wrap);
    EXPECT_EQ(textureParameter(c.target, GL_TEXTURE_MIN_FILTER), c.minFilter);
    EXPECT_EQ(textureParameter(c.target, GL_TEXTURE_MAG_FILTER), c.magFilter);
    // A rectangle texture has level 0 only; asking for level 1 would be an error.
    EXPECT_EQ(levelSizes(c.target, c.target == GL_TEXTURE_RECTANGLE_ARB ? 1 : 16), c.levels);
    glDeleteTextures(1, &texture);
  }
}

TEST_F(TextureUtilsTest, FileTexturesHoldTheFilesPixelsBottomRowFirst) {
  // The file lists its top row first, while GL's first row is the bottom one. The bytes read back
  // must therefore begin with 40, 50, 60, the second colour, and end with 10, 20, 30.
  std::string file = makeImage(dir, "rows.tga", 3, {"rgb(10,20,30)", "rgb(40,50,60)"});
  GLuint texture = createTexture2D(false, file.c_str());
  ASSERT_NE(texture, 0u);
  EXPECT_EQ(texels(GL_TEXTURE_2D, 0, GL_RGB, 3),
            Bytes({40, 50, 60, 40, 50, 60, 40, 50, 60, 10, 20, 30, 10, 20, 30, 10, 20, 30}));
  glDeleteTextures(1, &texture);

  texture = createTextureRect(file.c_str());
  ASSERT_NE(texture, 0u);
  EXPECT_EQ(texels(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGB, 3),
            Bytes({40, 50, 60, 40, 50, 60, 40, 50, 60, 10, 20, 30, 10, 20, 30, 10, 20, 30}));
  glDeleteTextures(1, &texture);
}

TEST_F(TextureUtilsTest, AFailedFileTextureReturnsZeroAndDeletesItsName) {
  // Three bytes are fewer than the 18 of a TGA header, so this file exists but cannot be decoded,
  // unlike the missing one.
  std::string corrupt = dir.write("corrupt.tga", Bytes{0, 0, 77});
  struct Case {
    const char* name;
    GLuint (*create)(bool, const char*);
    GLenum binding;
  } cases[] = {
      {"2D", createTexture2D, GL_TEXTURE_BINDING_2D},
      {"1D", createTexture1D, GL_TEXTURE_BINDING_1D},
      {"rectangle", [](bool, const char* f) { return createTextureRect(f); }, GL_TEXTURE_BINDING_RECTANGLE_ARB},
  };
  for (const Case& c : cases) {
    for (const std::string& file : {dir.file("missing.tga"), corrupt}) {
      SCOPED_TRACE(testing::Message() << c.name << " " << file);
      // The probe is renewed for every call because a failed maker may have used up a name, which
      // moves the next ones out of the old probe's range.
      NameProbe probe;
      // The capture keeps the expected complaint out of the test output. The text is fetched and
      // dropped, which also ends the capture; it has to end before the next one starts.
      testing::internal::CaptureStderr();
      EXPECT_EQ(c.create(true, file.c_str()), 0u);
      testing::internal::GetCapturedStderr();
      EXPECT_FALSE(probe.anyTextureLeft());
      // Deleting a bound texture sets its binding back to 0, so this holds if the name was deleted
      // while bound or was never bound.
      EXPECT_EQ(integer(c.binding), 0);
    }
  }
  // The probe itself tells a kept texture from a deleted one.
  NameProbe probe;
  GLuint kept = createTexture2D(false, makeImage(dir, "ok.tga", 1, {"rgb(1,2,3)"}).c_str());
  EXPECT_TRUE(probe.anyTextureLeft());
  glDeleteTextures(1, &kept);
}

// Why a texture could not be made: the GL error an upload left, what the driver cannot hold, a
// missing file. No texture is left behind and no GL error stays pending.
TEST_F(TextureUtilsTest, AFailedTextureSaysWhy) {
  GLint max2d = 0, max3d = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max2d);
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3d);
  // One row one texel wider than the driver takes (ImageMagick's policy stops at 16384 wide):
  // a 24-bit BMP with the 40-byte information header.
  const uint32_t width = uint32_t(max2d) + 1, rowBytes = (width * 3 + 3) & ~3u;
  // Builds the header by hand: two letters, then six 32-bit values in little-endian order (file
  // size, reserved, offset of the pixels, header size, width, height). Rows are padded to a
  // multiple of 4: with a limit of 16384 the width is 16385, which needs 49155 bytes and takes
  // 49156.
  Bytes bmp = {'B', 'M'};
  for (uint32_t v : {54 + rowBytes, 0u, 54u, 40u, width, 1u})
    for (int i = 0; i < 4; ++i)
      bmp.push_back(static_cast<unsigned char>(v >> (8 * i)));
  for (unsigned char b : {1, 0, 24, 0})  // planes, bits per pixel
    bmp.push_back(b);
  // Thirty bytes are written so far, and the other 24 header bytes become zero. The next resize
  // adds the single row of pixels after them.
  bmp.resize(54, 0);  // no compression, no palette
  bmp.resize(54 + rowBytes, 0x40);
  std::string wide = dir.write("wide.bmp", bmp);
  std::string deep = dir.file("deep.dds");
  // One texel wide and high but one slice deeper than the driver takes, so the volume breaks only
  // the depth limit and the file stays small.
  Bytes texels(size_t(max3d + 1) * 3, 7);
  ASSERT_TRUE(saveVolumeDds(1, 1, max3d + 1, 3, texels.data(), deep.c_str()));
  DdsFields blocks;  // one DXT1 block: a height map must be uncompressed
  blocks.data = noise(8);
  std::string dxt1 = dir.write("heights.dds", ddsFile(blocks));
  std::string png = makeImage(dir, "fine.png", 2, {"rgb(9,9,9)", "rgb(9,9,9)"});
  TextureImage empty;
  // Only face 2 has no name, so the message has to point to that index and not just say that a
  // name is missing.
  const char* noNames[6] = {png.c_str(), png.c_str(), nullptr, png.c_str(), png.c_str(), png.c_str()};
  struct Case {
    // The message must begin with this text, which is the path in the cases about a file, and must
    // contain word anywhere.
    std::string name;
    // std::function is needed because many of these lambdas capture local paths. Functions that
    // return bool are cast to GLuint, so false becomes 0 and fits the same check as a missing
    // texture name.
    std::function<GLuint()> create;
    Error error;
    std::string word;
  } cases[] = {
      {wide, [&] { return createTexture2D(false, wide.c_str()); }, Error::gl, "GL error 0x0501"},
      {dir.file("missing.png"), [&] { return createTexture2D(false, dir.file("missing.png").c_str()); },
       Error::notFound, "not found"},
      {dir.file("missing.dds"), [&] { return createCubeMapFromDds(false, dir.file("missing.dds").c_str()); },
       Error::notFound, "not found"},
      {deep, [&] { return loadVolumeTexture(false, deep.c_str()); }, Error::unsupported, "3D texture size"},
      {"", [] { return createNormalizationCubeMap(0, false); }, Error::invalidArgument, "a size of 0"},
      {"", [] { return createNormalizationCubeMap(1 << 16, false); }, Error::unsupported, "size 65536"},
      {"", [] { return createCubeMap(false, nullptr); }, Error::invalidArgument, "no face names"},
      {"", [&] { return createCubeMap(false, noNames); }, Error::invalidArgument, "face 2"},
      {"", [] { return createCubeMapFromDds(false, nullptr); }, Error::invalidArgument, "no file name"},
      {"", [] { return loadVolumeTexture(false, static_cast<const char*>(nullptr)); }, Error::invalidArgument,
       "no file name"},
      {"", [] { return loadVolumeTexture(false, static_cast<MemoryFile*>(nullptr)); }, Error::invalidArgument,
       "no file"},
      {"", [&] { return GLuint(uploadImage(empty, GL_TEXTURE_2D, false)); }, Error::invalidArgument, "without data"},
      {dxt1, [&] { return createNormalMapFromHeights(false, dxt1.c_str(), 1); }, Error::unsupported,
       "block-compressed"},
      {"", [] { return GLuint(saveScreenshot(nullptr)); }, Error::invalidArgument, "no file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NameProbe probe;
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.create(), 0u);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(probe.anyTextureLeft());
    EXPECT_EQ(lastError(), c.error) << lastErrorMessage();
    std::string message = lastErrorMessage();
    EXPECT_NE(message.find(c.word), std::string::npos) << message;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for a prefix.
    EXPECT_EQ(message.rfind(c.name, 0), 0u) << message;
    // The maker has to fetch the GL error itself in order to report it. One left pending would be
    // blamed on the next GL call that checks.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

// Makes no context current on the calling thread for its lifetime, then the one that was.
class NoCurrentContext {
 public:
  // Must be constructed while a context is current, as the display needed to release it is taken
  // from that context. The four handles are read in the initialiser list, before the body lets the
  // context go.
  NoCurrentContext()
      : display(glXGetCurrentDisplay()), draw(glXGetCurrentDrawable()), read(glXGetCurrentReadDrawable()),
        context(glXGetCurrentContext()) {
    glXMakeCurrent(display, None, nullptr);
  }
  // Uses the call with separate draw and read drawables, so a context that reads from another
  // drawable gets both back.
  ~NoCurrentContext() { glXMakeContextCurrent(display, draw, read, context); }
  // A copy would make the saved context current a second time when it is destroyed, perhaps in the
  // middle of another object's lifetime.
  NoCurrentContext(const NoCurrentContext&) = delete;
  NoCurrentContext& operator=(const NoCurrentContext&) = delete;

 private:
  // These handles are only remembered, not owned: the destructor makes them current again and
  // destroys none of them.
  Display* display;
  GLXDrawable draw, read;
  GLXContext context;
};

// Without a current context GL calls do nothing: every maker says so instead of returning 0 with
// no reason (or an old one).
TEST_F(TextureUtilsTest, WithoutAContextEveryMakerSaysSo) {
  std::string png = makeImage(dir, "plain.png", 2, {"rgb(1,2,3)", "rgb(4,5,6)"});
  std::string shot = dir.file("shot.tga");
  // uploadImage takes pixels already in memory, so the image is decoded up front, while the
  // context is still there.
  std::unique_ptr<TextureImage> image(loadTextureImage(png.c_str()));
  ASSERT_NE(image, nullptr);
  const char* faces[6] = {png.c_str(), png.c_str(), png.c_str(), png.c_str(), png.c_str(), png.c_str()};
  struct {
    const char* call;
    // Returns true when the call reports failure, which brings makers that return 0 and functions
    // that return false under one check.
    std::function<bool()> fails;
  } cases[] = {
      {"createTexture2D", [&] { return createTexture2D(true, png.c_str()) == 0; }},
      {"createTexture1D", [&] { return createTexture1D(false, png.c_str()) == 0; }},
      {"createTextureRect", [&] { return createTextureRect(png.c_str()) == 0; }},
      {"createCubeMap", [&] { return createCubeMap(false, faces) == 0; }},
      {"createCubeMapFromDds", [&] { return createCubeMapFromDds(false, png.c_str()) == 0; }},
      {"createNormalizationCubeMap", [] { return createNormalizationCubeMap(8, false) == 0; }},
      {"createNormalMapFromHeights", [&] { return createNormalMapFromHeights(false, png.c_str(), 1) == 0; }},
      {"uploadImage", [&] { return !uploadImage(*image, GL_TEXTURE_2D, false); }},
      {"uploadTextureFile", [&] { return !uploadTextureFile(GL_TEXTURE_2D, false, png.c_str()); }},
      {"saveScreenshot", [&] { return !saveScreenshot(shot.c_str()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // Overwrites what the case before recorded; otherwise its identical error would satisfy the
    // checks even if this call recorded nothing.
    setError(Error::none, "stale");
    {
      // The inner scope gives the context back before the error is examined and before the next
      // case starts. The error record is the library's own and is read after the switch.
      NoCurrentContext none;
      EXPECT_TRUE(c.fails());
    }
    EXPECT_EQ(lastError(), Error::gl);
    EXPECT_NE(std::string(lastErrorMessage()).find("no current GL context"), std::string::npos) << lastErrorMessage();
  }
  EXPECT_NE(createTexture2D(false, png.c_str()), 0u) << "the context is back: " << lastErrorMessage();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureUtilsTest, UploadTextureFileSetsOnlyTheMinificationFilter) {
  std::string file = makeImage(dir, "u.tga", 4, {"rgb(9,9,9)", "rgb(9,9,9)"});
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // GL's default magnification filter is GL_LINEAR, so finding GL_NEAREST afterwards proves that
  // the upload left this parameter alone.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  EXPECT_TRUE(uploadTextureFile(GL_TEXTURE_2D, true, file.c_str()));
  EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  EXPECT_EQ(levelSizes(GL_TEXTURE_2D), (Sizes{{4, 2, 1}, {2, 1, 1}, {1, 1, 1}}));
  testing::internal::CaptureStderr();
  // This call asks for no mipmaps, so had it gone through, the filter would be GL_LINEAR. The
  // mipmap filter found below shows that a failed load changes nothing.
  EXPECT_FALSE(uploadTextureFile(GL_TEXTURE_2D, false, dir.file("none.tga").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot load \"" + dir.file("none.tga") + "\"\n");
  EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  glDeleteTextures(1, &texture);
}

// The index is the offset from GL_TEXTURE_CUBE_MAP_POSITIVE_X. faceBytes repeats the same colours
// as numbers and has to be changed along with this table. All six differ, so swapped faces are
// noticed, and so are red and blue exchanged.
const char* faceColours[6] = {"rgb(250,0,0)", "rgb(0,250,0)", "rgb(0,0,250)",
                              "rgb(250,250,0)", "rgb(0,250,250)", "rgb(250,0,250)"};
const unsigned char faceBytes[6][3] = {{250, 0, 0}, {0, 250, 0}, {0, 0, 250},
                                       {250, 250, 0}, {0, 250, 250}, {250, 0, 250}};

// What every new cube map leaves: bound, enabled, clamped on all three axes, linear filters.
void expectCubeMapState(GLuint texture, bool mipmap) {
  EXPECT_EQ(integer(GL_TEXTURE_BINDING_CUBE_MAP), GLint(texture));
  // The enable outlives the texture, so tests that call this switch it off again before they
  // delete the name.
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP));
  for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
    EXPECT_EQ(textureParameter(GL_TEXTURE_CUBE_MAP, wrap), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(textureParameter(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER), mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  EXPECT_EQ(textureParameter(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
}

TEST_F(TextureUtilsTest, CubeMapFromSixFiles) {
  std::vector<std::string> files;
  for (int face = 0; face < 6; ++face)
    files.push_back(makeImage(dir, "face" + std::to_string(face) + ".tga", 4, {faceColours[face], faceColours[face], faceColours[face], faceColours[face]}));
  // The pointers refer to strings owned by files, so they are taken only after the vector has
  // stopped growing; a reallocation could leave them dangling.
  const char* names[6];
  for (int face = 0; face < 6; ++face)
    names[face] = files[face].c_str();
  for (bool mipmap : {false, true}) {
    SCOPED_TRACE(mipmap);
    GLuint texture = createCubeMap(mipmap, names);
    ASSERT_NE(texture, 0u);
    expectCubeMapState(texture, mipmap);
    Sizes expected = mipmap ? Sizes{{4, 4, 1}, {2, 2, 1}, {1, 1, 1}} : Sizes{{4, 4, 1}};
    for (int face = 0; face < 6; ++face) {
      GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
      EXPECT_EQ(levelSizes(target), expected) << "face " << face;
      // Each face has one colour throughout, so its first texel is enough to tell which file it
      // came from, whatever the row order.
      Bytes bytes = texels(target, 0, GL_RGB, 3);
      EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), Bytes(faceBytes[face], faceBytes[face] + 3)) << face;
    }
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDeleteTextures(1, &texture);
  }
}

// Counts the images it decodes: the TGA reader under an extension of its own.
class CountingReader : public ImageReader {
 public:
  TextureImage* load(MemoryFile* file) override {
    // Counted before decoding, so an attempt that fails is included as well.
    ++loads;
    return tga.load(file);
  }
  int loads = 0;

 private:
  TgaReader tga;
};

TEST_F(TextureUtilsTest, CubeMapStopsAtTheFirstMissingFace) {
  // Both variables are static so that a repeated run in the same process, as with --gtest_repeat,
  // reuses the reader and does not register the extension a second time.
  static CountingReader* reader = new CountingReader;  // the registry keeps it
  static bool registered = registerImageReader("countedface", reader);
  ASSERT_TRUE(registered);
  std::vector<std::string> files;
  for (int face = 0; face < 6; ++face)
    files.push_back(makeImage(dir, "f" + std::to_string(face) + ".tga", 2, {faceColours[face], faceColours[face]}));
  // The files are written as TGA first and then copied byte for byte under the new extension,
  // because convert chooses its output format by extension and does not know this one.
  std::vector<std::string> counted;
  for (int face = 0; face < 6; ++face)
    counted.push_back(dir.write("f" + std::to_string(face) + ".countedface", readWholeFile(files[face])));
  std::string missing = dir.file("gone.countedface");
  const char* names[6] = {counted[0].c_str(), counted[1].c_str(), missing.c_str(),
                          counted[3].c_str(), counted[4].c_str(), counted[5].c_str()};
  // The reader survives from one run of the test to the next, so the count must start again from
  // zero.
  reader->loads = 0;
  NameProbe probe;
  testing::internal::CaptureStderr();
  EXPECT_EQ(createCubeMap(true, names), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot load \"" + missing + "\"\n");
  EXPECT_EQ(reader->loads, 2) << "the first two faces are decoded and uploaded, the last three never tried";
  EXPECT_FALSE(probe.anyTextureLeft());
  EXPECT_EQ(integer(GL_TEXTURE_BINDING_CUBE_MAP), 0);
}

// An uncompressed 24-bit 2x2 cube-map DDS file with the faces whose bits are in faceMask; every
// face is one colour, stored B, G, R with rows padded to 8 bytes.
DdsFields cubeFields(uint32_t faceMask) {
  DdsFields s;
  s.width = s.height = 2;
  s.pixelFlags = pixelRgb;
  s.fourCC = nullptr;
  s.bitCount = 24;
  s.caps = 0x1008;
  s.caps2 = 0x200 | faceMask;
  for (int face = 0; face < 6; ++face) {
    // Face i has the bit 0x400 shifted left by i, from 0x400 for +X to 0x8000 for -Z. All six
    // together give 0xFC00. An absent face adds no bytes, so the data of the next present one
    // follows directly.
    if ((faceMask & (0x400u << face)) == 0)
      continue;
    // Two texels take 6 bytes and the two zeros fill the row up to 8. A face is thus 16 bytes, and
    // a file with all six holds 96 bytes of pixels.
    for (int row = 0; row < 2; ++row) {
      for (int x = 0; x < 2; ++x)
        s.data.insert(s.data.end(), {faceBytes[face][2], faceBytes[face][1], faceBytes[face][0]});
      s.data.insert(s.data.end(), {0, 0});
    }
  }
  return s;
}

Bytes cubeDds(uint32_t faceMask) {
  return ddsFile(cubeFields(faceMask));
}

TEST_F(TextureUtilsTest, CubeMapFromOneDdsFile) {
  struct Case {
    const char* name;
    // 0x8400 is 0x400 plus 0x8000, faces 0 and 5. A loader that fills faces in file order without
    // looking at the mask would put the second image on -X, and the checks below would fail.
    uint32_t faces;
    bool mipmap;
  } cases[] = {{"all faces", 0xFC00, false}, {"all faces mipmapped", 0xFC00, true}, {"+X and -Z only", 0x8400, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir.write("cube.dds", cubeDds(c.faces));
    GLuint texture = createCubeMapFromDds(c.mipmap, file.c_str());
    ASSERT_NE(texture, 0u);
    expectCubeMapState(texture, c.mipmap);
    EXPECT_EQ(textureParameter(GL_TEXTURE_CUBE_MAP, GL_GENERATE_MIPMAP), c.mipmap ? GL_TRUE : GL_FALSE);
    for (int face = 0; face < 6; ++face) {
      GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
      if ((c.faces & (0x400u << face)) == 0) {
        // A face that is not in the file must have no level at all, not one with undefined pixels.
        EXPECT_EQ(levelSizes(target), Sizes{}) << "absent face " << face;
        continue;
      }
      EXPECT_EQ(levelSizes(target), c.mipmap ? (Sizes{{2, 2, 1}, {1, 1, 1}}) : (Sizes{{2, 2, 1}})) << face;
      // The file stores blue first and the texture is read as RGB, so this also checks that the
      // channels are put in order and the row padding is skipped.
      Bytes want;
      for (int t = 0; t < 4; ++t)
        want.insert(want.end(), faceBytes[face], faceBytes[face] + 3);
      EXPECT_EQ(texels(target, 0, GL_RGB, 3), want) << "face " << face;
    }
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDeleteTextures(1, &texture);
  }
}

TEST_F(TextureUtilsTest, CubeMapFromDdsRefusesSilently) {
  std::string flat = dir.file("flat.dds");
  ASSERT_EQ(runCommand("/usr/bin/convert -size 4x4 xc:red -define dds:compression=none " + shellQuote(flat)), 0);
  // All six faces are present and their bits are set, so the missing cube-map bit is the only
  // reason left to refuse this file.
  DdsFields notCube = cubeFields(0xFC00);
  notCube.caps2 = 0xFC00;  // face bits without the cube-map bit
  for (const std::string& file : {dir.file("missing.dds"), flat, dir.write("nocube.dds", ddsFile(notCube))}) {
    SCOPED_TRACE(file);
    NameProbe probe;
    testing::internal::CaptureStderr();
    EXPECT_EQ(createCubeMapFromDds(false, file.c_str()), 0u);
    // Unlike createCubeMap, which names the file it cannot load on stderr, this maker has to print
    // nothing, whether the file is missing or of the wrong kind.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(probe.anyTextureLeft());
  }
}

TEST_F(TextureUtilsTest, NormalizationCubeMapEncodesTheFaceDirections) {
  GLuint texture = createNormalizationCubeMap(1, false);
  ASSERT_NE(texture, 0u);
  EXPECT_EQ(integer(GL_TEXTURE_BINDING_CUBE_MAP), GLint(texture));
  // Here the maker leaves cube mapping disabled, which differs from the makers that load files;
  // expectCubeMapState therefore does not fit.
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP));
  // With one texel per face the direction is exactly the face's axis. A component v is stored as
  // 128 + 127 * v, so 1 becomes 255, 0 becomes 128 and -1 becomes 1.
  const Bytes axes[6] = {{255, 128, 128}, {1, 128, 128}, {128, 255, 128},
                         {128, 1, 128},   {128, 128, 255}, {128, 128, 1}};
  for (int face = 0; face < 6; ++face) {
    GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
    EXPECT_EQ(levelSizes(target), (Sizes{{1, 1, 1}}));
    EXPECT_EQ(texels(target, 0, GL_RGB, 3), axes[face]) << "face " << face;
  }
  for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
    EXPECT_EQ(textureParameter(GL_TEXTURE_CUBE_MAP, wrap), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(textureParameter(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(textureParameter(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  glDeleteTextures(1, &texture);

  // Face 0 of a 2x2 map: the texel at x, y points along (1, -tc, -sc) with sc, tc = -0.5 or 0.5;
  // (1, 0.5, 0.5) normalised is (0.8165, 0.4082, 0.4082): 231, 179, 179, and -0.4082 gives 76.
  texture = createNormalizationCubeMap(2, false);
  ASSERT_NE(texture, 0u);
  // The fraction is cut off, not rounded: 128 + 127 * 0.4082 is 179.8 and is stored as 179. Along
  // a row sc grows and lowers blue, from 179 to 76; in the second row tc has grown and lowers
  // green in the same way.
  EXPECT_EQ(texels(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGB, 3),
            Bytes({231, 179, 179, 231, 179, 76, 231, 76, 179, 231, 76, 76}));
  glDeleteTextures(1, &texture);
}

TEST_F(TextureUtilsTest, NormalizationCubeMapMipLevelsOnlyWhenAsked) {
  for (bool mipmap : {false, true}) {
    GLuint texture = createNormalizationCubeMap(4, mipmap);
    ASSERT_NE(texture, 0u);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(textureParameter(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER),
              mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    for (int face = 0; face < 6; ++face)
      EXPECT_EQ(levelSizes(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face),
                mipmap ? (Sizes{{4, 4, 1}, {2, 2, 1}, {1, 1, 1}}) : (Sizes{{4, 4, 1}}));
    glDeleteTextures(1, &texture);
  }
  // A single probe serves the three refused calls, since it watches three names in a row. The last
  // size would need 2^40 texels of 3 bytes for one face alone, so it has to be refused before
  // memory is requested.
  NameProbe probe;
  EXPECT_EQ(createNormalizationCubeMap(0, false), 0u);
  EXPECT_EQ(createNormalizationCubeMap(-3, true), 0u);
  EXPECT_EQ(createNormalizationCubeMap(1 << 20, false), 0u) << "3 TiB of texels";
  EXPECT_FALSE(probe.anyTextureLeft());
}

}  // namespace
