/*
 * Packs sample files with real tools or with the test's own ZIP writer, opens the result as a
 * ZipSource and checks which members come back and with which bytes. The tools show what ordinary
 * writers produce, while buildZip can put false sizes, offsets and checksums into headers. Two
 * outcomes are kept apart: a bad member gives null and leaves the rest usable, whereas a broken
 * directory, or members that overlap, refuse the whole archive. A successful open prints one line,
 * so tests capture standard output around it, mostly through capture().
 */
#include "cellgl/resource/zip_source.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "tests/support/archive_writers.h"
#include "tests/support/memory_files.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

// The member files the tool tests pack: text, binary, empty, nested and mixed case.
std::map<std::string, Bytes> sampleTree() {
  // Three hundred nearly equal lines give the deflating tools a member that really shrinks.
  std::string text;
  for (int i = 0; i < 300; i++)
    text += "line " + std::to_string(i) + " of a shader-like text\n";
  return {
      {"readme.txt", toBytes(text)},
      {"data/noise.bin", noise(70000, 7)},
      {"data/empty.dat", {}},
      {"Shaders/Deep/F1.vsh", toBytes("void main() { gl_Position = ftransform(); }\n")},
  };
}

// Names such as Shaders/Deep/F1.vsh rely on TempDir::write to create the folders in between.
void writeTree(const TempDir& dir, const std::string& folder, const std::map<std::string, Bytes>& tree) {
  for (const auto& [name, bytes] : tree)
    dir.write(folder + "/" + name, bytes);
}

// Opens the archive and returns what that printed, which is empty for a refused one. Capturing has
// to start before the constructor, as the message comes from there. A source already held is
// destroyed only after the new one is built, so one pointer can serve several archives.
std::string capture(const std::string& archive, std::unique_ptr<ZipSource>* source) {
  testing::internal::CaptureStdout();
  source->reset(new ZipSource(archive));
  return testing::internal::GetCapturedStdout();
}

struct ToolCase {
  const char* label;
  // Shell command run in the folder holding tree/; it must write out.zip there.
  const char* command;
};

// Two commands check their own output, so that a tool writing another form fails the run. The -fz
// case looks for PK 06 06, the signature of the zip64 end record. The last case tests bit 3 (value
// 8) of the flags at offset 6 of the first local header, which announces a data descriptor. The
// Python programs stand in single quotes for the shell and so use only double quotes inside.
const ToolCase toolCases[] = {
    {"zip", "cd tree && zip -q -r ../out.zip ."},
    {"zip stored", "cd tree && zip -q -0 -r ../out.zip ."},
    {"7z", "cd tree && 7z a -tzip -bd -bso0 -bsp0 ../out.zip . >/dev/null"},
    // Zip64 extra fields in every header and a zip64 end record with its locator.
    {"zip -fz",
     "cd tree && zip -q -fz -r ../out.zip . && cd .. && "
     "python3 -c 'import sys; sys.exit(0 if b\"PK\\x06\\x06\" in open(\"out.zip\",\"rb\").read() else 1)'"},
    {"python stored",
     "python3 -c 'import zipfile,os\n"
     "z=zipfile.ZipFile(\"out.zip\",\"w\",zipfile.ZIP_STORED)\n"
     "for r,d,f in os.walk(\"tree\"):\n"
     "  for n in f: p=os.path.join(r,n); z.write(p,os.path.relpath(p,\"tree\"))\n"
     "z.close()'"},
    {"python deflated",
     "python3 -c 'import zipfile,os\n"
     "z=zipfile.ZipFile(\"out.zip\",\"w\",zipfile.ZIP_DEFLATED)\n"
     "for r,d,f in os.walk(\"tree\"):\n"
     "  for n in f: p=os.path.join(r,n); z.write(p,os.path.relpath(p,\"tree\"))\n"
     "z.close()'"},
    // A stream that cannot seek makes zipfile write data descriptors after each member.
    {"python data descriptors",
     "python3 -c 'import zipfile,os,sys\n"
     "class W:\n"
     "  def __init__(s,f): s.f=f; s.n=0\n"
     "  def write(s,b): s.n+=len(b); return s.f.write(b)\n"
     "  def tell(s): return s.n\n"
     "  def flush(s): s.f.flush()\n"
     "out=open(\"out.zip\",\"wb\")\n"
     "z=zipfile.ZipFile(W(out),\"w\",zipfile.ZIP_DEFLATED)\n"
     "for r,d,f in os.walk(\"tree\"):\n"
     "  for n in f:\n"
     "    p=os.path.join(r,n)\n"
     "    with z.open(os.path.relpath(p,\"tree\"),\"w\") as m: m.write(open(p,\"rb\").read())\n"
     "z.close(); out.close()\n"
     "d=open(\"out.zip\",\"rb\").read()\n"
     "sys.exit(0 if d[6] & 8 else 1)'"},
};

