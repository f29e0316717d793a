#pragma once
// A file source serving the members of one RAR archive through resource/rar_archive.

#include <memory>
#include <string>

#include "cellgl/resource/file_lookup.h"

namespace cellgl {

class RarArchive;

class RarSource : public FileSource {
 public:
  // Lists the archive once, from its headers, without decompressing anything; not OK (with the
  // reason recorded) when it holds no regular member that can be listed.
  explicit RarSource(const std::string& path);
  ~RarSource() override;
  RarSource(const RarSource&) = delete;
  RarSource& operator=(const RarSource&) = delete;

  bool isOk() const override { return !broken; }
  // Extracts the member anew on every call; the name is matched as stored, case included,
  // with '\' and '/' alike. A name the listing lacks costs no decompression. A member over
  // loadLimits().maxMemberBytes, counting in a solid archive the members decoded before it, is
  // refused before any decompression.
  MemoryFile* getFile(const std::string& name) override;

 private:
  std::unique_ptr<RarArchive> archive;
  bool broken = true;
};

bool addRarSource(const char* path);

}  // namespace cellgl
