// Decoding from memory with loadTextureImage(data, length, extension), at 1024 x 1024 and
// 4096 x 4096, against stb_image on the same bytes and against malloc + memcpy + free of the
// decoded bytes (for DDS, of its blocks). Two pictures: a photograph-like one (smooth shading
// under per-pixel noise, as a camera gives: a run-length coder finds almost no runs) and a
// synthetic one (half flat 32 x 8 tiles, half gradients with noise). The files are made at
// start-up by ImageMagick (TGA, BMP v5 bit fields, PNG, DXT5 DDS) and cjpeg (JPEG), from the
// raw pixels; the 32-bit BI_RGB BMP, which ImageMagick does not write, is built byte by byte.
// The PNG's image data is also inflated alone, by zlib in one call and in row-sized calls (as
// libpng makes them) and by stb_image's inflater: the ceiling any reader built on libpng reaches.
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true: the tables at
// the end compare medians.
#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>


#include <zlib.h>

#include "bench/image_bench_support.h"
#include "bench/stb_image_peer.h"
#include "cellgl/image/image_readers.h"
#include "cellgl/image/texture_image.h"

using namespace cellgl;

namespace {

using Bytes = std::vector<unsigned char>;

void put16(Bytes& out, unsigned v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}

void put32(Bytes& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// RGBA, top row first: flat tiles of 32 x 8 pixels between tiles of gradients and fine texture.
Bytes tiles(int side) {
  Bytes rgba(size_t(side) * side * 4);
  uint32_t noise = 12345;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      unsigned char* p = &rgba[(size_t(y) * side + x) * 4];
      int tx = x / 32, ty = y / 8;
      if ((tx * 7 + ty * 3) % 2 == 0) {
        p[0] = (tx * 37) & 0xFF;
        p[1] = (ty * 11) & 0xFF;
        p[2] = ((tx ^ ty) * 5) & 0xFF;
        p[3] = 255;
      } else {
        noise = noise * 1103515245u + 12345u;
        p[0] = (x / 8 + (noise >> 28)) & 0xFF;
        p[1] = (y / 8 + ((noise >> 24) & 7)) & 0xFF;
        p[2] = ((x + y) / 16) & 0xFF;
        p[3] = (128 + x / 16) & 0xFF;
      }
    }
  }
  return rgba;
}

