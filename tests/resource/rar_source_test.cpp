/*
 * Builds RAR 4 and RAR 5 archives, writes them to a temporary folder and checks that members come
 * back through RarSource byte for byte or not at all. A test registers an archive by constructing
 * the source, asks for members by name and owns each file it gets, hence the unique_ptr around
 * getFile. Names and sizes come separately from rarListArchive, through listed(). Other tests
 * bound the time and the amount of decompression, or feed in cut, foreign and malformed files. The
 * last two tests read ready-made archives from folders, and the second of these folders may be
 * absent.
 */
#include "cellgl/resource/rar_source.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/resource/rar_archive.h"
#include "tests/support/archive_writers.h"
#include "tests/support/memory_files.h"
#include "tests/support/sha256.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

// libarchive asks for impossible buffer sizes on some hostile headers and copes with the null
// that malloc then returns; under the sanitizer the allocator must return that null too.
extern "C" const char* __asan_default_options() {
  // The sanitizer runtime finds this function by its unmangled name at startup, hence extern "C".
  // Without the sanitizer it has no effect.
  return "allocator_may_return_null=1";
}

namespace {

// Names and sizes of what rarListArchive reports.
std::map<std::string, unsigned long long> listed(const std::string& archive) {
  RarMember* list = nullptr;
  int count = rarListArchive(archive.c_str(), &list);
  std::map<std::string, unsigned long long> out;
  for (RarMember* m = list; m != nullptr; m = m->next)
    out[m->name] = m->size;
  // The map holds one entry per name, so this also fails when a name is listed twice. For an empty
  // list the count must be 0, so an error code such as -1 would fail too.
  EXPECT_EQ(count, static_cast<int>(out.size()));
  // The names were copied into the map's keys, so the result does not point into the freed list.
  rarFreeList(list);
  return out;
}

using Writer = Bytes (*)(const std::vector<RarItem>&);

// Pairs an archive writer with the label shown on failure. Tests that loop over formats pass the
// same items to both writers, so a change to RarItem has to be honoured by both.
struct Format {
  const char* label;
  Writer write;
};

const Format formats[] = {{"RAR 4", buildStoredRar4}, {"RAR 5", buildStoredRar5}};

RarItem item(std::string name, Bytes data) {
  RarItem r;
  r.name = std::move(name);
  r.data = std::move(data);
  return r;
}

RarItem folder(std::string name) {
  RarItem r;
  r.name = std::move(name);
  r.directory = true;
  return r;
}

TEST(RarSource, StoredArchivesComeBackByteForByte) {
  Bytes big = noise(300000, 5);
  for (const Format& format : formats) {
    SCOPED_TRACE(format.label);
    TempDir dir;
    std::string archive = dir.write("stored.rar", format.write({
        item("readme.txt", toBytes("hello from a stored member\n")),
        folder("textures"),
        item("textures/Wall.tga", big),
        item("empty.dat", {}),
    }));
    RarSource source(archive);
    ASSERT_TRUE(source.isOk());
    // The text of readme.txt is 26 characters and a newline, so 27 bytes. The empty file is listed
    // with size 0, while the folder is left out.
    EXPECT_EQ(listed(archive), (std::map<std::string, unsigned long long>{
                                   {"readme.txt", 27}, {"textures/Wall.tga", big.size()}, {"empty.dat", 0}}))
        << "directories are not listed";
    // Either separator reaches a member, but case must match and the whole path is needed:
    // "Wall.tga" without its folder finds nothing.
    struct {
      const char* asked;
      const Bytes* expected;  // null: nothing comes back
    } cases[] = {
        {"readme.txt", nullptr}, {"textures/Wall.tga", &big}, {"textures\\Wall.tga", &big},
        {"textures/wall.tga", nullptr}, {"TEXTURES/WALL.TGA", nullptr}, {"textures", nullptr},
        {"Wall.tga", nullptr}, {"", nullptr},
    };
    Bytes readme = toBytes("hello from a stored member\n");
    // The first row is completed here because readme is declared after the table. Left null, the
    // row would demand that nothing comes back.
    cases[0].expected = &readme;
    for (const auto& c : cases) {
      std::unique_ptr<MemoryFile> file(source.getFile(c.asked));
      if (c.expected == nullptr) {
        EXPECT_EQ(file, nullptr) << c.asked;
      } else {
        ASSERT_NE(file, nullptr) << c.asked;
        EXPECT_EQ(contents(*file), *c.expected) << c.asked;
      }
    }
    // An empty member is not a missing one: it gives a usable file of length 0 instead of null.
    std::unique_ptr<MemoryFile> empty(source.getFile("empty.dat"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isOk());
    EXPECT_EQ(empty->getLength(), 0);
  }
}

// A member whose data does not match its header gives null; the rest of the archive stays
// readable.
TEST(RarSource, MembersThatDisagreeWithTheirHeadersGiveNull) {
  // These are 20 bytes, so a delta of 7 declares 27 and a delta of -7 declares 13.
  Bytes data = toBytes("twenty bytes of data");
  struct Case {
    const char* label;
    long long sizeDelta;
    bool badCrc;
    bool largeSizes;  // RAR 4 headers with 64-bit size fields
  } cases[] = {
      {"declared size larger than the data", 7, false, false},
      {"declared size smaller than the data", -7, false, false},
      {"declared size smaller, 64-bit size fields", -7, false, true},
      {"declared size far larger than the data", 1 << 30, false, false},
      {"data CRC wrong", 0, true, false},
      {"data CRC wrong, 64-bit size fields", 0, true, true},
  };
  for (const Format& format : formats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(format.label) + ": " + c.label);
      RarItem bad = item("bad.txt", data);
      bad.sizeDelta = c.sizeDelta;
      bad.badDataCrc = c.badCrc;
      bad.largeSizes = c.largeSizes;
      RarItem last = item("last.txt", toBytes("last"));
      last.largeSizes = c.largeSizes;
      TempDir dir;
      // The bad member stands between two good ones. Reading last.txt shows that the walk through
      // the archive gets past it, and good.txt that members before it are not affected.
      std::string archive =
          dir.write("bad.rar", format.write({item("good.txt", toBytes("good")), folder("d"), bad, last}));
      RarSource source(archive);
      ASSERT_TRUE(source.isOk());
      EXPECT_EQ(std::unique_ptr<MemoryFile>(source.getFile("bad.txt")), nullptr);
      for (const char* name : {"good.txt", "last.txt"}) {
        std::unique_ptr<MemoryFile> good(source.getFile(name));
        ASSERT_NE(good, nullptr) << name;
        // Each good member holds the first four letters of its own name, "good" or "last".
        EXPECT_EQ(contents(*good), toBytes(std::string(name).substr(0, 4))) << name;
      }
    }
  }
}

