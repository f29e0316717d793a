// TextureLoader in a core-profile context (a compatibility one when CELLGL_TEST_CONTEXT says
// "compatibility"): every ticket of a mixed set of files from Pillow, ImageMagick and the KTX
// writer (2D, cube maps, arrays, cube-map arrays, volumes) ends with the texels, info and
// sampler state createTexture gives with the same options (or its failure);
// cancellation at each stage, destruction with work in flight, the bound on decoded bytes, one
// slice per update at a budget of zero, and callers on other threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/gl/entry_points.h"
#include "cellgl/texture/loader_probe.h"
#include "cellgl/texture/texture_loader.h"
#include "tests/image/dds_fixtures.h"
#include "tests/image/ktx_fixtures.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_state.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;
using Ticket = TextureLoader::Ticket;
using State = TextureLoader::State;

namespace {

// Pillow's, ImageMagick's and oiiotool's files: colour, alpha, grey, grey with alpha, 16-bit grey,
// sRGB, odd sizes, JPEG, BMP, TGA, Radiance HDR, half-float OpenEXR, DDS with and without chains; noise.png (1024 x 1024 RGBA) for slices and
// timing, big.png (over the limit the suite sets), small files of a known size for the bound.
const char pictureScript[] = R"(
import sys, os, random
from PIL import Image, PngImagePlugin
out = sys.argv[1]
random.seed(7)
def noise(mode, w, h):
    bands = len(mode)
    return Image.frombytes(mode, (w, h), bytes(random.getrandbits(8) for _ in range(w * h * bands)))
srgb = PngImagePlugin.PngInfo()
srgb.add(b'sRGB', b'\x00')
noise('RGB', 64, 48).save(os.path.join(out, 'rgb.png'))
noise('RGB', 40, 40).save(os.path.join(out, 'srgb.png'), pnginfo=srgb)
noise('RGBA', 33, 17).save(os.path.join(out, 'rgba.png'))
noise('L', 20, 12).save(os.path.join(out, 'grey.png'))
noise('LA', 16, 16).save(os.path.join(out, 'grey_alpha.png'))
noise('RGB', 96, 80).resize((100, 80)).save(os.path.join(out, 'photo.jpg'), quality=85)
noise('RGB', 30, 20).save(os.path.join(out, 'picture.bmp'))
noise('RGBA', 24, 24).save(os.path.join(out, 'picture.tga'))
deep = Image.new('I;16', (20, 10))
deep.putdata([(x * 3001 + y * 977) % 65536 for y in range(10) for x in range(20)])
deep.save(os.path.join(out, 'grey16.png'))
Image.frombytes('RGBA', (1024, 1024), os.urandom(1024 * 1024 * 4)).save(os.path.join(out, 'noise.png'), compress_level=1)
Image.new('RGBA', (1600, 1600), (9, 8, 7, 6)).save(os.path.join(out, 'big.png'))
for i in range(12):
    noise('RGBA', 64, 64).save(os.path.join(out, 'small%d.png' % i))
)";

const char* imageMagickCommands[] = {
    "convert -size 64x64 plasma:fractal -seed 3 -define dds:compression=dxt5 -define dds:mipmaps=7 chain_dxt5.dds",
    "convert -size 32x16 gradient:red-blue -define dds:compression=dxt1 -define dds:mipmaps=0 dxt1.dds",
    "convert -size 48x32 plasma:fractal -seed 5 -define dds:compression=none -define dds:mipmaps=0 plain.dds",
    "convert -size 16x8 gradient:red-blue radiance.hdr",
    "oiiotool --pattern fill:top=0.1,0.5,2.0:bottom=4,0.2,0.1 16x8 3 -d half -o half.exr",
};

LoadOptions with(Mipmaps mipmaps, ColorSpace space = ColorSpace::fromFile) {
  LoadOptions o;
  o.mipmaps = mipmaps;
  o.colorSpace = space;
  return o;
}

