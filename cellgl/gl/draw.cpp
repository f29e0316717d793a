/*
 * Draws textured rectangles in pixel coordinates with fixed-function GL: startOrtho saves both
 * matrices and sets the projection, drawQuad or drawRectQuad draws through quad, and endOrtho pops
 * what was pushed. getFloatFormat stands apart and only chooses an internal format.
 */
#include "cellgl/gl/draw.h"

#include "cellgl/gl/extensions.h"

namespace cellgl {

void startOrtho(int width, int height) {
  if (isCoreProfile())
    return;
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // One unit is one pixel only while the viewport is width by height too.
  glOrtho(0.0, static_cast<double>(width), 0.0, static_cast<double>(height), -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
}

void endOrtho() {
  if (isCoreProfile())
    return;
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  // Each pop acts on the stack of the current mode; model-view comes last so that it stays
  // current.
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
}

namespace {

// s and t are the texture coordinates of the far corner: 1 and 1 for a 2D texture, 256 and 128 for
// a 256 by 128 rectangle texture.
void quad(float s, float t, int width, int height) {
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2i(0, 0);
  glTexCoord2f(s, 0);
  glVertex2i(width, 0);
  glTexCoord2f(s, t);
  glVertex2i(width, height);
  glTexCoord2f(0, t);
  glVertex2i(0, height);
  glEnd();
}

}  // namespace

void drawQuad(int width, int height) {
  if (isCoreProfile())
    return;
  glEnable(GL_TEXTURE_2D);
  quad(1, 1, width, height);
}

void drawRectQuad(int width, int height) {
  if (isCoreProfile())
    return;
  glEnable(GL_TEXTURE_RECTANGLE_ARB);
  quad(static_cast<float>(width), static_cast<float>(height), width, height);
}

void initGL() {
  if (isCoreProfile())
    return;
  glClearColor(0, 0, 0, 1);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
}

GLenum getFloatFormat(int bits) {
  bool half = bits == 16;
  if (isExtensionSupported("GL_ARB_texture_float"))
    return half ? GL_RGBA16F_ARB : GL_RGBA32F_ARB;
  if (isExtensionSupported("GL_NV_float_buffer"))
    return half ? GL_FLOAT_RGBA16_NV : GL_FLOAT_RGBA32_NV;
  if (isExtensionSupported("GL_ATI_texture_float"))
    return half ? GL_RGBA_FLOAT16_ATI : GL_RGBA_FLOAT32_ATI;
  return 0;
}

}  // namespace cellgl
