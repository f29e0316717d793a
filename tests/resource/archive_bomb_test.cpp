// Hostile archives, made here by small generators: each is refused or bounded. Every case runs
// in a process of its own, whose peak resident memory (from wait4) and time are measured; the
// memory bound is checked only in the plain build, since the sanitizers keep freed memory.
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cellgl/error.h"
#include "cellgl/resource/rar_source.h"
#include "cellgl/resource/zip_source.h"
#include "tests/support/archive_writers.h"
#include "tests/support/child_process.h"
#include "tests/support/memory_files.h"
#include "tests/support/temp_dir.h"

using namespace cellgl;

namespace {

constexpr long maxPeakKiB = 640L * 1024;
// CPU time of the child, so a loaded machine does not stretch it the way it stretches wall time.
constexpr double maxCpuSeconds = 5.0;

bool says(Error error, const char* word) {
  bool ok = lastError() == error && std::strstr(lastErrorMessage(), word) != nullptr;
  if (!ok)
    std::fprintf(stderr, "reason: %d %s\n", static_cast<int>(lastError()), lastErrorMessage());
  return ok;
}

// Raw deflate data for chunks * 1 MiB of zeros, about 1 KiB a MiB: one byte-aligned block of
// 1 MiB repeated (its matches reach only into its own output), then an empty final block.
Bytes deflatedZeros(int chunks) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  Bytes zeros(1 << 20, 0), chunk(1 << 16);
  stream.next_in = zeros.data();
  stream.avail_in = static_cast<uInt>(zeros.size());
  stream.next_out = chunk.data();
  stream.avail_out = static_cast<uInt>(chunk.size());
  deflate(&stream, Z_FULL_FLUSH);
  chunk.resize(chunk.size() - stream.avail_out);
  deflateEnd(&stream);
  Bytes out;
  for (int i = 0; i < chunks; i++)
    out.insert(out.end(), chunk.begin(), chunk.end());
  out.push_back(0x03);  // final fixed block holding only its end code
  out.push_back(0x00);
  return out;
}

struct Bomb {
  const char* label;
  std::function<bool()> check;
};

TEST(ArchiveBombs, EachIsRefusedOrBoundedInItsOwnProcess) {
  TempDir dir;
  // A 1 MB ZIP whose member inflates to 1 GiB, declared as such, and declared 100 MiB.
  Bytes gib = deflatedZeros(1024);
  std::string zipGiB = dir.write("gib.zip", buildZip({ZipItem("big.bmp", {}).withMethod(8).withPayload(gib)
                                                          .withUnpackedSize(int64_t(1) << 30).withCrc(0)}));
  std::string zipLie = dir.write("lie.zip", buildZip({ZipItem("big.bmp", {}).withMethod(8).withPayload(gib)
                                                          .withUnpackedSize(100 << 20).withCrc(0)}));
  // 1000 central entries sharing one deflated stream of 64 MiB.
  Bytes shared = deflatedZeros(64);
  std::vector<ZipItem> sharers = {ZipItem("m0", {}).withMethod(8).withPayload(shared).withUnpackedSize(64 << 20)
                                      .withCrc(0)};
  for (int i = 1; i < 1000; i++)
    sharers.push_back(ZipItem("m" + std::to_string(i), {}).withMethod(8).withPackedSize(long(shared.size()))
                          .withUnpackedSize(64 << 20).withCrc(0).withLocalOffset(0));
  std::string zipShared = dir.write("shared.zip", buildZip(sharers));
  // A 66 KB RAR 5 member that decompresses to 2.2 GB, declared as such, and declared 100 MiB.
  uint64_t repeats = 66 * 1024 * 8;
  Rar5RunItem huge{"huge.bin", repeats, -1, false};
  std::string rarHuge = dir.write("huge.rar", buildRar5Runs({huge}, false));
  Rar5RunItem lying{"huge.bin", repeats, 100 << 20, false};
  std::string rarLie = dir.write("lie.rar", buildRar5Runs({lying}, false));

  const Bomb bombs[] = {
      {"ZIP member declared 1 GiB: refused before inflating",
       [&] {
         ZipSource source(zipGiB);
         return source.isOk() && std::unique_ptr<MemoryFile>(source.getFile("big.bmp")) == nullptr &&
                says(Error::overLimit, "limit");
       }},
      {"ZIP member declared 100 MiB that inflates to 1 GiB: inflation stops at 100 MiB",
       [&] {
         ZipSource source(zipLie);
         return source.isOk() && std::unique_ptr<MemoryFile>(source.getFile("big.bmp")) == nullptr &&
                says(Error::corrupt, "stream");
       }},
      {"1000 ZIP members sharing one stream: refused at registration",
       [&] { return !ZipSource(zipShared).isOk() && says(Error::corrupt, "overlaps"); }},
      {"RAR 5 member of 66 KB declared 2.2 GB: refused before decompressing",
       [&] {
         RarSource source(rarHuge);
         return source.isOk() && std::unique_ptr<MemoryFile>(source.getFile("huge.bin")) == nullptr &&
                says(Error::overLimit, "limit");
       }},
      {"RAR 5 member of 66 KB declared 100 MiB: never more than the declared size",
       [&] {
         RarSource source(rarLie);
         std::unique_ptr<MemoryFile> file(source.getFile("huge.bin"));
         return source.isOk() && (file == nullptr || file->getLength() == 100 << 20);
       }},
  };
  for (const Bomb& bomb : bombs) {
    ChildRun run = runInChild([&] { return bomb.check() ? 0 : 1; });
    std::printf("%-80s %6.2f s CPU %8ld KiB\n", bomb.label, run.cpuSeconds, run.peakKiB);
    EXPECT_TRUE(run.exited && run.status == 0) << bomb.label;
    EXPECT_LT(run.cpuSeconds, maxCpuSeconds) << bomb.label;
    if (!underSanitizer) {
      EXPECT_LT(run.peakKiB, maxPeakKiB) << bomb.label;
    }
  }
}

}  // namespace
