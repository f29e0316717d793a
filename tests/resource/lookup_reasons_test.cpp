// Why a lookup or a source failed (lastError and lastErrorMessage), escaping of names in
// messages, and which disk entries shadow the sources' members.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/error_state.h"
#include "cellgl/resource/file_lookup.h"
#include "cellgl/resource/rar_source.h"
#include "cellgl/resource/zip_source.h"
#include "tests/support/archive_writers.h"
#include "tests/support/memory_files.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

// Goes through the byte vector of contents, so zero bytes in a file are kept.
std::string text(const MemoryFile& file) {
  std::vector<unsigned char> bytes = contents(file);
  return std::string(bytes.begin(), bytes.end());
}

// Runs a lookup and reports whether it failed (null or false).
using Call = std::function<bool()>;

// Returns a call to be run later, so the name is captured by value. The call gives true when the
// lookup fails, and a file that was found is freed before it returns.
Call lookup(std::string name) {
  return [name] {
    std::unique_ptr<MemoryFile> file(openFile(name.c_str()));
    return file == nullptr;
  };
}

TEST(LookupReasons, EveryFailureSaysWhy) {
  TempDir dir;
  Bytes body = toBytes("member text long enough to be deflated and deflated and deflated");
  // Each member carries one defect, so its refusal can have only one reason. The CRC is off by a
  // single bit, flag 0x01 marks encryption, 300 << 20 declares 314,572,800 bytes for a body of a
  // few dozen, and the last one is labelled as deflate but holds noise.
  std::string zip = dir.write("bad.zip", buildZip({
      ZipItem("crc.txt", body).deflated().withCrc(crc32Of(body) ^ 1),
      ZipItem("method.txt", body).withMethod(12),
      ZipItem("locked.txt", body).withFlags(0x01),
      ZipItem("huge.txt", body).deflated().withUnpackedSize(300 << 20),
      ZipItem("stream.txt", body).withMethod(8).withPayload(noise(80, 5)),
  }));
  RarItem rarCrc{"rarcrc.txt", body};
  rarCrc.badDataCrc = true;
  RarItem rarLocked{"rarlocked.txt", body};
  rarLocked.encrypted = true;
  std::string rar = dir.write("bad.rar", buildStoredRar4({rarCrc, rarLocked}));
  std::string rarHuge = dir.write("huge.rar", buildRar5Runs({{"rarhuge.bin", 70000, -1, false}}, false));
  // These archives open without complaint although their members are damaged: member faults come
  // to light only when the member is asked for. The three stay registered, and their member names
  // do not repeat, so no other source can step in with a good copy.
  ASSERT_TRUE(addZipSource(zip.c_str()));
  ASSERT_TRUE(addRarSource(rar.c_str()));
  ASSERT_TRUE(addRarSource(rarHuge.c_str()));
  // The only entry is a folder, which leaves the archive with nothing to serve.
  std::string folderOnly = dir.write("folders.rar", buildStoredRar5({RarItem{"a", {}, true}}));
  // The second entry points its local header at offset 0, where the first member lies, so the two
  // claim the same bytes.
  std::string overlap = dir.write("overlap.zip", buildZip({ZipItem("a", body), ZipItem("b", body).withLocalOffset(0)}));
  std::string plain = dir.write("readme.txt", std::string("no archive\n"));
  std::string folder = dir.file("folder");
  dir.write("folder/inside.txt", std::string("x"));
  std::string pipe = dir.fifo("pipe.txt");

  struct Case {
    std::string input;  // the name the message must give
    // Runs inside the loop below and not while the table is built. The lambdas that capture by
    // reference rely on the paths declared above staying alive until then.
    Call call;
    Error expected;
    const char* word;
  };
  const Case cases[] = {
      // The lookup.
      {dir.file("nowhere.txt"), lookup(dir.file("nowhere.txt")), Error::notFound, "not found on disk"},
      {"nowhere.txt", lookup("nowhere.txt"), Error::notFound, "any source"},
      {folder, lookup(folder), Error::notRegularFile, "regular"},
      {pipe, lookup(pipe), Error::notRegularFile, "regular"},
      {"no file name", [] { return openFile(nullptr) == nullptr; }, Error::invalidArgument, "name"},
      // A source that holds the name but cannot deliver it: its reason stands.
      {"crc.txt", lookup("crc.txt"), Error::corrupt, "CRC-32"},
      {"CRC.TXT", lookup("CRC.TXT"), Error::corrupt, "bad.zip"},
      {"method.txt", lookup("method.txt"), Error::unsupported, "method"},
      {"locked.txt", lookup("locked.txt"), Error::unsupported, "encrypted"},
      {"huge.txt", lookup("huge.txt"), Error::overLimit, "limit"},
      {"stream.txt", lookup("stream.txt"), Error::corrupt, "stream"},
      {"rarcrc.txt", lookup("rarcrc.txt"), Error::corrupt, "CRC-32"},
      {"rarlocked.txt", lookup("rarlocked.txt"), Error::unsupported, "encrypted"},
      {"rarhuge.bin", lookup("rarhuge.bin"), Error::overLimit, "limit"},
      // Registration.
      {dir.file("missing.zip"), [&] { return !addZipSource(dir.file("missing.zip").c_str()); }, Error::notFound, "no such"},
      {folder, [&] { return !addZipSource(folder.c_str()); }, Error::notRegularFile, "regular"},
      {plain, [&] { return !addZipSource(plain.c_str()); }, Error::corrupt, "end of central directory"},
      {overlap, [&] { return !addZipSource(overlap.c_str()); }, Error::corrupt, "overlaps"},
      {dir.file("missing.rar"), [&] { return !addRarSource(dir.file("missing.rar").c_str()); }, Error::notFound, "no such"},
      {plain, [&] { return !addRarSource(plain.c_str()); }, Error::corrupt, "signature"},
      {dir.file("late"), [&] { return !addFolderSource(dir.file("late").c_str()); }, Error::notFound, "no such folder"},
      {plain, [&] { return !addFolderSource(plain.c_str()); }, Error::unsupported, "not a folder"},
      {"no folder name", [] { return !addFolderSource(nullptr); }, Error::invalidArgument, "folder"},
      {"no source", [] { return !registerSource(nullptr); }, Error::invalidArgument, "source"},
      {"no ZIP file name", [] { return !addZipSource(nullptr); }, Error::invalidArgument, "ZIP"},
      {"no RAR file name", [] { return !addRarSource(nullptr); }, Error::invalidArgument, "RAR"},
      {folderOnly, [&] { return !addRarSource(folderOnly.c_str()); }, Error::corrupt, "regular member"},
  };
  testing::internal::CaptureStdout();
  // The order of the table matters little, but the whole loop must run before late/ is created
  // below, since one case expects that folder to be missing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Nothing else may be called between this and lastError, because the next failure would
    // replace the reason. It asserts, since after an unexpected success the reason would belong to
    // an earlier case.
    ASSERT_TRUE(c.call());
    EXPECT_EQ(lastError(), c.expected) << lastErrorMessage();
    // Copied, because the text behind the pointer lasts only until the next failure.
    std::string message = lastErrorMessage();
    EXPECT_NE(message.find(c.word), std::string::npos) << message;
    EXPECT_NE(message.find(c.input), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no refused archive is announced";

  // A refused folder is not registered: made afterwards, it serves nothing.
  dir.write("late/late.txt", std::string("late"));
  // Had the refused folder stayed in the list, this name would now be found through it.
  EXPECT_EQ(openFile("late.txt"), nullptr);
  EXPECT_EQ(lastError(), Error::notFound);

  // A call that succeeds leaves the last reason alone.
  std::unique_ptr<MemoryFile> good(openFile(dir.file("folder/inside.txt").c_str()));
  ASSERT_NE(good, nullptr);
  // Still the reason left by late.txt above.
  EXPECT_EQ(lastError(), Error::notFound);
}

TEST(LookupReasons, EveryErrorHasItsName) {
  const std::pair<Error, const char*> names[] = {
      {Error::none, "none"},       {Error::notFound, "notFound"},       {Error::notRegularFile, "notRegularFile"},
      {Error::overLimit, "overLimit"}, {Error::corrupt, "corrupt"},     {Error::unsupported, "unsupported"},
      {Error::outOfMemory, "outOfMemory"}, {Error::io, "io"},           {Error::gl, "gl"},
      {Error::invalidArgument, "invalidArgument"},
  };
  for (const auto& n : names) {
    EXPECT_STREQ(errorName(n.first), n.second);
    // The distance from the start of the table is the expected value, so the rows must stay in
    // numeric order: corrupt is the fifth row and must be 4. The loop variable has to be a
    // reference, because the address of a copy would give a meaningless distance.
    EXPECT_EQ(static_cast<int>(n.first), &n - names) << n.second << ": values keep their numbers";
  }
  // A value outside the enumeration still gets a printable name and not null.
  EXPECT_STREQ(errorName(static_cast<Error>(99)), "unknown");
}

// The text lastErrorMessage gives stays, at its address, through calls that succeed, including
// lookups that fail on the way (a disk entry that is no file, a source that holds the name but
// cannot deliver it) before a later source delivers; a failing call replaces it.
TEST(LookupReasons, MessageLastsUntilTheNextFailure) {
  TempDir dir;
  Bytes body = toBytes("member text");
  testing::internal::CaptureStdout();
  // The wrong CRC makes this archive fail on lasting/bad.txt. It is registered before the good
  // folder, so a lookup of that name fails here first and then succeeds there. lasting/dir is a
  // sound member.
  ASSERT_TRUE(addZipSource(dir.write("lasting.zip", buildZip({ZipItem("lasting/bad.txt", body).withCrc(1),
                                                              ZipItem("lasting/dir", body)})).c_str()));
  dir.write("good/lasting/bad.txt", std::string("good"));
  ASSERT_TRUE(addFolderSource(dir.file("good").c_str()));
  ASSERT_TRUE(addZipSource(dir.write("later.zip", buildZip({ZipItem("later.txt", body)})).c_str()));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(::mkdir(dir.file("lasting").c_str(), 0700), 0);
  // Once the working folder is changed below, the relative name lasting/dir meets this directory
  // before the member.
  ASSERT_EQ(::mkdir(dir.file("lasting/dir").c_str(), 0700), 0);

  EXPECT_EQ(openFile(dir.file("absent.txt").c_str()), nullptr);
  // The raw pointer is kept on purpose: the loop checks the address through it and compares the
  // bytes behind it with the copy in text.
  const char* taken = lastErrorMessage();
  const std::string text = taken;
  // The serial would also reveal a failure recorded again with the same text, which comparing
  // strings cannot show.
  const unsigned long serial = errorSerial();
  ASSERT_NE(text.find("absent.txt"), std::string::npos);

  // With a null buffer getcwd allocates the result, which is why it is freed with std::free. The
  // working folder belongs to the whole process and is put back after the loop.
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // lookup gives true on failure, so its result is negated here: every entry returns true on
  // success.
  const std::vector<std::pair<const char*, Call>> successes = {
      {"a file on disk", [&] { return !lookup(dir.file("good/lasting/bad.txt"))(); }},
      {"a member", [&] { return !lookup("later.txt")(); }},
      {"a member behind a directory on disk", [&] { return !lookup("lasting/dir")(); }},
      {"a folder's file behind a member that fails its CRC", [&] { return !lookup("lasting/bad.txt")(); }},
      {"a folder registered", [&] { return addFolderSource(dir.path().c_str()); }},
  };
  for (const auto& s : successes) {
    ASSERT_TRUE(s.second()) << s.first;
    // Both sides are const char*, so this compares addresses; the next check compares the
    // characters.
    EXPECT_EQ(lastErrorMessage(), taken) << s.first;
    EXPECT_EQ(std::string(taken), text) << s.first;
    EXPECT_EQ(lastError(), Error::notFound) << s.first;
    EXPECT_EQ(errorSerial(), serial) << s.first;
  }
  EXPECT_EQ(chdir(previous), 0);
  std::free(previous);

  EXPECT_EQ(openFile(dir.file("other.txt").c_str()), nullptr);
  EXPECT_NE(std::string(lastErrorMessage()).find("other.txt"), std::string::npos) << "a failure replaces it";
}

// The member limit in force when a member is asked for decides: a member of exactly the limit
// loads, one byte more is refused, in every kind of archive member.
TEST(LookupReasons, MembersAreBoundByTheLimitInForce) {
  TempDir dir;
  Bytes body(1000, 'A');
  std::string zip = dir.write("limit.zip", buildZip({ZipItem("stored", body), ZipItem("deflated", body).deflated()}));
  std::string rar = dir.write("limit.rar", buildStoredRar5({RarItem{"stored", body}}));
  // rar5RunLength(0) is 4098 bytes.
  std::string runs = dir.write("runs.rar", buildRar5Runs({{"compressed", 0}}, false));
  testing::internal::CaptureStdout();
  // The sources are asked directly and not registered, so a refused member cannot be delivered by
  // another source. They are opened under the default limits, which shows that a member is
  // measured against the limit at the time of getFile and not at opening.
  ZipSource zipSource(zip);
  testing::internal::GetCapturedStdout();
  RarSource rarSource(rar), runsSource(runs);
  struct {
    FileSource* source;
    const char* name;
    int64_t size;
  } members[] = {{&zipSource, "stored", 1000}, {&zipSource, "deflated", 1000}, {&rarSource, "stored", 1000},
                 {&runsSource, "compressed", 4098}};
  // The limits are shared state, so they are saved here and put back after the loop; otherwise
  // later tests would load under the smallest limit tried.
  const LoadLimits defaults = loadLimits();
  for (const auto& m : members) {
    // 0 sets the limit to exactly the member's size, -1 to one byte less. The stored member of
    // 1000 bytes loads under 1000 and is refused under 999; the compressed one turns at 4098 and
    // 4097.
    for (int64_t extra : {0, -1}) {
      LoadLimits limits = defaults;
      limits.maxMemberBytes = m.size + extra;
      setLoadLimits(limits);
      std::unique_ptr<MemoryFile> file(m.source->getFile(m.name));
      if (extra == 0) {
        ASSERT_NE(file, nullptr) << m.name << ": " << lastErrorMessage();
        EXPECT_EQ(file->getLength(), m.size);
      } else {
        EXPECT_EQ(file, nullptr) << m.name;
        EXPECT_EQ(lastError(), Error::overLimit) << m.name;
      }
    }
  }
  setLoadLimits(defaults);
}

// Lives outside the test because keepMessage is a free function and has no other place to put what
// it receives.
std::vector<std::string> handled;

// The kind becomes a prefix, so one string comparison checks both kind and text. A kind other than
// info is recorded as an error.
void keepMessage(MessageKind kind, const char* text) {
  handled.push_back(std::string(kind == MessageKind::info ? "info:" : "error:") + text);
}

TEST(LookupReasons, ControlCharactersInNamesAreEscaped) {
  TempDir dir;
  // The archive name holds an escape character and a newline, and so does the member name. The
  // wrong CRC forces a failure whose message must give both names.
  std::string raw = dir.write("evil\x1b[31m\n.zip", buildZip({ZipItem("m\x1b\n.txt", toBytes("m")).withCrc(7)}));
  // The doubled backslashes are literal text: the escape character is shown as the four characters
  // \x1b and the newline as the two characters \n. The final newline of the expected message is a
  // real one and is not escaped.
  std::string shown = dir.path() + "/evil\\x1b[31m\\n.zip";
  std::string expected = "Added zip source: " + shown + "\n";

  testing::internal::CaptureStdout();
  // The source announces itself while it is being constructed, so the capture has to start before
  // this line.
  ZipSource console(raw);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected) << "on the console";

  setMessageHandler(keepMessage);
  testing::internal::CaptureStdout();
  ZipSource handledSource(raw);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing printed while a handler is set";
  // Back to the console before anything is compared, so a later test that captures standard output
  // still sees its messages.
  setMessageHandler(nullptr);
  EXPECT_EQ(handled, std::vector<std::string>{"info:" + expected});

  EXPECT_EQ(std::unique_ptr<MemoryFile>(console.getFile("m\x1b\n.txt")), nullptr);
  std::string message = lastErrorMessage();
  EXPECT_NE(message.find("m\\x1b\\n.txt in " + shown), std::string::npos) << message;
  EXPECT_EQ(message.find('\x1b'), std::string::npos);
  EXPECT_EQ(openFile("gone\x1b\n"), nullptr);
  // rfind with position 0 tests the start: the message opens with the escaped name, then a colon.
  EXPECT_EQ(std::string(lastErrorMessage()).rfind("gone\\x1b\\n: ", 0), 0u) << lastErrorMessage();
}

