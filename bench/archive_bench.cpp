// Archive sources against their alternatives, in one run:
//  - name lookups in a ZIP of 10,000 members: the directory index against a linear scan;
//  - extracting a 64 MiB deflated member: ZipSource against libzip on the same archive;
//  - extracting a 64 MiB member of a stored RAR 5 archive: the RAR layer against libarchive
//    used directly.
// The ratios are printed after the table.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cellgl/resource/rar_archive.h"
#include "cellgl/resource/zip_source.h"
#include "tests/support/archive_writers.h"

using namespace cellgl;

namespace {

constexpr int memberCount = 10000;
constexpr int lookupCount = 10000;
// 64 MiB is 67,108,864 bytes, which still fits the int and unsigned int sizes it is compared with.
constexpr size_t bigSize = 64u << 20;

std::string folder;
std::string manyZip, bigZip, bigRar;
std::vector<std::string> lookupNames;

// Truncates a file left by an earlier run; the stream closes on return, so the archive is written
// out before a benchmark opens it.
void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Text-like data of a few hundred words: deflates to about a third, like shader and level text.
Bytes bigContent() {
  static const char* words[] = {"vec4", "float", "uniform", "gl_FragColor", "texture2D", "main", "{", "}",
                                "return", "distance", "0.5", "1.0", "prevMap", "sampler2D", ";", "\n"};
  Bytes out;
  out.reserve(bigSize);
  uint32_t seed = 12345;
  while (out.size() < bigSize) {
    // Unsigned overflow wraps modulo 2^32 by definition. The word comes from bits 20 to 23, since
    // the lowest bits of such a generator repeat quickly.
    seed = seed * 1664525u + 1013904223u;
    const char* word = words[(seed >> 20) % 16];
    out.insert(out.end(), word, word + std::char_traits<char>::length(word));
    if ((seed >> 8) % 3 != 0)
      out.push_back(' ');
    if ((seed >> 12) % 7 == 0)
      out.push_back(static_cast<unsigned char>('a' + (seed >> 24) % 26));
  }
  // The last word can run past the end, so the excess is cut; the extraction benchmarks compare
  // against exactly bigSize.
  out.resize(bigSize);
  return out;
}

// Fills the paths and names the benchmarks read, so it has to run before them; main removes the
// folder at the end.
void prepare() {
  folder = (std::filesystem::temp_directory_path() / "cellgl-archive-bench").string();
  std::filesystem::create_directories(folder);
  std::vector<ZipItem> many;
  many.reserve(memberCount);
  for (int i = 0; i < memberCount; i++)
    many.emplace_back("textures/level" + std::to_string(i % 37) + "/Tile_" + std::to_string(i) + ".tga",
                      toBytes("t" + std::to_string(i)));
  manyZip = folder + "/many.zip";
  writeFile(manyZip, buildZip(many));
  // Half present (asked in another case and with '\'), half absent.
  for (int i = 0; i < lookupCount; i++) {
    // 7919 shares no factor with 10,000, so n visits each member number once in a scattered order.
    // For i = 2, n is 5838 and the name is Textures\Level29\TILE_5838.TGA, the level being n % 37
    // as in the archive.
    int n = (i * 7919) % memberCount;
    lookupNames.push_back(i % 2 == 0 ? "Textures\\Level" + std::to_string(n % 37) + "\\TILE_" + std::to_string(n) + ".TGA"
                                     : "textures/level" + std::to_string(n % 37) + "/missing_" + std::to_string(n) + ".tga");
  }

  Bytes content = bigContent();
  bigZip = folder + "/big.zip";
  writeFile(bigZip, buildZip({ZipItem("big.txt", content).deflated()}));
  RarItem item;
  item.name = "big.txt";
  // Moved only now, because the ZIP above is built from the same content.
  item.data = std::move(content);
  bigRar = folder + "/big.rar";
  writeFile(bigRar, buildStoredRar5({item}));
}

// Opens the archive on the first call, after prepare has set manyZip, and shares it between both
// lookup benchmarks. They call it ahead of their loops, so opening is not timed.
ZipSource& manySource() {
  static ZipSource* source = new ZipSource(manyZip);
  return *source;
}

void BM_ZipLookupIndexed(benchmark::State& state) {
  ZipSource& source = manySource();
  for (auto _ : state) {
    int found = 0;
    for (const std::string& name : lookupNames)
      found += source.contains(name);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * lookupCount);
}

// What the lookup costs without the index: the same normalisation, then a scan from the front.
void BM_ZipLookupLinear(benchmark::State& state) {
  std::vector<std::string> names = manySource().getNames();
  for (auto _ : state) {
    int found = 0;
    for (const std::string& name : lookupNames) {
      std::string key = ZipSource::normalizeName(name);
      // An absent name is compared with every entry, a present one only up to its match.
      for (const std::string& entry : names)
        if (entry == key) {
          found++;
          break;
        }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * lookupCount);
}

void BM_ZipExtractOurs(benchmark::State& state) {
  ZipSource source(bigZip);
  for (auto _ : state) {
    // The unique_ptr frees the extracted file inside the iteration, so the 64 MiB copies do not
    // pile up and the release is timed too.
    std::unique_ptr<MemoryFile> file(source.getFile("big.txt"));
    if (file == nullptr || file->getLength() != static_cast<int>(bigSize))
      state.SkipWithError("extraction failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bigSize));
}

void BM_ZipExtractLibzip(benchmark::State& state) {
  for (auto _ : state) {
    int error = 0;
    // Opening and closing the archive happen within the iteration and count towards its time.
    zip_t* archive = zip_open(bigZip.c_str(), ZIP_RDONLY, &error);
    zip_stat_t info;
    if (archive == nullptr || zip_stat(archive, "big.txt", 0, &info) != 0) {
      state.SkipWithError("libzip cannot open the archive");
      break;
    }
    zip_file_t* file = zip_fopen(archive, "big.txt", 0);
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(info.size + 1));
    zip_int64_t n = zip_fread(file, buffer, info.size);
    if (n != static_cast<zip_int64_t>(bigSize))
      state.SkipWithError("libzip extraction failed");
    benchmark::DoNotOptimize(buffer);
    std::free(buffer);
    zip_fclose(file);
    zip_close(archive);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bigSize));
}

void BM_RarExtractOurs(benchmark::State& state) {
  for (auto _ : state) {
    // Starts null so that the free below is harmless when a failed call leaves it untouched.
    unsigned char* buffer = nullptr;
    unsigned int size = 0;
    if (!rarExtractMember(&buffer, &size, "big.txt", bigRar.c_str(), "") || size != bigSize)
      state.SkipWithError("extraction failed");
    std::free(buffer);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bigSize));
}

void BM_RarExtractLibarchive(benchmark::State& state) {
  for (auto _ : state) {
    archive* a = archive_read_new();
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_entry* entry = nullptr;
    // The header is read only if the open succeeded; the archive holds a single member, so the
    // first header is that of big.txt.
    if (archive_read_open_filename(a, bigRar.c_str(), 64 * 1024) != ARCHIVE_OK ||
        archive_read_next_header(a, &entry) != ARCHIVE_OK) {
      state.SkipWithError("libarchive cannot open the archive");
      archive_read_free(a);
      break;
    }
    size_t size = static_cast<size_t>(archive_entry_size(entry));
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(size));
    size_t got = 0;
    la_ssize_t n;
    // archive_read_data may return less than asked, 0 at the end or a negative error; the signed n
    // stops the loop on the last two, and the size check then catches the shortfall.
    while (got < size && (n = archive_read_data(a, buffer + got, size - got)) > 0)
      got += static_cast<size_t>(n);
    if (got != bigSize)
      state.SkipWithError("libarchive extraction failed");
    benchmark::DoNotOptimize(buffer);
    std::free(buffer);
    archive_read_free(a);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bigSize));
}

