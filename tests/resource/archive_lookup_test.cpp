// Archives on the lookup path. The source list lives for the whole process, so this program
// holds one scenario and every name in it is its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cellgl/resource/file_lookup.h"
#include "cellgl/resource/rar_source.h"
#include "cellgl/resource/zip_source.h"
#include "tests/support/archive_writers.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

std::string text(const MemoryFile& file) {
  return std::string(reinterpret_cast<const char*>(file.getPtr(0)), static_cast<size_t>(file.getLength()));
}

RarItem rarItem(std::string name, std::string data) {
  RarItem r;
  r.name = std::move(name);
  r.data = toBytes(data);
  return r;
}

TEST(ArchiveLookup, FolderThenZipThenRar) {
  TempDir dir;
  dir.write("folder/only-in-folder.txt", std::string("folder"));
  dir.write("packed/maps/level1.txt", std::string("from the zip"));
  dir.write("packed/only-in-zip.txt", std::string("zip only"));
  ASSERT_EQ(runCommand("cd " + shellQuote(dir.file("packed")) + " && zip -q -r ../data.zip ."), 0);
  std::string rar = dir.write("data.rar", buildStoredRar5({rarItem("maps/level1.txt", "from the rar"),
                                                           rarItem("only-in-rar.txt", "rar only")}));

  ASSERT_TRUE(addFolderSource(dir.file("folder").c_str()));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(addZipSource(dir.file("data.zip").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Added zip source: " + dir.file("data.zip") + "\n");
  ASSERT_TRUE(addRarSource(rar.c_str()));

  struct {
    const char* name;
    const char* expected;  // null: found nowhere
  } cases[] = {
      {"maps/level1.txt", "from the zip"},  // the folder lacks it; the ZIP comes before the RAR
      {"Maps\\Level1.TXT", "from the zip"},
      {"only-in-folder.txt", "folder"},
      {"only-in-zip.txt", "zip only"},
      {"only-in-rar.txt", "rar only"},
      {"ONLY-IN-RAR.TXT", nullptr},  // the RAR source matches case exactly
      {"nowhere.txt", nullptr},
  };
  for (const auto& c : cases) {
    std::unique_ptr<MemoryFile> file(openFile(c.name));
    if (c.expected == nullptr) {
      EXPECT_EQ(file, nullptr) << c.name;
    } else {
      ASSERT_NE(file, nullptr) << c.name;
      EXPECT_EQ(text(*file), c.expected) << c.name;
    }
  }
}

}  // namespace
