#pragma once
// The registry's side for the other decoding entry points of the image layer (not installed).

#include <string>

#include "cellgl/image/decode.h"
#include "cellgl/image/texture_image.h"

namespace cellgl {

class MemoryFile;

// Finds fileName through openFile: the file, or null for a missing, unreadable or empty one with
// the reason set (openFile's own when it gave one), the message starting with the name.
MemoryFile* openImageFile(const char* fileName);

// A memory file over length (at least 1) bytes at data, read in place (the caller keeps them and
// keeps them unchanged while it is used), or null with the reason set.
MemoryFile* borrowMemoryFile(const void* data, int length);

// The reader registered under key (lowercase, no dot), or null.
ImageReader* findReader(const std::string& key);

// Decodes file with the reader of extension (no dot). On failure the reason stands: the
// reader's own, or unsupported when no reader takes the extension, or corrupt when the reader
// gave up without saying why. With options (decodeImage's) the built-in readers do what their
// plain load cannot: the DDS reader gives a cube-map file as one image of six faces
// (DdsReader::loadImage), the PNG reader gives the samples as stored, 16 bits and grey with
// alpha (PngReader::loadKeepingDepth), the Radiance reader places its rows for options' origin.
// readerFound, when given, tells whether a reader took the extension.
TextureImage* decodeWithReader(MemoryFile* file, const char* extension, const DecodeOptions* options = nullptr,
                               bool* readerFound = nullptr);

}  // namespace cellgl
