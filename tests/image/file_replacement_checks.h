#pragma once
// Checks shared by the tests of the library's file writers (saveVolumeDds, saveScreenshot): the
// file at the name is replaced whole or not at all, a symlink there is replaced and not followed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "tests/support/temp_dir.h"

using SaveTo = std::function<bool(const std::string& path)>;

inline std::set<std::string> folderEntries(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    names.insert(entry.path().lexically_relative(dir.path()).string());
  return names;
}

// A symlink at the name, to a file and to a missing one: the link becomes the new regular file;
// what it pointed to stays as it was (or absent).
inline void expectReplacesSymlinksNotWhatTheyPointTo(const SaveTo& save) {
  TempDir dir;
  const std::string kept = "keep me";
  const std::string victim = dir.write("elsewhere/victim", kept);
  struct Case {
    const char* name;
    std::string pointsTo;
  } cases[] = {{"to-file", victim}, {"to-nothing", dir.file("elsewhere/absent")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string link = dir.file(c.name);
    ASSERT_EQ(symlink(c.pointsTo.c_str(), link.c_str()), 0);
    ASSERT_TRUE(save(link)) << cellgl::lastErrorMessage();
    struct stat info {};
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link itself is replaced";
    EXPECT_GT(info.st_size, 0);
  }
  EXPECT_EQ(readWholeFile(victim), std::vector<unsigned char>(kept.begin(), kept.end()));
  EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere/absent")));
  EXPECT_EQ(folderEntries(dir),
            (std::set<std::string>{"elsewhere", "elsewhere/victim", "to-file", "to-nothing"}));
}

// Writes that fail part way (the file-size limit stops the write as a full disk would) and a
// name that cannot be replaced: false with the io reason and the system's message, the old file
// as it was and no temporary file left.
inline void expectFailedWritesKeepTheOldFile(const SaveTo& save) {
  TempDir dir;
  const std::string old = "the old file, untouched";
  std::string file = dir.write("out", old);
  dir.write("folder/inside", std::string("x"));
  struct Case {
    const char* name;
    std::string path;
    rlim_t sizeLimit;  // RLIM_INFINITY: none
    int error;
  } cases[] = {
      {"past the size limit", file, 100, EFBIG},
      {"a folder at the name", dir.file("folder"), RLIM_INFINITY, EISDIR},
      {"no such folder", dir.file("absent/out"), RLIM_INFINITY, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = c.sizeLimit;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool written = save(c.path);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(cellgl::lastError(), cellgl::Error::io);
    std::string message = cellgl::lastErrorMessage();
    EXPECT_EQ(message.rfind(c.path + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(std::strerror(c.error)), std::string::npos) << message;
  }
  EXPECT_EQ(readWholeFile(file), std::vector<unsigned char>(old.begin(), old.end()));
  EXPECT_EQ(folderEntries(dir), (std::set<std::string>{"out", "folder", "folder/inside"}))
      << "no temporary file is left";
}

// A new file is 0644 before the umask; a file replaced keeps its mode.
inline void expectTheModesOfNewAndReplacedFiles(const SaveTo& save) {
  TempDir dir;
  struct Case {
    mode_t umask, expected;
  } cases[] = {{0, 0644}, {022, 0644}, {077, 0600}};
  for (const Case& c : cases) {
    std::string file = dir.file("new" + std::to_string(c.umask));
    mode_t old = umask(c.umask);
    bool saved = save(file);
    umask(old);
    ASSERT_TRUE(saved);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.expected) << "umask " << c.umask;
  }
  std::string existing = dir.write("existing", std::string(100000, 'o'));
  ASSERT_EQ(chmod(existing.c_str(), 0640), 0);
  ASSERT_TRUE(save(existing));
  struct stat info {};
  ASSERT_EQ(stat(existing.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_LT(info.st_size, 100000) << "the old bytes are gone, not overwritten in place";
}
