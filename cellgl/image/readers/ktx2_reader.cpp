// KTX 2.0 reader. Reads the 12-byte identifier, the header (vkFormat, typeSize, pixelWidth,
// pixelHeight, pixelDepth, layerCount, faceCount, levelCount, supercompressionScheme), the index
// (the data format descriptor's and the key/value data's offset and length; the supercompression
// global data is not needed by the schemes read) and the level index: byteOffset, byteLength and
// uncompressedByteLength of each level, level 0 first whatever the order of the data in the
// file. From the data format descriptor: the colour model (UASTC and ETC1S are Basis Universal
// content) and the transfer function (sRGB or not). From the key/value data: KTXorientation
// ("rd", or "ru" for bottom row first). Each level holds its images tightly: layer, face, slice.
// Schemes read: none and Zstandard (2). Every level's extent is checked against the file and the
// other levels, and its uncompressed length against the length its size and format give and
// against loadLimits().maxImageBytes, before anything is allocated or decompressed.
#include "cellgl/image/readers/ktx2_reader.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "cellgl/error_state.h"
#include "cellgl/image/readers/ktx_formats.h"
#include "cellgl/image/readers/row_decoder.h"
#include "cellgl/resource/little_endian.h"
#include "cellgl/resource/memory_file.h"

namespace cellgl {

namespace {

const unsigned char identifier[12] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
constexpr int headerBytes = 80;
constexpr int levelEntryBytes = 24;
constexpr uint32_t schemeNone = 0, schemeBasisLz = 1, schemeZstd = 2;
// Colour models of the basic data format descriptor block.
constexpr int modelEtc1s = 163, modelUastc = 166;
constexpr int transferSrgb = 2;

uint64_t le64(const unsigned char* p) {
  return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

struct Level {
  int index;
  uint64_t offset;
  uint64_t length;
  uint64_t uncompressedLength;
};

// The bytes at offset, length long, when they lie inside the file; null otherwise.
const unsigned char* extent(const MemoryFile& file, uint64_t offset, uint64_t length) {
  uint64_t size = uint64_t(file.getLength());
  if (offset > size || length > size - offset)
    return nullptr;
  return file.getPtr(0) + offset;
}

}  // namespace

TextureImage* Ktx2Reader::load(MemoryFile* file) {
  const unsigned char* bytes = readHeader("KTX 2", file, headerBytes);
  if (bytes == nullptr)
    return nullptr;
  if (std::memcmp(bytes, identifier, sizeof identifier) != 0) {
    setError(Error::corrupt, "KTX 2: no KTX 20 identifier");
    return nullptr;
  }
  const uint32_t vkFormat = le32(bytes + 12);
  const uint32_t width = le32(bytes + 20), height = le32(bytes + 24), depth = le32(bytes + 28);
  const uint32_t layers = le32(bytes + 32), faces = le32(bytes + 36), levelCount = le32(bytes + 40);
  const uint32_t scheme = le32(bytes + 44);
  const uint32_t dfdOffset = le32(bytes + 48), dfdLength = le32(bytes + 52);
  const uint32_t kvdOffset = le32(bytes + 56), kvdLength = le32(bytes + 60);

  // The descriptor's colour model and transfer function: bytes 12 and 14 of the basic block,
  // after the descriptor's total size.
  int colorModel = -1, transfer = -1;
  if (dfdLength > 0) {
    const unsigned char* dfd = extent(*file, dfdOffset, dfdLength);
    if (dfd == nullptr || dfdLength < 4 + 24) {
      setError(Error::corrupt, "KTX 2: data format descriptor of %u bytes at %u past the end of the file", dfdLength,
               dfdOffset);
      return nullptr;
    }
    colorModel = dfd[4 + 8];
    transfer = dfd[4 + 10];
  }
  if (scheme == schemeBasisLz || (vkFormat == 0 && (colorModel == modelUastc || colorModel == modelEtc1s))) {
    setError(Error::unsupported, "KTX 2: %s content needs a Basis Universal transcoder",
             scheme == schemeBasisLz || colorModel == modelEtc1s ? "BasisLZ/ETC1S" : "UASTC");
    return nullptr;
  }
  if (scheme != schemeNone && scheme != schemeZstd) {
    setError(Error::unsupported, "KTX 2: supercompression scheme %u is not read", scheme);
    return nullptr;
  }
  KtxContent content;
  if (!findKtxVkFormat(vkFormat, content)) {
    setError(Error::unsupported, "KTX 2: vkFormat %u is not read", vkFormat);
    return nullptr;
  }
  // The descriptor's transfer function decides; without one, the format's name.
  if (transfer >= 0)
    setKtxSrgb(content, transfer == transferSrgb);
  KtxShape shape;
  if (!readKtxShape("KTX 2", width, height, depth, layers, faces, levelCount, shape))
    return nullptr;

  Origin origin = Origin::topLeft;
  if (kvdLength > 0) {
    const unsigned char* kvd = extent(*file, kvdOffset, kvdLength);
    if (kvd == nullptr) {
      setError(Error::corrupt, "KTX 2: key/value data of %u bytes at %u past the end of the file", kvdLength,
               kvdOffset);
      return nullptr;
    }
    if (!readKtxKeyValues("KTX 2", kvd, kvdLength, false, origin))
      return nullptr;
  }

  const int64_t indexEnd = headerBytes + int64_t(shape.levels) * levelEntryBytes;
  const unsigned char* index = extent(*file, headerBytes, uint64_t(shape.levels) * levelEntryBytes);
  if (index == nullptr) {
    setError(Error::corrupt, "KTX 2: level index of %d levels past the end of the file", shape.levels);
    return nullptr;
  }
  std::vector<Level> levels(size_t(shape.levels));
  int64_t total = 0;
  for (int i = 0; i < shape.levels; ++i) {
    const unsigned char* entry = index + i * levelEntryBytes;
    Level& level = levels[size_t(i)];
    level = {i, le64(entry), le64(entry + 8), le64(entry + 16)};
    const int64_t expected = ktxStoredImageBytes(content, shape, i, 1) * shape.layers * shape.faces;
    if (level.uncompressedLength != uint64_t(expected)) {
      setError(Error::corrupt, "KTX 2: level %d holds %llu bytes uncompressed, its size and format give %lld", i,
               static_cast<unsigned long long>(level.uncompressedLength), static_cast<long long>(expected));
      return nullptr;
    }
    total += expected;
    if (scheme == schemeNone && level.length != level.uncompressedLength) {
      setError(Error::corrupt, "KTX 2: level %d of %llu bytes, %lld uncompressed", i,
               static_cast<unsigned long long>(level.length), static_cast<long long>(expected));
      return nullptr;
    }
    if (level.offset < uint64_t(indexEnd) || extent(*file, level.offset, level.length) == nullptr) {
      setError(Error::corrupt, "KTX 2: level %d of %llu bytes at %llu outside the file's data", i,
               static_cast<unsigned long long>(level.length), static_cast<unsigned long long>(level.offset));
      return nullptr;
    }
  }
  if (!bytesFit("KTX 2", shape.width, shape.height, total))
    return nullptr;
  std::vector<Level> byOffset = levels;
  std::sort(byOffset.begin(), byOffset.end(), [](const Level& a, const Level& b) { return a.offset < b.offset; });
  for (size_t i = 1; i < byOffset.size(); ++i) {
    if (byOffset[i].offset < byOffset[i - 1].offset + byOffset[i - 1].length) {
      setError(Error::corrupt, "KTX 2: levels %d and %d overlap", byOffset[i - 1].index, byOffset[i].index);
      return nullptr;
    }
  }

  std::unique_ptr<TextureImage> image(makeKtxImage("KTX 2", content, shape, origin));
  if (image == nullptr)
    return nullptr;
  const bool direct = storedAsImage(content, false);
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context(nullptr, ZSTD_freeDCtx);
  std::vector<unsigned char> scratch;
  for (const Level& level : levels) {
    const unsigned char* in = file->getPtr(0) + level.offset;
    unsigned char* out = image->surface(level.index);
    const size_t stored = size_t(level.uncompressedLength);
    if (scheme == schemeZstd) {
      if (context == nullptr) {
        context.reset(ZSTD_createDCtx());
        if (context == nullptr) {
          setError(Error::outOfMemory, "KTX 2: no memory for a Zstandard decoder");
          return nullptr;
        }
      }
      unsigned char* target = out;
      if (!direct) {
        scratch.resize(stored);
        target = scratch.data();
      }
      // The output is bounded by the length checked above: a stream that says more fails here.
      size_t made = ZSTD_decompressDCtx(context.get(), target, stored, in, size_t(level.length));
      if (ZSTD_isError(made) || made != stored) {
        setError(Error::corrupt, "KTX 2: level %d does not decompress to its %zu bytes%s%s", level.index, stored,
                 ZSTD_isError(made) ? ": " : "", ZSTD_isError(made) ? ZSTD_getErrorName(made) : "");
        return nullptr;
      }
      in = target;
    }
    if (direct) {
      if (in != out)
        std::memcpy(out, in, stored);
      continue;
    }
    const int w = shape.levelWidth(level.index);
    const int64_t rows = int64_t(shape.levelHeight(level.index)) * shape.levelDepth(level.index) * shape.layers *
                         shape.faces;
    convertKtxRows(*content.pixels, in, int64_t(w) * content.pixels->storedBytes, out, w, rows, false);
  }
  return image.release();
}

}  // namespace cellgl
