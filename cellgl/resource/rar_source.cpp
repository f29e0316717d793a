#include "cellgl/resource/rar_source.h"

#include "cellgl/resource/rar_archive.h"

namespace cellgl {

RarSource::RarSource(const std::string& path) : path(path) {
  RarMember* list = nullptr;
  rarListArchive(path.c_str(), &list);
  broken = list == nullptr;
  if (list != nullptr)
    rarFreeList(list);
}

MemoryFile* RarSource::getFile(const std::string& name) {
  unsigned char* buffer = nullptr;
  unsigned int size = 0;
  if (!rarExtractMember(&buffer, &size, name.c_str(), path.c_str(), ""))
    return nullptr;
  return new MemoryFile(buffer, static_cast<int>(size));
}

bool addRarSource(const char* path) {
  if (path == nullptr)
    return false;
  return registerSource(new RarSource(path));
}

}  // namespace cellgl
