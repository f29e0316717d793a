#pragma once
// A file source serving the members of one ZIP archive (stored or deflated members, zip64
// included). The format as read here is described atop zip_source.cpp.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "cellgl/resource/file_lookup.h"

namespace cellgl {

class ZipSource : public FileSource {
 public:
  // Reads the central directory; prints "Added zip source: <path>" when the archive opens. A
  // file with no end record (an empty file, say), a damaged directory, or members whose data
  // overlap each other or the directory leave the source not OK, with the reason recorded.
  explicit ZipSource(const std::string& path);
  ~ZipSource() override = default;
  ZipSource(const ZipSource&) = delete;
  ZipSource& operator=(const ZipSource&) = delete;

  bool isOk() const override { return !broken; }
  // The member, decompressed; stored names and the query are both normalised (normalizeName).
  // A member declared larger than loadLimits().maxMemberBytes is refused before inflating.
  MemoryFile* getFile(const std::string& name) override;

  // Member names as stored (lowercase), from the last central header read to the first.
  std::vector<std::string> getNames() const;
  // Whether getFile would find a member of this name (without extracting it).
  bool contains(const std::string& name) const;

  // The lookup form of a name: '\' becomes '/', everything else lowercase.
  static std::string normalizeName(const std::string& name);

 private:
  struct Entry {
    std::string name;  // normalised
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t packed = 0;
    uint64_t unpacked = 0;
    uint64_t localOffset = 0;
    uint64_t limit = 0;  // where the next member's local header, or the directory, starts
  };

  bool readDirectory(int fd, long long size);
  bool checkRanges(uint64_t directoryStart, const std::vector<uint16_t>& nameLengths);
  const Entry* find(const std::string& name) const;
  MemoryFile* extract(const Entry& entry, const std::string& query) const;

  std::string path;
  // In directory order.
  std::vector<Entry> directory;
  // Name to the last entry of that name in the directory.
  std::unordered_map<std::string, size_t> index;
  bool broken = true;
};

bool addZipSource(const char* path);

}  // namespace cellgl
