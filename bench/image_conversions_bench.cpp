// The conversions decodeImage applies, each beside a memcpy of its output: component counts and
// premultiplied alpha (each makes or fills an image of 2048 x 2048 pixels; the memcpy copies into
// a new block of the output's size, as the conversion allocates one), the row flip of RGBA pixels
// and the block flip of DXT1 and DXT5 (in place; the memcpy into a block made once), and the
// box-filtered chain of an RGBA image, linear and in linear light for sRGB. Figures as ratios
// within one run: docs/performance.md.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "cellgl/image/box_mipmaps.h"
#include "cellgl/image/image_conversions.h"
#include "cellgl/image/pixel_format.h"

using namespace cellgl;

namespace {

const int side = 2048;

std::unique_ptr<TextureImage> picture(int components) {
  std::unique_ptr<TextureImage> image(new TextureImage(side, side, components, SampleType::u8, 1));
  if (components == 1)
    image->setFormat(pixel::luminance);  // grey, as decodeImage gives a grey file
  unsigned char* data = image->getData();
  for (size_t i = 0; i < size_t(side) * side * components; ++i)
    data[i] = static_cast<unsigned char>(i * 7 + (i >> 11));
  return image;
}

std::unique_ptr<TextureImage> blocks(int format, int blockBytes) {
  int size = (side / 4) * (side / 4) * blockBytes;
  std::unique_ptr<TextureImage> image(new CompressedTextureImage(side, side, 4, format, 1, size));
  for (int i = 0; i < size; ++i)
    image->getData()[i] = static_cast<unsigned char>(i * 13 + (i >> 9));
  return image;
}

void setRate(benchmark::State& state, int64_t bytes) {
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

// A memcpy of bytes into a new block, as a conversion writes its new image.
void BM_MemcpyNew(benchmark::State& state) {
  size_t bytes = size_t(side) * side * size_t(state.range(0));
  std::unique_ptr<unsigned char[]> source(new unsigned char[bytes]);
  std::memset(source.get(), 1, bytes);
  for (auto _ : state) {
    void* out = std::malloc(bytes);
    std::memcpy(out, source.get(), bytes);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  setRate(state, int64_t(bytes));
}
BENCHMARK(BM_MemcpyNew)->ArgName("components")->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

// A memcpy of bytes into a block made once, as an in-place pass writes.
void BM_MemcpyInPlace(benchmark::State& state) {
  size_t bytes = size_t(state.range(0));
  std::unique_ptr<unsigned char[]> source(new unsigned char[bytes]), out(new unsigned char[bytes]);
  std::memset(source.get(), 1, bytes);
  std::memset(out.get(), 2, bytes);
  for (auto _ : state) {
    std::memcpy(out.get(), source.get(), bytes);
    benchmark::DoNotOptimize(out.get());
  }
  setRate(state, int64_t(bytes));
}
BENCHMARK(BM_MemcpyInPlace)->ArgName("bytes")->Arg(side * side * 4)->Arg(side * side / 2)->Arg(side * side)
    ->Unit(benchmark::kMillisecond);

void BM_ConvertComponents(benchmark::State& state) {
  auto image = picture(int(state.range(0)));
  int to = int(state.range(1));
  for (auto _ : state) {
    std::unique_ptr<TextureImage> converted(convertComponents(*image, to));
    benchmark::DoNotOptimize(converted->getData());
  }
  setRate(state, int64_t(side) * side * to);
}
BENCHMARK(BM_ConvertComponents)->ArgNames({"from", "to"})
    ->Args({3, 4})->Args({4, 3})->Args({1, 3})->Args({1, 4})->Args({3, 1})->Args({4, 2})
    ->Unit(benchmark::kMillisecond);

void BM_Premultiply(benchmark::State& state) {
  auto image = picture(4);
  for (auto _ : state) {
    premultiplyAlpha(*image);
    benchmark::DoNotOptimize(image->getData());
  }
  setRate(state, int64_t(side) * side * 4);
}
BENCHMARK(BM_Premultiply)->Unit(benchmark::kMillisecond);

void BM_FlipRows(benchmark::State& state) {
  auto image = picture(4);
  for (auto _ : state) {
    flipImage(*image);
    benchmark::DoNotOptimize(image->getData());
  }
  setRate(state, int64_t(side) * side * 4);
}
BENCHMARK(BM_FlipRows)->Unit(benchmark::kMillisecond);

void BM_FlipBlocks(benchmark::State& state) {
  bool dxt5 = state.range(0) == 5;
  auto image = blocks(dxt5 ? pixel::dxt5 : pixel::dxt1Rgba, dxt5 ? 16 : 8);
  for (auto _ : state) {
    flipImage(*image);
    benchmark::DoNotOptimize(image->getData());
  }
  setRate(state, int64_t(side) * side / (dxt5 ? 1 : 2));
}
BENCHMARK(BM_FlipBlocks)->ArgName("dxt")->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

// The chain below a 2048 x 2048 RGBA image, without uploading it.
void BM_GenerateBox(benchmark::State& state) {
  auto image = picture(4);
  for (auto _ : state) {
    std::unique_ptr<TextureImage> chain(generateBox(*image, state.range(0) != 0));
    benchmark::DoNotOptimize(chain->getData());
  }
  setRate(state, int64_t(side) * side * 4);
}
BENCHMARK(BM_GenerateBox)->ArgName("srgb")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