// The options createTexture is compared with: generate becomes generateBox, as the loader builds
// driver chains itself.
LoadOptions asCreated(LoadOptions o) {
  if (o.mipmaps == Mipmaps::generate)
    o.mipmaps = Mipmaps::generateBox;
  return o;
}

// Every level of every face of texture as GL gives it back: raw blocks of a compressed format,
// RGBA floats of the others; with the sampler state that createTexture sets.
std::vector<unsigned char> contentOf(GLuint texture, const TextureInfo& info) {
  static auto getCompressed =
      reinterpret_cast<PFNGLGETCOMPRESSEDTEXIMAGEPROC>(getProcAddress("glGetCompressedTexImage"));
  std::vector<unsigned char> out;
  glBindTexture(info.target, texture);
  for (GLenum parameter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_MAX_LEVEL, GL_TEXTURE_WRAP_S,
                           GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B, GL_TEXTURE_SWIZZLE_A}) {
    GLint value = 0;
    glGetTexParameteriv(info.target, parameter, &value);
    out.insert(out.end(), reinterpret_cast<unsigned char*>(&value), reinterpret_cast<unsigned char*>(&value + 1));
  }
  // A cube map level is read face by face; a level of an array or a 3D texture whole.
  bool cube = info.target == GL_TEXTURE_CUBE_MAP;
  for (int level = 0; level < info.levels; ++level) {
    for (int face = 0; face < (cube ? 6 : 1); ++face) {
      GLenum target = cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : info.target;
      GLint compressed = 0, w = 0, h = 0, d = 0;
      glGetTexLevelParameteriv(target, level, GL_TEXTURE_COMPRESSED, &compressed);
      glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &w);
      glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &h);
      glGetTexLevelParameteriv(target, level, GL_TEXTURE_DEPTH, &d);
      size_t at = out.size();
      if (compressed) {
        GLint size = 0;
        glGetTexLevelParameteriv(target, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
        out.resize(at + size_t(size));
        getCompressed(target, level, out.data() + at);
      } else {
        out.resize(at + size_t(w) * size_t(h) * size_t(std::max(d, 1)) * 4 * sizeof(float));
        glGetTexImage(target, level, GL_RGBA, GL_FLOAT, out.data() + at);
      }
    }
  }
  return out;
}

bool sameInfo(const TextureInfo& a, const TextureInfo& b) {
  return a.target == b.target && a.internalFormat == b.internalFormat && a.width == b.width &&
         a.height == b.height && a.depth == b.depth && a.layers == b.layers && a.levels == b.levels &&
         a.origin == b.origin && a.srgb == b.srgb;
}

