#pragma once
// A file source serving the members of one ZIP archive (PKWARE format).
//
// Fields read: end of central directory record (signature, offset of the central directory);
// central directory file headers (signature, compression method, CRC-32, compressed and
// uncompressed sizes, name, extra field and comment lengths, offset of the local header);
// local file headers (signature, name and extra field lengths). Members are stored (method 0)
// or deflated (method 8); every member's CRC-32 is checked.

#include <array>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "cellgl/export.h"
#include "cellgl/resource/file_lookup.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

class ZipSource : public FileSource {
 public:
  // Reads the central directory; prints "Added zip source: <path>" when the archive opens.
  explicit ZipSource(const std::string& path);
  ~ZipSource() override = default;
  // The index points into the directory, so a source is never copied.
  ZipSource(const ZipSource&) = delete;
  ZipSource& operator=(const ZipSource&) = delete;

  bool isOk() const override { return !broken; }
  // The member, decompressed; lookup ignores case and takes '\' as '/'.
  MemoryFile* getFile(const std::string& name) override;

  // Member names as stored (lowercase), from the last central header read to the first.
  std::vector<std::string> getNames() const;
  // Whether getFile would find a member of this name (without extracting it).
  bool contains(const std::string& name) const;

  // The lookup form of a name: '\' becomes '/', everything else lowercase.
  static std::string normalizeName(const std::string& name);

 private:
  struct Entry {
    std::string name;
    std::array<unsigned char, 46> header;
  };

  void readDirectory(int fd, long long size);
  const Entry* find(const std::string& name) const;
  MemoryFile* extract(const Entry& entry) const;

  std::string path;
  // Front is the last header read, so the later of two equal names comes first.
  std::deque<Entry> directory;
  // Name to the entry a front-to-back scan of the directory would find first.
  std::unordered_map<std::string, const Entry*> index;
  bool broken = true;
};

bool addZipSource(const char* path);

}  // namespace cellgl
CELLGL_PUBLIC_END
