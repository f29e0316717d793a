// Loading and uploading a 2048 x 2048 DDS file with its full mip chain (12 levels): BC7 with the
// DX10 header beside legacy DXT5, both 16-byte blocks, so the two files differ only in the header.
// Load is DdsReader::load from memory; load + upload adds uploadImage into a
// new texture and glFinish. Throughput is file bytes per second; the table at the end gives the
// cost per byte of BC7 over DXT5.
#include <benchmark/benchmark.h>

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

using namespace cellgl;
using bench::Bytes;
using bench::put32;

namespace {

const int side = 2048;

// Block data for the whole chain from a fixed pseudo-random sequence: every BC7 mode and DXT5
// index pattern occurs.
Bytes chainBlocks() {
  size_t bytes = 0;
  for (int s = side; s >= 1; s /= 2)
    bytes += size_t((s + 3) / 4) * ((s + 3) / 4) * 16;
  Bytes out(bytes);
  uint32_t x = 12345;
  for (unsigned char& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<unsigned char>(x >> 24);
  }
  return out;
}

Bytes ddsFile(bool dx10, const Bytes& blocks) {
  Bytes out = {'D', 'D', 'S', ' '};
  put32(out, 124);
  put32(out, 0x000A1007);  // caps, height, width, pixel format, mipmap count, linear size
  put32(out, side);
  put32(out, side);
  put32(out, side * side);  // level 0 bytes
  put32(out, 0);
  put32(out, 12);
  out.resize(76, 0);
  put32(out, 32);
  put32(out, 0x4);
  const char* code = dx10 ? "DX10" : "DXT5";
  out.insert(out.end(), code, code + 4);
  out.resize(108, 0);
  put32(out, 0x401008);  // complex, texture, mipmap
  out.resize(128, 0);
  if (dx10) {
    put32(out, 98);  // BC7_UNORM
    put32(out, 3);   // 2D
    put32(out, 0);
    put32(out, 1);
    put32(out, 0);
  }
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

struct File {
  const char* name;
  Bytes bytes;
};

std::map<std::string, size_t> fileBytes;  // by benchmark name

void loadBench(benchmark::State& state, const File* file) {
  std::unique_ptr<MemoryFile> memory(bench::memoryOf(file->bytes));
  DdsReader reader;
  for (auto _ : state) {
    TextureImage* image = reader.load(memory.get());
    if (image == nullptr) {
      state.SkipWithError("not loaded");
      return;
    }
    benchmark::DoNotOptimize(image->getData());
    delete image;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file->bytes.size()));
}

void loadAndUploadBench(benchmark::State& state, const File* file) {
  std::unique_ptr<MemoryFile> memory(bench::memoryOf(file->bytes));
  DdsReader reader;
  for (auto _ : state) {
    if (!bench::loadAndUpload(reader, memory.get())) {
      state.SkipWithError("not uploaded");
      return;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file->bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  bench::start(argc, argv, "dds_upload_bench");

  Bytes blocks = chainBlocks();
  static const File files[] = {{"BC7 DX10", ddsFile(true, blocks)}, {"DXT5", ddsFile(false, blocks)}};
  for (const File& file : files) {
    fileBytes[std::string("load/") + file.name] = file.bytes.size();
    fileBytes[std::string("load+upload/") + file.name] = file.bytes.size();
    benchmark::RegisterBenchmark((std::string("load/") + file.name).c_str(), loadBench, &file)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("fastest", bench::fastest);
    benchmark::RegisterBenchmark((std::string("load+upload/") + file.name).c_str(), loadAndUploadBench, &file)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("fastest", bench::fastest);
  }
  bench::MedianReporter reporter("fastest");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::map<std::string, double> secondsPerByte;
  for (const auto& run : reporter.results) {
    auto bytes = fileBytes.find(run.first);
    if (bytes != fileBytes.end())
      secondsPerByte[run.first] = run.second.ms / 1e3 / double(bytes->second);
  }

  std::printf("\nrenderer %s, file %zu bytes (BC7) and %zu bytes (DXT5)\n",
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)), files[0].bytes.size(), files[1].bytes.size());
  std::printf("%-14s %14s %14s %10s\n", "step", "BC7 us/MB", "DXT5 us/MB", "BC7/DXT5");
  for (const char* step : {"load", "load+upload"}) {
    auto bc7 = secondsPerByte.find(std::string(step) + "/BC7 DX10");
    auto dxt5 = secondsPerByte.find(std::string(step) + "/DXT5");
    if (bc7 == secondsPerByte.end() || dxt5 == secondsPerByte.end())
      continue;
    std::printf("%-14s %14.0f %14.0f %10.3f\n", step, bc7->second * 1e12, dxt5->second * 1e12,
                bc7->second / dxt5->second);
  }
  return 0;
}
