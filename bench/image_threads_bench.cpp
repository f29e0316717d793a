// Decoding one set of images (BMP, TGA, DDS, JPEG and PNG, 512 x 512 each) from memory through
// loadTextureImage on 1, 2, 4 and 8 threads at once: images decoded per second of wall time, to
// show the registry adds no lock contention to the readers' work. The files are made at start-up
// by ImageMagick.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cellgl/image/image_readers.h"

using namespace cellgl;

namespace {

using Bytes = std::vector<unsigned char>;

struct Picture {
  std::string extension;
  Bytes bytes;
};

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A swirled gradient: smooth areas and edges, so no format sees only flat colour.
std::vector<Picture> makePictures() {
  char folder[] = "/tmp/cellgl-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr)
    return {};
  std::string dir = folder;
  const std::pair<const char*, const char*> formats[] = {
      {"BMP3", "bmp"}, {"TGA", "tga"}, {"DDS", "dds"}, {"JPEG", "jpg"}, {"PNG24", "png"}};
  std::vector<Picture> pictures;
  for (const auto& f : formats) {
    std::string path = dir + "/picture." + f.second;
    std::string command = std::string("/usr/bin/convert -size 512x512 gradient:red-blue -swirl 270 ") +
                          f.first + ":" + path;
    if (std::system(command.c_str()) != 0)
      return {};
    pictures.push_back({f.second, readFile(path)});
  }
  std::system(("rm -rf " + dir).c_str());
  return pictures;
}

const std::vector<Picture>& pictures() {
  static const std::vector<Picture> all = makePictures();
  return all;
}

void BM_DecodeSetFromMemory(benchmark::State& state) {
  const std::vector<Picture>& set = pictures();
  if (set.empty()) {
    state.SkipWithError("ImageMagick could not make the pictures");
    return;
  }
  for (auto _ : state) {
    for (const Picture& p : set) {
      std::unique_ptr<TextureImage> image(
          loadTextureImage(p.bytes.data(), int(p.bytes.size()), p.extension.c_str()));
      if (!image) {
        state.SkipWithError("a picture did not decode");
        return;
      }
      benchmark::DoNotOptimize(image->getData());
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

}  // namespace

BENCHMARK(BM_DecodeSetFromMemory)
    ->Threads(1)->Threads(2)->Threads(4)->Threads(8)
    ->UseRealTime()->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
