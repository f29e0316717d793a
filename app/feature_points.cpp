/*
 * Scatters moving points over a unit square and steps them with the clock. initPoints fills the
 * shared list cell by cell, and idle then moves it through animatePoints, which uses lastTime to
 * turn absolute time into a step. wrapPosition serves both, so new and moved points obey the same
 * edge rule.
 */
#include "app/feature_points.h"

#include <GL/freeglut.h>

#include <cmath>
#include <cstdio>

#include "cellgl/math/random.h"

using namespace cellgl;

std::list<FeaturePoint> points;
float lastTime = 0.0f;

namespace {

constexpr int gridSize = 8;
constexpr int tableSize = 10;

float poissonTable[tableSize];
bool poissonTableBuilt = false;

// Each round starts with power at mean^k and factorial at k!; a mean of 2 gives sums of about
// 0.135, 0.406, 0.677 and so on.
void buildPoissonTable(float mean) {
  double power = 1.0;
  double factorial = 1.0;
  float sum = 0.0f;
  for (int k = 0; k < tableSize; ++k) {
    float term = static_cast<float>(std::exp(-static_cast<double>(mean)) * power / factorial);
    sum += term;
    poissonTable[k] = sum;
    factorial *= k + 1;
    power *= mean;
  }
  poissonTableBuilt = true;
}

// -0.25 becomes 0.75 and 1.25 becomes 0.25, while exactly 0 and 1 stay as they are.
float wrapCoordinate(float c) {
  if (c < 0.0f)
    c += 1.0f;
  if (c > 1.0f)
    c -= 1.0f;
  return c;
}

}  // namespace

int poissonCount(float mean) {
  if (!poissonTableBuilt)
    buildPoissonTable(mean);
  float u = static_cast<float>(randomInt()) / static_cast<float>(randomMax);
  // Inverts the cumulative table: with a mean of 2, a draw of 0.5 passes 0.135 and 0.406 and stops
  // below 0.677, giving 2.
  for (int k = 0; k < tableSize; ++k) {
    if (u < poissonTable[k])
      return k;
  }
  return tableSize;
}

const float* getPoissonTable() {
  return poissonTableBuilt ? poissonTable : nullptr;
}

void initPoints(float mean) {
  for (int i = 0; i < gridSize; ++i) {
    for (int j = 0; j < gridSize; ++j) {
      int count = poissonCount(mean);
      for (int n = 0; n < count; ++n) {
        Vector2 offset = Vector2::getRandomVector(0.5f);
        Vector2 vel = Vector2::getRandomVector(0.05f);
        Vector2 pos = offset + Vector2(static_cast<float>(i), static_cast<float>(j)) / gridSize;
        wrapPosition(pos);
        points.push_back(FeaturePoint{pos, vel});
      }
    }
  }
  std::printf("Total points: %d\n", static_cast<int>(points.size()));
}

void wrapPosition(Vector2& pos) {
  pos.x = wrapCoordinate(pos.x);
  pos.y = wrapCoordinate(pos.y);
}

void wrapPoints() {
  for (FeaturePoint& point : points) {
    Vector2 pos = point.pos;
    wrapPosition(pos);
    point.pos = pos;
  }
}

void animatePoints(double t) {
  float dt = static_cast<float>(t - lastTime);
  lastTime = static_cast<float>(t);
  for (FeaturePoint& point : points)
    point.pos = point.pos + point.vel * dt;
  wrapPoints();
}

void idle() {
  animatePoints(glutGet(GLUT_ELAPSED_TIME) * 0.001);
  glutPostRedisplay();
}
