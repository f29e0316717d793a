/*
 * Renders the texture passes by alternating between two 512 by 512 targets, then shows one of them
 * in the window. The first pass fills framebuffer1, the second reads it and fills framebuffer2,
 * and the third reads framebuffer2 and overwrites framebuffer1. The passes differ only in what
 * they hand to runPass, which draws the same quads each time. prepareTargets and setSamplers have
 * to run once, with a GL context, before the first frame.
 */
#include "app/cellular_passes.h"

#include <GL/freeglut.h>

#include <cstdio>

#include "app/feature_points.h"
#include "cellgl/gl/draw.h"
#include "cellgl/gl/entry_points.h"
#include "cellgl/math/vector.h"

using namespace cellgl;

ShaderProgram program1;
ShaderProgram program2;
ShaderProgram program3;
RenderTarget framebuffer1(512, 512, RenderTarget::depth32);
RenderTarget framebuffer2(512, 512, RenderTarget::depth32);

int displayMode = 1;

namespace {

// Half the side of a point's quad, in target pixels.
const float quadHalf = 192.0f;

}  // namespace

void runPass(RenderTarget& target, ShaderProgram& program, RenderTarget* source) {
  if (source != nullptr) {
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, source->getColorBuffer(0));
  }
  target.bind();
  program.bind();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  drawPoints();
  program.unbind();
  target.unbind();
  // Unbound so that the next pass can render into this texture without it still being bound for
  // reading.
  if (source != nullptr)
    glBindTexture(GL_TEXTURE_2D, 0);
}

void prepareTargets() {
  const GLenum format = getFloatFormat(32);
  // Both textures exist before either framebuffer is made.
  const GLuint texture1 = framebuffer1.createColorTexture(GL_RGBA, format, GL_REPEAT, RenderTarget::filterLinear);
  const GLuint texture2 = framebuffer2.createColorTexture(GL_RGBA, format, GL_REPEAT, RenderTarget::filterLinear);
  const struct {
    RenderTarget& target;
    GLuint texture;
    const char* message;
  } steps[] = {{framebuffer1, texture1, "Error with framebuffer1\n"}, {framebuffer2, texture2, "Error with framebuffer2\n"}};
  for (const auto& step : steps) {
    step.target.create();
    step.target.bind();
    step.target.attachColorTexture(GL_TEXTURE_2D, step.texture, 0);
    // A format the driver lacks gives no texture (0) rather than an incomplete target.
    if (step.texture == 0 || !step.target.isOk())
      std::printf("%s", step.message);
    step.target.unbind();
  }
}

void setSamplers() {
  for (ShaderProgram* program : {&program2, &program3}) {
    program->bind();
    program->setTexture("prevMap", 0);
    program->unbind();
  }
}

void drawPoints() {
  const Vector2 size(static_cast<float>(framebuffer1.getWidth()), static_cast<float>(framebuffer1.getHeight()));
  glBegin(GL_QUADS);
  for (const FeaturePoint& point : points) {
    // The unit square scales to pixels: a point at (0.5, 0.5) has its centre at (256, 256) and its
    // quad runs from 64 to 448 on both axes.
    const Vector2 centre = point.pos * size;
    // Set once before the four corners: GL keeps the current coordinate, so it is constant across
    // the quad.
    glTexCoord2fv(point.pos);
    glVertex2f(centre.x - quadHalf, centre.y - quadHalf);
    glVertex2f(centre.x - quadHalf, centre.y + quadHalf);
    glVertex2f(centre.x + quadHalf, centre.y + quadHalf);
    glVertex2f(centre.x + quadHalf, centre.y - quadHalf);
  }
  glEnd();
}

void pass1() {
  runPass(framebuffer1, program1, nullptr);
}

void pass2() {
  runPass(framebuffer2, program2, &framebuffer1);
}

void pass3() {
  runPass(framebuffer1, program3, &framebuffer2);
}

void renderPasses() {
  startOrtho(framebuffer1.getWidth(), framebuffer1.getHeight());
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  // glClear obeys the depth mask too, so with the mask off runPass would leave old depths in
  // place.
  glDepthMask(GL_TRUE);
  pass1();
  pass2();
  if (displayMode == 3)
    pass3();
  endOrtho();
}

void display() {
  renderPasses();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const int width = framebuffer1.getWidth();
  const int height = framebuffer1.getHeight();
  startOrtho(width, height);
  glEnable(GL_TEXTURE_2D);
  // Modes 1 and 3 share framebuffer1, because pass 3 runs only in mode 3 and replaces the result
  // of pass 1 there.
  const RenderTarget& shown = displayMode == 2 ? framebuffer2 : framebuffer1;
  glBindTexture(GL_TEXTURE_2D, shown.getColorBuffer(0));
  drawQuad(width, height);
  glBindTexture(GL_TEXTURE_2D, 0);
  endOrtho();
  glutSwapBuffers();
}
