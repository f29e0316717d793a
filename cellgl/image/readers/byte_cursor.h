#pragma once
// Bounded sequential reading of a memory file's bytes in place, for the readers' inner loops:
// like MemoryFile::getByte, it answers -1 at the end and never reads past it.

#include <cstdint>
#include <cstring>

#include "cellgl/resource/memory_file.h"

namespace cellgl {

// The 32-bit big-endian number at p (PNG's lengths and CRCs).
inline uint32_t bigEndian32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

class ByteCursor {
 public:
  // The bytes from offset to the end of the file; empty when offset lies outside it.
  ByteCursor(const MemoryFile& file, int64_t offset) {
    if (offset >= 0 && offset < file.getLength()) {
      next = file.getPtr(static_cast<int>(offset));
      end = next + (file.getLength() - offset);
    }
  }

  int64_t remaining() const { return end - next; }

  // The next byte (0..255), or -1 at the end.
  int get() { return next < end ? *next++ : -1; }

  // The next count bytes in place, or null (and nothing consumed) when fewer remain.
  const unsigned char* take(int64_t count) {
    if (count < 0 || count > remaining())
      return nullptr;
    const unsigned char* at = next;
    next += count;
    return at;
  }

  // Moves past count bytes, or to the end when fewer remain.
  void skip(int64_t count) {
    if (count > 0)
      next += count < remaining() ? count : remaining();
  }

 private:
  const unsigned char* next = nullptr;
  const unsigned char* end = nullptr;
};

}  // namespace cellgl
