#pragma once
// Drawing in pixel coordinates with the fixed-function pipeline, the default GL state and the
// choice of a floating-point texture format.
// startOrtho, endOrtho, drawQuad, drawRectQuad and initGL are compatibility-profile calls: the
// state they set is fixed-function state, so in a core profile they change nothing: no GL call
// beyond the profile query that isCoreProfile makes at each of their calls (the version string
// and, from 3.2, the profile mask).
// Every call that reaches GL runs on the thread whose GL context is current.

#include <GL/gl.h>
#include <GL/glext.h>

#include "cellgl/export.h"

CELLGL_PUBLIC_BEGIN
namespace cellgl {

// Pixel coordinates of a width by height area, (0, 0) at the lower left; depth test and writes off.
// One push on each of the projection and model-view stacks; never nested. Leaves model-view current.
void startOrtho(int width, int height);
// Pops both matrices and turns the depth test and writes on, whatever they were before.
void endOrtho();

// A textured quad from (0, 0) to (width, height) with texture coordinates 0..1. Enables
// GL_TEXTURE_2D and leaves it enabled; the caller binds the texture.
void drawQuad(int width, int height);
// The same for rectangle textures, with texture coordinates in texels; leaves
// GL_TEXTURE_RECTANGLE_ARB enabled.
void drawRectQuad(int width, int height);

// Opaque black clear colour, depth test with GL_LEQUAL, nicest polygon-smooth and perspective hints.
void initGL();

// A floating-point RGBA internal format from the first float-texture extension at hand: half
// floats for 16 bits, full floats otherwise; 0 when there is none. A core profile has them from
// its version: GL_RGBA16F or GL_RGBA32F, whatever it lists.
GLenum getFloatFormat(int bits);

}  // namespace cellgl
CELLGL_PUBLIC_END
