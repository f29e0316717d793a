#pragma once
// One whole file, or one archive member, in a single byte buffer with a read position.
// The buffer comes from the C allocator and is released with free, unless the file borrows it.

#include <string>

#include "cellgl/export.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

class MemoryFile {
 public:
  // Adopts a buffer allocated with malloc or calloc, and frees it when destroyed.
  MemoryFile(void* data, int length);
  // Reads a whole regular file from disk; isOk() is false when it cannot be read, with the
  // reason recorded (invalidArgument for a null name).
  explicit MemoryFile(const char* fileName);
  ~MemoryFile();
  // A file over length bytes at data that it reads in place and never frees or writes; the bytes
  // must outlive it. Null when there is no memory for the file object.
  static MemoryFile* borrow(const void* data, int length);

  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  bool isOk() const { return data != nullptr; }
  bool isEof() const { return pos >= length; }
  int getLength() const { return length; }

  // data + pos, unchecked: may point just past the last byte.
  const unsigned char* getPtr() const { return data + pos; }
  // data + offset when 0 <= offset < length, otherwise null.
  const unsigned char* getPtr(int offset) const;

  // The byte at pos (0..255), or -1 at the end.
  int getByte();
  // Copies up to count bytes; returns the number copied, or -1 at the end.
  int getBytes(void* buffer, int count);
  // Both clamp the new position to 0..length and return it.
  int seek(int position);
  int seekCur(int delta);
  // Reads text up to terminator (not stored); a CR LF pair ends one piece when terminator is '\r'.
  bool getString(std::string& text, char terminator);

 private:
  unsigned char* data = nullptr;
  int length = 0;
  int pos = 0;
  bool owned = true;
};

}  // namespace cellgl
CELLGL_PUBLIC_END
