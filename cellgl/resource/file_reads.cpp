#include "cellgl/resource/file_reads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace cellgl {

int openRegularFile(const std::string& path, long long* size, FileKind* kind) {
  FileKind found = FileKind::missing;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // A path that exists but does not open (no permission, say) is there but unreadable.
    struct stat info;
    if (::stat(path.c_str(), &info) == 0)
      found = FileKind::other;
  } else {
    // Directories and pipes open on POSIX; only regular files have contents to read.
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      found = FileKind::regular;
      *size = static_cast<long long>(info.st_size);
    } else {
      found = FileKind::other;
      ::close(fd);
      fd = -1;
    }
  }
  if (kind != nullptr)
    *kind = found;
  return fd;
}

long long readAt(int fd, long long offset, void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return -1;
    }
    if (n == 0)
      break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long long>(done);
}

}  // namespace cellgl
