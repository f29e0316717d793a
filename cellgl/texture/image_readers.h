#pragma once
// The reader registry by lowercase file extension, and loading an image file by name.

#include "cellgl/export.h"
#include "cellgl/texture/texture_image.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

// Adds reader under the lowercase form of extension (no leading dot). False, leaving the reader
// with the caller, for a null reader, an extension of 128 characters or more, or a taken key.
bool registerImageReader(const char* extension, ImageReader* reader);

// Registers the built-in readers, once per process; openFile and loadTextureImage call it.
void initImageReaders();

// Finds fileName through openFile and decodes it with the reader of its extension: a new image
// owned by the caller, or null. Prints "Cannot load" for a missing or empty file and "No loader
// for" when no reader takes the extension or the reader fails, on standard error.
TextureImage* loadTextureImage(const char* fileName);

}  // namespace cellgl
CELLGL_PUBLIC_END
