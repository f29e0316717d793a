// Decoding pictures of samples wider than a byte from memory, each against a peer on the same
// bytes: a Radiance .hdr through our reader and through stb_image's stbi_loadf_from_memory; an
// OpenEXR file (half RGB; ZIP and PIZ) through our reader and through OpenEXR's own
// Imf::RgbaInputFile reading into an Rgba buffer; a 16-bit RGB PNG through our reader's
// loadKeepingDepth and through libpng's own row decoding of its 16-bit rows (png_read_image into
// row buffers, the same Adler-32 option as ours). The files are 2048 x 1024, made at start-up by
// oiiotool from a PFM picture of sky-like gradients, highlights and fine texture. Both sides
// copy the file into a fresh buffer first, as our readers take their own.
#include <benchmark/benchmark.h>

#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_HDR
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "cellgl/image/readers/exr_reader.h"
#include "cellgl/image/readers/hdr_reader.h"
#include "cellgl/image/readers/png_reader.h"
#include "cellgl/resource/memory_file.h"

using namespace cellgl;

namespace {

using Bytes = std::vector<unsigned char>;
const int width = 2048, height = 1024;

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A float RGB picture as a PFM file (rows bottom to top): a sky gradient over three decades, a
// few bright suns, and noise in the low bits so that run lengths stay short in the lower half.
void writePicture(const std::string& path) {
  std::string header = "PF\n" + std::to_string(width) + " " + std::to_string(height) + "\n-1.0\n";
  std::vector<float> samples(size_t(width) * height * 3);
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      float grain = y < height / 2 ? 0 : float(noise >> 24) / 2048.0f;
      float sky = std::pow(10.0f, 3.0f * float(y) / height - 1.0f);
      float sun = 0;
      for (int s = 0; s < 4; ++s) {
        float dx = float(x - 300 - 450 * s), dy = float(y - 200 - 150 * s);
        sun += 5000.0f / (1.0f + dx * dx + dy * dy);
      }
      float* p = &samples[(size_t(y) * width + x) * 3];
      p[0] = sky * 0.6f + sun + grain;
      p[1] = sky * 0.8f + sun * 0.9f + grain;
      p[2] = sky + sun * 0.7f + grain;
    }
  }
  std::ofstream out(path, std::ios::binary);
  out.write(header.data(), std::streamsize(header.size()));
  out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
}

struct Files {
  Bytes hdr, exrZip, exrPiz, png16;
};

const Files& files() {
  static Files made = [] {
    Files f;
    char folder[] = "/tmp/cellgl-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
      return f;
    std::string dir = folder, pfm = dir + "/picture.pfm";
    writePicture(pfm);
    auto make = [&](const std::string& options, const std::string& name) {
      std::string out = dir + "/" + name;
      std::string command = "oiiotool " + pfm + " " + options + " -o " + out + " > /dev/null";
      return std::system(command.c_str()) == 0 ? readFile(out) : Bytes();
    };
    f.hdr = make("", "picture.hdr");
    f.exrZip = make("-d half --compression zip", "zip.exr");
    f.exrPiz = make("-d half --compression piz", "piz.exr");
    // Values above 1 clamp: the picture is scaled into range first.
    f.png16 = make("--mulc 0.02 -d uint16", "wide.png");
    std::system(("rm -rf " + dir).c_str());
    return f;
  }();
  return made;
}

void oursBench(benchmark::State& state, ImageReader* reader, const Bytes* bytes) {
  int64_t decoded = 0;
  for (auto _ : state) {
    void* buffer = std::malloc(bytes->size() + 1);
    std::memcpy(buffer, bytes->data(), bytes->size());
    MemoryFile file(buffer, int(bytes->size()));
    std::unique_ptr<TextureImage> image(reader->load(&file));
    if (!image) {
      state.SkipWithError("the reader refused the file");
      return;
    }
    decoded += int64_t(image->getWidth()) * image->getHeight() * image->getPixelBytes();
    benchmark::DoNotOptimize(image->getData());
  }
  state.SetBytesProcessed(decoded);
}

