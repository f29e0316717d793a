#pragma once
// What the load-and-upload benchmarks share: Google Benchmark's and GLUT's start with a small
// window for the context, little-endian file building, a memory file over a copy, one load and
// upload of a reader's image, and the fastest of repetitions (MedianReporter("fastest") of
// image_bench_support.h keeps it).

#include <benchmark/benchmark.h>

#include <GL/freeglut.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/image_bench_support.h"
#include "cellgl/gl/extensions.h"
#include "cellgl/gl/gl_api.h"
#include "cellgl/image/texture_image.h"
#include "cellgl/resource/memory_file.h"
#include "cellgl/texture/texture_utils.h"

namespace bench {

using Bytes = std::vector<unsigned char>;

// Starts Google Benchmark and makes a GLUT window whose context the uploads use.
inline void start(int& argc, char** argv, const char* name) {
  benchmark::Initialize(&argc, argv);
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
  glutInitWindowSize(64, 64);
  glutCreateWindow(name);
  cellgl::initExtensions();
}

inline void put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline cellgl::MemoryFile* memoryOf(const Bytes& bytes) {
  void* copy = std::malloc(bytes.size());
  std::memcpy(copy, bytes.data(), bytes.size());
  return new cellgl::MemoryFile(copy, static_cast<int>(bytes.size()));
}

// Loads with reader and uploads into a new 2D texture with its levels, then glFinish; false when
// either fails.
inline bool loadAndUpload(cellgl::ImageReader& reader, cellgl::MemoryFile* file) {
  cellgl::TextureImage* image = reader.load(file);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  bool uploaded = image != nullptr && cellgl::uploadImage(*image, GL_TEXTURE_2D, true);
  glFinish();
  glDeleteTextures(1, &texture);
  delete image;
  return uploaded;
}

inline double fastest(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

}  // namespace bench
