/*
 * Checks the in-memory file reader over literal bytes, a borrowed buffer and files on disk.
 * Pointers, byte, block and string reads and seeks are compared with values worked out by hand.
 * The reads share one position, so the order of calls inside a test matters. The disk tests write
 * into a TempDir and also look at how a failed open behaves and which error it leaves.
 */
#include "cellgl/resource/memory_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "tests/support/child_process.h"
#include "tests/support/memory_files.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

// The caller owns the result and must delete it.
MemoryFile* fromBytes(const std::string& bytes) {
  return newMemoryFile(bytes, 1);
}

TEST(MemoryFile, PointersAreBoundedByTheLength) {
  MemoryFile* file = fromBytes("abcd");
  ASSERT_NE(file->getPtr(3), nullptr);
  EXPECT_EQ(*file->getPtr(3), 'd');
  EXPECT_EQ(file->getPtr(4), nullptr);
  EXPECT_EQ(file->getPtr(-1), nullptr);
  // The position may stand at the length itself: getPtr() then gives the one-past-the-end address,
  // while getPtr(4) with an explicit offset is null.
  file->seek(4);
  EXPECT_EQ(file->getPtr(), file->getPtr(0) + 4);
  delete file;
}

// A borrowed buffer is read in place and left to its owner: a file over a buffer on the stack
// reads it, stays within its length, and frees nothing (freeing it would be fatal, under
// AddressSanitizer at once).
TEST(MemoryFile, BorrowedBytesAreReadInPlaceAndNotFreed) {
  const char bytes[] = {'a', 'b', 'c', 'd'};
  // The length given is 3 although the array holds 4 bytes, so a read that ran on to 'd' would
  // show.
  MemoryFile* file = MemoryFile::borrow(bytes, 3);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->isOk());
  EXPECT_EQ(file->getLength(), 3);
  EXPECT_EQ(file->getPtr(0), reinterpret_cast<const unsigned char*>(bytes));
  EXPECT_EQ(file->getPtr(3), nullptr);
  std::string text;
  // 'x' does not occur in the bytes, so the string runs to the end and leaves nothing for getByte.
  EXPECT_TRUE(file->getString(text, 'x'));
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(file->getByte(), -1);
  delete file;
  EXPECT_EQ(bytes[0], 'a');
}

TEST(MemoryFile, GetBytesCutsAtTheEndThenFails) {
  MemoryFile* file = fromBytes("0123456789ABCD");
  file->seek(10);
  char buffer[10] = {};
  // Position 10 of 14 leaves 4 bytes, so a request for 10 is cut to 4. The next one starts at the
  // end and gives -1, not 0.
  EXPECT_EQ(file->getBytes(buffer, 10), 4);
  EXPECT_EQ(std::string(buffer, 4), "ABCD");
  EXPECT_EQ(file->getBytes(buffer, 10), -1);
  EXPECT_TRUE(file->isEof());
  delete file;
}

TEST(MemoryFile, GetByteIsUnsignedAndEndsWithMinusOne) {
  // As a signed char 0xff equals -1 and could not be told from the end marker.
  MemoryFile* file = fromBytes("\xff");
  EXPECT_EQ(file->getByte(), 255);
  EXPECT_EQ(file->getByte(), -1);
  delete file;
}

TEST(MemoryFile, SeeksClamp) {
  struct Case {
    int start;
    bool relative;
    int move;
    int expected;
  };
  // The file has 20 bytes, so 10 - 1000 clamps to 0 and 25 to 20. The last two rows move from 5 by
  // INT_MAX and INT_MIN; 5 + INT_MAX does not fit an int, so the clamp cannot rest on a plain int
  // sum.
  const Case cases[] = {
      {10, true, -1000, 0}, {10, false, 25, 20},       {0, false, -3, 0}, {5, true, 3, 8},
      {5, true, 2147483647, 20}, {5, true, -2147483647 - 1, 0},
  };
  MemoryFile* file = fromBytes(std::string(20, 'x'));
  for (const Case& c : cases) {
    file->seek(c.start);
    int got = c.relative ? file->seekCur(c.move) : file->seek(c.move);
    EXPECT_EQ(got, c.expected) << "from " << c.start << " by " << c.move;
  }
  file->seek(25);
  EXPECT_TRUE(file->isEof());
  delete file;
}

TEST(MemoryFile, GetStringSplitsOnTheTerminator) {
  struct Case {
    const char* name;
    std::string bytes;
    char terminator;
    std::vector<std::string> pieces;
  };
  // With '\r' a following '\n' is swallowed too, so "ab\r\ncd" gives "cd" and not "\ncd". A
  // terminator at the very end opens no further piece: "\n" gives one empty string, not two.
  const Case cases[] = {
      {"CR LF pairs", "ab\r\ncd", '\r', {"ab", "cd"}},
      {"no terminator at the end", "ab", '\n', {"ab"}},
      {"a lone terminator", "\n", '\n', {""}},
      {"empty pieces between terminators", "a\n\nb", '\n', {"a", "", "b"}},
      {"LF after CR only skipped for CR", "a\n\nb", '\r', {"a\n\nb"}},
  };
  for (const Case& c : cases) {
    MemoryFile* file = fromBytes(c.bytes);
    std::vector<std::string> got;
    std::string text = "unchanged";
    while (file->getString(text, c.terminator))
      got.push_back(text);
    EXPECT_EQ(got, c.pieces) << c.name;
    EXPECT_EQ(text, c.pieces.back()) << c.name << ": a failed call leaves the text alone";
    delete file;
  }
}

