/*
 * Checks loading images by file name and from memory, and registering readers by extension. Most
 * inputs are pictures that ImageMagick makes in a temporary folder; the tests then look at the
 * decoded image, the text on standard error and the last error with its message. Registered
 * readers and sources, the message handler and the last error outlive a single call, so tests here
 * set or reset what they depend on. In particular, the first load registers the built-in readers,
 * after which their extensions are taken.
 */
#include "cellgl/image/image_readers.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "cellgl/error.h"
#include "cellgl/error_state.h"
#include "cellgl/resource/file_lookup.h"
#include "tests/image/image_fixtures.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// This goes unquoted into shell commands, so the path must hold no spaces or shell characters.
const char convertTool[] = "/usr/bin/convert";

// Writes a picture made by ImageMagick; BMP3 gives the 40-byte information header.
std::string makeImage(const TempDir& dir, const std::string& name, const std::string& format,
                      const std::string& size) {
  std::string path = dir.file(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The format prefix before the path overrides the file's extension, which is how names such as
  // "stonebmp" or "stone.bmp.gz" come to hold real BMP data.
  std::string command = std::string(convertTool) + " -size " + size + " gradient:red-blue -depth 8 " +
                        format + ":" + shellQuote(path);
  // A failed command gives an empty string, so callers test for empty before they use the file.
  return runCommand(command) == 0 ? path : std::string();
}

struct Loaded {
  std::unique_ptr<TextureImage> image;
  std::string messages;
};

// Loads name and returns the image with what was printed meanwhile. The load has to stand between
// the two capture calls, and the capture must end here, because googletest allows only one capture
// of standard error at a time.
Loaded load(const std::string& name) {
  CaptureStderr();
  std::unique_ptr<TextureImage> image(loadTextureImage(name.c_str()));
  return {std::move(image), GetCapturedStderr()};
}

TEST(LoadTextureImage, PicksTheReaderByExtensionAndReportsFailures) {
  TempDir dir;
  ASSERT_FALSE(makeImage(dir, "stone.bmp", "BMP3", "5x3").empty()) << "ImageMagick failed";
  ASSERT_FALSE(makeImage(dir, "STONE.BMP", "BMP3", "5x3").empty());
  ASSERT_FALSE(makeImage(dir, "stone.Tga", "TGA", "4x2").empty());
  // The only dot after the temporary path is in the folder's name. What follows it is taken as an
  // extension, so this name is reported as having no loader, unlike "stonebmp", which stays
  // silent.
  ASSERT_FALSE(makeImage(dir, "old.maps/stone", "BMP3", "5x3").empty());
  ASSERT_FALSE(makeImage(dir, "stonebmp", "BMP3", "5x3").empty());
  ASSERT_FALSE(makeImage(dir, "stone.bmp.gz", "BMP3", "5x3").empty());
  dir.write("empty.bmp", std::string());
  dir.write("corrupt.bmp", std::string("this is not a bitmap, only text pretending to be one....."));
  Bytes tga = readWholeFile(dir.file("stone.Tga"));
  // One byte less than the whole file is enough to make the pixel data too short.
  dir.write("truncated.tga", Bytes(tga.begin(), tga.end() - 1));

  // The expected messages also fix the order of the checks: an unusable extension ends the load
  // silently, even if no such file exists; then the file is opened, so the folder "old.maps" gives
  // "Cannot load" though no reader has that extension; only then is a reader looked up.
  struct {
    std::string name;
    int width;  // 0: null expected
    std::string messages;
  } cases[] = {
      {dir.file("stone.bmp"), 5, ""},
      {dir.file("STONE.BMP"), 5, ""},
      {dir.file("stone.Tga"), 4, ""},
      {dir.file("stonebmp"), 0, ""},  // no dot at all: silent
      {dir.file("old.maps/stone"), 0, "No loader for " + dir.file("old.maps/stone") + " !!!\n"},
      {dir.file("stone.bmp.gz"), 0, "No loader for " + dir.file("stone.bmp.gz") + " !!!\n"},
      {dir.file("empty.bmp"), 0, "Cannot load \"" + dir.file("empty.bmp") + "\"\n"},
      {dir.file("missing.bmp"), 0, "Cannot load \"" + dir.file("missing.bmp") + "\"\n"},
      {dir.file("old.maps"), 0, "Cannot load \"" + dir.file("old.maps") + "\"\n"},  // a directory
      // A reader that refuses the file: the message names it and gives the reader's reason.
      {dir.file("corrupt.bmp"), 0, "Cannot decode \"" + dir.file("corrupt.bmp") + "\": BMP: no BM signature\n"},
      {dir.file("truncated.tga"), 0,
       "Cannot decode \"" + dir.file("truncated.tga") + "\": TGA: pixel data cut short\n"},
      {dir.file("stone.") + std::string(127, 'x'), 0, ""},  // extension too long: silent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded result = load(c.name);
    EXPECT_EQ(result.messages, c.messages);
    if (c.width == 0) {
      EXPECT_EQ(result.image, nullptr);
    } else {
      ASSERT_NE(result.image, nullptr);
      EXPECT_EQ(result.image->getWidth(), c.width);
    }
  }
}

TEST(LoadTextureImage, ReadsThroughRegisteredSources) {
  TempDir folder;
  ASSERT_FALSE(makeImage(folder, "maps/floor.bmp", "BMP3", "3x2").empty());
  // The name loaded below is relative and its file lies under the temporary folder, so it is the
  // added source that finds it. Nothing here removes the source again.
  ASSERT_TRUE(addFolderSource(folder.path().c_str()));
  Loaded result = load("maps/floor.bmp");
  ASSERT_NE(result.image, nullptr) << result.messages;
  EXPECT_EQ(result.image->getWidth(), 3);
  EXPECT_EQ(result.image->getHeight(), 2);
  EXPECT_EQ(result.messages, "");
}

// Every built-in format decodes from memory to the image its file gives, whatever the extension's
// case or leading dot; the caller's bytes are left as they were.
TEST(LoadTextureImageFromMemory, DecodesEveryFormatAsFromItsFile) {
  TempDir dir;
  struct {
    std::string file, format, extension;
  } cases[] = {
      {"g.bmp", "BMP3", "bmp"}, {"g.tga", "TGA", ".TGA"}, {"g.png", "PNG24", "png"},
      {"g.jpg", "JPEG", "Jpg"}, {"g.dds", "DDS", "dds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = makeImage(dir, c.file, c.format, "6x5");
    ASSERT_FALSE(path.empty());
    // pixels() counts width x height x components bytes. A block-compressed image holds fewer, so
    // comparing one that way would read past its data; this second command overwrites the file
    // with an uncompressed one.
    if (c.format == "DDS") {  // uncompressed, so the pixels can be compared
      ASSERT_EQ(runCommand(std::string(convertTool) + " -size 6x5 gradient:red-blue -define "
                           "dds:compression=none " + shellQuote(path)), 0);
    }
    Bytes bytes = readWholeFile(path);
    const Bytes kept = bytes;
    std::unique_ptr<TextureImage> fromFile(loadTextureImage(path.c_str()));
    std::unique_ptr<TextureImage> fromMemory(
        loadTextureImage(bytes.data(), int(bytes.size()), c.extension.c_str()));
    ASSERT_NE(fromFile, nullptr);
    ASSERT_NE(fromMemory, nullptr) << lastErrorMessage();
    EXPECT_EQ(fromMemory->getWidth(), 6);
    EXPECT_EQ(fromMemory->getHeight(), 5);
    EXPECT_EQ(fromMemory->getNumComponents(), fromFile->getNumComponents());
    // Both images come from the same bytes, so a difference can only come from the way they were
    // loaded.
    EXPECT_EQ(pixels(*fromMemory), pixels(*fromFile));
    EXPECT_EQ(bytes, kept);
  }
}

// A read-only copy of some bytes that ends flush against a page mapped with no access: a read
// past the last byte, or any write, faults.
class GuardedBytes {
 public:
  // Rounds the length up to whole pages and adds one guard page. With pages of 4096 and 100 bytes,
  // 8192 are mapped, the copy starts at offset 3996 and its end meets the guard page at 4096. If
  // mapping or protecting fails, data stays null, which callers must check.
  explicit GuardedBytes(const Bytes& bytes) : length(bytes.size()) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t dataBytes = (length + page - 1) / page * page;
    mapped = dataBytes + page;
    void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
      return;
    base = static_cast<unsigned char*>(at);
    // The copy has to come before mprotect takes away write access.
    std::memcpy(base + dataBytes - length, bytes.data(), length);
    if (mprotect(base, dataBytes, PROT_READ) != 0 || mprotect(base + dataBytes, page, PROT_NONE) != 0) {
      munmap(base, mapped);
      // The mapping is already gone, so base is cleared to keep the destructor from unmapping it
      // again.
      base = nullptr;
      return;
    }
    data = base + dataBytes - length;
  }
  ~GuardedBytes() {
    if (base != nullptr)
      munmap(base, mapped);
  }
  // The object owns its mapping; a copy would unmap the same pages a second time.
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  // Null tells the caller that the setup failed. Otherwise it points at the first copied byte,
  // which is valid only while this object lives.
  const unsigned char* data = nullptr;
  size_t length;

 private:
  // The page-aligned start of the mapping, which munmap needs; data usually lies further in.
  unsigned char* base = nullptr;
  size_t mapped = 0;
};

// Decoding from memory reads the caller's bytes in place: through whole files of every reader's
// main paths, and through the same files cut short, each ending at a guard page and read-only,
// so that a read past length or a write to the caller's bytes would fault. The whole files
// decode as they do from disk.
TEST(LoadTextureImageFromMemory, ReadsTheCallersBytesInPlaceAndNeverPastTheirEnd) {
  TempDir dir;
  struct {
    std::string file, options, extension;
  } cases[] = {
      {"g.bmp", "BMP3:", "bmp"},                            // 24-bit BI_RGB, rows padded
      {"a.bmp", "-alpha set BMP:", "bmp"},                  // 32-bit BI_BITFIELDS, version 5 header
      {"p.bmp", "-colors 16 -compress RLE BMP3:", "bmp"},  // run-length indices
      {"g.tga", "TGA:", "tga"},
      {"r.tga", "-compress RLE -alpha set TGA:", "tga"},
      {"g.png", "PNG24:", "png"},
      {"p.png", "-colors 8 PNG8:", "png"},
      {"i.png", "-interlace PNG PNG32:", "png"},
      {"g.jpg", "JPEG:", "jpg"},
      {"p.jpg", "-interlace JPEG JPEG:", "jpg"},
      {"g.dds", "-define dds:compression=dxt5 DDS:", "dds"},
      {"u.dds", "-define dds:compression=none DDS:", "dds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = dir.file(c.file);
    // A width of 37 is awkward on purpose: 24-bit rows take 111 bytes and are padded to 112, and
    // the 4 x 4 blocks of compressed DDS do not fit evenly. The swirl makes pixels vary along a
    // row, which the plain vertical gradient does not.
    ASSERT_EQ(runCommand(std::string(convertTool) + " -size 37x23 gradient:red-blue -swirl 90 " + c.options +
                         shellQuote(path)),
              0);
    Bytes bytes = readWholeFile(path);
    std::unique_ptr<TextureImage> fromFile(loadTextureImage(path.c_str()));
    ASSERT_NE(fromFile, nullptr);
    // The whole file, all but its last byte, half of it, and 20 bytes, which end inside or just
    // after the headers. For the cut files the result is left open; what counts is that decoding
    // does not fault.
    for (size_t length : {bytes.size(), bytes.size() - 1, bytes.size() / 2, size_t(20)}) {
      SCOPED_TRACE(length);
      // A mapping is made for each length, since the last byte of the cut data must touch the
      // guard page.
      GuardedBytes guarded(Bytes(bytes.begin(), bytes.begin() + long(length)));
      ASSERT_NE(guarded.data, nullptr);
      std::unique_ptr<TextureImage> image(loadTextureImage(guarded.data, int(length), c.extension.c_str()));
      if (length == bytes.size()) {
        ASSERT_NE(image, nullptr) << lastErrorMessage();
        // The levels must agree before the comparison, because the size below is computed from the
        // image loaded from memory and then used to read both. For compressed images it spans the
        // whole chain of levels, otherwise a single width x height image.
        ASSERT_EQ(image->getLevels(), fromFile->getLevels());
        size_t size = size_t(image->isCompressed() ? CompressedTextureImage::chainSize(image->getWidth(),
                                                                                      image->getHeight(),
                                                                                      image->getFormat(),
                                                                                      image->getLevels())
                                                   : imageByteCount(image->getWidth(), image->getHeight(),
                                                                    image->getNumComponents()));
        EXPECT_EQ(std::memcmp(image->getData(), fromFile->getData(), size), 0);
      }
      EXPECT_EQ(std::memcmp(guarded.data, bytes.data(), length), 0);
    }
  }
}

// Why a load failed: the reason and a word of the message, which starts with the name as given
// (escaped). A success afterwards leaves the reason alone.
TEST(LoadTextureImage, SetsTheReasonForEveryFailure) {
  TempDir dir;
  ASSERT_FALSE(makeImage(dir, "stone.bmp", "BMP3", "5x3").empty());
  ASSERT_FALSE(makeImage(dir, "stone.xyz", "BMP3", "5x3").empty());
  dir.write("empty.bmp", std::string());
  dir.write("text.png", std::string("plain text, not a picture at all, long enough for a header"));
  Bytes bmp = readWholeFile(dir.file("stone.bmp"));
  Bytes png = readWholeFile(dir.file("text.png"));

  // No "stonebmp" is written in this test, yet unsupported is expected rather than notFound,
  // because the extension is judged before the file is sought. Memory loads print nothing, so
  // their expected console text is empty.
  struct {
    std::string name;  // a file, or "memory:" then the extension for loading bmp's bytes
    Error error;
    std::string word;
    std::string messages;  // on standard error
  } cases[] = {
      {dir.file("missing.bmp"), Error::notFound, "not found",
       "Cannot load \"" + dir.file("missing.bmp") + "\"\n"},
      {dir.file("empty.bmp"), Error::corrupt, "empty",
       "Cannot load \"" + dir.file("empty.bmp") + "\"\n"},
      {dir.file("stone.xyz"), Error::unsupported, "xyz",
       "No loader for " + dir.file("stone.xyz") + " !!!\n"},
      {dir.file("stonebmp"), Error::unsupported, "extension", ""},
      {dir.file("stone.") + std::string(127, 'x'), Error::unsupported, "extension", ""},
      {dir.file("bad\x1b[2Jname.q\n"), Error::notFound, "bad\\x1b[2Jname.q\\n",
       "Cannot load \"" + dir.file("bad\\x1b[2Jname.q\\n") + "\"\n"},
      {dir.file("text.png"), Error::corrupt, "", "Cannot decode \"" + dir.file("text.png") + "\": PNG: no PNG signature\n"},
      {"memory:xyz", Error::unsupported, "xyz", ""},
      {"memory:", Error::unsupported, "extension", ""},
      {"memory:png", Error::corrupt, "in-memory .png", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts a known state in place, so that the reason left by the previous case cannot pass for
    // this one's.
    setError(Error::none, "stale");
    CaptureStderr();
    TextureImage* image = nullptr;
    // rfind with position 0 tests for a prefix; "memory:" is 7 characters long, so substr(7)
    // leaves the extension.
    if (c.name.rfind("memory:", 0) == 0) {
      std::string extension = c.name.substr(7);
      // Only the png case gets the text that is no picture. The others get a valid BMP, so the
      // extension alone can be the cause of their failure.
      const Bytes& bytes = extension == "png" ? png : bmp;
      image = loadTextureImage(bytes.data(), int(bytes.size()), extension.c_str());
    } else {
      image = loadTextureImage(c.name.c_str());
    }
    EXPECT_EQ(GetCapturedStderr(), c.messages);
    EXPECT_EQ(image, nullptr);
    // The expectation above does not stop the test, so an image returned by mistake is still
    // freed.
    delete image;
    EXPECT_EQ(lastError(), c.error) << lastErrorMessage();
    std::string message = lastErrorMessage();
    EXPECT_NE(message.find(c.word), std::string::npos) << message;
    if (c.name.rfind("memory:", 0) != 0) {
      // The name is compared in escaped form: the control byte 0x1b must appear in the message as
      // the four characters \x1b.
      EXPECT_EQ(message.rfind(escapeName(c.name.c_str()) + ": ", 0), 0u) << message;
    }
  }
  // Null names, null data and negative lengths are refused as invalid arguments. The last of these
  // reasons is also what the successful load below must leave in place.
  EXPECT_EQ(loadTextureImage(nullptr), nullptr);
  EXPECT_EQ(lastError(), Error::invalidArgument);
  EXPECT_EQ(loadTextureImage(nullptr, 10, "bmp"), nullptr);
  EXPECT_EQ(lastError(), Error::invalidArgument);
  EXPECT_EQ(loadTextureImage(bmp.data(), -1, "bmp"), nullptr);
  EXPECT_EQ(lastError(), Error::invalidArgument);

  std::unique_ptr<TextureImage> fine(loadTextureImage(dir.file("stone.bmp").c_str()));
  ASSERT_NE(fine, nullptr);
  EXPECT_EQ(lastError(), Error::invalidArgument) << "a success leaves the last reason alone";
}

// A source that holds the name but cannot deliver it: its reason stands, not notFound.
class BrokenSource : public FileSource {
 public:
  bool isOk() const override { return true; }
  // Only one name fails with a reason set. For others it returns null and leaves the error
  // untouched, so this source does not disturb other loads once it is registered.
  MemoryFile* getFile(const std::string& name) override {
    if (name != "broken/wall.png")
      return nullptr;
    setError(Error::corrupt, "wall.png: CRC-32 mismatch");
    return nullptr;
  }
};

TEST(LoadTextureImage, KeepsTheReasonOfTheSourceThatFailed) {
  ASSERT_TRUE(registerSource(new BrokenSource));
  CaptureStderr();
  EXPECT_EQ(loadTextureImage("broken/wall.png"), nullptr);
  EXPECT_EQ(GetCapturedStderr(), "Cannot load \"broken/wall.png\"\n");
  EXPECT_EQ(lastError(), Error::corrupt);
  // The message is the requested name followed by the source's own text, which is why the file
  // name appears twice.
  EXPECT_EQ(std::string(lastErrorMessage()), "broken/wall.png: wall.png: CRC-32 mismatch");
}

// With a handler set, both front-door messages go to it, escaped, and nothing to the console.
TEST(LoadTextureImage, SendsItsMessagesThroughTheHandler) {
  TempDir dir;
  dir.write("odd.xyz", std::string("data"));
  // The handler is a lambda without captures, so the list must be static for it to be reachable.
  // Clearing it keeps a repeated run in the same process from seeing old entries.
  static std::vector<std::pair<MessageKind, std::string>> received;
  received.clear();
  setMessageHandler([](MessageKind kind, const char* text) { received.emplace_back(kind, text); });
  CaptureStderr();
  // The first file does not exist and the second has no reader, which brings out the two different
  // messages. delete accepts the null expected from both.
  delete loadTextureImage(dir.file("gone\tnow.bmp").c_str());
  delete loadTextureImage(dir.file("odd.xyz").c_str());
  std::string console = GetCapturedStderr();
  // The handler is removed before the checks, since a failing ASSERT returns at once and would
  // leave it set for later tests.
  setMessageHandler(nullptr);
  EXPECT_EQ(console, "");
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].first, MessageKind::error);
  EXPECT_EQ(received[0].second, "Cannot load \"" + dir.file("gone\\tnow.bmp") + "\"\n");
  EXPECT_EQ(received[1].first, MessageKind::error);
  EXPECT_EQ(received[1].second, "No loader for " + dir.file("odd.xyz") + " !!!\n");
}

// A reader for a format the library does not know: every file is one red pixel.
class PcxReader : public ImageReader {
 public:
  // Counts through a pointer so that a test can still read the number after giving the reader
  // away. The int must outlive the last load made through this reader.
  explicit PcxReader(int* loads) : loads(loads) {}
  TextureImage* load(MemoryFile* file) override {
    ++*loads;
    // Fails without setting an error, so the test can see what reason the caller fills in. The
    // load has been counted by then.
    if (file->getLength() < 4)
      return nullptr;
    auto* image = new TextureImage(1, 1, 3);
    uint32_t red = packRgba(255, 0, 0, 255);
    image->putLine(0, &red);
    return image;
  }

 private:
  int* loads;
};

TEST(RegisterImageReader, AddsNewExtensionsAndRefusesTakenOrLongKeys) {
  TempDir dir;
  dir.write("picture.pcx", std::string("PCX data"));
  dir.write("tiny.PCX", std::string("PC"));
  ASSERT_FALSE(makeImage(dir, "stone.bmp", "BMP3", "2x2").empty());

  // The first load registers the built-in readers.
  Loaded before = load(dir.file("picture.pcx"));
  EXPECT_EQ(before.image, nullptr);
  EXPECT_EQ(before.messages, "No loader for " + dir.file("picture.pcx") + " !!!\n");

  int loads = 0;
  // The unique_ptr keeps the reader until registration has succeeded; if it is refused, the ASSERT
  // returns and the reader is freed.
  auto pcx = std::make_unique<PcxReader>(&loads);
  ASSERT_TRUE(registerImageReader("pcx", pcx.get()));
  pcx.release();  // the registry owns it now
  Loaded after = load(dir.file("picture.pcx"));
  ASSERT_NE(after.image, nullptr);
  EXPECT_EQ(pixels(*after.image), (Bytes{255, 0, 0}));
  // The uppercase extension finds the reader registered as "pcx", while the message shows it as
  // the file name spells it. The file's 2 bytes are below the 4 the reader asks for.
  Loaded failed = load(dir.file("tiny.PCX"));
  EXPECT_EQ(failed.image, nullptr);
  EXPECT_EQ(failed.messages,
            "Cannot decode \"" + dir.file("tiny.PCX") + "\": the \"PCX\" reader could not decode it\n")
      << "a reader that fails without a reason still has the file named and a reason given";
  // One load succeeded and one was refused; the attempt before registration reached no reader.
  EXPECT_EQ(loads, 2);

  // The last two entries sit on either side of the length limit: 127 characters are accepted, 128
  // are not.
  struct {
    std::string extension;
    bool accepted;
  } cases[] = {
      {"bmp", false},   // built in since the first load
      {"BMP", false},   // keys are lowercase
      {"tga", false},
      {"PcX", false},   // taken above
      {std::string(128, 'e'), false},
      {std::string(127, 'e'), true},
  };
  for (const auto& c : cases) {
    int unused = 0;
    auto reader = std::make_unique<PcxReader>(&unused);
    bool accepted = registerImageReader(c.extension.c_str(), reader.get());
    EXPECT_EQ(accepted, c.accepted) << c.extension;
    // Ownership passes only on success. Releasing a refused reader would leak it, and keeping an
    // accepted one would free it twice.
    if (accepted)
      reader.release();
  }
  EXPECT_FALSE(registerImageReader("xyz", nullptr));
  // This reader can live on the stack because a refused registration does not take ownership.
  PcxReader kept(&loads);
  EXPECT_FALSE(registerImageReader(nullptr, &kept));

  Loaded stillBmp = load(dir.file("stone.bmp"));
  ASSERT_NE(stillBmp.image, nullptr) << "a refused registration leaves the built-in reader";
  EXPECT_EQ(stillBmp.image->getNumComponents(), 3);
  EXPECT_EQ(loads, 2);
}

}  // namespace
