#pragma once
// Exact CPU counterpart of the cellular passes: for every pixel of a 512 x 512 target, the nearest,
// second- and third-nearest distances (double precision, unit-square units, no wrap) over the
// points whose 384 x 384 pixel quad covers the pixel centre.
//
// The rasterizer decides coverage on snapped vertex positions, so a quad edge that passes within a
// small fraction of a pixel of a pixel centre may go either way. Such points are kept apart as
// uncertain, and a GPU result is accepted when it matches the reference with any choice of them.

#include <cstddef>
#include <vector>

struct PointPosition {
  float x;
  float y;
};

// Distances of the points covering one pixel: the four smallest of certain coverage (enough for
// the third-nearest and its tie test), and all of uncertain coverage.
struct PixelCandidates {
  double certain[4];  // sorted, the first certainCount are set
  int certainCount = 0;
  std::vector<double> uncertain;
};

class CellularReference {
 public:
  static constexpr int size = 512;
  static constexpr double quadHalf = 192.0;
  // How close (in pixels) a quad edge may pass a pixel centre before coverage counts as uncertain.
  static constexpr double edgeBand = 1.0 / 64.0;

  explicit CellularReference(const std::vector<PointPosition>& points);

  const PixelCandidates& candidates(int x, int y) const { return pixels[static_cast<std::size_t>(y) * size + x]; }

  // Of count sorted values: the rank-th smallest (1-based), or a negative number when there are fewer.
  static double ranked(const double* sorted, int count, int rank);
  // True when two of the rank + 1 smallest of count sorted values lie within tolerance of each other.
  static bool hasTie(const double* sorted, int count, int rank, double tolerance);

 private:
  std::vector<PixelCandidates> pixels;
};
