// Radiance RGBE reader. Reads the signature line "#?RADIANCE" or "#?RGBE", the header lines up
// to the first blank one (FORMAT= must be 32-bit_rle_rgbe when present; EXPOSURE and the others
// are not applied), and the resolution line: two axes, the first the one scanlines step along
// ("-Y H +X W" is the usual top-to-bottom, left-to-right order), in any of the eight orders.
//
// Each scanline is flat (4 bytes R, G, B, E a pixel), old-style run-length (a pixel 1, 1, 1, n
// repeats the pixel before it n times, n shifted up 8 bits more for each such pixel in a row), or
// for scanlines of 8 to 32767 pixels, run-length by channel: the bytes 2, 2, length (16 bits, big
// endian), then R, G, B and E each as packets (above 128: a run of count - 128 copies of one
// byte; 1 to 128: that many bytes). A sample is mantissa x 2^(E - 136), 0 for E = 0.
//
// A run past the end of its row, a scanline cut short, or a run-length scanline whose length is
// not the row's (a width beyond 32767 among them) is corrupt; nothing beyond
// loadLimits().maxImageBytes is allocated.
#include "cellgl/image/readers/hdr_reader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cellgl/error_state.h"
#include "cellgl/image/readers/byte_cursor.h"
#include "cellgl/image/readers/row_decoder.h"
#include "cellgl/resource/memory_file.h"

namespace cellgl {

namespace {

constexpr int minRunLength = 8;
// A resolution beyond this is no picture; the load limits refuse far smaller ones.
constexpr long maxSide = 1L << 30;

// 2^(e - 136) for each exponent byte, 0 for 0: a sample is its mantissa times this.
struct ExponentScale {
  float scale[256];
  ExponentScale() {
    scale[0] = 0;
    for (int e = 1; e < 256; ++e)
      scale[e] = std::ldexp(1.0f, e - 136);
  }
};

const ExponentScale& exponentScale() {
  static const ExponentScale table;
  return table;
}

// The next header line without its end of line, or false at the end of the file.
bool readLine(ByteCursor& cursor, std::string& line) {
  line.clear();
  int c = cursor.get();
  if (c < 0)
    return false;
  while (c >= 0 && c != '\n') {
    line += char(c);
    c = cursor.get();
  }
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return true;
}

// How the scanlines of the file lie in the picture.
struct Orientation {
  int width = 0, height = 0;  // of the picture
  int scanlines = 0, length = 0;
  bool columns = false;          // the first axis is X: each scanline is a column
  bool majorIncreasing = false;  // scanlines step towards +Y (up) or +X (right)
  bool minorIncreasing = false;  // pixels of a scanline step that way
};

// Parses "[+-][XY] n [+-][XY] n"; false, with the reason, for anything else.
bool parseResolution(const std::string& line, Orientation& o) {
  char sign[2], axis[2];
  long size[2];
  const char* p = line.c_str();
  for (int i = 0; i < 2; ++i) {
    while (*p == ' ' || *p == '\t')
      ++p;
    if ((p[0] != '+' && p[0] != '-') || (p[1] != 'X' && p[1] != 'Y'))
      return setError(Error::corrupt, "HDR: no resolution line");
    sign[i] = p[0];
    axis[i] = p[1];
    p += 2;
    while (*p == ' ' || *p == '\t')
      ++p;
    if (*p < '0' || *p > '9')
      return setError(Error::corrupt, "HDR: no resolution line");
    long value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p++ - '0');
      if (value > maxSide)
        return setError(Error::overLimit, "HDR: a side beyond %ld pixels", maxSide);
    }
    if (value < 1)
      return setError(Error::corrupt, "HDR: image of 0 pixels");
    size[i] = value;
  }
  while (*p == ' ' || *p == '\t')
    ++p;
  if (*p != '\0' || axis[0] == axis[1])
    return setError(Error::corrupt, "HDR: no resolution line");
  o.columns = axis[0] == 'X';
  o.scanlines = int(size[0]);
  o.length = int(size[1]);
  o.width = int(o.columns ? size[0] : size[1]);
  o.height = int(o.columns ? size[1] : size[0]);
  o.majorIncreasing = sign[0] == '+';
  o.minorIncreasing = sign[1] == '+';
  return true;
}