void stbHdrBench(benchmark::State& state) {
  const Bytes& bytes = files().hdr;
  int64_t decoded = 0;
  for (auto _ : state) {
    void* buffer = std::malloc(bytes.size() + 1);
    std::memcpy(buffer, bytes.data(), bytes.size());
    int w = 0, h = 0, c = 0;
    float* pixels = stbi_loadf_from_memory(static_cast<unsigned char*>(buffer), int(bytes.size()), &w, &h, &c, 0);
    std::free(buffer);
    if (pixels == nullptr) {
      state.SkipWithError("stb_image refused the file");
      return;
    }
    decoded += int64_t(w) * h * c * int64_t(sizeof(float));
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
  state.SetBytesProcessed(decoded);
}

// The peer's input: a plain memory stream, as OpenEXR's own programs write one.
class PeerStream : public Imf::IStream {
 public:
  PeerStream(const char* data, uint64_t size) : Imf::IStream("memory"), data(data), size(size) {}
  bool isMemoryMapped() const override { return true; }
  char* readMemoryMapped(int n) override {
    if (at + uint64_t(n) > size)
      throw std::runtime_error("past the end");
    const char* p = data + at;
    at += uint64_t(n);
    return const_cast<char*>(p);
  }
  bool read(char c[], int n) override {
    std::memcpy(c, readMemoryMapped(n), size_t(n));
    return at < size;
  }
  uint64_t tellg() override { return at; }
  void seekg(uint64_t to) override { at = to; }

 private:
  const char* data;
  uint64_t size;
  uint64_t at = 0;
};

void rgbaInputFileBench(benchmark::State& state, const Bytes* bytes) {
  int64_t decoded = 0;
  for (auto _ : state) {
    char* buffer = static_cast<char*>(std::malloc(bytes->size() + 1));
    std::memcpy(buffer, bytes->data(), bytes->size());
    {
      PeerStream stream(buffer, bytes->size());
      Imf::RgbaInputFile input(stream);
      Imath::Box2i window = input.dataWindow();
      int w = window.max.x - window.min.x + 1, h = window.max.y - window.min.y + 1;
      Imf::Array2D<Imf::Rgba> pixels(h, w);
      input.setFrameBuffer(&pixels[0][0] - window.min.x - window.min.y * w, 1, size_t(w));
      input.readPixels(window.min.y, window.max.y);
      decoded += int64_t(w) * h * int64_t(sizeof(Imf::Rgba));
      benchmark::DoNotOptimize(&pixels[0][0]);
    }
    std::free(buffer);
  }
  state.SetBytesProcessed(decoded);
}

// libpng's decoding of the 16-bit rows as the file stores them (big-endian), from memory.
struct PngInput {
  const unsigned char* next;
  size_t left;
};

void readFromMemory(png_structp png, png_bytep out, size_t length) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (length > in->left)
    png_error(png, "file cut short");
  std::memcpy(out, in->next, length);
  in->next += length;
  in->left -= length;
}

void libpngBench(benchmark::State& state) {
  const Bytes& bytes = files().png16;
  int64_t decoded = 0;
  for (auto _ : state) {
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(bytes.size() + 1));
    std::memcpy(buffer, bytes.data(), bytes.size());
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngInput input{buffer, bytes.size()};
    std::vector<png_bytep> rows;
    unsigned char* pixels = nullptr;
    if (setjmp(png_jmpbuf(png)) == 0) {
      png_set_read_fn(png, &input, readFromMemory);
      png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
      png_read_info(png, info);
      png_read_update_info(png, info);
      size_t rowBytes = png_get_rowbytes(png, info);
      uint32_t h = png_get_image_height(png, info);
      pixels = static_cast<unsigned char*>(std::malloc(rowBytes * h));
      for (uint32_t y = 0; y < h; ++y)
        rows.push_back(pixels + rowBytes * y);
      png_read_image(png, rows.data());
      decoded += int64_t(rowBytes) * h;
      benchmark::DoNotOptimize(pixels);
    } else {
      state.SkipWithError("libpng refused the file");
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(pixels);
    std::free(buffer);
  }
  state.SetBytesProcessed(decoded);
}

// Our PNG reader keeping 16 bits.
struct PngKeepingDepth : ImageReader {
  TextureImage* load(MemoryFile* file) override { return PngReader().loadKeepingDepth(file); }
};

PngKeepingDepth pngReader;
HdrReader hdrReader;
ExrReader exrReader;

BENCHMARK_CAPTURE(oursBench, hdr_ours, &hdrReader, &files().hdr)->Unit(benchmark::kMillisecond);
BENCHMARK(stbHdrBench)->Name("hdr_stbi_loadf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(oursBench, exr_zip_ours, &exrReader, &files().exrZip)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rgbaInputFileBench, exr_zip_RgbaInputFile, &files().exrZip)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(oursBench, exr_piz_ours, &exrReader, &files().exrPiz)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rgbaInputFileBench, exr_piz_RgbaInputFile, &files().exrPiz)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(oursBench, png16_ours, &pngReader, &files().png16)->Unit(benchmark::kMillisecond);
BENCHMARK(libpngBench)->Name("png16_libpng_rows")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
