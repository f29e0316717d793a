/*
 * Holds a file's bytes in memory and reads them through a cursor. The bytes come from a caller's
 * buffer or are loaded whole from disk by the file-name constructor, which records a reason and
 * leaves data unset on failure. getByte, getBytes and getString advance the shared position pos,
 * which seek keeps between 0 and length, while getPtr ignores it.
 */
#include "cellgl/resource/memory_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cellgl/error_state.h"
#include "cellgl/resource/file_reads.h"
#include "cellgl/resource/native_path.h"

namespace cellgl {

MemoryFile::MemoryFile(void* buffer, int size) : data(static_cast<unsigned char*>(buffer)), length(size) {}

MemoryFile::MemoryFile(const char* fileName) {
  if (fileName == nullptr) {
    setError(Error::invalidArgument, "no file name");
    return;
  }
  std::string name = fileName;
  std::replace(name.begin(), name.end(), '/', '\\');
  long long size = 0;
  FileKind kind = FileKind::missing;
  int fd = openRegularFile(nativePath(name), &size, &kind);
  if (fd < 0) {
    if (kind == FileKind::missing)
      setError(Error::notFound, "%s: no such file", escapeName(fileName).c_str());
    else
      setError(Error::notRegularFile, "%s: not a readable regular file", escapeName(fileName).c_str());
    return;
  }
  // length and pos are ints, so a larger size could not be represented.
  if (size > INT_MAX) {
    ::close(fd);
    setError(Error::overLimit, "%s: %lld bytes, past the 2 GiB a memory file holds", escapeName(fileName).c_str(),
             size);
    return;
  }
  // One byte more than needed keeps an empty file's buffer a real allocation.
  unsigned char* buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size) + 1));
  if (buffer == nullptr) {
    ::close(fd);
    setError(Error::outOfMemory, "%s: no memory for %lld bytes", escapeName(fileName).c_str(), size);
    return;
  }
  // One read may return less than asked (a read of 2^31 - 1 bytes always does); readAt loops
  // until the whole size has arrived or the file ends early (it shrank, or is a /sys file).
  long long got = readAt(fd, 0, buffer, static_cast<size_t>(size));
  // Saved at once, because close may overwrite errno before the message is built.
  int savedErrno = errno;
  ::close(fd);
  if (got < 0) {
    std::free(buffer);
    setError(Error::io, "%s: %s", escapeName(fileName).c_str(), std::strerror(savedErrno));
    return;
  }
  data = buffer;
  // Takes the count read, not the size reported earlier, so unfilled bytes of the buffer stay out
  // of reach.
  length = static_cast<int>(got);
}

// The buffer stays the caller's and must outlive the returned object; clearing owned keeps the
// destructor from freeing it. Null when the object itself cannot be allocated.
MemoryFile* MemoryFile::borrow(const void* buffer, int size) {
  MemoryFile* file = new (std::nothrow) MemoryFile(const_cast<void*>(buffer), size);
  if (file != nullptr)
    file->owned = false;
  return file;
}

MemoryFile::~MemoryFile() {
  if (owned)
    std::free(data);
}

// Checks the one byte at offset; a caller reading further must compare with the length itself.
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
  // With length 10 and pos 8, a request for 5 bytes copies 2 and returns 2; the next call returns
  // -1. A count of 0 or less before the end returns 0.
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
  // Added in 64 bits, since pos + delta can exceed an int; seek then cuts the clamped result to
  // the file.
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
  // The terminator is skipped but not stored, and a last string without one is still returned.
  if (pos < length)
    pos++;
  // Treats CR LF as one line end: "ab\r\ncd" yields "ab" and leaves pos at 4, on the c.
  if (terminator == '\r' && pos < length && data[pos] == '\n')
    pos++;
  return true;
}

}  // namespace cellgl
