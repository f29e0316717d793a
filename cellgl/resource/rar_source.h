#pragma once
// A file source serving the members of one RAR archive through resource/rar_archive.

#include <string>

#include "cellgl/export.h"
#include "cellgl/resource/file_lookup.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

class RarSource : public FileSource {
 public:
  // Lists the archive once to learn whether it can be read.
  explicit RarSource(const std::string& path);
  ~RarSource() override = default;

  bool isOk() const override { return !broken; }
  // Extracts the member anew on every call; the name is matched as rar_archive.h describes.
  MemoryFile* getFile(const std::string& name) override;

 private:
  std::string path;
  bool broken = true;
};

bool addRarSource(const char* path);

}  // namespace cellgl
CELLGL_PUBLIC_END
