// KTX 1.1 reader. Reads the 12-byte identifier and the 13 header words: endianness (0x04030201
// as written, byte-swapped otherwise), glType, glTypeSize, glFormat, glInternalFormat,
// glBaseInternalFormat, pixelWidth, pixelHeight, pixelDepth, numberOfArrayElements,
// numberOfFaces, numberOfMipmapLevels and bytesOfKeyValueData. The key/value pairs are walked for
// KTXorientation ("S=r,T=d" or "S=r,T=u"; rows are top row first without it) and skipped
// otherwise. Then each level: imageSize (one face for a cube map that is no array, the whole
// level otherwise), the images (layer, face, slice; uncompressed rows 4-byte aligned), each face
// of such a cube map padded to 4 bytes, and the level padded to 4 bytes. glType, glFormat and
// glInternalFormat must name a format of the table in ktx_formats.cpp (block formats: glType
// and glFormat 0); every size is checked against the header and the file before it is read.
#include "cellgl/image/readers/ktx_reader.h"

#include <cstring>
#include <memory>

#include "cellgl/error_state.h"
#include "cellgl/image/readers/byte_cursor.h"
#include "cellgl/image/readers/ktx_formats.h"
#include "cellgl/image/readers/row_decoder.h"
#include "cellgl/resource/memory_file.h"

namespace cellgl {

namespace {

const unsigned char identifier[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
constexpr int headerBytes = 64;
constexpr uint32_t endianMark = 0x04030201;

struct Header {
  bool swap = false;
  uint32_t glType, glTypeSize, glFormat, glInternalFormat, width, height, depth, layers, faces, levels, keyValueBytes;
};

uint32_t word(const unsigned char* p, bool swap) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return swap ? __builtin_bswap32(v) : v;
}

int64_t padded4(int64_t bytes) {
  return (bytes + 3) / 4 * 4;
}

}  // namespace

TextureImage* KtxReader::load(MemoryFile* file) {
  const unsigned char* bytes = readHeader("KTX", file, headerBytes);
  if (bytes == nullptr)
    return nullptr;
  if (std::memcmp(bytes, identifier, sizeof identifier) != 0) {
    setError(Error::corrupt, "KTX: no KTX 11 identifier");
    return nullptr;
  }
  Header header;
  uint32_t mark = word(bytes + 12, false);
  if (mark != endianMark && mark != __builtin_bswap32(endianMark)) {
    setError(Error::corrupt, "KTX: endianness word 0x%08X", mark);
    return nullptr;
  }
  header.swap = mark != endianMark;
  uint32_t* fields[] = {&header.glType, &header.glTypeSize, &header.glFormat, &header.glInternalFormat, nullptr,
                        &header.width, &header.height, &header.depth, &header.layers, &header.faces,
                        &header.levels, &header.keyValueBytes};
  for (int i = 0; i < 12; ++i) {
    if (fields[i] != nullptr)
      *fields[i] = word(bytes + 16 + 4 * i, header.swap);
  }

  KtxContent content;
  if (header.glType == 0 && header.glFormat == 0) {
    content.block = findCompressedFormat(int(header.glInternalFormat));
    if (content.block == nullptr) {
      setError(Error::unsupported, "KTX: glInternalFormat 0x%X is not read", header.glInternalFormat);
      return nullptr;
    }
    content.srgb = isSrgbBlockFormat(content.block->format);
  } else {
    content.pixels = findKtxPixels(header.glType, header.glFormat, header.glInternalFormat, content.srgb);
    if (content.pixels == nullptr) {
      setError(Error::unsupported, "KTX: glType 0x%X, glFormat 0x%X, glInternalFormat 0x%X is not read",
               header.glType, header.glFormat, header.glInternalFormat);
      return nullptr;
    }
    if (header.glTypeSize != uint32_t(content.pixels->typeSize)) {
      setError(Error::corrupt, "KTX: glTypeSize %u for a type of %d bytes", header.glTypeSize,
               content.pixels->typeSize);
      return nullptr;
    }
  }
  KtxShape shape;
  if (!readKtxShape("KTX", header.width, header.height, header.depth, header.layers, header.faces, header.levels,
                    shape))
    return nullptr;

  ByteCursor cursor(*file, headerBytes);
  const unsigned char* keyValues = cursor.take(header.keyValueBytes);
  if (keyValues == nullptr) {
    setError(Error::corrupt, "KTX: key/value data of %u bytes past the end of the file", header.keyValueBytes);
    return nullptr;
  }
  Origin origin = Origin::topLeft;
  if (!readKtxKeyValues("KTX", keyValues, header.keyValueBytes, header.swap, origin))
    return nullptr;
  std::unique_ptr<TextureImage> image(makeKtxImage("KTX", content, shape, origin));
  if (image == nullptr)
    return nullptr;

  const bool cubeOnly = shape.faces == 6 && header.layers == 0;
  const bool direct = storedAsImage(content, header.swap);
  for (int level = 0; level < shape.levels; ++level) {
    const int64_t stored = ktxStoredImageBytes(content, shape, level, 4);
    const int64_t images = int64_t(shape.layers) * shape.faces;
    const int64_t expected = cubeOnly ? stored : stored * images;
    const unsigned char* sizeField = cursor.take(4);
    if (sizeField == nullptr) {
      setError(Error::corrupt, "KTX: level %d past the end of the file", level);
      return nullptr;
    }
    uint32_t imageSize = word(sizeField, header.swap);
    if (imageSize != expected) {
      setError(Error::corrupt, "KTX: level %d imageSize %u, its size and format give %lld", level, imageSize,
               static_cast<long long>(expected));
      return nullptr;
    }
    // A cube map's faces are each padded; a level's images otherwise lie back to back.
    const int64_t step = cubeOnly ? padded4(stored) : stored;
    const int64_t levelBytes = padded4(cubeOnly ? step * 6 : expected);
    const unsigned char* in = cursor.take(levelBytes);
    if (in == nullptr) {
      setError(Error::corrupt, "KTX: level %d past the end of the file", level);
      return nullptr;
    }
    const int64_t outBytes = image->surfaceBytes(level);
    unsigned char* out = image->surface(level);
    const int w = shape.levelWidth(level);
    const int64_t rows = int64_t(shape.levelHeight(level)) * shape.levelDepth(level);
    for (int64_t i = 0; i < images; ++i, in += step, out += outBytes) {
      if (direct && (content.block != nullptr || stored == outBytes))
        std::memcpy(out, in, size_t(outBytes));
      else
        convertKtxRows(*content.pixels, in, stored / rows, out, w, rows, header.swap);
    }
  }
  return image.release();
}

}  // namespace cellgl
