/*
 * Checks how a file name turns into file contents: openFile tries the disk first, then asks the
 * registered sources in order until one returns a file. The lookup test drives this with folders
 * and with label sources that log each question, so both the answer and the sources passed over
 * can be seen. FolderSource is also called directly, to pin down which names it refuses, and the
 * path helpers are checked as plain string functions. Registered sources stay in a list shared by
 * the whole process, so the stages of the lookup test depend on their order, and tests run later
 * in the same process may still get answers from them.
 */
#include "cellgl/resource/file_lookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cellgl/resource/rar_source.h"
#include "cellgl/resource/zip_source.h"
#include "tests/support/memory_files.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

// Copies by length and not up to a zero byte, so binary contents survive. The caller keeps
// ownership of the file, which must not be null.
std::string contents(MemoryFile* file) {
  return std::string(reinterpret_cast<const char*>(file->getPtr(0)), static_cast<size_t>(file->getLength()));
}

// A source that answers every name with its own label and counts the questions.
class LabelSource : public FileSource {
 public:
  // Both asked and destroyed are borrowed and must outlive the source. Sources that are registered
  // for good pass no destroyed flag, because the flag in the test is a local variable.
  LabelSource(std::string label, bool ok, std::vector<std::string>* asked, bool* destroyed = nullptr)
      : label(std::move(label)), ok(ok), asked(asked), destroyed(destroyed) {}
  // The flag lets a test see that the list deleted a source it had handed over.
  ~LabelSource() override {
    if (destroyed)
      *destroyed = true;
  }
  bool isOk() const override { return ok; }
  MemoryFile* getFile(const std::string& name) override {
    // Logged before the answer is chosen, so a refusal shows up in the list as well.
    asked->push_back(label + ":" + name);
    // rfind with position 0 is a prefix test. The name "only-second" gets null from "first" and a
    // file from "second"; "only-nobody" is refused by both; a name without the prefix is answered
    // by whichever label source is asked first.
    if (name.rfind("only-", 0) == 0 && name != "only-" + label)
      return nullptr;
    return newMemoryFile(label, 0);
  }

 private:
  std::string label;
  bool ok;
  std::vector<std::string>* asked;
  bool* destroyed;
};