// Names looked up as given, relative to the working folder: a regular file there shadows the
// sources' member of that name; a directory, FIFO or unreadable file does not.
TEST(LookupReasons, OnlyRegularFilesOnDiskShadowMembers) {
  TempDir dir;
  std::vector<ZipItem> members;
  // Every member holds "member" and the readable files on disk hold "disk", so the text alone
  // tells which side answered.
  for (const char* name : {"file.txt", "dir.txt", "fifo.txt", "locked.txt"})
    members.push_back(ZipItem(std::string("shadow/") + name, toBytes("member")));
  std::string zip = dir.write("shadow.zip", buildZip(members));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(addZipSource(zip.c_str()));
  testing::internal::GetCapturedStdout();
  dir.write("shadow/file.txt", std::string("disk"));
  ASSERT_EQ(::mkdir(dir.file("shadow/dir.txt").c_str(), 0700), 0);
  dir.fifo("shadow/fifo.txt");
  chmod(dir.write("shadow/locked.txt", std::string("disk")).c_str(), 0);
  // No member has this name, so nothing can answer behind the directory.
  ASSERT_EQ(::mkdir(dir.file("shadow/lonely").c_str(), 0700), 0);

  char* previous = getcwd(nullptr, 0);
  // openFile resolves relative names against the working folder; without this step the disk
  // entries would not be met and every case would give the member.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"shadow/file.txt", "disk"},
      {"shadow/dir.txt", "member"},
      {"shadow\\dir.txt", "member"},
      {"shadow/fifo.txt", "member"},
      // Root reads any file, so the unreadable one shadows too when the tests run as root.
      {"shadow/locked.txt", geteuid() == 0 ? "disk" : "member"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<MemoryFile> file(openFile(c.name));
    ASSERT_NE(file, nullptr) << c.name;
    EXPECT_EQ(text(*file), c.expected) << c.name;
  }
  EXPECT_EQ(openFile("shadow/lonely"), nullptr);
  // With no source to answer, the reason describes the directory that was found on disk and not a
  // plain notFound.
  EXPECT_EQ(lastError(), Error::notRegularFile);
  // Later tests in the same process would otherwise start from this test's temporary folder.
  EXPECT_EQ(chdir(previous), 0);
  std::free(previous);
}

}  // namespace
