#pragma once
// The window's front buffer as an uncompressed 24-bit TGA screenshot.

#include "cellgl/gl/gl_api.h"

namespace cellgl {

// Saves the current window's front buffer as a 24-bit TGA file (created 0644 before the umask,
// an older file truncated). False when the buffer or the file cannot be made or a write fails.
bool saveScreenshot(const char* fileName);

}  // namespace cellgl
