#pragma once
// Conformance files and golden tables: every file of a conformance folder decoded, its result
// kept as one CSV line "file,width,height,components,hash" (or "file,null" when refused) and compared
// with tests/image/golden/<name>.csv. A mismatch prints both lines; the actual table is left
// in the build folder; with CELLGL_UPDATE_GOLDEN set the committed table is rewritten for review.

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/image/image_fixtures.h"
#include "tests/support/netpbm.h"
#include "tests/support/temp_dir.h"

// The conformance folder: CELLGL_CONFORMANCE_DIR from the environment, else the build's default.
inline std::string conformanceDir() {
  const char* fromEnvironment = std::getenv("CELLGL_CONFORMANCE_DIR");
  if (fromEnvironment != nullptr && *fromEnvironment != '\0')
    return fromEnvironment;
  return CELLGL_CONFORMANCE_DIR;
}

inline bool isDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Regular files of folder whose names end in suffix, sorted.
inline std::vector<std::string> filesIn(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      struct stat info;
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
          ::stat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
        names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string goldenLine(const std::string& file, const TextureImage* image, const Bytes& block) {
  if (image == nullptr)
    return file + ",null";
  std::ostringstream line;
  line << file << ',' << image->getWidth() << ',' << image->getHeight() << ','
       << image->getNumComponents() << ',' << pixelHash(block);
  return line.str();
}

// The line of an uncompressed image (or a refusal), hashing its pixel bytes.
inline std::string goldenLine(const std::string& file, const TextureImage* image) {
  return goldenLine(file, image, image != nullptr ? pixels(*image) : Bytes{});
}

// Compares lines (in order) with the committed table tests/image/golden/<name>.csv.
inline void expectGolden(const std::string& name, const std::vector<std::string>& lines) {
  std::string committed = std::string(CELLGL_SOURCE_DIR) + "/tests/image/golden/" + name + ".csv";
  std::string header =
      "# file,width,height,components,FNV-1a of the pixel bytes (row 0 first; the blocks of a DXT "
      "image); null: refused";
  const char* update = std::getenv("CELLGL_UPDATE_GOLDEN");
  std::string actualPath = (update != nullptr && *update != '\0') ? committed : name + ".actual.csv";
  {
    std::ofstream out(actualPath, std::ios::trunc);
    out << header << '\n';
    for (const std::string& line : lines)
      out << line << '\n';
  }
  std::ifstream in(committed);
  ASSERT_TRUE(in.good()) << "no golden table " << committed << "; the actual one is in " << actualPath;
  std::vector<std::string> expected;
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, header);
  while (std::getline(in, line)) {
    if (!line.empty())
      expected.push_back(line);
  }
  std::map<std::string, std::string> byFile;
  for (const std::string& e : expected)
    byFile[e.substr(0, e.find(','))] = e;
  for (const std::string& actual : lines) {
    std::string file = actual.substr(0, actual.find(','));
    auto found = byFile.find(file);
    if (found == byFile.end()) {
      ADD_FAILURE() << "not in " << committed << ": " << actual;
      continue;
    }
    EXPECT_EQ(actual, found->second) << "golden table differs (actual table in " << actualPath << ")";
    byFile.erase(found);
  }
  for (const auto& missing : byFile)
    ADD_FAILURE() << "in the golden table but not produced: " << missing.second;
}

// ImageMagick's decoding of a file's first image as 8-bit samples of channels ("RGB" or "RGBA"),
// flipped to bottom row first like our images unless told otherwise; empty when it cannot decode it.
inline Bytes imageMagick(const TempDir& scratch, const std::string& path, const std::string& channels,
                         bool flip = true) {
  std::string out = scratch.file("decoded.raw");
  std::remove(out.c_str());
  std::string command = "/usr/bin/convert " + shellQuote(path) + "[0]" + (flip ? " -flip" : "") + " -depth 8 " + channels +
                        ":" + shellQuote(out) + " 2>/dev/null";
  if (runCommand(command) != 0)
    return {};
  return readWholeFile(out);
}

// The image's rows turned upside down: row 0 of the result is the image's last row.
inline Bytes flipRows(const TextureImage& image) {
  size_t row = size_t(image.getWidth()) * image.getNumComponents();
  Bytes flipped;
  for (int y = image.getHeight() - 1; y >= 0; --y)
    flipped.insert(flipped.end(), image.getData() + row * y, image.getData() + row * (y + 1));
  return flipped;
}