// Waits (a few seconds at most) until ready says so.
template <typename Ready>
bool eventually(Ready ready) {
  for (int i = 0; i < 5000; ++i) {
    if (ready())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ready();
}

class TextureLoaderTest : public GlTest {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    std::string script = dir->write("pictures.py", std::string(pictureScript));
    ASSERT_EQ(runCommand("/usr/bin/python3 " + shellQuote(script) + " " + shellQuote(dir->path())), 0)
        << "Pillow (python3-pil) is needed: run scripts/setup";
    for (const char* command : imageMagickCommands)
      ASSERT_EQ(runCommand("cd " + shellQuote(dir->path()) + " && " + command), 0) << command;
    // A cube map with one level, which the loader completes with the box filter.
    DdsFields cube;
    cube.fourCC = nullptr;
    cube.pixelFlags = pixelRgb | pixelAlpha;
    cube.bitCount = 32;
    cube.masks[0] = 0xFF;
    cube.masks[1] = 0xFF00;
    cube.masks[2] = 0xFF0000;
    cube.masks[3] = 0xFF000000;
    cube.width = cube.height = 16;
    cube.caps = 0x1008;
    cube.caps2 = 0x200 | 0xFC00;
    cube.data = noise(6 * 16 * 16 * 4, 9);
    dir->write("cube.dds", ddsFile(cube));
    DdsFields compressedCube;
    compressedCube.fourCC = "DXT1";
    compressedCube.width = compressedCube.height = 8;
    compressedCube.mipMapCount = 4;
    compressedCube.caps = 0x401008;
    compressedCube.caps2 = 0x200 | 0xFC00;
    compressedCube.data = noise(6 * (4 + 1 + 1 + 1) * 8);
    dir->write("cube_dxt1.dds", ddsFile(compressedCube));
    // Arrays, cube-map arrays and volumes from the KTX writer: with and without stored levels.
    const std::pair<const char*, const char*> ktx[] = {
        {"volume.ktx2", R"({"version": 2, "vkFormat": 37, "width": 8, "height": 8, "depth": 4, "levels": 3,
                           "pixelBytes": 4, "zstd": true})"},
        {"volume_one.ktx2", R"({"version": 2, "vkFormat": 37, "width": 8, "height": 8, "depth": 4, "levels": 1,
                               "pixelBytes": 4})"},
        {"array.ktx2", R"({"version": 2, "vkFormat": 37, "width": 16, "height": 8, "layers": 3, "levels": 1,
                          "pixelBytes": 4})"},
        {"bc7_array.ktx2", R"({"version": 2, "vkFormat": 145, "width": 16, "height": 16, "layers": 3,
                              "levels": 5, "block": [4, 4, 16], "zstd": true})"},
        {"bc7_cubes.ktx", R"({"version": 1, "glInternalFormat": 36492, "width": 8, "height": 8, "layers": 2,
                             "faces": 6, "levels": 2, "block": [4, 4, 16]})"},
        {"etc2_cubes.ktx2", R"({"version": 2, "vkFormat": 151, "width": 8, "height": 8, "layers": 2, "faces": 6,
                               "levels": 2, "block": [4, 4, 16]})"},
    };
    for (const auto& [name, description] : ktx)
      writeKtx(*dir, name, description);
    std::vector<unsigned char> png = readWholeFile(dir->file("rgb.png"));
    dir->write("truncated.png", std::vector<unsigned char>(png.begin(), png.begin() + long(png.size() / 2)));
    saved = loadLimits();
    LoadLimits limits = saved;
    limits.maxImageBytes = int64_t(8) << 20;  // big.png needs 9.8 MiB, noise.png 4 MiB
    setLoadLimits(limits);
  }
  static void TearDownTestSuite() {
    setLoadLimits(saved);
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    if (wantsCoreContext()) {
      ASSERT_TRUE(ensureCoreGlContext()) << "needs an X display";
    }
    GlTest::SetUp();
  }

  static std::string file(const std::string& name) { return dir->file(name); }

  // Runs update with budget until nothing is pending (at most a few seconds).
  static void drain(TextureLoader& loader, double budget) {
    ASSERT_TRUE(eventually([&] {
      loader.update(budget);
      return loader.pending() == 0;
    }));
  }

  static TempDir* dir;
  static LoadLimits saved;
};

TempDir* TextureLoaderTest::dir = nullptr;
LoadLimits TextureLoaderTest::saved;

