// The registry's first use from many threads at once, in a process of its own: every thread
// loads images (from memory and by name) and registers readers while the others do, one of them
// by way of openFile's first lookup. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/image/image_readers.h"
#include "cellgl/resource/file_lookup.h"
#include "tests/image/image_fixtures.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

class GreyReader : public ImageReader {
 public:
  explicit GreyReader(int value) : value(value) {}
  TextureImage* load(MemoryFile*) override {
    auto* image = new TextureImage(1, 1, 1);
    uint32_t pixel = packRgba(value, 0, 0, 0);
    image->putLine(0, &pixel);
    return image;
  }

 private:
  int value;
};

struct Picture {
  std::string path, extension;
  Bytes bytes;
};

// Holds every thread until all have arrived, so their first calls overlap.
class StartLine {
 public:
  explicit StartLine(int count) : waiting(count) {}
  void arriveAndWait() {
    std::unique_lock<std::mutex> hold(lock);
    if (--waiting == 0)
      ready.notify_all();
    else
      ready.wait(hold, [this] { return waiting == 0; });
  }

 private:
  std::mutex lock;
  std::condition_variable ready;
  int waiting;
};

TEST(ImageReaderThreads, FirstUseRegistrationAndLoadsFromManyThreadsAtOnce) {
  TempDir dir;
  std::vector<Picture> pictures;
  const std::pair<const char*, const char*> formats[] = {
      {"BMP3", "bmp"}, {"TGA", "tga"}, {"PNG24", "png"}, {"JPEG", "jpg"}, {"DDS", "dds"}};
  for (const auto& f : formats) {
    std::string path = dir.file(std::string("p.") + f.second);
    ASSERT_EQ(runCommand("/usr/bin/convert -size 9x7 gradient:red-blue " + std::string(f.first) +
                         ":" + shellQuote(path)), 0);
    pictures.push_back({path, f.second, readWholeFile(path)});
  }

  const int threads = 8;
  const int rounds = 20;
  StartLine start(threads);
  std::atomic<int> failures{0}, sharedWins{0}, ownAccepted{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      start.arriveAndWait();
      if (t == 0)
        delete openFile(dir.file("nothing-here").c_str());  // the first lookup may come first
      auto shared = std::make_unique<GreyReader>(200);
      if (registerImageReader("shared", shared.get())) {
        shared.release();
        ++sharedWins;
      }
      std::string own = "own" + std::to_string(t);
      auto mine = std::make_unique<GreyReader>(t);
      if (registerImageReader(own.c_str(), mine.get())) {
        mine.release();
        ++ownAccepted;
      }
      for (int round = 0; round < rounds; ++round) {
        const Picture& p = pictures[size_t(t + round) % pictures.size()];
        std::unique_ptr<TextureImage> image(
            round % 2 == 0 ? loadTextureImage(p.bytes.data(), int(p.bytes.size()), p.extension.c_str())
                           : loadTextureImage(p.path.c_str()));
        if (image == nullptr || image->getWidth() != 9 || image->getHeight() != 7)
          ++failures;
        const unsigned char x = 'x';
        std::unique_ptr<TextureImage> grey(loadTextureImage(&x, 1, own.c_str()));
        if (grey == nullptr || pixels(*grey) != Bytes{static_cast<unsigned char>(t)})
          ++failures;
        // A failure sets the calling thread's reason and no other thread's.
        delete loadTextureImage(&x, 1, ("none" + own).c_str());
        if (lastError() != Error::unsupported || std::string(lastErrorMessage()).find("none" + own) ==
                                                     std::string::npos)
          ++failures;
      }
    });
  }
  for (std::thread& w : workers)
    w.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(sharedWins, 1) << "one thread takes a key";
  EXPECT_EQ(ownAccepted, threads);
  GreyReader probe(0);
  for (const char* builtIn : {"bmp", "dds", "jpg", "jpeg", "png", "tga"})
    EXPECT_FALSE(registerImageReader(builtIn, &probe)) << builtIn << " was registered";
}

}  // namespace
