#pragma once
// The feature points of the cellular texture: about `mean` points per cell of an 8 by 8 grid in
// the unit square, each moving with its own constant velocity and wrapped at the square's edges.

#include <list>

#include "cellgl/math/vector.h"

struct FeaturePoint {
  cellgl::Vector2 pos;  // position in the unit square
  cellgl::Vector2 vel;  // units of the square per second
};

// Every point, in generation order; filled once by initPoints, never resized afterwards.
extern std::list<FeaturePoint> points;
// The time in seconds of the previous animation step.
extern float lastTime;

// A Poisson-distributed count truncated at 10, from one random draw. The cumulative table is built
// for the mean of the first call and reused by every later call, whatever mean it passes.
int poissonCount(float mean);
// The ten cumulative probabilities P(N <= k) poissonCount draws against; null until its first call.
const float* getPoissonTable();

// Appends poissonCount(mean) points per cell and prints "Total points: %d\n".
void initPoints(float mean);

// Brings each coordinate back into the square once: below 0 gains 1, then above 1 loses 1.
void wrapPosition(cellgl::Vector2& pos);
void wrapPoints();

// One animation step at time t seconds: every point moves by vel * (t - lastTime), then wraps.
void animatePoints(double t);
// The GLUT idle callback: one step at GLUT's elapsed time, then a redisplay request.
void idle();