TEST(ZipSource, ArchivesFromRealToolsComeBackByteForByte) {
  auto tree = sampleTree();
  for (const ToolCase& tool : toolCases) {
    SCOPED_TRACE(tool.label);
    TempDir dir;
    writeTree(dir, "tree", tree);
    // zip, 7z and python3 must all be installed: a command that fails ends the whole test here,
    // not just its own case.
    ASSERT_EQ(runCommand("cd " + shellQuote(dir.path()) + " && " + tool.command), 0) << tool.command;
    std::unique_ptr<ZipSource> source;
    std::string printed = capture(dir.file("out.zip"), &source);
    EXPECT_EQ(printed, "Added zip source: " + dir.file("out.zip") + "\n");
    ASSERT_TRUE(source->isOk());
    for (const auto& [name, bytes] : tree) {
      std::unique_ptr<MemoryFile> file(source->getFile(name));
      ASSERT_NE(file, nullptr) << name;
      EXPECT_TRUE(file->isOk());
      // Compared apart from the contents, so that a wrong length shows as a number before the
      // bytes are compared.
      EXPECT_EQ(file->getLength(), static_cast<int>(bytes.size())) << name;
      EXPECT_EQ(contents(*file), bytes) << name;
    }
    EXPECT_EQ(source->getFile("data/missing.bin"), nullptr);
  }
}