TEST(MemoryFile, ReadsFilesFromDiskInEitherSeparatorForm) {
  TempDir dir;
  dir.write("data/f1.fsh", std::string("void main() {}\n"));
  // A backslash is an ordinary file name character on POSIX systems, so the second spelling opens
  // only if the separators are converted first.
  for (const std::string& name : {dir.path() + "/data/f1.fsh", dir.path() + "\\data\\f1.fsh"}) {
    MemoryFile file(name.c_str());
    ASSERT_TRUE(file.isOk()) << name;
    EXPECT_EQ(file.getLength(), 15);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.getPtr(0)), 15), "void main() {}\n");
  }
}

TEST(MemoryFile, EmptyFileIsOkWithAValidBuffer) {
  TempDir dir;
  std::string path = dir.write("empty", std::string());
  MemoryFile file(path.c_str());
  EXPECT_TRUE(file.isOk());
  EXPECT_EQ(file.getLength(), 0);
  EXPECT_TRUE(file.isEof());
  // A failed open also reports length 0 and end of file; isOk() and this non-null pointer set an
  // empty file apart.
  EXPECT_NE(file.getPtr(), nullptr);
  EXPECT_EQ(file.getByte(), -1);
}

TEST(MemoryFile, UnreadableNamesGiveAFileThatIsNotOk) {
  TempDir dir;
  dir.write("sub/file", std::string("x"));
  std::string secret = dir.write("secret", std::string("x"));
  chmod(secret.c_str(), 0);
  // Mode 0 does not stop root, so the unreadable file joins the list only when access() confirms
  // that it cannot be read.
  bool rootCanReadAnyway = access(secret.c_str(), R_OK) == 0;
  std::vector<std::string> names = {
      dir.file("missing"), dir.path(), dir.file("sub"), "", dir.file("sub/../missing"),
      std::string(5000, 'a'), "/dev/null",
  };
  if (!rootCanReadAnyway)
    names.push_back(secret);
  for (const std::string& name : names) {
    MemoryFile file(name.c_str());
    EXPECT_FALSE(file.isOk()) << name;
    EXPECT_EQ(file.getLength(), 0) << name;
    EXPECT_TRUE(file.isEof()) << name;
    EXPECT_EQ(file.getByte(), -1) << name;
    char buffer[4];
    EXPECT_EQ(file.getBytes(buffer, 4), -1) << name;
    EXPECT_EQ(file.getPtr(0), nullptr) << name;
    std::string text;
    EXPECT_FALSE(file.getString(text, '\n')) << name;
  }
  MemoryFile dotdot(dir.file("sub/../sub/file").c_str());
  EXPECT_TRUE(dotdot.isOk()) << "'..' is an ordinary path step";
}

TEST(MemoryFile, UnreadableNamesSayWhy) {
  TempDir dir;
  struct {
    std::string name;
    Error expected;
  } cases[] = {{dir.file("missing"), Error::notFound}, {dir.path(), Error::notRegularFile},
               {"/dev/null", Error::notRegularFile}};
  for (const auto& c : cases) {
    MemoryFile file(c.name.c_str());
    // Read directly after the constructor, because a later library call could replace the error it
    // left.
    EXPECT_EQ(lastError(), c.expected) << c.name;
    EXPECT_NE(std::string(lastErrorMessage()).find(c.name), std::string::npos) << lastErrorMessage();
  }
}

// One read() of 2^31 - 1 bytes returns at most 2^31 - 4096 on Linux: the rest must be read too.
// The file is sparse; the test takes 2 GiB of memory, so the sanitizer builds leave it out.
TEST(MemoryFile, TheLargestFileArrivesWhole) {
  if (underSanitizer)
    GTEST_SKIP() << "2 GiB under a sanitizer";
  TempDir dir;
  std::string path = dir.file("largest");
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fputc('a', out), 'a');
  // One byte written at offset INT_MAX - 1 makes the file INT_MAX bytes long, the largest length
  // an int can hold. The hole in between reads as zeros.
  ASSERT_EQ(fseeko(out, INT_MAX - 1, SEEK_SET), 0);
  ASSERT_EQ(std::fputc('z', out), 'z');
  ASSERT_EQ(std::fclose(out), 0);
  MemoryFile file(path.c_str());
  ASSERT_TRUE(file.isOk()) << lastErrorMessage();
  ASSERT_EQ(file.getLength(), INT_MAX);
  EXPECT_EQ(*file.getPtr(0), 'a');
  // This is offset 2^31 - 4097, the last one that a single read can fill. The 'z' lies in the 4095
  // bytes after it.
  EXPECT_EQ(*file.getPtr(INT_MAX - 4096), 0);
  EXPECT_EQ(*file.getPtr(INT_MAX - 1), 'z');
}

}  // namespace
