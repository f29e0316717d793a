// Height maps and normal-map mip chains of any small size: byte 0 and 1 give the width and
// height (1..64), byte 2 the component count of the chain's source (3 or 4), the rest the heights
// or texels (repeated to fill). Every step must stay inside its images (AddressSanitizer).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "cellgl/texture/normal_map.h"

using namespace cellgl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 4 || size > 4096)
    return 0;
  int width = bytes[0] % 64 + 1;
  int height = bytes[1] % 64 + 1;
  int components = bytes[2] % 2 ? 4 : 3;
  const uint8_t* payload = bytes + 3;
  size_t payloadSize = size - 3;

  std::vector<unsigned char> heights(size_t(width) * height);
  for (size_t i = 0; i < heights.size(); ++i)
    heights[i] = payload[i % payloadSize];
  std::unique_ptr<TextureImage> normals(heightToNormalHeightMap(heights.data(), width, height, bytes[2] / 16.0f));
  if (normals == nullptr)
    std::abort();

  std::unique_ptr<TextureImage> current(new TextureImage(width, height, components));
  unsigned char* data = current->getData();
  for (size_t i = 0; i < size_t(width) * height * components; ++i)
    data[i] = payload[(i * 7) % payloadSize];
  int w = width;
  int h = height;
  while (w > 1 || h > 1) {
    w = std::max(w >> 1, 1);
    h = std::max(h >> 1, 1);
    std::unique_ptr<TextureImage> next(downsampleNormalMap(current.get(), w, h));
    if (next == nullptr || next->getWidth() != w || next->getHeight() != h)
      std::abort();
    current = std::move(next);
  }
  // A destination of any size wraps around its source.
  std::unique_ptr<TextureImage> odd(downsampleNormalMap(normals.get(), bytes[3] % 64 + 1, bytes[0] % 7 + 1));
  if (odd == nullptr)
    std::abort();
  return 0;
}
