// Loading and uploading a 2048 x 2048 BC7 texture with its full mip chain (12 levels) from a
// KTX 2 file beside the same blocks in a DX10 DDS file, and from a KTX 2 file whose levels are
// Zstandard-supercompressed beside ZSTD_decompress of the same levels. Load is the reader's load
// from memory; load + upload adds uploadImage into a new texture and glFinish. The table at the
// end gives the ratios: KTX 2 over DDS, and the supercompressed load over the decompression
// plus the load of the stored file.
#include <benchmark/benchmark.h>

#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/upload_bench.h"
#include "cellgl/image/readers/dds_reader.h"
#include "cellgl/image/readers/ktx2_reader.h"

using namespace cellgl;
using bench::Bytes;
using bench::put32;

namespace {

const int side = 2048, levels = 12;

void put64(Bytes& out, uint64_t v) {
  put32(out, uint32_t(v));
  put32(out, uint32_t(v >> 32));
}

size_t levelBytes(int level) {
  size_t s = size_t(std::max(side >> level, 1));
  return (s + 3) / 4 * ((s + 3) / 4) * 16;
}

// The blocks of every level, level 0 first: each block one of 4096 pseudo-random blocks with one
// byte changed, so that Zstandard finds repeats as it does in the blocks of real pictures.
std::vector<Bytes> chainBlocks() {
  uint32_t x = 12345;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  Bytes pool(4096 * 16);
  for (unsigned char& b : pool)
    b = static_cast<unsigned char>(next() >> 24);
  std::vector<Bytes> out;
  for (int level = 0; level < levels; ++level) {
    Bytes blocks(levelBytes(level));
    for (size_t at = 0; at < blocks.size(); at += 16) {
      std::memcpy(&blocks[at], &pool[(next() % 4096) * 16], 16);
      blocks[at + next() % 16] = static_cast<unsigned char>(next());
    }
    out.push_back(std::move(blocks));
  }
  return out;
}

Bytes ddsFile(const std::vector<Bytes>& chain) {
  Bytes out = {'D', 'D', 'S', ' '};
  put32(out, 124);
  put32(out, 0x000A1007);  // caps, height, width, pixel format, mipmap count, linear size
  put32(out, side);
  put32(out, side);
  put32(out, uint32_t(levelBytes(0)));
  put32(out, 0);
  put32(out, levels);
  out.resize(76, 0);
  put32(out, 32);
  put32(out, 0x4);
  out.insert(out.end(), {'D', 'X', '1', '0'});
  out.resize(108, 0);
  put32(out, 0x401008);  // complex, texture, mipmap
  out.resize(128, 0);
  for (uint32_t v : {98u, 3u, 0u, 1u, 0u})  // BC7_UNORM, 2D, no flags, one element
    put32(out, v);
  for (const Bytes& level : chain)
    out.insert(out.end(), level.begin(), level.end());
  return out;
}

// A KTX 2 file of vkFormat BC7_UNORM_BLOCK, the levels stored (compressed, when given) smallest
// first after the level index.
Bytes ktx2File(const std::vector<Bytes>& chain, const std::vector<Bytes>* compressed) {
  Bytes out = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
  for (uint32_t v : {145u, 1u, uint32_t(side), uint32_t(side), 0u, 0u, 1u, uint32_t(levels),
                     compressed != nullptr ? 2u : 0u})
    put32(out, v);
  for (int i = 0; i < 4; ++i)
    put32(out, 0);  // no descriptor, no key/value data
  put64(out, 0);
  put64(out, 0);
  const std::vector<Bytes>& stored = compressed != nullptr ? *compressed : chain;
  std::vector<uint64_t> offsets(levels);
  uint64_t at = out.size() + size_t(levels) * 24;
  for (int level = levels - 1; level >= 0; --level) {
    at = (at + 15) / 16 * 16;
    offsets[size_t(level)] = at;
    at += stored[size_t(level)].size();
  }
  for (int level = 0; level < levels; ++level) {
    put64(out, offsets[size_t(level)]);
    put64(out, stored[size_t(level)].size());
    put64(out, chain[size_t(level)].size());
  }
  for (int level = levels - 1; level >= 0; --level) {
    out.resize(offsets[size_t(level)], 0);
    out.insert(out.end(), stored[size_t(level)].begin(), stored[size_t(level)].end());
  }
  return out;
}

struct File {
  const char* name;
  Bytes bytes;
  ImageReader* reader;
};

void loadBench(benchmark::State& state, const File* file) {
  std::unique_ptr<MemoryFile> memory(bench::memoryOf(file->bytes));
  for (auto _ : state) {
    TextureImage* image = file->reader->load(memory.get());
    if (image == nullptr) {
      state.SkipWithError("not loaded");
      return;
    }
    benchmark::DoNotOptimize(image->getData());
    delete image;
  }
}

void loadAndUploadBench(benchmark::State& state, const File* file) {
  std::unique_ptr<MemoryFile> memory(bench::memoryOf(file->bytes));
  for (auto _ : state) {
    if (!bench::loadAndUpload(*file->reader, memory.get())) {
      state.SkipWithError("not uploaded");
      return;
    }
  }
}

// ZSTD_decompress of every level into a fresh buffer of the chain's size, as the reader's image.
void decompressBench(benchmark::State& state, const std::vector<Bytes>* compressed) {
  size_t total = 0;
  for (int level = 0; level < levels; ++level)
    total += levelBytes(level);
  for (auto _ : state) {
    auto* out = static_cast<unsigned char*>(std::malloc(total));
    size_t at = 0;
    for (int level = 0; level < levels; ++level) {
      const Bytes& in = (*compressed)[size_t(level)];
      at += ZSTD_decompress(out + at, levelBytes(level), in.data(), in.size());
    }
    benchmark::DoNotOptimize(out);
    std::free(out);
    if (at != total) {
      state.SkipWithError("not decompressed");
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::start(argc, argv, "ktx_upload_bench");

  static const std::vector<Bytes> chain = chainBlocks();
  static std::vector<Bytes> compressed;
  for (const Bytes& level : chain) {
    Bytes out(ZSTD_compressBound(level.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), level.data(), level.size(), 3));
    compressed.push_back(std::move(out));
  }
  static DdsReader dds;
  static Ktx2Reader ktx2;
  static const File files[] = {{"DDS", ddsFile(chain), &dds},
                               {"KTX2", ktx2File(chain, nullptr), &ktx2},
                               {"KTX2 zstd", ktx2File(chain, &compressed), &ktx2}};
  for (const File& file : files) {
    benchmark::RegisterBenchmark((std::string("load/") + file.name).c_str(), loadBench, &file)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("fastest", bench::fastest);
    if (std::strcmp(file.name, "KTX2 zstd") != 0)
      benchmark::RegisterBenchmark((std::string("load+upload/") + file.name).c_str(), loadAndUploadBench, &file)
          ->Unit(benchmark::kMillisecond)
          ->ComputeStatistics("fastest", bench::fastest);
  }
  benchmark::RegisterBenchmark("ZSTD_decompress", decompressBench, &compressed)
      ->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("fastest", bench::fastest);
  bench::MedianReporter reporter("fastest");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nrenderer %s; files: DDS %zu, KTX 2 %zu, KTX 2 Zstandard %zu bytes\n",
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)), files[0].bytes.size(), files[1].bytes.size(),
              files[2].bytes.size());
  auto time = [&reporter](const char* name) { return reporter.ms(name); };
  if (time("load+upload/DDS") > 0)
    std::printf("load+upload KTX 2 / DDS: %.3f (load alone %.3f)\n", time("load+upload/KTX2") / time("load+upload/DDS"),
                time("load/KTX2") / time("load/DDS"));
  if (time("ZSTD_decompress") > 0)
    std::printf("load KTX 2 Zstandard / (ZSTD_decompress + load KTX 2): %.3f\n",
                time("load/KTX2 zstd") / (time("ZSTD_decompress") + time("load/KTX2")));
  return 0;
}