// Reads one scanline of length pixels into rgbe (4 bytes a pixel); false, with the reason, for
// one cut short or whose runs do not fit.
bool readScanline(ByteCursor& in, int length, unsigned char* rgbe, unsigned char* planes) {
  const unsigned char* head = in.take(4);
  if (head == nullptr)
    return setError(Error::corrupt, "HDR: scanline cut short");
  if (length >= minRunLength && head[0] == 2 && head[1] == 2 && !(head[2] & 0x80)) {
    int stated = head[2] << 8 | head[3];
    if (stated != length)
      return setError(Error::corrupt, "HDR: run-length scanline of %d pixels in a row of %d", stated, length);
    // Each channel into its plane, then interleaved.
    for (int c = 0; c < 4; ++c) {
      unsigned char* out = planes + size_t(c) * length;
      int x = 0;
      while (x < length) {
        int count = in.get();
        if (count < 0)
          return setError(Error::corrupt, "HDR: scanline cut short");
        if (count > 128) {
          count -= 128;
          int value = in.get();
          if (value < 0)
            return setError(Error::corrupt, "HDR: scanline cut short");
          if (count > length - x)
            return setError(Error::corrupt, "HDR: run of %d past the end of the row", count);
          std::memset(out + x, value, size_t(count));
        } else {
          if (count == 0 || count > length - x)
            return setError(Error::corrupt, "HDR: run of %d past the end of the row", count);
          const unsigned char* bytes = in.take(count);
          if (bytes == nullptr)
            return setError(Error::corrupt, "HDR: scanline cut short");
          std::memcpy(out + x, bytes, size_t(count));
        }
        x += count;
      }
    }
    const unsigned char *r = planes, *g = r + length, *b = g + length, *e = b + length;
    for (int x = 0; x < length; ++x, rgbe += 4) {
      rgbe[0] = r[x];
      rgbe[1] = g[x];
      rgbe[2] = b[x];
      rgbe[3] = e[x];
    }
    return true;
  }
  // Flat pixels, with old-style runs of the pixel before.
  int x = 0, shift = 0;
  for (;;) {
    if (head[0] == 1 && head[1] == 1 && head[2] == 1) {
      if (x == 0)
        return setError(Error::corrupt, "HDR: run with no pixel before it");
      if (shift > 24)
        return setError(Error::corrupt, "HDR: run past the end of the row");
      int64_t count = int64_t(head[3]) << shift;
      if (count > length - x)
        return setError(Error::corrupt, "HDR: run of %lld past the end of the row", static_cast<long long>(count));
      for (int64_t i = 0; i < count; ++i, ++x)
        std::memcpy(rgbe + 4 * size_t(x), rgbe + 4 * size_t(x - 1), 4);
      shift += 8;
    } else {
      std::memcpy(rgbe + 4 * size_t(x), head, 4);
      ++x;
      shift = 0;
    }
    if (x == length)
      return true;
    head = in.take(4);
    if (head == nullptr)
      return setError(Error::corrupt, "HDR: scanline cut short");
  }
}

// Pixels of one scanline as floats at out, step floats apart.
void toFloats(const unsigned char* rgbe, int length, float* out, ptrdiff_t step) {
  const float* scale = exponentScale().scale;
  for (int i = 0; i < length; ++i, rgbe += 4, out += step) {
    float f = scale[rgbe[3]];
    out[0] = float(rgbe[0]) * f;
    out[1] = float(rgbe[1]) * f;
    out[2] = float(rgbe[2]) * f;
  }
}

}  // namespace

TextureImage* HdrReader::load(MemoryFile* file) {
  return load(file, Origin::bottomLeft);
}

TextureImage* HdrReader::load(MemoryFile* file, Origin origin) {
  ByteCursor cursor(*file, 0);
  std::string line;
  if (!readLine(cursor, line) || (line.rfind("#?RADIANCE", 0) != 0 && line.rfind("#?RGBE", 0) != 0)) {
    setError(Error::corrupt, "HDR: no \"#?RADIANCE\" or \"#?RGBE\" signature");
    return nullptr;
  }
  for (;;) {
    if (!readLine(cursor, line)) {
      setError(Error::corrupt, "HDR: header without its end");
      return nullptr;
    }
    if (line.empty())
      break;
    if (line.rfind("FORMAT=", 0) == 0) {
      std::string format = line.substr(7);
      while (!format.empty() && (format.back() == ' ' || format.back() == '\t'))
        format.pop_back();
      if (format != "32-bit_rle_rgbe") {
        setError(Error::unsupported, "HDR: format \"%s\" is not read", escapeName(format.c_str()).c_str());
        return nullptr;
      }
    }
  }
  Orientation o;
  if (!readLine(cursor, line) || !parseResolution(line, o))
    return nullptr;
  int64_t workBytes = int64_t(o.length) * 8;
  if (!imageFits("HDR", o.width, o.height, 3 * int(sizeof(float)), workBytes))
    return nullptr;
  std::unique_ptr<TextureImage> image(new (std::nothrow) TextureImage(o.width, o.height, 3, SampleType::f32, 1));
  std::unique_ptr<unsigned char[]> scratch(new (std::nothrow) unsigned char[size_t(o.length) * 8]);
  if (image == nullptr || image->getData() == nullptr || scratch == nullptr) {
    setError(Error::outOfMemory, "HDR: no memory for an image of %d x %d pixels", o.width, o.height);
    return nullptr;
  }
  float* pixels = reinterpret_cast<float*>(image->getData());
  const ptrdiff_t rowFloats = ptrdiff_t(o.width) * 3;
  unsigned char* rgbe = scratch.get();
  unsigned char* planes = rgbe + size_t(o.length) * 4;
  for (int s = 0; s < o.scanlines; ++s) {
    if (!readScanline(cursor, o.length, rgbe, planes))
      return nullptr;
    // +Y points up the picture, +X right; row 0 of the image is its bottom or its top row.
    const bool topRowFirst = origin == Origin::topLeft;
    int major = o.majorIncreasing ? s : o.scanlines - 1 - s;
    int row = topRowFirst ? o.height - 1 - major : major;
    float* first = o.columns ? pixels + ptrdiff_t(major) * 3 : pixels + row * rowFloats;
    ptrdiff_t step = o.columns ? rowFloats : 3;
    if (o.minorIncreasing == (o.columns && topRowFirst)) {
      first += (o.length - 1) * step;
      step = -step;
    }
    toFloats(rgbe, o.length, first, step);
  }
  image->setOrigin(origin);
  return image.release();
}

}  // namespace cellgl
