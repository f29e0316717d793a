/*
 * Turns the bytes of a binary picture into 8-bit samples: a cursor moves through the header, and
 * the samples behind it are then rescaled. The output is first written after the header and the
 * byte count have passed, so a failed parse leaves the caller's picture as it was. A file that
 * cannot be opened reaches the parser as empty bytes and is refused for lack of a P5 or P6 mark.
 */
#include "tests/support/netpbm.h"

#include <cctype>

#include "tests/support/temp_dir.h"

bool parseNetpbm(const std::string& bytes, Netpbm& out) {
  size_t pos = 0;
  // The next header number, skipping white space and comments.
  auto number = [&](long& value) {
    while (pos < bytes.size()) {
      if (bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n')
          ++pos;
      } else if (std::isspace(static_cast<unsigned char>(bytes[pos]))) {
        ++pos;
      } else {
        break;
      }
    }
    size_t start = pos;
    value = 0;
    // The bound ends a long run of digits at 9999999 at the latest, so value cannot overflow.
    while (pos < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[pos])) && value < 1000000)
      value = value * 10 + (bytes[pos++] - '0');
    return pos > start;
  };
  int channels = bytes.compare(0, 2, "P6") == 0 ? 3 : bytes.compare(0, 2, "P5") == 0 ? 1 : 0;
  if (channels == 0)
    return false;
  pos = 2;
  long width, height, maxValue;
  if (!number(width) || !number(height) || !number(maxValue) || width <= 0 || height <= 0 || maxValue <= 0 ||
      maxValue > 65535 || pos >= bytes.size())
    return false;
  ++pos;  // the single white space character before the samples
  size_t sampleSize = maxValue > 255 ? 2 : 1;
  size_t samples = static_cast<size_t>(width) * height * channels;
  if (bytes.size() - pos < samples * sampleSize)
    return false;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.channels = channels;
  out.samples.resize(samples);
  for (size_t i = 0; i < samples; ++i) {
    long value = static_cast<unsigned char>(bytes[pos + i * sampleSize]);
    if (sampleSize == 2)
      value = value * 256 + static_cast<unsigned char>(bytes[pos + i * 2 + 1]);
    // Adding half of maxValue rounds to the nearest: with maxValue 15, a sample of 7 gives (1785 +
    // 7) / 15 = 119.
    out.samples[i] = static_cast<unsigned char>((value * 255 + maxValue / 2) / maxValue);
  }
  return true;
}

bool readNetpbm(const std::string& path, Netpbm& out) {
  std::vector<unsigned char> bytes = readWholeFile(path);
  return parseNetpbm(std::string(bytes.begin(), bytes.end()), out);
}
