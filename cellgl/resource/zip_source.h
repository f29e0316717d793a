#pragma once
// A file source serving the members of one ZIP archive (stored or deflated members, zip64
// included). The format as read here is described atop zip_source.cpp.

#include <memory>
#include <string>
#include <vector>

#include "cellgl/export.h"
#include "cellgl/resource/file_lookup.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

class ZipSource : public FileSource {
 public:
  // Reads the central directory, then prints "Added zip source: <path>". A missing or unreadable
  // file, one with no end record (an empty file, say), a damaged directory, or members whose data
  // overlap each other or the directory leave the source not OK, with the reason recorded and
  // nothing printed.
  explicit ZipSource(const std::string& path);
  ~ZipSource() override;
  ZipSource(const ZipSource&) = delete;
  ZipSource& operator=(const ZipSource&) = delete;

  bool isOk() const override;
  // The member, decompressed; stored names and the query are both normalised (normalizeName).
  // A member declared larger than loadLimits().maxMemberBytes is refused before inflating.
  MemoryFile* getFile(const std::string& name) override;

  // The names of the directory's headers, normalised (not as stored), from the last header read
  // to the first; a name stored twice is listed twice, though getFile serves the later member.
  std::vector<std::string> getNames() const;
  // Whether getFile would find a member of this name (without extracting it).
  bool contains(const std::string& name) const;

  // The lookup form of a name: '\' becomes '/', ASCII letters lowercase, other bytes as they are.
  static std::string normalizeName(const std::string& name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

bool addZipSource(const char* path);

}  // namespace cellgl
CELLGL_PUBLIC_END
