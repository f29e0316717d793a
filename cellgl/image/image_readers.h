#pragma once
// The reader registry by lowercase file extension, and loading an image by file name or from
// memory. Every function here may be called from any number of threads at once; each failure sets
// the calling thread's lastError() and lastErrorMessage() (cellgl/error.h).

#include "cellgl/export.h"
#include "cellgl/image/texture_image.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

// Adds reader under the lowercase form of extension (no leading dot). False, leaving the reader
// with the caller, for a null reader, an extension of 128 characters or more, or a taken key.
bool registerImageReader(const char* extension, ImageReader* reader);

// Registers the built-in readers, exactly once per process whichever thread comes first; the
// first openFile and every loadTextureImage call it. A key an application registered before
// keeps its reader.
void initImageReaders();

// Finds fileName through openFile and decodes it with the reader of its extension: a new image
// owned by the caller, or null. Sends, as errors (standard error when no message handler is
// set), "Cannot load" for a missing or empty file, "No loader for" when no reader takes the
// extension, and `Cannot decode "name": reason` with the reader's reason when it refuses the file. The reason: openFile's (notFound, notRegularFile, a source's),
// unsupported for an extension no reader takes (or none), the reader's own, corrupt for an
// empty file or a reader that gave up without one; the message starts with the name. Samples
// are always 8 bits: 16-bit, float and packed images (HDR, OpenEXR, deep DDS formats) come
// converted as decodeImage converts them with keepDepth false.
TextureImage* loadTextureImage(const char* fileName);

// Decodes length bytes at data (kept by the caller) with the reader of extension ("png" or
// ".png", any case): a new image owned by the caller, or null with the reason set as above.
// Sends no message.
TextureImage* loadTextureImage(const void* data, int length, const char* extension);

}  // namespace cellgl
CELLGL_PUBLIC_END