// Service headers (comments and the like) are no members and do not shift which header a
// member is checked against.
TEST(RarSource, ServiceHeadersBetweenMembersAreSkipped) {
  RarItem comment = item("CMT", toBytes("an archive comment"));
  comment.service = true;
  for (const Format& format : formats) {
    SCOPED_TRACE(format.label);
    RarItem bad = item("bad.txt", toBytes("bad data"));
    bad.badDataCrc = true;
    TempDir dir;
    // bad.txt is the second member but the fourth item written. If service headers were counted as
    // members, its data would be checked against another item's header, and a.txt and b.txt could
    // fail in its place.
    std::string archive = dir.write("service.rar", format.write({comment, item("a.txt", toBytes("alpha")), comment,
                                                                 bad, comment, item("b.txt", toBytes("beta"))}));
    EXPECT_EQ(listed(archive), (std::map<std::string, unsigned long long>{{"a.txt", 5}, {"bad.txt", 8}, {"b.txt", 4}}));
    RarSource source(archive);
    ASSERT_TRUE(source.isOk());
    std::unique_ptr<MemoryFile> a(source.getFile("a.txt")), b(source.getFile("b.txt"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(contents(*a), toBytes("alpha"));
    EXPECT_EQ(contents(*b), toBytes("beta"));
    EXPECT_EQ(std::unique_ptr<MemoryFile>(source.getFile("bad.txt")), nullptr);
    EXPECT_EQ(std::unique_ptr<MemoryFile>(source.getFile("CMT")), nullptr);
  }
}

// Uses the steady clock, so a change of the system time during a test cannot distort the result.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Compressed members from the test encoder come back exactly through libarchive.
TEST(RarSource, CompressedMembersComeBackExactly) {
  TempDir dir;
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    std::string path = dir.write("runs.rar", buildRar5Runs({{"a.txt", 3}, {"b.txt", 10}, {"c.txt", 0}}, solid));
    RarSource source(path);
    // The names are asked for in reverse order of storage. In a solid archive a member can be
    // decoded only after those before it, so each request has to start again from the first member
    // instead of going on from where the last one stopped.
    for (auto [name, repeats] : {std::pair<const char*, uint64_t>{"c.txt", 0}, {"b.txt", 10}, {"a.txt", 3}}) {
      std::unique_ptr<MemoryFile> file(source.getFile(name));
      ASSERT_NE(file, nullptr) << name << ": " << lastErrorMessage();
      EXPECT_EQ(contents(*file), Bytes(rar5RunLength(repeats), 'A')) << name;
    }
  }
}

// A 1 MB solid archive of 500 members that each decode to 67 MB (33 GB in all): listed from
// its headers at once, a miss costs nothing, and a member is refused when what must be decoded
// before it passes the limit.
TEST(RarSource, SolidArchiveIsListedWithoutDecompressing) {
  const uint64_t repeats = 16384;
  std::vector<Rar5RunItem> items;
  for (int i = 0; i < 500; i++)
    items.push_back({"m" + std::to_string(i), repeats, -1, false});
  TempDir dir;
  std::string path = dir.write("solid.rar", buildRar5Runs(items, true));
  // The clock starts after the archive is built and written, so the bound covers only registration
  // and one failed lookup.
  auto start = std::chrono::steady_clock::now();
  RarSource source(path);
  ASSERT_TRUE(source.isOk());
  EXPECT_EQ(source.getFile("missing"), nullptr);
  double seconds = secondsSince(start);
  std::printf("solid archive of %zu bytes: registered and missed in %.4f s\n", readWholeFile(path).size(), seconds);
  EXPECT_LT(seconds, 0.25);

  // Three members of 67 MB fit the 256 MiB limit; the fourth would make 268 MB.
  std::unique_ptr<MemoryFile> third(source.getFile("m2"));
  ASSERT_NE(third, nullptr) << lastErrorMessage();
  // Members count from m0, so reaching m2 means decoding three of them. The length and both end
  // bytes are checked.
  ASSERT_EQ(static_cast<uint64_t>(third->getLength()), rar5RunLength(repeats));
  EXPECT_EQ(*third->getPtr(0), 'A');
  EXPECT_EQ(*third->getPtr(third->getLength() - 1), 'A');
  // m3 is the first member over the limit, and m499 would need all 500 decoded. The refusal has to
  // come from the sizes in the headers, or the time bound below could not hold.
  for (const char* name : {"m3", "m499"}) {
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(std::unique_ptr<MemoryFile>(source.getFile(name)), nullptr) << name;
    EXPECT_EQ(lastError(), Error::overLimit) << name;
    EXPECT_NE(std::string(lastErrorMessage()).find("solid"), std::string::npos) << lastErrorMessage();
    EXPECT_LT(secondsSince(start), 0.05) << name << " is refused before any decompression";
  }
}

TEST(RarSource, WhatIsNoReadableArchiveIsRefusedAtRegistration) {
  TempDir dir;
  std::string text = dir.write("notes.rar", std::string("just some text, not an archive\n"));
  std::string zip = dir.file("really.rar");
  // A real ZIP under a .rar name: the content has to decide, not the extension. The command needs
  // the zip tool to be installed.
  ASSERT_EQ(runCommand("cd " + shellQuote(dir.path()) + " && echo data > d.txt && zip -q really.rar d.txt"), 0);
  Bytes rar5 = buildStoredRar5({item("a.txt", toBytes("a"))});
  // Ten bytes hold the 8-byte RAR 5 signature and the start of the first header, so the file
  // begins like an archive but has no member to list.
  std::string cut = dir.write("cut.rar", Bytes(rar5.begin(), rar5.begin() + 10));
  // A well-formed archive that holds only folders has nothing to hand out and is refused as well.
  std::string onlyFolders = dir.write("folders.rar", buildStoredRar5({folder("a"), folder("a/b")}));
  for (const std::string& path : {text, zip, cut, onlyFolders, dir.file("missing.rar"), dir.path()}) {
    // Each capture must be closed by GetCapturedStdout before the next path starts a new one.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(addRarSource(path.c_str())) << path;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << path;
  }
  EXPECT_FALSE(addRarSource(nullptr));
}

// Names that are no valid UTF-8 must not end the process, whatever errno holds from earlier
// failed allocations (libarchive reads a stale ENOMEM as its own and exits).
TEST(RarSource, BadNamesAfterAFailedAllocationAreSurvived) {
  TempDir dir;
  for (const Format& format : formats) {
    SCOPED_TRACE(format.label);
    std::string path = dir.write(std::string("bad-name-") + (format.write == buildStoredRar4 ? "4" : "5") + ".rar",
                                 format.write({item("\xff\xfe\xc3(bad", toBytes("x")), item("good.txt", toBytes("good"))}));
    // Set again before each step, because the step before may have changed errno. The result for
    // good.txt is not checked: the test passes if the process is still running at the end.
    errno = ENOMEM;
    RarSource source(path);
    errno = ENOMEM;
    std::unique_ptr<MemoryFile> good(source.getFile("good.txt"));
    errno = ENOMEM;
    listed(path);
  }
}

TEST(RarSource, AskingTwiceGivesTwoIndependentFiles) {
  TempDir dir;
  std::string archive = dir.write("twice.rar", buildStoredRar5({item("shader.vsh", toBytes("void main() {}"))}));
  RarSource source(archive);
  std::unique_ptr<MemoryFile> first(source.getFile("shader.vsh"));
  std::unique_ptr<MemoryFile> second(source.getFile("shader.vsh"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Each request must give its own buffer and position. After first moves to 5, second still reads
  // 'v' from offset 0, and it must stay readable once first is destroyed.
  EXPECT_NE(first->getPtr(0), second->getPtr(0));
  first->seek(5);
  EXPECT_EQ(second->getByte(), 'v');
  first.reset();
  EXPECT_EQ(contents(*second), toBytes("void main() {}"));
}

TEST(RarSource, EveryTruncationOfAnArchiveIsSafe) {
  for (const Format& format : formats) {
    SCOPED_TRACE(format.label);
    Bytes full = format.write({item("a.txt", toBytes("alpha alpha")), folder("d"), item("d/b.txt", toBytes("beta"))});
    TempDir dir;
    // Runs over every proper prefix, from the empty file to one byte short of the whole. isOk() is
    // not asked, so getFile must also cope with a source that was refused.
    for (size_t length = 0; length < full.size(); length++) {
      std::string archive = dir.write("cut.rar", Bytes(full.begin(), full.begin() + static_cast<long>(length)));
      RarSource source(archive);
      for (const char* name : {"a.txt", "d/b.txt"}) {
        std::unique_ptr<MemoryFile> file(source.getFile(name));
        // Null is accepted at any length; what may not happen is a file with wrong or partial
        // contents.
        if (file != nullptr) {
          EXPECT_EQ(contents(*file), toBytes(name[0] == 'a' ? "alpha alpha" : "beta")) << length;
        }
      }
    }
  }
}

// Inputs the fuzzer found troublesome: each is read to the end, quickly, and whatever comes
// out has its listed size.
TEST(RarSource, FuzzFindingsAreHandledCleanly) {
  std::string findings = std::string(CELLGL_SOURCE_DIR) + "/tests/resource/fuzz_findings/rar";
  // Guards against an empty folder, with which the loop would check nothing and still pass.
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(findings)) {
    SCOPED_TRACE(entry.path().filename().string());
    seen++;
    auto start = std::chrono::steady_clock::now();
    std::string path = entry.path().string();
    RarSource source(path);
    for (const auto& [member, size] : listed(path)) {
      std::unique_ptr<MemoryFile> file(source.getFile(member));
      // The size comes from the listing, so a member may fail to extract but may not come out with
      // another length.
      if (file != nullptr) {
        EXPECT_EQ(static_cast<unsigned long long>(file->getLength()), size) << member;
      }
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
  }
  EXPECT_GT(seen, 0);
}

// One line of the manifest, kept as text. A member of "-" stands for the whole archive. The
// expected field holds either a SHA-256 in hex or a note that starts with "fails to extract".
struct ManifestRow {
  std::string archive, member, size, expected;
};

std::vector<ManifestRow> readManifest(const std::string& path) {
  std::ifstream in(path);
  std::vector<ManifestRow> rows;
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t'))
      fields.push_back(field);
    // Only lines with exactly four tab-separated fields count, so a blank line is skipped.
    // Splitting on tabs alone keeps names with spaces whole.
    if (fields.size() == 4)
      rows.push_back({fields[0], fields[1], fields[2], fields[3]});
  }
  return rows;
}

// The libarchive test suite's archives: members listed with a hash come back exactly,
// members and archives marked as failing yield nothing, and none takes long.
TEST(RarSource, ConformanceArchivesMatchTheirManifest) {
  std::string folderPath = std::string(CELLGL_CONFORMANCE_DIR) + "/rar";
  if (!std::filesystem::exists(folderPath + "/manifest.tsv"))
    GTEST_SKIP() << "conformance folder " << folderPath << " is absent";
  std::vector<ManifestRow> rows = readManifest(folderPath + "/manifest.tsv");
  ASSERT_FALSE(rows.empty());
  // Grouped by archive, so that each one is registered once and timed over all its rows.
  std::map<std::string, std::vector<ManifestRow>> byArchive;
  for (const ManifestRow& row : rows)
    byArchive[row.archive].push_back(row);
  int archives = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folderPath))
    if (entry.path().extension() == ".rar") {
      archives++;
      EXPECT_TRUE(byArchive.count(entry.path().filename().string())) << entry.path() << " has no manifest row";
    }
  // Every .rar file was found in the manifest above, so equal counts also mean that no manifest
  // name lacks its file.
  EXPECT_EQ(archives, static_cast<int>(byArchive.size()));

  for (const auto& [name, archiveRows] : byArchive) {
    SCOPED_TRACE(name);
    std::string path = folderPath + "/" + name;
    auto start = std::chrono::steady_clock::now();
    RarSource source(path);
    for (const ManifestRow& row : archiveRows) {
      // The continue statements below leave only this row, so the time check after the loop still
      // runs for a refused archive.
      if (row.member == "-") {
        // Nothing at all comes out: the archive is refused or every listed member fails.
        if (!source.isOk())
          continue;
        for (const auto& [member, size] : listed(path))
          EXPECT_EQ(std::unique_ptr<MemoryFile>(source.getFile(member)), nullptr) << member;
        continue;
      }
      ASSERT_TRUE(source.isOk());
      std::unique_ptr<MemoryFile> file(source.getFile(row.member));
      // A backward search that starts at position 0 can match only there, which makes this a test
      // for a prefix.
      if (row.expected.rfind("fails to extract", 0) == 0) {
        EXPECT_EQ(file, nullptr) << row.member;
        continue;
      }
      ASSERT_NE(file, nullptr) << row.member;
      EXPECT_EQ(std::to_string(file->getLength()), row.size) << row.member;
      // A new file stands at position 0, so getPtr() without an offset gives its first byte.
      EXPECT_EQ(sha256Hex(file->getPtr(), static_cast<size_t>(file->getLength())), row.expected) << row.member;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0) << "an archive must be done with quickly";
  }
}

}  // namespace