// The source list lives for the whole process, so one test walks the lookup through its stages.
TEST(FileLookup, DiskThenSourcesInRegistrationOrder) {
  TempDir dir;
  std::string onDisk = dir.write("on-disk.txt", std::string("disk"));
  // The sources stay registered after the test, and so must what they record into.
  static std::vector<std::string> asked;

  // Has to run before the label sources are registered, since "first" would answer this name too.
  EXPECT_EQ(openFile(dir.file("nowhere").c_str()), nullptr) << "no sources and a missing name";

  bool destroyed = false;
  // registerSource takes ownership even when it returns false, so the test must not delete the
  // source itself.
  EXPECT_FALSE(registerSource(new LabelSource("broken", false, &asked, &destroyed)));
  EXPECT_TRUE(destroyed) << "a source that is not OK is deleted at registration";

  TempDir folderA, folderB;
  folderB.write("textures/sky/top.tga", std::string("from folder B"));
  // The folders go in ahead of the label sources: "first" answers nearly every name and would hide
  // a folder registered after it.
  EXPECT_TRUE(addFolderSource(folderA.path().c_str()));
  EXPECT_TRUE(addFolderSource(folderB.path().c_str()));
  ASSERT_TRUE(registerSource(new LabelSource("first", true, &asked)));
  ASSERT_TRUE(registerSource(new LabelSource("second", true, &asked)));

  MemoryFile* file = openFile(onDisk.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(contents(file), "disk") << "disk comes before every source";
  delete file;
  EXPECT_TRUE(asked.empty());

  file = openFile("textures/sky/top.tga");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(contents(file), "from folder B") << "a folder that lacks the name lets the next one answer";
  delete file;

  file = openFile("textures\\sky\\top.tga");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(contents(file), "from folder B") << "either separator reaches the folder";
  delete file;

  file = openFile("anything");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(contents(file), "first") << "the first registered source wins";
  delete file;
  // One entry only: the search stops at the first source that delivers, so "second" is not asked.
  EXPECT_EQ(asked, std::vector<std::string>{"first:anything"});

  asked.clear();
  file = openFile("only-second");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(contents(file), "second");
  delete file;
  EXPECT_EQ(asked, (std::vector<std::string>{"first:only-second", "second:only-second"}));

  asked.clear();
  file = openFile(dir.path().c_str());
  ASSERT_NE(file, nullptr) << "a directory on disk leaves the name to the sources";
  EXPECT_EQ(contents(file), "first");
  delete file;
  EXPECT_EQ(asked.size(), 1u);

  asked.clear();
  EXPECT_EQ(openFile("only-nobody"), nullptr);
  // Both label sources were asked and both refused, so null comes from the end of the list and not
  // from an early stop.
  EXPECT_EQ(asked.size(), 2u);
}

// The failure value is null or false, with no crash on a null, empty or overlong name. The root
// folder shows that fileExists also accepts directories, which openFile does not open.
TEST(FileLookup, BadNamesGiveTheFailureValue) {
  EXPECT_EQ(openFile(nullptr), nullptr);
  EXPECT_FALSE(fileExists(nullptr));
  EXPECT_FALSE(fileExists(""));
  EXPECT_FALSE(fileExists(std::string(100000, 'x').c_str()));
  EXPECT_TRUE(fileExists("/"));
}

TEST(FileLookup, FolderSourceOnBadNames) {
  TempDir root;
  root.write("outside.txt", std::string("outside"));
  root.write("folder/file.txt", std::string("inside"));
  root.write("folder/sub/deep.txt", std::string("deep"));
  // Used directly and not registered, so neither the disk step of openFile nor another source can
  // supply the answer.
  FolderSource folder(root.file("folder"));
  enum Answer { None, Contents };
  struct Case {
    const char* what;
    std::string name;
    Answer answer;
    const char* contents;
  };
  // A name may step up as long as it does not leave the folder on the way. "sub/../file.txt" goes
  // from depth 1 back to 0 and loads; "../folder/file.txt" leaves at its first step and is
  // refused, although it ends at a file inside. Backslashes count as separators in this check as
  // well.
  const Case cases[] = {
      {"missing name", "nothing.txt", None, ""},
      {"empty name names the folder itself", "", None, ""},
      {"a subfolder", "sub", None, ""},
      {"'..' out of the folder", "../outside.txt", None, ""},
      {"'..' out and back in", "../folder/file.txt", None, ""},
      {"'..' out in the backslash form", "sub\\..\\..\\outside.txt", None, ""},
      {"absolute name", root.file("outside.txt"), None, ""},
      {"'..' to a missing file", "../missing.txt", None, ""},
      {"'..' inside the name", "sub/../file.txt", Contents, "inside"},
      {"'.' steps", "./sub/./deep.txt", Contents, "deep"},
      {"backslash form", "sub\\deep.txt", Contents, "deep"},
      {"very long name", std::string(5000, 'n'), None, ""},
      {"very long chain of folders", std::string(3000, 'a') + "/" + std::string(3000, 'b'), None, ""},
  };
  for (const Case& c : cases) {
    MemoryFile* file = folder.getFile(c.name);
    switch (c.answer) {
      case None:
        EXPECT_EQ(file, nullptr) << c.what;
        break;
      case Contents:
        ASSERT_NE(file, nullptr) << c.what;
        ASSERT_TRUE(file->isOk()) << c.what;
        EXPECT_EQ(contents(file), c.contents) << c.what;
        break;
    }
    // Deleting null does nothing, so both kinds of case can end here.
    delete file;
  }
}

// A named pipe without a writer has nothing to read: every way of reading a file by name refuses
// it at once instead of waiting in open() for a writer that may never come.
TEST(FileLookup, NamedPipesAreRefusedWithoutWaitingForAWriter) {
  TempDir dir;
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> refuses;
  };
  const Case cases[] = {
      {"memory file", [](const std::string& pipe) { return !MemoryFile(pipe.c_str()).isOk(); }},
      // openFile passes the pipe over and asks the sources, which may answer the name.
      {"openFile",
       [](const std::string& pipe) {
         // The result is deleted because a source may have answered; this case checks only that
         // the call returns.
         delete openFile(pipe.c_str());
         return true;
       }},
      {"folder source",
       [&dir](const std::string& pipe) {
         // The folder source takes names relative to its folder and refuses absolute ones, so the
         // pipe is passed by its bare name. A null file and a file that is not OK both count as
         // refusal.
         MemoryFile* file = FolderSource(dir.path()).getFile(getFileName(pipe));
         bool refused = file == nullptr || !file->isOk();
         delete file;
         return refused;
       }},
      {"zip source", [](const std::string& pipe) { return !ZipSource(pipe).isOk(); }},
      {"rar source", [](const std::string& pipe) { return !RarSource(pipe).isOk(); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string pipe = dir.fifo("pipe" + std::to_string(n++) + ".zip");
    // Starts as false, so only a call that ran to its end can report a refusal.
    bool refused = false;
    EXPECT_TRUE(finishesWithoutAPipeWriter(pipe, [&] { refused = c.refuses(pipe); })) << c.what;
    EXPECT_TRUE(refused) << c.what;
  }
}

// buildPath turns slashes into backslashes and adds a separator unless the folder ends in one or
// in a colon; with an empty folder it returns the name unchanged. getDirName keeps the final
// separator or colon, so its result followed by getFileName's gives the input again. getBaseName
// cuts at the first dot of the file name, so "sky.tar.gz" gives "sky" and ".hidden" gives an empty
// string, while dots in folder names are ignored.
TEST(PathUtilities, Table) {
  struct Case {
    const char* what;
    std::string got;
    std::string expected;
  };
  const Case cases[] = {
      {"buildPath plain folder", buildPath("textures", "sky/top.tga"), "textures\\sky\\top.tga"},
      {"buildPath folder with slash", buildPath("textures/", "sky/top.tga"), "textures\\sky\\top.tga"},
      {"buildPath folder with backslash", buildPath("textures\\", "top.tga"), "textures\\top.tga"},
      {"buildPath drive", buildPath("c:", "sky/top.tga"), "c:sky\\top.tga"},
      {"buildPath empty folder", buildPath("", "sky/top.tga"), "sky/top.tga"},
      {"getDirName backslashes", getDirName("maps\\level1\\floor.bmp"), "maps\\level1\\"},
      {"getDirName mixed", getDirName("maps/level1\\floor.bmp"), "maps/level1\\"},
      {"getDirName none", getDirName("floor.bmp"), ""},
      {"getDirName drive", getDirName("c:floor.bmp"), "c:"},
      {"getFileName slashes", getFileName("maps/level1/floor.bmp"), "floor.bmp"},
      {"getFileName trailing slash", getFileName("maps/"), ""},
      {"getFileName none", getFileName("floor.bmp"), "floor.bmp"},
      {"getBaseName two dots", getBaseName("maps\\sky.tar.gz"), "sky"},
      {"getBaseName hidden", getBaseName(".hidden"), ""},
      {"getBaseName no dot", getBaseName("maps/readme"), "readme"},
      {"getBaseName dot in folder", getBaseName("my.maps/readme"), "readme"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.got, c.expected) << c.what;
}

}  // namespace
