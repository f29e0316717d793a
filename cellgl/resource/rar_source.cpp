#include "cellgl/resource/rar_source.h"

#include "cellgl/error_state.h"
#include "cellgl/resource/rar_archive.h"

namespace cellgl {

struct RarSource::Impl {
  RarArchive archive;
  bool broken = true;
};

RarSource::RarSource(const std::string& path) : impl(new Impl) {
  impl->broken = !impl->archive.open(path);
}

RarSource::~RarSource() = default;

bool RarSource::isOk() const {
  return !impl->broken;
}

MemoryFile* RarSource::getFile(const std::string& name) {
  const RarEntry* entry = impl->broken ? nullptr : impl->archive.find(name);
  unsigned char* buffer = nullptr;
  unsigned int size = 0;
  if (entry == nullptr || !impl->archive.extract(*entry, name, &buffer, &size))
    return nullptr;
  return new MemoryFile(buffer, static_cast<int>(size));
}

bool addRarSource(const char* path) {
  if (path == nullptr)
    return setError(Error::invalidArgument, "no RAR file name");
  return registerSource(new RarSource(path));
}

}  // namespace cellgl
