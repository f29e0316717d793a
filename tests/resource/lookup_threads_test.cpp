// Lookups and registrations from several threads at once: one thread keeps registering folder,
// ZIP and RAR sources while three others look names up. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/resource/file_lookup.h"
#include "cellgl/resource/rar_source.h"
#include "cellgl/resource/zip_source.h"
#include "tests/support/archive_writers.h"
#include "tests/support/memory_files.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

// Atomic because the handler runs on the thread that registers a source, which is the main thread
// first and the registrar later.
std::atomic<int> messages{0};

void countMessage(MessageKind, const char*) {
  messages++;
}

std::string text(MemoryFile* file) {
  std::vector<unsigned char> bytes = contents(*file);
  return std::string(bytes.begin(), bytes.end());
}

TEST(LookupThreads, RegistrationWhileThreeThreadsLookUp) {
  setMessageHandler(countMessage);
  TempDir dir;
  dir.write("first/in-folder.txt", std::string("folder"));
  ASSERT_TRUE(addFolderSource(dir.file("first").c_str()));
  // This archive and the folder above are registered before any thread starts, so the readers must
  // find their files in every round.
  ASSERT_TRUE(addZipSource(dir.write("first.zip", buildZip({ZipItem("in-zip.txt", toBytes("zip member")).deflated()})).c_str()));

  const int rounds = 300;
  // Every tenth round adds a ZIP and then a RAR, so round i finds them at i / 10 * 2 and the place
  // after it: round 20 uses 4 and 5. All files are written before the threads start.
  std::vector<std::string> archives;
  for (int i = 0; i < rounds; i++) {
    std::string n = std::to_string(i);
    dir.write("folder" + n + "/late-" + n + ".txt", "late " + n);
    if (i % 10 == 0) {
      archives.push_back(dir.write("z" + n + ".zip", buildZip({ZipItem("zip-" + n + ".txt", toBytes("z" + n))})));
      archives.push_back(dir.write("r" + n + ".rar", buildStoredRar5({{"rar-" + n + ".txt", toBytes("r" + n)}})));
    }
  }

  std::atomic<bool> done{false};
  std::atomic<int> registered{0};
  std::atomic<int> wrong{0};
  std::thread registrar([&] {
    for (int i = 0; i < rounds; i++) {
      if (!addFolderSource(dir.file("folder" + std::to_string(i)).c_str()))
        wrong++;
      if (i % 10 == 0) {
        const std::string& zip = archives[static_cast<size_t>(i / 10 * 2)];
        const std::string& rar = archives[static_cast<size_t>(i / 10 * 2 + 1)];
        if (!addZipSource(zip.c_str()) || !addRarSource(rar.c_str()))
          wrong++;
      }
      // Stored only after the round's sources are in the list, so a reader that sees n may count
      // on late-0 to late-(n-1).
      registered = i + 1;
    }
    done = true;
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; t++) {
    readers.emplace_back([&, t] {
      int round = 0;
      // At least three rounds run even if the registrar finishes before this thread gets going.
      while (!done || round < 3) {
        round++;
        for (const char* name : {"in-folder.txt", "in-zip.txt"}) {
          MemoryFile* file = openFile(name);
          // The character at index 3 tells the two names apart: f in in-folder.txt, z in
          // in-zip.txt.
          if (file == nullptr || text(file) != (name[3] == 'f' ? "folder" : "zip member"))
            wrong++;
          delete file;
        }
        // A name a source registered before this lookup began must be found.
        int seen = registered;
        if (seen > 0) {
          // Spreads the readers over the registered names: with seen at 5, reader 0 takes the
          // newest, 4, and readers 1 and 2 take 0 and 1. With seen at 1 all three take 0.
          std::string n = std::to_string((seen - 1 + t) % seen);
          MemoryFile* file = openFile(("late-" + n + ".txt").c_str());
          if (file == nullptr || text(file) != "late " + n)
            wrong++;
          delete file;
        }
        if (openFile("nowhere.txt") != nullptr || lastError() != Error::notFound)
          wrong++;
      }
    });
  }
  registrar.join();
  for (std::thread& reader : readers)
    reader.join();
  EXPECT_EQ(wrong, 0);
  for (int i = 0; i < rounds; i += 10) {
    std::string n = std::to_string(i);
    for (std::string name : {"zip-" + n + ".txt", "rar-" + n + ".txt"}) {
      std::unique_ptr<MemoryFile> file(openFile(name.c_str()));
      ASSERT_NE(file, nullptr) << name;
      // The first letter of the name and the round number give the contents: zip-20.txt holds z20,
      // rar-20.txt holds r20.
      EXPECT_EQ(text(file.get()), name.substr(0, 1) + n);
    }
  }
  // With 300 rounds this is 31: first.zip and 30 later ZIPs. Folders and RAR archives send no
  // message.
  EXPECT_EQ(messages, 1 + rounds / 10) << "one \"Added zip source\" per ZIP, through the handler";
  setMessageHandler(nullptr);
}

}  // namespace
