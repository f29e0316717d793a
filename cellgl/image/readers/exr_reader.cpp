// OpenEXR reader. Before the library sees the file, its headers are walked here: the magic
// 76 2F 31 01, the version field's flags (tiled, long names, non-image, multi-part) and, in each
// part's header, the attributes channels (name, pixel type, sampling), compression, dataWindow,
// displayWindow, tiles (size, level and rounding mode), type and chunkCount. Every attribute must
// lie inside the file and hold exactly the bytes OpenEXR reads for its type (the library reads a
// fixed-size type's bytes whatever size is stated), the chunk offset tables of all parts must fit in it, and the data window
// x channels x sample size and one tile (or one block of scanlines) of the file's channels must
// fit loadLimits().maxImageBytes; so nothing the library allocates exceeds the file's size or
// the limit. OpenEXR's own size limits (Header::setMaxImageSize, setMaxTileSize) are left as the
// program set them.
//
// The first part that is not deep data is read, through an Imf::IStream over the memory file,
// as scanlines whatever its storage (scanlines or tiles, any compression the library reads).
// Its data window is decoded; a display window other than it is noted (an info message) and not
// applied. Every exception of the library becomes corrupt, or outOfMemory, with its text.
#include "cellgl/image/readers/exr_reader.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputPart.h>
#include <OpenEXR/ImfMultiPartInputFile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cellgl/error_state.h"
#include "cellgl/image/readers/byte_cursor.h"
#include "cellgl/image/readers/row_decoder.h"
#include "cellgl/resource/little_endian.h"
#include "cellgl/resource/memory_file.h"

namespace cellgl {

namespace {

constexpr uint32_t magic = 20000630;  // 76 2F 31 01
constexpr uint32_t versionTiled = 0x200;
constexpr uint32_t versionLongNames = 0x400;
constexpr uint32_t versionNonImage = 0x800;
constexpr uint32_t versionMultiPart = 0x1000;

enum FilePixelType { uintSamples = 0, halfSamples = 1, floatSamples = 2 };

struct ChannelInfo {
  std::string name;
  int type = 0;
  int xSampling = 1, ySampling = 1;
};

// What the reader needs of one part's header.
struct PartInfo {
  std::vector<ChannelInfo> channels;
  int compression = -1;
  bool hasDataWindow = false;
  int32_t data[4] = {};     // xMin, yMin, xMax, yMax
  bool hasDisplayWindow = false;
  int32_t display[4] = {};
  bool tiled = false;
  uint32_t tileWidth = 0, tileHeight = 0;
  int levelMode = 0, roundingMode = 0;
  bool deep = false;
  int64_t chunkCount = -1;  // the chunkCount attribute, -1 when absent
  int attributes = 0;

