/*
 * Buffers writes into a randomly named sibling of the target and renames it into place on commit.
 * The descriptor doubles as the state: fail and commit both set it to -1, so later writes return
 * false. A non-empty temporary name means there is still a file to unlink, which fail or the
 * destructor does.
 */
#include "cellgl/image/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "cellgl/error_state.h"
#include "cellgl/resource/native_path.h"

namespace cellgl {

namespace {

constexpr size_t bufferSize = 64 * 1024;
constexpr int createAttempts = 100;

// A name no other writer picks: six random letters or digits, as mkstemp makes.
std::string temporaryName(const std::string& target) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  // The bounds are inclusive and sizeof counts the terminating null: 63 - 2 = 61 is the index of
  // the last character, '9'.
  std::uniform_int_distribution<int> pick(0, int(sizeof letters) - 2);
  size_t slash = target.rfind('/');
  // Keeping the target's folder keeps both names on one file system, which rename needs.
  std::string name = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  name += ".cellgl-";
  for (int i = 0; i < 6; ++i)
    name += letters[pick(random)];
  return name + ".tmp";
}

}  // namespace

FileReplacement::FileReplacement(const char* fileName) : name(fileName != nullptr ? fileName : "") {
  if (fileName == nullptr || *fileName == '\0') {
    errno = ENOENT;
    fail("no file name");
    return;
  }
  target = nativePath(fileName);
  for (int attempt = 0; attempt < createAttempts && fd < 0; ++attempt) {
    temporary = temporaryName(target);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // O_EXCL reports a taken name as EEXIST; only that is worth another random name.
    if (fd < 0 && errno != EEXIST)
      break;
  }
  if (fd < 0) {
    // Cleared before fail, which would otherwise unlink a file this object did not create.
    temporary.clear();
    fail("cannot create a temporary file beside it");
    return;
  }
  // A file replaced keeps its permissions; a symlink's target is not looked at.
  struct stat old {};
  if (lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && fchmod(fd, old.st_mode & 07777) != 0)
    fail("cannot keep the old file's mode");
  buffer.reserve(bufferSize);
}

FileReplacement::~FileReplacement() {
  if (fd >= 0)
    close(fd);
  if (!temporary.empty())
    unlink(temporary.c_str());
}

bool FileReplacement::fail(const char* step) {
  // Saved first, because close and unlink may overwrite errno.
  int error = errno;
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
  if (!temporary.empty()) {
    unlink(temporary.c_str());
    temporary.clear();
  }
  setError(Error::io, "%s: %s", step, std::strerror(error));
  prefixError(name.c_str());
  return false;
}

bool FileReplacement::flush() {
  const unsigned char* data = buffer.data();
  size_t size = buffer.size();
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      // A zero return sets no errno, so one is supplied for the message.
      if (written == 0)
        errno = EIO;
      return fail("write failed");
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  buffer.clear();
  return true;
}

bool FileReplacement::write(const void* data, size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (isOk() && size > 0) {
    // Never zero, since a full buffer is flushed at once: 100000 bytes into an empty buffer flush
    // 65536 and leave 34464 waiting.
    size_t part = std::min(size, bufferSize - buffer.size());
    buffer.insert(buffer.end(), bytes, bytes + part);
    bytes += part;
    size -= part;
    if (buffer.size() == bufferSize && !flush())
      return false;
  }
  return isOk();
}

bool FileReplacement::commit() {
  if (!isOk() || !flush())
    return false;
  // Synced before the rename, so the name does not come to refer to data not yet written out.
  if (fsync(fd) != 0)
    return fail("cannot sync the file");
  int closed = close(fd);
  // Reset before the check, so fail does not close the descriptor twice.
  fd = -1;
  if (closed != 0)
    return fail("write failed");
  if (rename(temporary.c_str(), target.c_str()) != 0)
    return fail("cannot rename the temporary file over it");
  // The temporary name no longer exists, so the destructor must not unlink it.
  temporary.clear();
  return true;
}

}  // namespace cellgl