TEST(ZipSource, NamesAreFoundWithoutCaseAndWithEitherSeparator) {
  TempDir dir;
  std::string archive = dir.file("names.zip");
  // The four backslashes in the source reach Python as two, which its string syntax reads as one,
  // so the member is stored as Shaders\Deep\F1.VSH. The archive path is pasted into the program
  // unescaped and must contain no quotes or backslashes.
  ASSERT_EQ(runCommand("python3 -c 'import zipfile\n"
                       "z=zipfile.ZipFile(\"" + archive + "\",\"w\")\n"
                       "z.writestr(\"textures/wall.tga\",\"wall\")\n"
                       "z.writestr(\"Mixed/Case.TXT\",\"mixed\")\n"
                       "z.writestr(\"Shaders\\\\Deep\\\\F1.VSH\",\"deep\")\n"
                       "z.close()'"),
            0);
  std::unique_ptr<ZipSource> source;
  capture(archive, &source);
  ASSERT_TRUE(source->isOk());
  // Only case and separator are folded. A doubled slash, a leading slash or a dropped folder makes
  // a different name, and no such path is tidied up.
  struct {
    const char* asked;
    const char* expected;  // null: not found
  } cases[] = {
      {"Textures\\Wall.TGA", "wall"}, {"textures/wall.tga", "wall"}, {"TEXTURES/WALL.TGA", "wall"},
      {"mixed\\case.txt", "mixed"},   {"Mixed/Case.TXT", "mixed"},   {"wall.tga", nullptr},
      {"textures//wall.tga", nullptr}, {"/textures/wall.tga", nullptr},
      // Stored with '\\': any spelling reaches it.
      {"shaders/deep/f1.vsh", "deep"}, {"SHADERS\\Deep/f1.VSH", "deep"}, {"Shaders\\Deep\\F1.VSH", "deep"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<MemoryFile> file(source->getFile(c.asked));
    if (c.expected == nullptr) {
      EXPECT_EQ(file, nullptr) << c.asked;
    } else {
      ASSERT_NE(file, nullptr) << c.asked;
      EXPECT_EQ(contents(*file), toBytes(c.expected)) << c.asked;
    }
  }
}

// Names of 2000 and 65,535 bytes, and 65,536 members (past the end record's 16-bit count, so
// Python writes a zip64 end record), as Python's zipfile writes them.
TEST(ZipSource, LongNamesAndZip64EndRecords) {
  TempDir dir;
  std::string longNames = dir.file("long.zip");
  // 65,535 is the largest length that the 16-bit name field of a ZIP header can hold.
  ASSERT_EQ(runCommand("python3 -c 'import zipfile\n"
                       "z=zipfile.ZipFile(\"" + longNames + "\",\"w\",zipfile.ZIP_DEFLATED)\n"
                       "z.writestr(\"d/\"*999+\"ab\",\"two thousand\")\n"
                       "z.writestr(\"n\"*65535,\"longest\")\n"
                       "z.writestr(\"short.txt\",\"short\")\n"
                       "z.close()'"),
            0);
  std::unique_ptr<ZipSource> source;
  capture(longNames, &source);
  ASSERT_TRUE(source->isOk()) << lastErrorMessage();
  std::string twoThousand;
  for (int i = 0; i < 999; i++)
    twoThousand += "d/";
  twoThousand += "ab";
  // 999 times "d/" plus "ab" is 1998 + 2 bytes, the same name that the Python program stores.
  ASSERT_EQ(twoThousand.size(), 2000u);
  // The longest name is stored in lower case and asked for in upper case, so case folding has to
  // cover its full length.
  for (auto [name, text] : {std::pair<std::string, const char*>{twoThousand, "two thousand"},
                            {std::string(65535, 'N'), "longest"}, {"short.txt", "short"}}) {
    std::unique_ptr<MemoryFile> file(source->getFile(name));
    ASSERT_NE(file, nullptr) << name.size();
    EXPECT_EQ(contents(*file), toBytes(text));
  }

  std::string many = dir.file("many.zip");
  // The command also confirms the form of the file. The end record without a comment is 22 bytes,
  // so the slice from -12 to -10 is its total member count, and ff ff there refers readers to the
  // zip64 record.
  ASSERT_EQ(runCommand("python3 -c 'import zipfile,struct,sys\n"
                       "z=zipfile.ZipFile(\"" + many + "\",\"w\")\n"
                       "for i in range(65536): z.writestr(\"m%d\" % i, str(i))\n"
                       "z.close()\n"
                       "d=open(\"" + many + "\",\"rb\").read()\n"
                       "sys.exit(0 if d.rfind(b\"PK\\x06\\x06\") > 0 and d[-12:-10] == b\"\\xff\\xff\" else 1)'"),
            0);
  capture(many, &source);
  ASSERT_TRUE(source->isOk()) << lastErrorMessage();
  EXPECT_EQ(source->getNames().size(), 65536u);
  // m65535 is the 65,536th member, just past what a 16-bit count can reach, so it is found only if
  // the count comes from the zip64 record.
  for (int i : {0, 4095, 65534, 65535}) {
    std::unique_ptr<MemoryFile> file(source->getFile("M" + std::to_string(i)));
    ASSERT_NE(file, nullptr) << i;
    EXPECT_EQ(contents(*file), toBytes(std::to_string(i)));
  }
}

TEST(ZipSource, TheLaterOfTwoEqualNamesWins) {
  TempDir dir;
  // Names differing only in case and separator count as equal too.
  std::string archive = dir.write("twice.zip", buildZip({
      ZipItem("a.txt", toBytes("first")),
      ZipItem("other.txt", toBytes("other")),
      ZipItem("A.TXT", toBytes("second")),
      ZipItem("b.txt", toBytes("third")).deflated(),
  }));
  std::unique_ptr<ZipSource> source;
  capture(archive, &source);
  ASSERT_TRUE(source->isOk());
  std::unique_ptr<MemoryFile> file(source->getFile("a.txt"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(contents(*file), toBytes("second"));
  // The names appear in lookup form, from the last directory entry back to the first, and both
  // equal ones are kept. The "a.txt" nearer the front is therefore the later entry, A.TXT, whose
  // text was expected above.
  EXPECT_EQ(source->getNames(), (std::vector<std::string>{"b.txt", "a.txt", "other.txt", "a.txt"}));
}

TEST(ZipSource, EndRecordIsFoundBehindCommentsOfAnyLength) {
  // The end record is 22 bytes and its comment at most 65,535, so the search may have to go back
  // 65,557 bytes from the end. Neighbouring lengths such as 1001, 1002 and 1003 shift the record
  // by one byte at a time.
  for (int length : {0, 1, 23, 24, 25, 1001, 1002, 1003, 2048, 65534, 65535}) {
    SCOPED_TRACE(length);
    TempDir dir;
    std::string archive = dir.file("comment.zip");
    ASSERT_EQ(runCommand("python3 -c 'import zipfile\n"
                         "z=zipfile.ZipFile(\"" + archive + "\",\"w\",zipfile.ZIP_DEFLATED)\n"
                         "z.writestr(\"one.txt\",\"one\"*100)\n"
                         "z.writestr(\"two.txt\",\"two\")\n"
                         "z.comment=b\"#\"*" + std::to_string(length) + "\n"
                         "z.close()'"),
              0);
    std::unique_ptr<ZipSource> source;
    capture(archive, &source);
    ASSERT_TRUE(source->isOk());
    std::unique_ptr<MemoryFile> one(source->getFile("one.txt")), two(source->getFile("two.txt"));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(one->getLength(), 300);
    EXPECT_EQ(contents(*two), toBytes("two"));
  }
}

TEST(ZipSource, OddButValidHeaders) {
  TempDir dir;
  // A directory entry is 46 fixed bytes plus name, extra field and comment. For commented.txt that
  // is 46 + 13 + 9 + 40 = 108. A reader that left out one of these parts would look for the next
  // entry at the wrong place and lose the members after it.
  std::string archive = dir.write("odd.zip", buildZip({
      ZipItem("extra.txt", toBytes("extra")).withCentralExtra(300),
      ZipItem("commented.txt", toBytes("commented")).withCentralExtra(9).withCentralComment(40),
      ZipItem("empty.txt", {}),
      ZipItem("empty-deflated.txt", {}).deflated(),
      ZipItem("last.txt", toBytes("last")).deflated(),
  }));
  std::unique_ptr<ZipSource> source;
  capture(archive, &source);
  ASSERT_TRUE(source->isOk());
  for (const char* name : {"extra.txt", "commented.txt", "last.txt"}) {
    std::unique_ptr<MemoryFile> file(source->getFile(name));
    ASSERT_NE(file, nullptr) << name;
    // Each member's text is its name up to the dot, so commented.txt holds "commented".
    EXPECT_EQ(contents(*file), toBytes(std::string(name).substr(0, std::string(name).find('.')))) << name;
  }
  // Deflating nothing still yields a few bytes of stream, so the second member has a packed size
  // above 0 and an unpacked size of 0. Both must give a valid empty file, not null.
  for (const char* name : {"empty.txt", "empty-deflated.txt"}) {
    std::unique_ptr<MemoryFile> file(source->getFile(name));
    ASSERT_NE(file, nullptr) << name;
    EXPECT_TRUE(file->isOk()) << name;
    EXPECT_EQ(file->getLength(), 0) << name;
    EXPECT_TRUE(file->isEof()) << name;
  }
}

// Members that must come back null while the archive itself stays usable.
TEST(ZipSource, BadMembersGiveNull) {
  Bytes text = toBytes("some member text that is long enough to deflate well well well well");
  Bytes deflated = rawDeflate(text);
  // Without its last three bytes the stream breaks off before its end, though it starts out
  // correctly.
  Bytes cutStream(deflated.begin(), deflated.end() - 3);
  Bytes corrupt = text;
  // Turns the 'm' of "member" into 'M'. The length stays right, so only the checksum can reveal
  // the change.
  corrupt[5] ^= 0x20;
  // Each row is wrong in a way that concerns one member only, so the directory itself can still be
  // read. Of the two huge sizes, 0x7fffffff is the largest int and could pass as a file length,
  // while 0xffffffff does not fit an int at all.
  struct Case {
    const char* label;
    ZipItem item;
  } cases[] = {
      {"method 12", ZipItem("m.txt", text).withMethod(12)},
      {"method 8 claimed, stored bytes", ZipItem("m.txt", text).withMethod(8)},
      {"stored CRC mismatch", ZipItem("m.txt", text).withCrc(crc32Of(text) ^ 1)},
      {"deflated CRC mismatch", ZipItem("m.txt", text).deflated().withCrc(crc32Of(text) ^ 0x100)},
      {"stored data corrupted", ZipItem("m.txt", text).withPayload(corrupt)},
      {"stored, packed smaller than unpacked", ZipItem("m.txt", text).withPackedSize(long(text.size()) - 10)},
      {"deflated, declared size too large", ZipItem("m.txt", text).deflated().withUnpackedSize(long(text.size()) + 1)},
      {"deflated, declared size too small", ZipItem("m.txt", text).deflated().withUnpackedSize(long(text.size()) - 1)},
      {"deflate stream without its end", ZipItem("m.txt", text).withMethod(8).withPayload(cutStream)},
      {"deflate stream of garbage", ZipItem("m.txt", text).withMethod(8).withPayload(noise(64, 3))},
      {"absurd declared size", ZipItem("m.txt", text).deflated().withUnpackedSize(0x7fffffff)},
      {"declared size of 4 GiB", ZipItem("m.txt", text).withUnpackedSize(0xffffffff)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    // The good member follows the bad one, and it is read after the bad one has failed, so a
    // failure must not leave the source in a state that disturbs later reads.
    std::string archive = dir.write("bad.zip", buildZip({c.item, ZipItem("good.txt", toBytes("good"))}));
    std::unique_ptr<ZipSource> source;
    capture(archive, &source);
    ASSERT_TRUE(source->isOk());
    EXPECT_EQ(std::unique_ptr<MemoryFile>(source->getFile("m.txt")), nullptr);
    std::unique_ptr<MemoryFile> good(source->getFile("good.txt"));
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(contents(*good), toBytes("good"));
  }
}

TEST(ZipSource, BrokenDirectoriesAreRefusedWithoutTheMessage) {
  // Starts from two sound members and applies one change, so that each row below shows just what
  // it falsifies.
  auto two = [](auto change) {
    std::vector<ZipItem> items = {ZipItem("a.txt", toBytes("a")), ZipItem("b.txt", toBytes("b"))};
    change(items);
    return items;
  };
  auto same = [](std::vector<ZipItem>&) {};
  // Does the same for the archive-wide settings; fields that the change does not touch keep their
  // defaults.
  auto options = [](auto change) {
    ZipOptions o;
    change(o);
    return o;
  };
  // The first member takes 30 header bytes, 5 for its name and 1 of data, so the second starts at
  // 36. A local offset of 4 therefore points into the first member, and ten more packed bytes make
  // the first reach offset 46, inside the second. The 46 extra bytes after the directory are as
  // long as a fixed directory header but do not begin with its signature.
  struct Case {
    const char* label;
    std::vector<ZipItem> items;
    ZipOptions options;
  } cases[] = {
      {"directory offset past the end record", two(same), options([](ZipOptions& o) { o.directoryOffset = 0x10000; })},
      {"directory offset far past the file", two(same), options([](ZipOptions& o) { o.directoryOffset = 0xfffffff0; })},
      {"directory offset not at a header", two(same), options([](ZipOptions& o) { o.directoryOffset = 2; })},
      {"bytes that are no header after the directory", two(same),
       options([](ZipOptions& o) { o.afterDirectory = Bytes(46, 'x'); })},
      {"name length past the name", two([](auto& v) { v[1].withNameLength(1024); }), {}},
      {"name running past the end of the file", two([](auto& v) { v[1].withNameLength(1000); }), {}},
      {"extra field running past the end of the file", two([](auto& v) { v[0].withDeclaredExtra(60000); }), {}},
      // Data ranges that reach into the next member or the directory.
      {"stored, packed larger than unpacked", two([](auto& v) { v[0].withPackedSize(v[0].content.size() + 10); }), {}},
      {"data past the end of the file", two([](auto& v) { v[1].withPackedSize(0x10000).withUnpackedSize(0x10000); }),
       {}},
      {"local header past the directory", two([](auto& v) { v[0].withLocalOffset(0x7ffffff0); }), {}},
      {"local header inside the first member", two([](auto& v) { v[1].withLocalOffset(4); }), {}},
      {"both members at one offset", two([](auto& v) { v[1].withLocalOffset(0); }), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::string archive = dir.write("broken.zip", buildZip(c.items, c.options));
    testing::internal::CaptureStdout();
    // Goes through addZipSource instead of capture(), because the returned flag is checked as
    // well.
    bool added = addZipSource(archive.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the message waits for the directory";
    EXPECT_FALSE(added);
    EXPECT_EQ(lastError(), Error::corrupt);
  }
}

// The lookup form lowers ASCII letters only and turns '\' into '/'; every other byte, UTF-8 or
// not, stays as it is.
TEST(ZipSource, NormalizedNamesLowerAsciiLettersOnly) {
  // The characters @, [, ` and { are the direct neighbours of A, Z, a and z in ASCII, so a range
  // that is off by one would change them. The byte c9 is an upper-case letter in Latin-1, which a
  // locale-aware conversion might lower.
  const std::pair<std::string, std::string> names[] = {
      {"Maps\\Level1.TXT", "maps/level1.txt"},
      {"@[`{Z", "@[`{z"},
      {"\xc3\x89T\xc3\xa9.png", "\xc3\x89t\xc3\xa9.png"},  // "ÉTé.png": É stays
      {"\xc9\xff", "\xc9\xff"},
      {"", ""},
  };
  for (const auto& n : names)
    EXPECT_EQ(ZipSource::normalizeName(n.first), n.second) << n.first;
}

TEST(ZipSource, MissingOrUnreadableArchivesAreRefusedSilently) {
  TempDir dir;
  // A directory can be named like any file but not read as an archive, so it has to fail as
  // quietly as a path that does not exist.
  for (std::string path : {dir.file("missing.zip"), dir.path()}) {
    testing::internal::CaptureStdout();
    bool added = addZipSource(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << path;
    EXPECT_FALSE(added) << path;
  }
  EXPECT_FALSE(addZipSource(nullptr));
  EXPECT_EQ(lastError(), Error::invalidArgument);
}

TEST(ZipSource, FilesWithoutAnEndRecordAreRefused) {
  TempDir dir;
  // The first three inputs have 0, 2 and 21 bytes, all shorter than the 22-byte end record, so the
  // backward search must not step before the start of the file. The noise is long enough to be
  // searched in full.
  for (const Bytes& bytes : {Bytes(), toBytes("PK"), toBytes("not an archive at all"), noise(5000, 11)}) {
    std::string archive = dir.write("plain.zip", bytes);
    std::unique_ptr<ZipSource> source;
    EXPECT_EQ(capture(archive, &source), "");
    EXPECT_FALSE(source->isOk());
    EXPECT_EQ(lastError(), Error::corrupt);
    EXPECT_NE(std::string(lastErrorMessage()).find("end of central directory"), std::string::npos);
  }
  // The smallest real ZIP, an end record alone, is an empty archive.
  std::string empty = dir.write("empty.zip", buildZip({}));
  std::unique_ptr<ZipSource> source;
  // Unlike a RAR archive without members, an empty ZIP is accepted and announced.
  EXPECT_EQ(capture(empty, &source), "Added zip source: " + empty + "\n");
  EXPECT_TRUE(source->isOk());
  EXPECT_TRUE(source->getNames().empty());
}

// An archive cut at every length: nothing is read out of bounds and nothing comes out wrong.
TEST(ZipSource, EveryTruncationOfAnArchiveIsSafe) {
  ZipOptions options;
  // The comment is 16 bytes long. Cuts within the last 16 bytes leave the end record whole but its
  // comment short of the declared length, and the test allows the archive to be either opened or
  // refused then.
  options.comment = "trailing comment";
  Bytes full = buildZip({ZipItem("a.txt", toBytes("alpha alpha alpha")).deflated(),
                         ZipItem("b.txt", toBytes("beta")).withCentralExtra(12)},
                        options);
  TempDir dir;
  for (size_t length = 0; length < full.size(); length++) {
    std::string archive = dir.write("cut.zip", Bytes(full.begin(), full.begin() + static_cast<long>(length)));
    std::unique_ptr<ZipSource> source;
    capture(archive, &source);
    if (!source->isOk())
      continue;
    // Asks for the names that the source itself lists, since a shortened archive that still opens
    // need not hold both members.
    for (const std::string& name : source->getNames()) {
      std::unique_ptr<MemoryFile> file(source->getFile(name));
      // Null passes, as in the RAR test: a cut may cost a member but may not change one.
      if (file != nullptr) {
        // A member that still comes out must be the whole, right one.
        EXPECT_EQ(contents(*file), toBytes(name == "a.txt" ? "alpha alpha alpha" : "beta")) << length;
      }
    }
  }
}

}  // namespace