  int64_t width() const { return int64_t(data[2]) - data[0] + 1; }
  int64_t height() const { return int64_t(data[3]) - data[1] + 1; }
  int64_t fileBytesPerPixel() const {
    int64_t bytes = 0;
    for (const ChannelInfo& c : channels)
      bytes += c.type == halfSamples ? 2 : 4;
    return bytes;
  }
  const ChannelInfo* find(const char* name) const {
    for (const ChannelInfo& c : channels) {
      if (c.name == name)
        return &c;
    }
    return nullptr;
  }
};

// Scanlines one chunk of each compression holds: NONE, RLE, ZIPS, ZIP, PIZ, PXR24, B44, B44A,
// DWAA, DWAB.
int linesPerChunk(int compression) {
  static const int lines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
  return compression >= 0 && compression < 10 ? lines[compression] : 0;
}

// A null-terminated string of at most maxLength characters at the cursor.
bool readName(ByteCursor& in, int maxLength, std::string& out) {
  out.clear();
  for (;;) {
    int c = in.get();
    if (c < 0)
      return setError(Error::corrupt, "EXR: header cut short");
    if (c == 0)
      return true;
    if (int(out.size()) >= maxLength)
      return setError(Error::corrupt, "EXR: a name beyond %d characters", maxLength);
    out += char(c);
  }
}

bool readChannels(const unsigned char* value, int64_t size, int maxName, PartInfo& part) {
  int64_t at = 0;
  for (;;) {
    if (at >= size)
      return setError(Error::corrupt, "EXR: channel list without its end");
    if (value[at] == 0)
      return true;
    ChannelInfo channel;
    while (at < size && value[at] != 0) {
      if (int(channel.name.size()) >= maxName)
        return setError(Error::corrupt, "EXR: a channel name beyond %d characters", maxName);
      channel.name += char(value[at++]);
    }
    if (size - at < 17)
      return setError(Error::corrupt, "EXR: channel list cut short");
    channel.type = int32_t(le32(value + at + 1));
    channel.xSampling = int32_t(le32(value + at + 9));
    channel.ySampling = int32_t(le32(value + at + 13));
    at += 17;
    if (channel.type < uintSamples || channel.type > floatSamples)
      return setError(Error::corrupt, "EXR: channel \"%s\" of pixel type %d", escapeName(channel.name.c_str()).c_str(),
                      channel.type);
    part.channels.push_back(channel);
  }
}

// The value sizes of the fixed-size attribute types: OpenEXR reads that many bytes whatever size
// an attribute states, so any other size would have it read the rest of the header out of step.
struct FixedType {
  const char* type;
  int size;
};
const FixedType fixedTypes[] = {
    {"box2i", 16},   {"box2f", 16},    {"compression", 1}, {"lineOrder", 1},       {"envmap", 1},
    {"deepImageState", 1}, {"float", 4}, {"double", 8},     {"int", 4},             {"v2i", 8},
    {"v2f", 8},      {"v2d", 16},      {"v3i", 12},        {"v3f", 12},            {"v3d", 24},
    {"m33f", 36},    {"m33d", 72},     {"m44f", 64},       {"m44d", 128},          {"tiledesc", 9},
    {"chromaticities", 32}, {"keycode", 28}, {"timecode", 8}, {"rational", 8},
};

// True when OpenEXR reads exactly size bytes for a value of type: a fixed-size type of that
// size, a channel list ending at its last byte, a preview of 8 + 4 x width x height bytes, a
// string vector whose strings end at the end, a float vector of whole floats, any other type
// (read as the bytes stated).
bool valueFits(const std::string& type, const unsigned char* value, int64_t size) {
  for (const FixedType& fixed : fixedTypes) {
    if (type == fixed.type)
      return size == fixed.size;
  }
  if (type == "chlist") {
    int64_t at = 0;
    while (at < size && value[at] != 0) {
      while (at < size && value[at] != 0)
        ++at;
      at += 17;
    }
    return at == size - 1;
  }
  if (type == "preview") {
    if (size < 8 || (size - 8) % 4 != 0)
      return false;
    uint64_t width = le32(value), height = le32(value + 4), pixels = uint64_t(size - 8) / 4;
    return width == 0 ? pixels == 0 : pixels % width == 0 && pixels / width == height;
  }
  if (type == "stringvector") {
    int64_t at = 0;
    while (size - at >= 4) {
      int32_t length = int32_t(le32(value + at));
      if (length < 0 || length > size - at - 4)
        return false;
      at += 4 + length;
    }
    return at == size;
  }
  if (type == "floatvector")
    return size % 4 == 0;
  return true;
}

// One header: attributes up to the null byte that ends it; false, with the reason, for one that
// does not fit the file or whose value OpenEXR would read out of step.
bool readHeader(ByteCursor& in, int maxName, PartInfo& part) {
  std::string name, type;
  for (;;) {
    if (!readName(in, maxName, name))
      return false;
    if (name.empty())
      return true;
    if (!readName(in, maxName, type))
      return false;
    ++part.attributes;
    const unsigned char* sizeBytes = in.take(4);
    if (sizeBytes == nullptr)
      return setError(Error::corrupt, "EXR: header cut short");
    int32_t size = int32_t(le32(sizeBytes));
    const unsigned char* value = size < 0 ? nullptr : in.take(size);
    if (value == nullptr)
      return setError(Error::corrupt, "EXR: attribute \"%s\" of %d bytes past the end of the file",
                      escapeName(name.c_str()).c_str(), size);
    if (!valueFits(type, value, size))
      return setError(Error::corrupt, "EXR: attribute \"%s\" of type %s in %d bytes", escapeName(name.c_str()).c_str(),
                      escapeName(type.c_str()).c_str(), size);
    if (name == "channels" && type == "chlist") {
      if (!readChannels(value, size, maxName, part))
        return false;
    } else if (name == "compression" && type == "compression") {
      part.compression = value[0];
    } else if ((name == "dataWindow" || name == "displayWindow") && type == "box2i") {
      int32_t* box = name == "dataWindow" ? part.data : part.display;
      for (int i = 0; i < 4; ++i)
        box[i] = int32_t(le32(value + 4 * i));
      (name == "dataWindow" ? part.hasDataWindow : part.hasDisplayWindow) = true;
    } else if (name == "tiles" && type == "tiledesc") {
      part.tiled = true;
      part.tileWidth = le32(value);
      part.tileHeight = le32(value + 4);
      part.levelMode = value[8] & 0xF;
      part.roundingMode = value[8] >> 4;
    } else if (name == "type" && type == "string") {
      std::string kind(reinterpret_cast<const char*>(value), size_t(size));
      part.deep = kind == "deepscanline" || kind == "deeptile";
      part.tiled = part.tiled || kind == "tiledimage" || kind == "deeptile";
    } else if (name == "chunkCount" && type == "int") {
      part.chunkCount = int32_t(le32(value));
    }
  }
}

// Pixels of a level side of n at level l, as the rounding mode rounds.
int64_t levelSide(int64_t n, int level, int roundingMode) {
  int64_t side = roundingMode == 1 ? (n + (int64_t(1) << level) - 1) >> level : n >> level;
  return std::max<int64_t>(side, 1);
}

int levelCount(int64_t n, int roundingMode) {
  int levels = 1;
  while (levelSide(n, levels - 1, roundingMode) > 1)
    ++levels;
  return levels;
}

// The chunks of a part's shape, counting no further than cap.
int64_t shapedChunks(const PartInfo& part, int64_t cap) {
  int64_t w = part.width(), h = part.height();
  if (!part.tiled)
    return (h + linesPerChunk(part.compression) - 1) / linesPerChunk(part.compression);
  int xLevels = 1, yLevels = 1;
  if (part.levelMode == 1)
    xLevels = yLevels = levelCount(std::max(w, h), part.roundingMode);
  if (part.levelMode == 2) {
    xLevels = levelCount(w, part.roundingMode);
    yLevels = levelCount(h, part.roundingMode);
  }
  int64_t total = 0;
  for (int ly = 0; ly < yLevels; ++ly) {
    for (int lx = 0; lx < xLevels; ++lx) {
      if (part.levelMode == 1 && lx != ly)
        continue;
      int64_t across = (levelSide(w, lx, part.roundingMode) + part.tileWidth - 1) / part.tileWidth;
      int64_t down = (levelSide(h, ly, part.roundingMode) + part.tileHeight - 1) / part.tileHeight;
      if (across > cap || down > cap / across)
        return cap + 1;
      total += across * down;
      if (total > cap)
        return cap + 1;
    }
  }
  return total;
}

// The chunks a part's offset table lists, by its chunkCount or its shape, whichever is more.
int64_t chunksOf(const PartInfo& part, int64_t cap) {
  return std::max(shapedChunks(part, cap), part.chunkCount);
}

bool checkPart(const PartInfo& part) {
  if (!part.hasDataWindow || part.channels.empty() || part.compression < 0)
    return setError(Error::corrupt, "EXR: a header without %s",
                    !part.hasDataWindow ? "its data window" : part.channels.empty() ? "channels" : "its compression");
  if (part.width() < 1 || part.height() < 1)
    return setError(Error::corrupt, "EXR: data window of %lld x %lld pixels", static_cast<long long>(part.width()),
                    static_cast<long long>(part.height()));
  if (linesPerChunk(part.compression) == 0)
    return setError(Error::corrupt, "EXR: compression %d", part.compression);
  if (part.tiled && (part.tileWidth < 1 || part.tileHeight < 1 || part.tileWidth > 0x7FFFFFFF ||
                                   part.tileHeight > 0x7FFFFFFF || part.levelMode > 2 || part.roundingMode > 1))
    return setError(Error::corrupt, "EXR: tiles of %u x %u pixels, level mode %d", part.tileWidth, part.tileHeight,
                    part.levelMode);
  return true;
}

// The bytes of a memory file as OpenEXR's input stream; a read past the end throws, as the
// library expects of its streams.
class MemoryStream : public Imf::IStream {
 public:
  explicit MemoryStream(const MemoryFile& file)
      : Imf::IStream("in-memory file"), bytes(file.getPtr(0)), size(uint64_t(file.getLength())) {}

