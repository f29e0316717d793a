/*
 * Works out on the CPU which points cover each pixel centre and how far away they are. The
 * constructor tests every point against every pixel, one axis at a time, and files its distance
 * under certain or uncertain coverage. The static helpers then read a rank or a tie from an
 * ascending array, either a stored one or one a caller has merged from both groups.
 */
#include "tests/app/cellular_reference.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

enum class Cover { no, yes, uncertain };

// Whether the half-open span [centre - half, centre + half) holds the pixel centre c.
Cover coverAxis(double centre, double c) {
  const double low = centre - CellularReference::quadHalf;
  const double high = centre + CellularReference::quadHalf;
  // Tested before the span itself, so that a centre just inside an edge is uncertain too. For p.x
  // = 0.5 the span is 64 to 448, half a pixel from the nearest centres, and nothing is uncertain.
  if (std::fabs(c - low) < CellularReference::edgeBand || std::fabs(c - high) < CellularReference::edgeBand)
    return Cover::uncertain;
  return c > low && c < high ? Cover::yes : Cover::no;
}

}  // namespace

CellularReference::CellularReference(const std::vector<PointPosition>& points)
    : pixels(static_cast<size_t>(size) * size) {
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      PixelCandidates& result = pixels[static_cast<size_t>(y) * size + x];
      const double cx = x + 0.5;
      const double cy = y + 0.5;
      const double u = cx / size;
      const double v = cy / size;
      double* nearest = result.certain;
      int count = 0;
      for (const PointPosition& p : points) {
        // The quad centre in target pixels, as the program computes it in single precision.
        const float px = p.x * static_cast<float>(size);
        const float py = p.y * static_cast<float>(size);
        const Cover coverX = coverAxis(px, cx);
        const Cover coverY = coverAxis(py, cy);
        // A certain miss on one axis settles it, even when the other axis is uncertain.
        if (coverX == Cover::no || coverY == Cover::no)
          continue;
        const double dx = u - static_cast<double>(p.x);
        const double dy = v - static_cast<double>(p.y);
        const double d = std::sqrt(dx * dx + dy * dy);
        if (coverX != Cover::yes || coverY != Cover::yes) {
          result.uncertain.push_back(d);
          continue;
        }
        // Insertion into the sorted four smallest.
        if (count == 4 && d >= nearest[3])
          continue;
        // A fifth distance overwrites the largest, then moves down: 0.2 into 0.1 0.3 0.4 0.5 gives
        // 0.1 0.2 0.3 0.4.
        int i = count < 4 ? count++ : 3;
        nearest[i] = d;
        for (; i > 0 && nearest[i] < nearest[i - 1]; --i)
          std::swap(nearest[i], nearest[i - 1]);
      }
      result.certainCount = count;
    }
  }
}

double CellularReference::ranked(const double* sorted, int count, int rank) {
  return count < rank ? -1.0 : sorted[rank - 1];
}

bool CellularReference::hasTie(const double* sorted, int count, int rank, double tolerance) {
  // The value just after the rank counts as well, as long as there is one.
  const int last = std::min(rank + 1, count);
  for (int i = 1; i < last; ++i)
    if (sorted[i] - sorted[i - 1] < tolerance)
      return true;
  return false;
}
