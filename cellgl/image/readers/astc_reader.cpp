// .astc reader. Reads the 16-byte header: the magic 0x5CA1AB13 (little-endian), the block's
// width, height and depth (one byte each) and the image's width, height and depth (three
// little-endian bytes each). The blocks follow, 16 bytes each, row after row of blocks, the first
// row at the top of the picture. Only 2D block sizes GL names are read, for images one slice deep.
#include "cellgl/image/readers/astc_reader.h"

#include <cstring>

#include "cellgl/error_state.h"
#include "cellgl/image/compressed_format.h"
#include "cellgl/image/readers/row_decoder.h"
#include "cellgl/resource/little_endian.h"
#include "cellgl/resource/memory_file.h"

namespace cellgl {

namespace {

constexpr int headerBytes = 16;
constexpr uint32_t magic = 0x5CA1AB13;
const int maxSide = 65536;

int le24(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16;
}

}  // namespace

TextureImage* AstcReader::load(MemoryFile* file) {
  const unsigned char* header = readHeader("ASTC", file, headerBytes);
  if (header == nullptr)
    return nullptr;
  if (le32(header) != magic) {
    setError(Error::corrupt, "ASTC: no 0x5CA1AB13 magic");
    return nullptr;
  }
  const int blockWidth = header[4], blockHeight = header[5], blockDepth = header[6];
  const int width = le24(header + 7), height = le24(header + 10), depth = le24(header + 13);
  if (blockDepth > 1) {
    setError(Error::unsupported, "ASTC: 3D blocks of %d x %d x %d are not read", blockWidth, blockHeight, blockDepth);
    return nullptr;
  }
  int size = 0;
  while (size < pixel::astcSizes &&
         (pixel::astcBlockSizes[size][0] != blockWidth || pixel::astcBlockSizes[size][1] != blockHeight))
    ++size;
  if (size == pixel::astcSizes) {
    setError(Error::unsupported, "ASTC: block size %d x %d is not read", blockWidth, blockHeight);
    return nullptr;
  }
  if (width < 1 || height < 1 || depth < 1) {
    setError(Error::corrupt, "ASTC: image of %d x %d x %d pixels", width, height, depth);
    return nullptr;
  }
  if (depth > 1) {
    setError(Error::unsupported, "ASTC: images %d slices deep are not read", depth);
    return nullptr;
  }
  if (width > maxSide || height > maxSide) {
    setError(Error::overLimit, "ASTC: %d x %d beyond %d pixels a side", width, height, maxSide);
    return nullptr;
  }
  const CompressedFormat* format = findCompressedFormat(pixel::astcFirst + size);
  const int64_t bytes = levelBytes(*format, width, height);
  if (!bytesFit("ASTC", width, height, bytes))
    return nullptr;
  if (bytes > file->getLength() - headerBytes) {
    setError(Error::corrupt, "ASTC: %lld bytes of blocks, the file holds %d", static_cast<long long>(bytes),
             file->getLength() - headerBytes);
    return nullptr;
  }
  auto* image = new CompressedTextureImage(width, height, format->components, format->format, 1, int(bytes));
  if (image->getData() == nullptr) {
    delete image;
    setError(Error::outOfMemory, "ASTC: no memory for %lld bytes", static_cast<long long>(bytes));
    return nullptr;
  }
  std::memcpy(image->getData(), header + headerBytes, size_t(bytes));
  image->setOrigin(Origin::topLeft);
  return image;
}

}  // namespace cellgl