  bool isMemoryMapped() const override { return true; }
  char* readMemoryMapped(int n) override {
    const char* at = reinterpret_cast<const char*>(bytes + claim(n));
    return const_cast<char*>(at);
  }
  bool read(char c[], int n) override {
    std::memcpy(c, bytes + claim(n), size_t(n));
    return position < size;
  }
  uint64_t tellg() override { return position; }
  void seekg(uint64_t to) override { position = to; }

 private:
  // The offset of the next n bytes, which must lie inside the file.
  uint64_t claim(int n) {
    if (n < 0 || position > size || uint64_t(n) > size - position)
      throw std::runtime_error("read past the end of the file");
    uint64_t at = position;
    position += uint64_t(n);
    return at;
  }

  const unsigned char* bytes;
  uint64_t size;
  uint64_t position = 0;
};

// The channels read, in the image's order, and the image's sample type.
struct Selection {
  const char* names[4] = {};
  int components = 0;
  bool grey = false;
  SampleType type = SampleType::f16;
};

bool select(const PartInfo& part, Selection& s) {
  static const char* const colour[] = {"R", "G", "B", "A"};
  static const char* const grey[] = {"Y", "A"};
  if (part.find("R") && part.find("G") && part.find("B")) {
    s.components = part.find("A") ? 4 : 3;
    std::copy(colour, colour + s.components, s.names);
  } else if (part.find("Y")) {
    s.components = part.find("A") ? 2 : 1;
    s.grey = true;
    std::copy(grey, grey + s.components, s.names);
  } else {
    return setError(Error::unsupported, "EXR: no R, G, B or Y channels");
  }
  for (int i = 0; i < s.components; ++i) {
    const ChannelInfo* c = part.find(s.names[i]);
    if (c->xSampling != 1 || c->ySampling != 1)
      return setError(Error::unsupported, "EXR: channel %s sampled every %d x %d pixels", s.names[i], c->xSampling,
                      c->ySampling);
    if (c->type != halfSamples)
      s.type = SampleType::f32;
  }
  return true;
}

// Reads the pixels of part index into image; false, with the reason, for an exception.
bool readPixels(const MemoryFile& file, int index, const PartInfo& part, const Selection& s, TextureImage& image) {
  try {
    MemoryStream stream(file);
    Imf::MultiPartInputFile input(stream);
    Imf::InputPart reader(input, index);
    const Imath::Box2i& window = reader.header().dataWindow();
    if (window.min.x != part.data[0] || window.min.y != part.data[1] || window.max.x != part.data[2] ||
        window.max.y != part.data[3])
      return setError(Error::corrupt, "EXR: the data window changed between reads");
    Imf::FrameBuffer frame;
    const Imf::PixelType type = s.type == SampleType::f16 ? Imf::HALF : Imf::FLOAT;
    const size_t sample = size_t(sampleBytes(s.type)), pixel = sample * size_t(s.components);
    for (int i = 0; i < s.components; ++i)
      frame.insert(s.names[i], Imf::Slice::Make(type, image.getData() + sample * size_t(i), window, pixel,
                                                pixel * size_t(image.getWidth())));
    reader.setFrameBuffer(frame);
    reader.readPixels(window.min.y, window.max.y);
    return true;
  } catch (const std::bad_alloc&) {
    return setError(Error::outOfMemory, "EXR: out of memory while decoding");
  } catch (const std::exception& failure) {
    return setError(Error::corrupt, "EXR: %s", escapeName(failure.what()).c_str());
  } catch (...) {
    return setError(Error::corrupt, "EXR: the OpenEXR library failed");
  }
}

}  // namespace

TextureImage* ExrReader::load(MemoryFile* file) {
  ByteCursor in(*file, 0);
  const unsigned char* start = in.take(8);
  if (start == nullptr || le32(start) != magic) {
    setError(Error::corrupt, "EXR: no OpenEXR magic number");
    return nullptr;
  }
  uint32_t version = le32(start + 4);
  if ((version & 0xFF) != 2) {
    setError(Error::unsupported, "EXR: file format version %u", version & 0xFF);
    return nullptr;
  }
  const int maxName = (version & versionLongNames) ? 255 : 31;
  const bool multiPart = (version & versionMultiPart) != 0;
  std::vector<PartInfo> parts;
  for (;;) {
    PartInfo part;
    if (!multiPart) {
      part.tiled = (version & versionTiled) != 0;
      part.deep = (version & versionNonImage) != 0;
    }
    if (!readHeader(in, maxName, part))
      return nullptr;
    // In a multi-part file an empty header ends the list of parts.
    if (multiPart && part.attributes == 0 && !parts.empty())
      break;
    if (!checkPart(part))
      return nullptr;
    parts.push_back(part);
    if (!multiPart)
      break;
  }
  // Every part's offset table is read when the file is opened: together they must fit in it.
  int64_t tableEntries = 0, cap = in.remaining() / 8;
  for (const PartInfo& part : parts) {
    int64_t chunks = chunksOf(part, cap);
    tableEntries += chunks;
    if (chunks < 0 || tableEntries > cap) {
      setError(Error::corrupt, "EXR: offset tables of %lld chunks or more do not fit in the file",
               static_cast<long long>(tableEntries));
      return nullptr;
    }
  }
  int index = 0;
  while (index < int(parts.size()) && parts[size_t(index)].deep)
    ++index;
  if (index == int(parts.size())) {
    setError(Error::unsupported, "EXR: deep data is not read");
    return nullptr;
  }
  const PartInfo& part = parts[size_t(index)];
  Selection selection;
  if (!select(part, selection))
    return nullptr;

  // What the library holds beside the image: a chunk (a tile, or a block of scanlines as many as
  // the compression takes whatever the height) of every channel of the file, about three times
  // over (its line buffer and the decompressor's two), and for tiles one row of them as
  // scanlines.
  int64_t fileBytes = part.fileBytesPerPixel();
  int64_t width = part.width(), height = part.height();
  int64_t chunkPixels = part.tiled ? int64_t(part.tileWidth) * part.tileHeight
                                   : width * linesPerChunk(part.compression);
  int64_t tileRowPixels = part.tiled ? width * part.tileHeight : 0;
  int64_t limit = loadLimits().maxImageBytes;
  if (chunkPixels > limit / fileBytes / 3 || tileRowPixels > limit / fileBytes) {
    setError(Error::overLimit, "EXR: %s of %lld pixels beyond the limit of %lld bytes",
             part.tiled ? "tiles" : "scanline blocks", static_cast<long long>(chunkPixels),
             static_cast<long long>(limit));
    return nullptr;
  }
  const int64_t workBytes = 3 * chunkPixels * fileBytes + tileRowPixels * fileBytes;
  const int pixelBytes = selection.components * sampleBytes(selection.type);
  if (!imageFits("EXR", width, height, pixelBytes, workBytes))
    return nullptr;
  std::unique_ptr<TextureImage> image(new (std::nothrow) TextureImage(
      int(width), int(height), selection.components, selection.type, 1));
  if (image == nullptr || image->getData() == nullptr) {
    setError(Error::outOfMemory, "EXR: no memory for an image of %lld x %lld pixels", static_cast<long long>(width),
             static_cast<long long>(height));
    return nullptr;
  }
  if (part.hasDisplayWindow && std::memcmp(part.display, part.data, sizeof part.data) != 0)
    sendMessage(MessageKind::info, stdout,
                "EXR: display window (%d, %d)-(%d, %d) differs from the data window (%d, %d)-(%d, %d); the data "
                "window is decoded\n",
                part.display[0], part.display[1], part.display[2], part.display[3], part.data[0], part.data[1],
                part.data[2], part.data[3]);
  if (!readPixels(*file, index, part, selection, *image))
    return nullptr;
  if (selection.grey)
    image->setFormat(selection.components == 1 ? pixel::luminance : pixel::luminanceAlpha);
  image->setOrigin(Origin::topLeft);
  return image.release();
}

}  // namespace cellgl