TEST_F(TextureLoaderTest, EveryTicketEndsAsCreateTextureEndsIt) {
  const char* names[] = {"rgb.png", "srgb.png", "rgba.png", "grey.png", "grey_alpha.png", "photo.jpg",
                         "picture.bmp", "picture.tga", "grey16.png", "radiance.hdr", "half.exr", "chain_dxt5.dds", "dxt1.dds", "plain.dds", "cube.dds",
                         "cube_dxt1.dds", "volume.ktx2", "volume_one.ktx2", "array.ktx2", "bc7_array.ktx2",
                         "bc7_cubes.ktx", "etc2_cubes.ktx2", "missing.png", "missing.dds", "truncated.png", "big.png"};
  LoadOptions topLeftGrey;
  topLeftGrey.origin = Origin::topLeft;
  topLeftGrey.components = 1;
  LoadOptions premultipliedAniso = with(Mipmaps::generate);
  premultipliedAniso.premultiplyAlpha = true;
  premultipliedAniso.maxAnisotropy = 8;
  const LoadOptions optionSets[] = {with(Mipmaps::generate), with(Mipmaps::none), with(Mipmaps::fromFile),
                                    with(Mipmaps::generateBox, ColorSpace::srgb),
                                    with(Mipmaps::generate, ColorSpace::linear), topLeftGrey, premultipliedAniso};
  struct Request {
    std::string path;
    LoadOptions options;
    bool inMemory;
    Ticket ticket;
  };
  std::vector<Request> requests;
  std::vector<std::vector<unsigned char>> bytes;
  TextureLoader loader(4);
  for (const char* name : names) {
    for (const LoadOptions& options : optionSets) {
      Request r{file(name), options, false, 0};
      r.ticket = loader.request(r.path.c_str(), options);
      requests.push_back(r);
    }
  }
  // The same bytes from memory, by content.
  for (const char* name : {"rgba.png", "photo.jpg", "chain_dxt5.dds", "truncated.png"}) {
    bytes.push_back(readWholeFile(file(name)));
    Request r{file(name), with(Mipmaps::generate), true, 0};
    r.ticket = loader.request(bytes.back().data(), int(bytes.back().size()), r.options);
    requests.push_back(r);
  }
  EXPECT_EQ(loader.pending(), int(requests.size()));
  drain(loader, 2.0);

  int ready = 0, failed = 0;
  std::set<GLenum> targets;
  int deep = 0;
  for (const Request& r : requests) {
    SCOPED_TRACE(r.path + (r.inMemory ? " from memory" : "") + " mipmaps " + std::to_string(int(r.options.mipmaps)) +
                 " colour " + std::to_string(int(r.options.colorSpace)));
    TextureInfo expectedInfo;
    LoadOptions created = asCreated(r.options);
    std::vector<unsigned char> copy = readWholeFile(r.path);
    GLuint expected = r.inMemory ? createTexture(copy.data(), int(copy.size()), created, &expectedInfo)
                                 : createTexture(r.path.c_str(), created, &expectedInfo);
    if (expected == 0) {
      ++failed;
      EXPECT_EQ(loader.state(r.ticket), State::failed);
      EXPECT_EQ(loader.texture(r.ticket), 0u);
      EXPECT_EQ(loader.error(r.ticket), lastError());
      EXPECT_EQ(loader.message(r.ticket), lastErrorMessage());
      continue;
    }
    ++ready;
    ASSERT_EQ(loader.state(r.ticket), State::ready) << loader.message(r.ticket);
    GLuint streamed = loader.texture(r.ticket);
    ASSERT_NE(streamed, 0u);
    TextureInfo info = loader.info(r.ticket);
    EXPECT_TRUE(sameInfo(info, expectedInfo));
    targets.insert(info.target);
    for (GLenum wide : {GL_R16, GL_RGB16F, GL_RGBA16F, GL_RGB32F, GL_RGBA32F, GL_RGB9_E5, GL_LUMINANCE16})
      deep += info.internalFormat == wide ? 1 : 0;
    EXPECT_TRUE(contentOf(streamed, info) == contentOf(expected, expectedInfo));
    glDeleteTextures(1, &expected);
    glDeleteTextures(1, &streamed);
  }
  // Missing, truncated and over-limit files fail under every option; top-left grey refuses the
  // compressed files.
  EXPECT_GT(ready, 60);
  EXPECT_GT(failed, 25);
  EXPECT_GT(deep, 0) << "16-bit or float samples";
  EXPECT_EQ(targets, (std::set<GLenum>{GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_2D_ARRAY,
                                       GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_3D}));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureLoaderTest, ReasonsNameTheFileAsCreateTextureDoes) {
  TextureLoader loader(2);
  Ticket missing = loader.request(file("missing.png").c_str());
  Ticket truncated = loader.request(file("truncated.png").c_str());
  Ticket big = loader.request(file("big.png").c_str());
  Ticket nothing = loader.request(nullptr, 0);
  loader.finish();
  EXPECT_EQ(loader.error(missing), Error::notFound);
  EXPECT_EQ(loader.error(truncated), Error::corrupt);
  EXPECT_EQ(loader.error(big), Error::overLimit);
  EXPECT_EQ(createTexture(nullptr, 0), 0u);  // no bytes: the reason createTexture gives
  EXPECT_EQ(loader.error(nothing), lastError());
  EXPECT_EQ(loader.message(nothing), lastErrorMessage());
  EXPECT_NE(loader.message(big).find("big.png"), std::string::npos) << loader.message(big);
  EXPECT_EQ(loader.message(nothing).rfind("in-memory image", 0), 0u) << loader.message(nothing);
  for (Ticket unknown : {Ticket(0), Ticket(9999)}) {
    EXPECT_EQ(loader.state(unknown), State::failed);
    EXPECT_EQ(loader.error(unknown), Error::invalidArgument);
    EXPECT_FALSE(loader.cancel(unknown));
    EXPECT_EQ(loader.texture(unknown), 0u);
  }
}

