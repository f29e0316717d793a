#pragma once
// SHA-256 of a byte range, as lowercase hex.

#include <cstddef>
#include <string>

std::string sha256Hex(const void* data, size_t size);
