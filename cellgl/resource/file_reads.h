#pragma once
// Reads of regular files by offset, shared by the memory file and the archive layers.

#include <cstddef>
#include <string>

namespace cellgl {

// What openRegularFile found at a path.
enum class FileKind { missing, regular, other };

// Opens path (as given to the system) read-only. Returns the descriptor and sets *size for a
// regular file; returns -1 otherwise, with *kind telling a missing path from a directory, FIFO,
// device or unreadable file. O_NONBLOCK keeps a named pipe from waiting for a writer; regular
// files ignore the flag.
int openRegularFile(const std::string& path, long long* size, FileKind* kind = nullptr);

// Reads up to count bytes at offset, retrying short and interrupted reads; returns the count
// read (less only at the end of the file), or -1 when a read fails.
long long readAt(int fd, long long offset, void* buffer, size_t count);

// True when exactly count bytes were read at offset.
inline bool readExactly(int fd, long long offset, void* buffer, size_t count) {
  return readAt(fd, offset, buffer, count) == static_cast<long long>(count);
}

}  // namespace cellgl