TEST_F(TextureLoaderTest, CancelsBeforeDuringAndAfterDecoding) {
  // One worker and a bound of one byte: the first image is admitted alone, the second waits
  // decoded for room, the third waits in the queue.
  TextureLoader loader(1, 1);
  loader.update(0);
  Ticket first = loader.request(file("rgba.png").c_str());
  Ticket waiting = loader.request(file("noise.png").c_str());
  Ticket queued = loader.request(file("rgb.png").c_str());
  ASSERT_TRUE(eventually([&] { return loader.state(first) == State::uploading; }));
  ASSERT_TRUE(eventually([&] { return loader.state(waiting) == State::decoding; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(loader.state(queued), State::queued);
  EXPECT_EQ(loader.pending(), 3);

  EXPECT_TRUE(loader.cancel(queued));
  EXPECT_TRUE(loader.cancel(waiting));
  EXPECT_FALSE(loader.cancel(waiting));
  EXPECT_EQ(loader.state(queued), State::cancelled);
  EXPECT_EQ(loader.state(waiting), State::cancelled);
  EXPECT_EQ(loader.pending(), 1);

  // After decoding, with the storage made: the half-made texture goes.
  Ticket started = loader.request(file("noise.png").c_str(), with(Mipmaps::none));
  loader.finish();
  EXPECT_EQ(loader.state(first), State::ready);
  Ticket late = loader.request(file("noise.png").c_str(), with(Mipmaps::none));
  ASSERT_TRUE(eventually([&] { return loader.state(late) == State::uploading; }));
  EXPECT_EQ(loader.update(0), 0);  // the storage
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(loader.update(0), 0);  // one band
  EXPECT_TRUE(loader.cancel(late));
  EXPECT_FALSE(loader.cancel(late));
  loader.update(0);
  EXPECT_EQ(loader.texture(late), 0u);
  EXPECT_EQ(loader.pending(), 0);

  // Once ready, a ticket stays ready and its texture stays the caller's.
  EXPECT_FALSE(loader.cancel(started));
  EXPECT_FALSE(loader.cancel(first));
  for (Ticket t : {first, started}) {
    GLuint texture = loader.texture(t);
    EXPECT_TRUE(glIsTexture(texture));
    glDeleteTextures(1, &texture);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureLoaderTest, DestroyedWithWorkInFlight) {
  for (int round = 0; round < 3; ++round) {
    TextureLoader loader(4, int64_t(1) << 20);
    std::vector<Ticket> tickets;
    for (int i = 0; i < 12; ++i)
      tickets.push_back(loader.request(file(i % 3 == 0 ? "noise.png" : "small" + std::to_string(i) + ".png").c_str()));
    for (int i = 0; i < round; ++i)
      loader.update(0);
  }
  // A loader that never met the GL thread.
  {
    TextureLoader loader(2);
    loader.request(file("rgb.png").c_str());
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureLoaderTest, DecodedBytesStayWithinTheBound) {
  const int64_t image = 64 * 64 * 4 + (32 * 32 + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1) * 4;  // with its chain
  const int threads = 4;
  const int64_t bound = 3 * image;
  TextureLoader loader(threads, bound);
  loader.update(0);
  std::vector<Ticket> tickets;
  for (int i = 0; i < 12; ++i)
    tickets.push_back(loader.request(file("small" + std::to_string(i) + ".png").c_str()));
  // With no upload the workers fill the bound and then each holds one image more.
  ASSERT_TRUE(eventually([&] { return peakDecodedBytes(loader) >= bound + threads * image; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(peakDecodedBytes(loader), bound + threads * image);
  loader.finish();
  EXPECT_EQ(peakDecodedBytes(loader), bound + threads * image);
  for (Ticket t : tickets) {
    EXPECT_EQ(loader.state(t), State::ready);
    GLuint texture = loader.texture(t);
    glDeleteTextures(1, &texture);
  }

  // One image larger than the bound is served, alone.
  TextureLoader tight(2, 100);
  Ticket one = tight.request(file("small0.png").c_str());
  Ticket two = tight.request(file("small1.png").c_str());
  tight.finish();
  EXPECT_EQ(tight.state(one), State::ready);
  EXPECT_EQ(tight.state(two), State::ready);
  EXPECT_LE(peakDecodedBytes(tight), 3 * image);
  for (Ticket t : {one, two}) {
    GLuint texture = tight.texture(t);
    glDeleteTextures(1, &texture);
  }
}

TEST_F(TextureLoaderTest, UpdateAtNoBudgetRunsOneSlice) {
  // 1024 x 1024 RGBA without levels: the storage (with a pooled buffer where buffers map
  // persistently: the first ticket leaves one), then bands of loaderSliceBytes.
  TextureLoader loader(1);
  Ticket first = loader.request(file("noise.png").c_str(), with(Mipmaps::none));
  loader.finish();
  Ticket ticket = loader.request(file("noise.png").c_str(), with(Mipmaps::none));
  ASSERT_TRUE(eventually([&] { return loader.state(ticket) == State::uploading; }));
  EXPECT_EQ(loader.update(0), 0);  // the storage
  // Time for a worker to fill the mapped buffer, where the context maps one.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int calls = 0, ready = 0;
  while (ready == 0 && calls < 1000) {
    ready = loader.update(0);
    ++calls;
  }
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(calls, int((int64_t(1024) * 1024 * 4) / loaderSliceBytes));
  EXPECT_EQ(loader.state(ticket), State::ready);

  // A generous budget takes one whole in one call.
  Ticket whole = loader.request(file("noise.png").c_str(), with(Mipmaps::none));
  ASSERT_TRUE(eventually([&] { return loader.state(whole) == State::uploading; }));
  EXPECT_EQ(loader.update(1e6), 1);
  for (Ticket t : {first, ticket, whole}) {
    GLuint texture = loader.texture(t);
    glDeleteTextures(1, &texture);
  }
}

TEST_F(TextureLoaderTest, CallsFromOtherThreadsMeetTheGlThread) {
  TextureLoader loader(3);
  std::atomic<int> asked{0};
  std::vector<Ticket> tickets[3];
  std::vector<std::thread> callers;
  for (int c = 0; c < 3; ++c) {
    callers.emplace_back([&, c] {
      for (int i = 0; i < 8; ++i) {
        Ticket t = loader.request(file("small" + std::to_string((c * 8 + i) % 12) + ".png").c_str());
        tickets[c].push_back(t);
        ++asked;
        if (i % 4 == 3)
          loader.cancel(t);
        (void)loader.state(t);
        (void)loader.texture(t);
        (void)loader.info(t);
        (void)loader.message(t);
        (void)loader.pending();
      }
    });
  }
  while (asked < 24)
    loader.update(1.0);
  for (std::thread& caller : callers)
    caller.join();
  loader.finish();
  for (const std::vector<Ticket>& list : tickets) {
    for (size_t i = 0; i < list.size(); ++i) {
      State state = loader.state(list[i]);
      EXPECT_TRUE(state == State::ready || (i % 4 == 3 && state == State::cancelled));
      GLuint texture = loader.texture(list[i]);
      if (texture != 0)
        glDeleteTextures(1, &texture);
    }
  }
}

}  // namespace
