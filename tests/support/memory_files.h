#pragma once
// Memory files made from bytes in a test, and the bytes a memory file holds.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cellgl/resource/memory_file.h"

using namespace cellgl;

// A memory file adopting a malloc'd copy of size bytes followed by spare unused bytes: the
// library's own files keep one past the end, while 0 leaves AddressSanitizer nothing to forgive.
inline MemoryFile* newMemoryFile(const void* bytes, size_t size, size_t spare) {
  void* buffer = std::malloc(size + spare > 0 ? size + spare : 1);
  if (size > 0)
    std::memcpy(buffer, bytes, size);
  return new MemoryFile(buffer, static_cast<int>(size));
}

// The same for a std::string or a byte vector.
template <class Container>
MemoryFile* newMemoryFile(const Container& bytes, size_t spare) {
  return newMemoryFile(bytes.data(), bytes.size(), spare);
}

// All bytes of the file, whatever its position.
inline std::vector<unsigned char> contents(const MemoryFile& file) {
  const unsigned char* p = file.getPtr(0);
  return p == nullptr ? std::vector<unsigned char>() : std::vector<unsigned char>(p, p + file.getLength());
}