// 32-bit BI_RGB with a 40-byte header, bottom row first, B, G, R, A.
Bytes bmp32(const Bytes& rgba, int side) {
  Bytes out;
  put16(out, 0x4D42);
  put32(out, 54 + uint32_t(side) * side * 4);
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);
  put32(out, side);
  put32(out, side);
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);
  put32(out, uint32_t(side) * side * 4);
  for (int i = 0; i < 4; ++i)
    put32(out, 0);
  for (int y = side - 1; y >= 0; --y) {
    for (int x = 0; x < side; ++x) {
      const unsigned char* p = &rgba[(size_t(y) * side + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  return out;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The raw picture through ImageMagick (format: its options and output format) or, for "jpeg",
// through cjpeg at quality 90.
Bytes throughTool(const Bytes& rgba, int side, const std::string& format) {
  char folder[] = "/tmp/cellgl-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr)
    return {};
  std::string dir = folder, raw = dir + "/picture.rgba", out = dir + "/out";
  {
    std::ofstream file(raw, std::ios::binary);
    file.write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
  }
  std::string input = "/usr/bin/convert -size " + std::to_string(side) + "x" + std::to_string(side) +
                      " -depth 8 rgba:" + raw;
  std::string command = format == "jpeg" ? input + " -alpha off ppm:" + dir + "/p.ppm && cjpeg -quality 90 -outfile " +
                                               out + " " + dir + "/p.ppm"
                                         : input + " " + format + out;
  Bytes result;
  if (std::system(command.c_str()) == 0)
    result = readFile(out);
  std::system(("rm -rf " + dir).c_str());
  return result;
}

struct Format {
  std::string name;       // side/format
  std::string extension;  // for loadTextureImage
  Bytes file;
  bool stb;               // stb_image reads it
  size_t decodedBytes = 0;
  std::string copyName;   // the copy of as many bytes
};

std::vector<std::unique_ptr<Format>>& formats() {
  static std::vector<std::unique_ptr<Format>> all;
  return all;
}

void oursBench(benchmark::State& state, const Format* format) {
  for (auto _ : state) {
    std::unique_ptr<TextureImage> image(
        loadTextureImage(format->file.data(), int(format->file.size()), format->extension.c_str()));
    if (!image) {
      state.SkipWithError("the reader refused the file");
      return;
    }
    benchmark::DoNotOptimize(image->getData());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(format->decodedBytes));
}

void stbBench(benchmark::State& state, const Format* format) {
  for (auto _ : state) {
    int w = 0, h = 0, c = 0;
    unsigned char* pixels = stbi_load_from_memory(format->file.data(), int(format->file.size()), &w, &h, &c, 0);
    if (pixels == nullptr) {
      state.SkipWithError("stb_image refused the file");
      return;
    }
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(format->decodedBytes));
}

// The floor of any decoder that returns a fresh image: a fresh block filled from memory. With
// hugePages, a block of 32 MiB or more asks for transparent huge pages over the 2 MiB pages it
// spans whole, as the library's image blocks do.
void copyBench(benchmark::State& state, size_t bytes, bool hugePages) {
  Bytes source(bytes, 7);
  for (auto _ : state) {
    void* out = std::malloc(bytes);
    const uintptr_t hugePage = uintptr_t(2) << 20;
    uintptr_t first = (reinterpret_cast<uintptr_t>(out) + hugePage - 1) & ~(hugePage - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(out) + bytes) & ~(hugePage - 1);
    if (hugePages && bytes >= (size_t(32) << 20) && end > first)
      madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    std::memcpy(out, source.data(), bytes);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The zlib stream of a PNG: the data of its IDAT chunks, joined.
Bytes pngImageData(const Bytes& png) {
  Bytes data;
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const size_t length = (size_t(png[at]) << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    if (length > png.size() - at - 12)
      break;
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
      data.insert(data.end(), png.begin() + long(at + 8), png.begin() + long(at + 8 + length));
    at += 12 + length;
  }
  return data;
}

struct Inflate {
  Bytes data;
  size_t filteredBytes;  // the filtered rows: a filter byte before each
  size_t piece;          // output bytes per zlib call
};

// zlib inflating into a fresh buffer, `piece` bytes of output per call. The Adler-32 check is
// skipped, as the PNG reader has libpng skip it.
void zlibInflateBench(benchmark::State& state, const Inflate* in) {
  for (auto _ : state) {
    unsigned char* out = static_cast<unsigned char*>(std::malloc(in->filteredBytes));
    z_stream stream = {};
    inflateInit(&stream);
    inflateValidate(&stream, 0);
    stream.next_in = const_cast<unsigned char*>(in->data.data());
    stream.avail_in = unsigned(in->data.size());
    size_t done = 0;
    int result = Z_OK;
    while (result == Z_OK && done < in->filteredBytes) {
      const size_t n = std::min(in->piece, in->filteredBytes - done);
      stream.next_out = out + done;
      stream.avail_out = unsigned(n);
      result = inflate(&stream, n == in->filteredBytes ? Z_FINISH : Z_NO_FLUSH);
      done += n - stream.avail_out;
    }
    inflateEnd(&stream);
    if (done != in->filteredBytes) {
      std::free(out);
      state.SkipWithError("zlib refused the image data");
      return;
    }
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
}

// stb_image's inflater, called as its PNG decoder calls it.
void stbInflateBench(benchmark::State& state, const Inflate* in) {
  for (auto _ : state) {
    int length = 0;
    char* out = stbi_zlib_decode_malloc_guesssize_headerflag(reinterpret_cast<const char*>(in->data.data()),
                                                             int(in->data.size()), int(in->filteredBytes), &length, 1);
    if (out == nullptr || size_t(length) != in->filteredBytes) {
      std::free(out);
      state.SkipWithError("stb_image refused the image data");
      return;
    }
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
}

void add(const std::string& name, const std::string& extension, Bytes file, bool stb, size_t decodedBytes) {
  if (file.empty()) {
    std::fprintf(stderr, "making %s failed\n", name.c_str());
    std::exit(1);
  }
  auto f = std::make_unique<Format>();
  f->name = name;
  f->extension = extension;
  f->file = std::move(file);
  f->stb = stb;
  f->decodedBytes = decodedBytes;
  formats().push_back(std::move(f));
}

void addFormats(int side) {
  const std::string s = std::to_string(side);
  const size_t rgb = size_t(side) * side * 3, rgba = size_t(side) * side * 4;
  const Bytes photo = bench::photograph(side), synthetic = tiles(side);
  add(s + "/TGA 24-bit raw", "tga", throughTool(photo, side, "-alpha off -compress None TGA:"), true, rgb);
  add(s + "/TGA 32-bit raw", "tga", throughTool(photo, side, "-compress None TGA:"), true, rgba);
  add(s + "/TGA 24-bit RLE photo", "tga", throughTool(photo, side, "-alpha off -compress RLE TGA:"), true, rgb);
  add(s + "/TGA 32-bit RLE photo", "tga", throughTool(photo, side, "-compress RLE TGA:"), true, rgba);
  add(s + "/TGA 32-bit RLE tiles", "tga", throughTool(synthetic, side, "-compress RLE TGA:"), true, rgba);
  add(s + "/BMP 24-bit BI_RGB", "bmp", throughTool(photo, side, "-alpha off BMP3:"), true, rgb);
  add(s + "/BMP 32-bit BI_RGB", "bmp", bmp32(photo, side), true, rgba);
  add(s + "/BMP 32-bit BI_BITFIELDS", "bmp", throughTool(photo, side, "BMP:"), true, rgba);
  add(s + "/PNG RGB photo", "png", throughTool(photo, side, "-alpha off PNG24:"), true, rgb);
  add(s + "/PNG RGBA photo", "png", throughTool(photo, side, "PNG32:"), true, rgba);
  add(s + "/PNG RGBA tiles", "png", throughTool(synthetic, side, "PNG32:"), true, rgba);
  add(s + "/JPEG baseline photo", "jpg", throughTool(photo, side, "jpeg"), true, rgb);
  add(s + "/JPEG baseline tiles", "jpg", throughTool(synthetic, side, "jpeg"), true, rgb);
  add(s + "/DDS DXT5", "dds", throughTool(photo, side, "-define dds:compression=dxt5 -define dds:mipmaps=0 DDS:"),
      false, size_t(side / 4) * (side / 4) * 16);
}

}  // namespace

int main(int argc, char** argv) {
  for (int side : {1024, 4096})
    addFormats(side);
  std::map<size_t, std::string> copies;
  for (const auto& f : formats()) {
    std::string side = f->name.substr(0, f->name.find('/'));
    f->copyName = side + "/copy " + std::to_string(f->decodedBytes) + " bytes";
    copies.emplace(f->decodedBytes, f->copyName);
    benchmark::RegisterBenchmark((f->name + "/cellgl").c_str(), oursBench, f.get())->Unit(benchmark::kMillisecond);
    if (f->stb)
      benchmark::RegisterBenchmark((f->name + "/stb_image").c_str(), stbBench, f.get())->Unit(benchmark::kMillisecond);
  }
  for (const auto& c : copies) {
    benchmark::RegisterBenchmark(c.second.c_str(), copyBench, c.first, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((c.second + ", huge pages").c_str(), copyBench, c.first, true)
        ->Unit(benchmark::kMillisecond);
  }

  static Inflate inflates[3];
  const char* inflateNames[3] = {"1024/PNG RGBA tiles image data/zlib one call",
                                 "1024/PNG RGBA tiles image data/zlib row calls",
                                 "1024/PNG RGBA tiles image data/stb_image inflater"};
  for (const auto& f : formats()) {
    if (f->name != "1024/PNG RGBA tiles")
      continue;
    const size_t filtered = size_t(1024) * (1024 * 4 + 1);
    for (Inflate& in : inflates)
      in = {pngImageData(f->file), filtered, filtered};
    inflates[1].piece = 1024 * 4 + 1;
  }
  benchmark::RegisterBenchmark(inflateNames[0], zlibInflateBench, &inflates[0])->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(inflateNames[1], zlibInflateBench, &inflates[1])->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(inflateNames[2], stbInflateBench, &inflates[2])->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ms = [&reporter](const std::string& name) { return reporter.ms(name); };
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };

  std::printf("\n| format | file bytes | cellgl ms | stb_image ms | speed vs stb_image | copy ms | cellgl / copy | "
              "copy, huge pages ms | cellgl / that copy |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& f : formats()) {
    double ours = ms(f->name + "/cellgl"), theirs = ms(f->name + "/stb_image"), copy = ms(f->copyName),
           hugeCopy = ms(f->copyName + ", huge pages");
    if (ours == 0)
      continue;
    char stb[32] = "-", speed[32] = "-";
    if (f->stb) {
      std::snprintf(stb, sizeof stb, "%.3f", theirs);
      std::snprintf(speed, sizeof speed, "%.2f", ratio(theirs, ours));
    }
    std::printf("| %s | %zu | %.3f | %s | %s | %.3f | %.2f | %.3f | %.2f |\n", f->name.c_str(), f->file.size(), ours,
                stb, speed, copy, ratio(ours, copy), hugeCopy, ratio(ours, hugeCopy));
  }
  std::printf("\n| side | BI_BITFIELDS / BI_RGB 32-bit | TGA RLE / raw, 24-bit photo | TGA RLE / raw, 32-bit photo |\n");
  std::printf("|---|---|---|---|\n");
  for (const char* side : {"1024", "4096"}) {
    std::string s = side;
    std::printf("| %s | %.2f | %.2f | %.2f |\n", side,
                ratio(ms(s + "/BMP 32-bit BI_BITFIELDS/cellgl"), ms(s + "/BMP 32-bit BI_RGB/cellgl")),
                ratio(ms(s + "/TGA 24-bit RLE photo/cellgl"), ms(s + "/TGA 24-bit raw/cellgl")),
                ratio(ms(s + "/TGA 32-bit RLE photo/cellgl"), ms(s + "/TGA 32-bit raw/cellgl")));
  }
  if (ms(inflateNames[0]) > 0)
    std::printf("\n1024 PNG RGBA tiles: whole decode cellgl %.3f ms, stb_image %.3f ms; its image data inflated "
                "alone: zlib in one call %.3f ms, zlib in row-sized calls %.3f ms, stb_image's inflater %.3f ms\n",
                ms("1024/PNG RGBA tiles/cellgl"), ms("1024/PNG RGBA tiles/stb_image"), ms(inflateNames[0]),
                ms(inflateNames[1]), ms(inflateNames[2]));
  benchmark::Shutdown();
  return 0;
}
