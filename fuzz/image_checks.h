#pragma once
// Shared by the image reader fuzz targets: wraps the input in a memory file (withFile) and
// touches the whole pixel block of a decoded image, so that a block smaller than the image claims
// (or than the compressed upload walks) shows up under AddressSanitizer; loadAndTouch does both
// for a reader.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cellgl/image/texture_image.h"
#include "cellgl/resource/memory_file.h"

using namespace cellgl;

namespace fuzzing {

// A memory file borrowing the input, as loadTextureImage(data, length, extension) reads it: in
// place, so a read past its end meets the end of the fuzzer's own buffer.
inline MemoryFile* fileOf(const uint8_t* bytes, size_t size) {
  return MemoryFile::borrow(bytes, static_cast<int>(size));
}

// Larger inputs add time, not new paths.
constexpr size_t maxInputBytes = size_t(1) << 24;

// Runs use(MemoryFile*) over an input of at most maxInputBytes; 0, as a fuzz target
// returns.
template <class Use>
int withFile(const uint8_t* bytes, size_t size, Use&& use) {
  if (size > maxInputBytes)
    return 0;
  std::unique_ptr<MemoryFile> file(fileOf(bytes, size));
  use(file.get());
  return 0;
}

// Reads a byte of every page of a block of bytes bytes and its last byte; aborts on an empty one.
inline void touchBlock(const unsigned char* data, int64_t bytes) {
  if (data == nullptr || bytes <= 0)
    std::abort();
  unsigned sum = 0;
  for (int64_t i = 0; i < bytes; i += 4096)
    sum += data[i];
  sum += data[bytes - 1];
  volatile unsigned sink = sum;
  (void)sink;
}

inline void touchImage(const TextureImage* image) {
  if (image == nullptr)
    return;
  const unsigned char* data = image->getData();
  if (data == nullptr)
    std::abort();
  int64_t bytes;
  if (image->isCompressed())
    bytes = CompressedTextureImage::chainSize(image->getWidth(), image->getHeight(),
                                              image->getFormat(), image->getLevels());
  else
    bytes = image->levelOffset(image->getLevels() - 1) + image->surfaceBytes(image->getLevels() - 1) *
                                                              image->getLayers() * image->getFaces();
  touchBlock(data, bytes);
}

// One input through Reader::load: a refusal or an image whose whole block is readable.
template <class Reader>
int loadAndTouch(const uint8_t* bytes, size_t size) {
  return withFile(bytes, size, [](MemoryFile* file) {
    Reader reader;
    std::unique_ptr<TextureImage> image(reader.load(file));
    touchImage(image.get());
  });
}

}  // namespace fuzzing