// Five repetitions each; the ratios use the fastest, the one least disturbed by other load.
BENCHMARK(BM_ZipLookupIndexed)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ZipLookupLinear)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ZipExtractOurs)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ZipExtractLibzip)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_RarExtractOurs)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_RarExtractLibarchive)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Keeps each benchmark's fastest real time per iteration, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Receives the repetitions of a benchmark together with their aggregates, such as the mean; only
  // real iteration runs that ended without error count towards the minimum.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
        continue;
      // The accumulated time is the total in seconds: 0.5 s over 10 iterations gives 0.05 s each.
      double each = run.real_accumulated_time / static_cast<double>(run.iterations);
      // The function name carries no repetition suffix, so repetitions share a key; emplace leaves
      // an existing entry alone, and a faster time replaces it below.
      auto [it, fresh] = seconds.emplace(run.run_name.function_name, each);
      if (!fresh && each < it->second)
        it->second = each;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  prepare();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& s = reporter.seconds;
  // A benchmark filter can leave either side out; count is checked first, since operator[] would
  // insert a zero entry. With 0.2 s for the alternative and 0.05 s for ours it prints 4.00x.
  auto ratio = [&](const char* label, const char* base, const char* ours) {
    if (s.count(base) && s.count(ours) && s[ours] > 0)
      std::printf("%-48s %.2fx\n", label, s[base] / s[ours]);
  };
  std::printf("\nfastest times:\n");
  for (const auto& [name, each] : s)
    std::printf("%-28s %10.3f ms\n", name.c_str(), each * 1e3);
  std::printf("\nspeed of ours relative to the alternative (above 1 is faster):\n");
  ratio("lookup, index vs linear scan", "BM_ZipLookupLinear", "BM_ZipLookupIndexed");
  ratio("64 MiB deflated member, ZipSource vs libzip", "BM_ZipExtractLibzip", "BM_ZipExtractOurs");
  ratio("64 MiB stored RAR 5 member, layer vs libarchive", "BM_RarExtractLibarchive", "BM_RarExtractOurs");
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, so a leftover folder does
  // not end the program.
  std::filesystem::remove_all(folder, ignored);
  benchmark::Shutdown();
  return 0;
}
