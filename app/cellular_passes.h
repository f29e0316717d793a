#pragma once
// The cellular render passes: every feature point is drawn as a 384 x 384 pixel quad into a
// 512 x 512 float target, and the depth test keeps the nearest point's fragment (pass 1); the
// later passes read the previous result and keep the next-nearest (passes 2 and 3).

#include "cellgl/gl/render_target.h"
#include "cellgl/gl/shader_program.h"

// The demo's GPU objects, constructed before main with no GL call and prepared at start-up.
extern cellgl::ShaderProgram program1;
extern cellgl::ShaderProgram program2;
extern cellgl::ShaderProgram program3;
extern cellgl::RenderTarget framebuffer1;
extern cellgl::RenderTarget framebuffer2;

// 1: nearest, 2: second-nearest, 3: third-nearest result shown; written only by the keyboard.
extern int displayMode;

// Start-up: a float colour texture for each target, attached as colour attachment 0 and checked;
// prints "Error with framebuffer1\n" or "Error with framebuffer2\n" for a target whose texture
// could not be made or that is incomplete.
void prepareTargets();
// Start-up: the "prevMap" sampler of programs 2 and 3 reads texture unit 0.
void setSamplers();

// One quad per feature point, centred on it, carrying its position as texture coordinate 0.
void drawPoints();
// Draws every point into target with program, reading source's colour texture on unit 0 when given.
void runPass(cellgl::RenderTarget& target, cellgl::ShaderProgram& program, cellgl::RenderTarget* source);
void pass1();
void pass2();
void pass3();
// Sets the pixel projection and depth state and runs the passes the current mode needs.
void renderPasses();
// GLUT display callback: the passes, then the chosen result stretched over the window.
void display();
