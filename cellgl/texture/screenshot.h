#pragma once
// Screenshots: a colour buffer of the current context as an uncompressed 24-bit TGA file.

#include <GL/gl.h>
#include <GL/glext.h>

namespace cellgl {

// Saves the rectangle of the current viewport (GL_VIEWPORT: the whole window unless the program
// set a smaller one) from the given colour buffer as a 24-bit TGA file. A double-buffered program
// saves GL_BACK after drawing and before swapping: after a swap the back buffer is undefined and
// the front one may not hold the frame. Read buffer and pack state are restored. The file is
// replaced whole through a temporary file beside it (new files 0644 before the umask, a replaced
// file keeps its mode, a symlink at the name is replaced, not followed). False, with the reason
// set, for an empty viewport or one past 65535 (unsupported), a buffer GL cannot read (gl) or a
// failed write, which leaves the old file as it was (io). Call it on the thread whose context is
// current.
bool saveScreenshot(const char* fileName, GLenum buffer);
// The same from GL_FRONT, for a single-buffered window.
bool saveScreenshot(const char* fileName);

}  // namespace cellgl
