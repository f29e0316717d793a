#pragma once
// Shared by the archive fuzz targets, whose sources open files by name: each input is written to
// one file in a private temporary folder, made at start-up and removed when the fuzzer exits.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzing {

class InputFile {
 public:
  // Makes the folder /tmp/cellgl-fuzz-<tag>-XXXXXX holding the file input.<extension>.
  static void create(const char* tag, const char* extension) {
    std::string pattern = std::string("/tmp/cellgl-fuzz-") + tag + "-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr)
      std::abort();
    folder() = pattern;
    path() = pattern + "/input." + extension;
    std::atexit(remove);
  }

  // Replaces the file's contents with the input and returns its path.
  static const std::string& write(const uint8_t* data, size_t size) {
    FILE* out = std::fopen(path().c_str(), "wb");
    if (out == nullptr)
      std::abort();
    if (size > 0 && std::fwrite(data, 1, size, out) != size)
      std::abort();
    std::fclose(out);
    return path();
  }

 private:
  static std::string& folder() {
    static std::string value;
    return value;
  }
  static std::string& path() {
    static std::string value;
    return value;
  }
  static void remove() {
    ::unlink(path().c_str());
    ::rmdir(folder().c_str());
  }
};

}  // namespace fuzzing
