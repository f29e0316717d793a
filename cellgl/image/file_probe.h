#pragma once
// What a file's own bytes say before any reader decodes them: the format its signature names,
// and the facts decodeImage adds to a reader's image (the components a PNG, JPEG or TGA file
// stores, a PNG's sRGB declaration). Every scan stays inside the bytes given. Not installed.

#include <cstddef>

namespace cellgl {

// The registry key of the built-in format whose signature starts bytes ("png", "jpg", "bmp",
// "dds", "ktx", "ktx2", "astc", "hdr", "exr"), or null when none does.
const char* formatBySignature(const unsigned char* bytes, size_t size);

// The key of the format with a signature that reads files of extension (lowercase, no dot), or
// null for an extension of a format without one.
const char* signatureFormatOf(const char* extension);

struct FileFacts {
  int components = 0;  // the samples a pixel stores in the file; 0 when unknown
  bool srgb = false;   // the file declares its colour sRGB-encoded
};

// PNG: the colour type of IHDR, and an sRGB chunk, an iCCP profile whose name begins "sRGB", or a
// gAMA of 45455 (1 / 2.2) among the chunks before the first IDAT.
FileFacts probePng(const unsigned char* bytes, size_t size);
// JPEG: the component count of the first start-of-frame segment.
FileFacts probeJpeg(const unsigned char* bytes, size_t size);
// TGA: one component for 8-bit grey images (types 3 and 11).
FileFacts probeTga(const unsigned char* bytes, size_t size);

}  // namespace cellgl
