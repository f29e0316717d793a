/*
 * Holds pixel blocks in memory and works out where each mipmap level, layer and face lies in them.
 * A constructor records the shape first and only then asks malloc for the block, so a refused size
 * leaves the shape readable and data null. Surface addresses are not stored: they are computed on
 * each call from the shape, format and sample type, so changing one of those after the pixels are
 * written can move the surfaces. The byte counts are kept in 64 bits and held to imageByteCeiling
 * before an allocation.
 */
#include "cellgl/image/texture_image.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cellgl/image/compressed_format.h"

namespace cellgl {

namespace {

// Blocks from this size on always come from fresh pages: glibc's malloc maps them anew each
// time (its mmap threshold follows the largest block freed up to 32 MiB), while it hands
// smaller blocks back from its heap, their pages already in place.
constexpr size_t freshBlockBytes = size_t(32) << 20;

// A pixel block from malloc. Fresh pages cost more than the decoding that fills them: a block
// that gets them asks for transparent huge pages over the 2 MiB pages it spans whole, one fault
// each instead of 512 (a 64 MiB block fills about five times faster).
unsigned char* allocateBlock(size_t bytes) {
  void* block = std::malloc(bytes);
#ifdef MADV_HUGEPAGE
  const uintptr_t hugePage = uintptr_t(2) << 20;
  if (block != nullptr && bytes >= freshBlockBytes) {
    // Rounds the start up and the end down to 2 MiB boundaries, so the advice covers only pages
    // wholly inside the block. A 32 MiB block that starts 16 bytes past a boundary gets 15 huge
    // pages. The result of madvise is ignored because it is only a hint: the block is usable
    // either way.
    uintptr_t first = (reinterpret_cast<uintptr_t>(block) + hugePage - 1) & ~(hugePage - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(hugePage - 1);
    if (end > first)
      madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
#endif
  return static_cast<unsigned char*>(block);
}

}  // namespace

int64_t imageByteCount(int64_t width, int64_t height, int64_t numComponents) {
  if (width <= 0 || height <= 0 || numComponents <= 0)
    return -1;
  // Each factor is checked against the ceiling first, so the products cannot overflow.
  if (width > imageByteCeiling || height > imageByteCeiling || numComponents > imageByteCeiling)
    return -1;
  int64_t row = width * numComponents;
  // Dividing the ceiling by the row avoids forming a product that is too large. For 16384 x 16384
  // x 4 the row is 65536 bytes, the quotient is 16384, and the height just passes with exactly 1
  // GiB.
  if (row > imageByteCeiling || height > imageByteCeiling / row)
    return -1;
  return row * height;
}

TextureImage::TextureImage(int w, int h, int components)
    : width(w), height(h), numComponents(components), levels(1) {
  // Two components have no default code here and get -1, yet storage is still allocated; setFormat
  // can supply the code afterwards.
  switch (components) {
    case 1: format = pixel::alpha; break;
    case 3: format = pixel::rgb; break;
    case 4: format = pixel::rgba; break;
    default: format = -1; break;
  }
  if (w < 0 || h < 0 || components < 0)
    return;
  // An image without pixels still gets a real block, so that data null always means failure.
  int64_t bytes = (w == 0 || h == 0 || components == 0) ? 0 : imageByteCount(w, h, components);
  if (bytes < 0)
    return;
  data = allocateBlock(static_cast<size_t>(std::max<int64_t>(bytes, 1)));
}

namespace {

// Bytes of every level of the shape, or -1 beyond imageByteCeiling or for a shape not allowed.
int64_t shapeBytes(int width, int height, int pixelBytes, int levels, int layers, int faces, int depth) {
  // The level count is checked before the loop below shifts the sides by it.
  if (width < 0 || height < 0 || pixelBytes < 0 || levels < 1 || layers < 1 || depth < 1 ||
      (faces != 1 && faces != 6) || levels > fullChainLevels(std::max(width, height), depth))
    return -1;
  int64_t total = 0;
  for (int level = 0; level < levels; ++level) {
    // Each side stops at 1 on its own: 8 x 2 goes to 4 x 1, 2 x 1, 1 x 1, which for 4-byte pixels
    // makes 64 + 16 + 8 + 4 = 92 bytes.
    int64_t w = std::max(width >> level, 1), h = std::max(height >> level, 1), d = std::max(depth >> level, 1);
    int64_t plane = imageByteCount(w, h, pixelBytes);
    // The clamp to 1 above would give an empty image a pixel per level, and a zero pixel size
    // would count as an error, so both are set to zero bytes here.
    if (width == 0 || height == 0 || pixelBytes == 0)
      plane = 0;
    if (plane < 0 || d * layers * faces > imageByteCeiling / std::max<int64_t>(plane, 1))
      return -1;
    total += plane * d * layers * faces;
    if (total > imageByteCeiling)
      return -1;
  }
  return total;
}

}  // namespace

TextureImage::TextureImage(int w, int h, int components, SampleType type, int levelCount, int layerCount,
                           int faceCount, int depthCount)
    : TextureImage() {
  // The delegated default constructor has already set data to null, so returning early below
  // leaves an object the destructor can handle.
  setShape(w, h, components, levelCount, layerCount, faceCount, depthCount);
  sampleType = type;
  switch (components) {
    case 1: format = pixel::alpha; break;
    case 3: format = pixel::rgb; break;
    case 4: format = pixel::rgba; break;
    default: format = -1; break;
  }
  int64_t bytes = shapeBytes(w, h, components * sampleBytes(type), levelCount, layerCount, faceCount, depthCount);
  if (bytes < 0)
    return;
  data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(std::max<int64_t>(bytes, 1))));
}

// Borrows the size of one f32 component, 4 bytes, to reserve one 32-bit word a pixel, then
// replaces the component count and sample type with those the packed format stands for.
// getPixelBytes still gives 4, because it tests the format first.
TextureImage::TextureImage(int w, int h, int packedFormat, int levelCount, int layerCount, int faceCount,
                           int depthCount)
    : TextureImage(w, h, 1, SampleType::f32, levelCount, layerCount, faceCount, depthCount) {
  if (!pixel::isPacked(packedFormat)) {
    std::free(data);
    // Must be cleared after the free, since the destructor still runs and would free the block
    // again.
    data = nullptr;
    return;
  }
  format = packedFormat;
  numComponents = packedFormat == pixel::rgb10A2 ? 4 : 3;
  sampleType = packedFormat == pixel::rgb10A2 ? SampleType::u16 : SampleType::f32;
}

int TextureImage::levelWidth(int level) const {
  return std::max(width >> level, 1);
}

int TextureImage::levelHeight(int level) const {
  return std::max(height >> level, 1);
}

int TextureImage::levelDepth(int level) const {
  return std::max(depth >> level, 1);
}

int64_t TextureImage::surfaceBytes(int level) const {
  // A level count of 0 still admits level 0. The limit of 31 keeps the shifts in the level sizes
  // within an int.
  if (level < 0 || level >= std::max(levels, 1) || level >= 31)
    return -1;
  int64_t w = levelWidth(level), h = levelHeight(level);
  if (compressed) {
    const CompressedFormat* info = findCompressedFormat(format);
    return info == nullptr ? -1 : cellgl::levelBytes(*info, w, h) * levelDepth(level);
  }
  // levelWidth and levelHeight never return 0, so an empty image has to be caught here.
  if (width == 0 || height == 0)
    return 0;
  return w * h * levelDepth(level) * getPixelBytes();
}

// Adds up the levels before this one, each with all its layers and faces. With 4 x 4 RGBA bytes
// and 2 layers, level 1 starts at 64 * 2 = 128. The loop stops at the first level not held, and
// the last line rejects a negative level.
int64_t TextureImage::levelOffset(int level) const {
  int64_t offset = 0;
  for (int i = 0; i < level; ++i) {
    int64_t bytes = surfaceBytes(i);
    if (bytes < 0)
      return -1;
    offset += bytes * layers * faces;
  }
  return surfaceBytes(level) < 0 ? -1 : offset;
}

const unsigned char* TextureImage::surface(int level, int layer, int face) const {
  int64_t offset = levelOffset(level);
  if (data == nullptr || offset < 0 || layer < 0 || layer >= layers || face < 0 || face >= faces)
    return nullptr;
  // Faces vary fastest: in a cube map array, layer 1, face 2 is surface 1 * 6 + 2 = 8 of its
  // level. Depth slices are already counted in surfaceBytes.
  return data + offset + (int64_t(layer) * faces + face) * surfaceBytes(level);
}

unsigned char* TextureImage::surface(int level, int layer, int face) {
  // The cast to const picks the other overload; without it this function would call itself.
  return const_cast<unsigned char*>(static_cast<const TextureImage*>(this)->surface(level, layer, face));
}

void TextureImage::setShape(int w, int h, int components, int levelCount, int layerCount, int faceCount,
                            int depthCount) {
  width = w;
  height = h;
  numComponents = components;
  levels = levelCount;
  layers = layerCount;
  faces = faceCount;
  depth = depthCount;
}

TextureImage::~TextureImage() {
  std::free(data);
}

// Writes one byte a component into level 0 of the first surface, so it suits u8 samples. The
// caller must supply at least width pixels.
void TextureImage::putLine(int y, const uint32_t* pixels) {
  if (data == nullptr || pixels == nullptr || y < 0 || y >= height || width <= 0)
    return;
  unsigned char* out = data + static_cast<size_t>(y) * width * numComponents;
  switch (numComponents) {
    case 4:
      for (int x = 0; x < width; ++x, out += 4) {
        uint32_t p = pixels[x];
        // Shifts take the channels out by value, so the bytes land as R, G, B, A whatever the byte
        // order of the machine.
        out[0] = p & 0xFF;
        out[1] = (p >> 8) & 0xFF;
        out[2] = (p >> 16) & 0xFF;
        out[3] = p >> 24;
      }
      break;
    case 3:
      for (int x = 0; x < width; ++x, out += 3) {
        uint32_t p = pixels[x];
        out[0] = p & 0xFF;
        out[1] = (p >> 8) & 0xFF;
        out[2] = (p >> 16) & 0xFF;
      }
      break;
    case 1:
      for (int x = 0; x < width; ++x)
        out[x] = pixels[x] & 0xFF;
      break;
    default:
      break;
  }
}

CompressedTextureImage::CompressedTextureImage(int w, int h, int components, int compressedFormat,
                                               int levelCount, int dataSize, int layerCount, int faceCount,
                                               int depthCount) {
  setShape(w, h, components, levelCount, layerCount, faceCount, depthCount);
  format = compressedFormat;
  compressed = true;
  // The shape is not compared with dataSize; only the size itself and the counts are tested.
  if (dataSize < 0 || dataSize > imageByteCeiling || layerCount < 1 || depthCount < 1 ||
      (faceCount != 1 && faceCount != 6))
    return;
  data = allocateBlock(static_cast<size_t>(std::max(dataSize, 1)));
}

// Nothing to release here: the base destructor frees data.
CompressedTextureImage::~CompressedTextureImage() = default;

ImageReader::~ImageReader() = default;

// Counts a single surface chain, without layers, faces or depth. Checking the total after each
// level stops the sum soon after it passes the ceiling.
int64_t CompressedTextureImage::chainSize(int w, int h, int compressedFormat, int levelCount) {
  const CompressedFormat* info = findCompressedFormat(compressedFormat);
  if (w < 0 || h < 0 || info == nullptr)
    return -1;
  int count = levelsSent(w, h, levelCount);
  int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    total += levelBytes(*info, w, h);
    if (total > imageByteCeiling)
      return -1;
    w /= 2;
    h /= 2;
  }
  return total;
}

}  // namespace cellgl
