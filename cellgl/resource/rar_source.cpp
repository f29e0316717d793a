#include "cellgl/resource/rar_source.h"

#include "cellgl/error_state.h"
#include "cellgl/resource/rar_archive.h"

namespace cellgl {

RarSource::RarSource(const std::string& path) : archive(new RarArchive) {
  broken = !archive->open(path);
}

RarSource::~RarSource() = default;

MemoryFile* RarSource::getFile(const std::string& name) {
  const RarEntry* entry = broken ? nullptr : archive->find(name);
  unsigned char* buffer = nullptr;
  unsigned int size = 0;
  if (entry == nullptr || !archive->extract(*entry, name, &buffer, &size))
    return nullptr;
  return new MemoryFile(buffer, static_cast<int>(size));
}

bool addRarSource(const char* path) {
  if (path == nullptr)
    return setError(Error::notFound, "no RAR file name");
  return registerSource(new RarSource(path));
}

}  // namespace cellgl
