#include "cellgl/resource/memory_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cellgl/resource/native_path.h"

namespace cellgl {

MemoryFile::MemoryFile(const void* buffer, int size)
    : data(static_cast<unsigned char*>(const_cast<void*>(buffer))), length(size) {}

MemoryFile::MemoryFile(const char* fileName) {
  if (fileName == nullptr)
    return;
  std::string name = fileName;
  std::replace(name.begin(), name.end(), '/', '\\');
  // Without O_NONBLOCK a named pipe would wait here for a writer; regular files ignore the flag.
  int fd = ::open(nativePath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return;
  // Directories and pipes open on POSIX; only regular files have contents to read.
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > INT_MAX) {
    ::close(fd);
    return;
  }
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0 || size > INT_MAX || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return;
  }
  // One byte more than needed keeps an empty file's buffer a real allocation.
  data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size) + 1));
  if (data == nullptr) {
    ::close(fd);
    return;
  }
  length = static_cast<int>(::read(fd, data, static_cast<size_t>(size)));
  ::close(fd);
}

MemoryFile::~MemoryFile() {
  std::free(data);
}

const unsigned char* MemoryFile::getPtr(int offset) const {
  if (data == nullptr || offset < 0 || offset >= length)
    return nullptr;
  return data + offset;
}

int MemoryFile::getByte() {
  if (pos >= length)
    return -1;
  return data[pos++];
}

int MemoryFile::getBytes(void* buffer, int count) {
  if (pos >= length)
    return -1;
  int n = std::min(count, length - pos);
  if (n <= 0)
    return 0;
  std::memcpy(buffer, data + pos, static_cast<size_t>(n));
  pos += n;
  return n;
}

int MemoryFile::seek(int position) {
  pos = position;
  if (pos > length)
    pos = length;
  if (pos < 0)
    pos = 0;
  return pos;
}

int MemoryFile::seekCur(int delta) {
  long long target = static_cast<long long>(pos) + delta;
  return seek(static_cast<int>(std::clamp<long long>(target, INT_MIN, INT_MAX)));
}

bool MemoryFile::getString(std::string& text, char terminator) {
  if (pos >= length)
    return false;
  text.clear();
  int start = pos;
  while (pos < length && data[pos] != static_cast<unsigned char>(terminator))
    pos++;
  text.assign(reinterpret_cast<const char*>(data + start), static_cast<size_t>(pos - start));
  if (pos < length)
    pos++;
  if (terminator == '\r' && pos < length && data[pos] == '\n')
    pos++;
  return true;
}

}  // namespace cellgl
