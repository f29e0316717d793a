// Decoding a 2048 x 2048 picture from memory with each image reader, against stb_image on the
// same bytes, as MB/s of decoded pixels. stb_image has no DDS decoder: the DDS reader is set
// against stb_image on the same pixels as an uncompressed 32-bit TGA, the nearest format it reads.
// The files are made at start-up: BMP, TGA and DDS byte by byte, PNG by ImageMagick, JPEG by cjpeg.
// The PNG's image data is also inflated alone, by zlib in one call and in row-sized calls (as
// libpng makes them) and by stb_image's inflater: the ceiling any reader built on libpng can reach.
#include <benchmark/benchmark.h>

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

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <zlib.h>

#include "cellgl/image/readers/bmp_reader.h"
#include "cellgl/image/readers/dds_reader.h"
#include "cellgl/image/readers/jpeg_reader.h"
#include "cellgl/image/readers/png_reader.h"
#include "cellgl/image/readers/tga_reader.h"
#include "cellgl/resource/memory_file.h"

using namespace cellgl;

namespace {

using Bytes = std::vector<unsigned char>;
const int side = 2048;

void put16(Bytes& out, unsigned v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}

void put32(Bytes& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// RGBA, top row first: flat tiles of 32 x 8 pixels (runs for the run-length coder) between
// tiles of gradients and fine texture, about half and half.
Bytes picture() {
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

Bytes bmp24(const Bytes& rgba) {
  const uint32_t rowBytes = (side * 3 + 3) & ~3u;
  Bytes out;
  put16(out, 0x4D42);
  put32(out, 54 + rowBytes * side);
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);
  put32(out, side);
  put32(out, side);
  put16(out, 1);
  put16(out, 24);
  put32(out, 0);
  put32(out, rowBytes * side);
  put32(out, 2835);
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  for (int y = side - 1; y >= 0; --y) {
    size_t start = out.size();
    for (int x = 0; x < side; ++x) {
      const unsigned char* p = &rgba[(size_t(y) * side + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0]});
    }
    out.resize(start + rowBytes, 0);
  }
  return out;
}

Bytes tgaHeader(int imageType) {
  Bytes out = {0, 0, static_cast<unsigned char>(imageType), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put16(out, side);
  put16(out, side);
  out.push_back(32);
  out.push_back(8);  // 8 alpha bits, bottom origin
  return out;
}

void putBgra(Bytes& out, const unsigned char* p) {
  out.insert(out.end(), {p[2], p[1], p[0], p[3]});
}

// Run-length packets within each row, bottom row first.
Bytes tga32Rle(const Bytes& rgba) {
  Bytes out = tgaHeader(10);
  for (int y = side - 1; y >= 0; --y) {
    const unsigned char* row = &rgba[size_t(y) * side * 4];
    int x = 0;
    while (x < side) {
      int run = 1;
      while (x + run < side && run < 128 && std::memcmp(row + 4 * x, row + 4 * (x + run), 4) == 0)
        ++run;
      if (run > 1) {
        out.push_back(static_cast<unsigned char>(0x80 | (run - 1)));
        putBgra(out, row + 4 * x);
        x += run;
        continue;
      }
      int raw = 1;
      while (x + raw < side && raw < 128 &&
             (x + raw + 1 >= side || std::memcmp(row + 4 * (x + raw), row + 4 * (x + raw + 1), 4) != 0))
        ++raw;
      out.push_back(static_cast<unsigned char>(raw - 1));
      for (int i = 0; i < raw; ++i)
        putBgra(out, row + 4 * (x + i));
      x += raw;
    }
  }
  return out;
}

Bytes tga32(const Bytes& rgba) {
  Bytes out = tgaHeader(2);
  for (int y = side - 1; y >= 0; --y) {
    for (int x = 0; x < side; ++x)
      putBgra(out, &rgba[(size_t(y) * side + x) * 4]);
  }
  return out;
}

Bytes dds32(const Bytes& rgba) {
  Bytes out = {'D', 'D', 'S', ' '};
  put32(out, 124);
  put32(out, 0x100F);
  put32(out, side);
  put32(out, side);
  put32(out, side * 4);
  put32(out, 0);
  put32(out, 1);
  out.resize(76, 0);
  put32(out, 32);
  put32(out, 0x41);
  put32(out, 0);
  put32(out, 32);
  for (uint32_t mask : {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u})
    put32(out, mask);
  put32(out, 0x1000);
  out.resize(128, 0);
  for (size_t i = 0; i < rgba.size(); i += 4)
    putBgra(out, &rgba[i]);
  return out;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// PNG and JPEG through the real tools, from the raw picture.
Bytes throughTool(const Bytes& rgba, const std::string& kind) {
  char folder[] = "/tmp/cellgl-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr)
    return {};
  std::string dir = folder, raw = dir + "/picture.rgba", out = dir + "/out";
  {
    std::ofstream file(raw, std::ios::binary);
    file.write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
  }
  std::string size = std::to_string(side) + "x" + std::to_string(side);
  std::string command;
  if (kind == "png")
    command = "/usr/bin/convert -size " + size + " -depth 8 rgba:" + raw + " PNG32:" + out;
  else
    command = "/usr/bin/convert -size " + size + " -depth 8 rgba:" + raw + " -alpha off ppm:" + dir +
              "/p.ppm && cjpeg -quality 90 -outfile " + out + " " + dir + "/p.ppm";
  Bytes result;
  if (std::system(command.c_str()) == 0)
    result = readFile(out);
  std::system(("rm -rf " + dir).c_str());
  return result;
}

struct Format {
  const char* name;
  Bytes file;     // for our reader
  Bytes stbFile;  // for stb_image: the same bytes, or for DDS the same pixels as a TGA
  ImageReader* reader;
};

std::vector<Format>& formats() {
  static std::vector<Format> all;
  return all;
}

void oursBench(benchmark::State& state, const Format* format) {
  int64_t decoded = 0;
  for (auto _ : state) {
    void* buffer = std::malloc(format->file.size() + 1);
    std::memcpy(buffer, format->file.data(), format->file.size());
    MemoryFile file(buffer, int(format->file.size()));
    std::unique_ptr<TextureImage> image(format->reader->load(&file));
    if (!image) {
      state.SkipWithError("the reader refused the file");
      return;
    }
    decoded += int64_t(image->getWidth()) * image->getHeight() * image->getNumComponents();
    benchmark::DoNotOptimize(image->getData());
  }
  state.SetBytesProcessed(decoded);
}

void stbBench(benchmark::State& state, const Format* format) {
  int64_t decoded = 0;
  for (auto _ : state) {
    // The copy keeps the work the same as ours, which takes its own buffer.
    void* buffer = std::malloc(format->stbFile.size() + 1);
    std::memcpy(buffer, format->stbFile.data(), format->stbFile.size());
    int w = 0, h = 0, c = 0;
    unsigned char* pixels =
        stbi_load_from_memory(static_cast<unsigned char*>(buffer), int(format->stbFile.size()), &w, &h, &c, 0);
    std::free(buffer);
    if (pixels == nullptr) {
      state.SkipWithError("stb_image refused the file");
      return;
    }
    decoded += int64_t(w) * h * c;
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
  state.SetBytesProcessed(decoded);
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

// The filtered rows of the side x side RGBA picture: a filter byte before each row.
const size_t filteredBytes = size_t(side) * (side * 4 + 1);

// zlib inflating into a fresh buffer, `piece` bytes of output per call. The Adler-32 check is
// skipped, as the PNG reader has libpng skip it.
void zlibInflateBench(benchmark::State& state, const Bytes* data, size_t piece) {
  for (auto _ : state) {
    unsigned char* out = static_cast<unsigned char*>(std::malloc(filteredBytes));
    z_stream stream = {};
    inflateInit(&stream);
    inflateValidate(&stream, 0);
    stream.next_in = const_cast<unsigned char*>(data->data());
    stream.avail_in = unsigned(data->size());
    size_t done = 0;
    int result = Z_OK;
    while (result == Z_OK && done < filteredBytes) {
      const size_t n = std::min(piece, filteredBytes - done);
      stream.next_out = out + done;
      stream.avail_out = unsigned(n);
      result = inflate(&stream, n == filteredBytes ? Z_FINISH : Z_NO_FLUSH);
      done += n - stream.avail_out;
    }
    inflateEnd(&stream);
    if (done != filteredBytes) {
      std::free(out);
      state.SkipWithError("zlib refused the image data");
      return;
    }
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  // Counted as the decoded pixels, to set beside the readers' rates.
  state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 4);
}

// stb_image's inflater, called as its PNG decoder calls it.
void stbInflateBench(benchmark::State& state, const Bytes* data) {
  for (auto _ : state) {
    int length = 0;
    char* out = stbi_zlib_decode_malloc_guesssize_headerflag(reinterpret_cast<const char*>(data->data()),
                                                             int(data->size()), int(filteredBytes), &length, 1);
    if (out == nullptr || size_t(length) != filteredBytes) {
      std::free(out);
      state.SkipWithError("stb_image refused the image data");
      return;
    }
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 4);
}

// Keeps the throughput of every run, to print ours against stb_image at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto found = run.counters.find("bytes_per_second");
      if (found != run.counters.end())
        rates[run.benchmark_name()] = found->second.value / 1e6;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  Bytes rgba = picture();
  static BmpReader bmp;
  static TgaReader tga;
  static DdsReader dds;
  static PngReader png;
  static JpegReader jpeg;
  Bytes bmpFile = bmp24(rgba), tgaFile = tga32Rle(rgba), ddsFile = dds32(rgba);
  Bytes pngFile = throughTool(rgba, "png"), jpegFile = throughTool(rgba, "jpeg");
  if (pngFile.empty() || jpegFile.empty()) {
    std::fprintf(stderr, "making the PNG and JPEG files failed (ImageMagick, cjpeg)\n");
    return 1;
  }
  formats() = {{"BMP 24-bit", bmpFile, bmpFile, &bmp},
               {"TGA 32-bit RLE", tgaFile, tgaFile, &tga},
               {"DDS 32-bit", ddsFile, tga32(rgba), &dds},
               {"PNG RGBA", pngFile, pngFile, &png},
               {"JPEG baseline", jpegFile, jpegFile, &jpeg}};
  for (const Format& f : formats()) {
    benchmark::RegisterBenchmark((std::string(f.name) + "/cellgl").c_str(), oursBench, &f)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(f.name) + "/stb_image").c_str(), stbBench, &f)
        ->Unit(benchmark::kMillisecond);
  }
  static Bytes pngData = pngImageData(pngFile);
  const char* oneCall = "PNG RGBA image data/zlib one call";
  const char* rowCalls = "PNG RGBA image data/zlib row calls";
  const char* stbInflate = "PNG RGBA image data/stb_image";
  benchmark::RegisterBenchmark(oneCall, zlibInflateBench, &pngData, filteredBytes)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(rowCalls, zlibInflateBench, &pngData, size_t(side * 4 + 1))
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(stbInflate, stbInflateBench, &pngData)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // With --benchmark_repetitions the medians are compared.
  auto rate = [&reporter](const std::string& name) {
    auto median = reporter.rates.find(name + "_median");
    return median != reporter.rates.end() ? median->second : reporter.rates[name];
  };
  std::printf("\n| format | file bytes | cellgl MB/s | stb_image MB/s | cellgl / stb_image |\n");
  std::printf("|---|---|---|---|---|\n");
  for (const Format& f : formats()) {
    double ours = rate(std::string(f.name) + "/cellgl");
    double theirs = rate(std::string(f.name) + "/stb_image");
    std::printf("| %s | %zu | %.0f | %.0f | %.2f |\n", f.name, f.file.size(), ours, theirs,
                theirs > 0 ? ours / theirs : 0.0);
  }
  if (rate(oneCall) > 0 || rate(rowCalls) > 0 || rate(stbInflate) > 0)
    std::printf("\nPNG RGBA image data inflated alone, MB/s of the same pixels: zlib in one call %.0f, "
                "zlib in row-sized calls %.0f, stb_image %.0f\n",
                rate(oneCall), rate(rowCalls), rate(stbInflate));
  benchmark::Shutdown();
  return 0;
}
