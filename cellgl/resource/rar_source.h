#pragma once
// A file source serving the members of one RAR archive (RAR 4 and RAR 5).

#include <memory>
#include <string>

#include "cellgl/export.h"
#include "cellgl/resource/file_lookup.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

class RarSource : public FileSource {
 public:
  // Lists the archive once, from its headers, without decompressing anything; not OK (with the
  // reason recorded) when it holds no regular member that can be listed. Prints nothing.
  explicit RarSource(const std::string& path);
  ~RarSource() override;
  RarSource(const RarSource&) = delete;
  RarSource& operator=(const RarSource&) = delete;

  bool isOk() const override;
  // Extracts the member anew on every call; the name is matched as stored, case included,
  // with '\' and '/' alike. A name the listing lacks costs no decompression. A member over
  // loadLimits().maxMemberBytes, counting in a solid archive the members decoded before it, is
  // refused before any decompression.
  MemoryFile* getFile(const std::string& name) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

bool addRarSource(const char* path);

}  // namespace cellgl
CELLGL_PUBLIC_END
