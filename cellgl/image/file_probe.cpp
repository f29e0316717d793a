// Signatures: PNG's eight bytes 89 "PNG" 0D 0A 1A 0A, JPEG's FF D8 FF, BMP's "BM", DDS's "DDS ",
// KTX's twelve AB "KTX 11" BB 0D 0A 1A 0A (KTX 2: "KTX 20"), .astc's 13 AB A1 5C, Radiance's
// "#?RADIANCE" or "#?RGBE", OpenEXR's 76 2F 31 01.
// PNG chunks read: IHDR's colour type (byte 9 of its data), sRGB, iCCP's profile name and gAMA,
// walking length, type, data and CRC up to the first IDAT. JPEG segments read: the marker and
// length of each, up to the first SOF0..SOF15 (not DHT, JPG or DAC), whose byte 5 is the
// component count. TGA: the image type (byte 2) and pixel depth (byte 16).
#include "cellgl/image/file_probe.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "cellgl/image/readers/byte_cursor.h"

namespace cellgl {

namespace {

struct Signature {
  const char* key;
  const char* bytes;
  size_t size;
  const char* extensions[3];
};

const Signature signatures[] = {
    {"png", "\x89PNG\r\n\x1a\n", 8, {"png", nullptr, nullptr}},
    {"jpg", "\xFF\xD8\xFF", 3, {"jpg", "jpeg", nullptr}},
    {"bmp", "BM", 2, {"bmp", nullptr, nullptr}},
    {"dds", "DDS ", 4, {"dds", nullptr, nullptr}},
    {"ktx", "\xABKTX 11\xBB\r\n\x1A\n", 12, {"ktx", nullptr, nullptr}},
    {"ktx2", "\xABKTX 20\xBB\r\n\x1A\n", 12, {"ktx2", nullptr, nullptr}},
    {"astc", "\x13\xAB\xA1\x5C", 4, {"astc", nullptr, nullptr}},
    {"hdr", "#?RADIANCE", 10, {"hdr", "pic", nullptr}},
    {"hdr", "#?RGBE", 6, {"hdr", "pic", nullptr}},
    {"exr", "\x76\x2F\x31\x01", 4, {"exr", nullptr, nullptr}},
};

bool startsSrgb(const unsigned char* name, size_t size) {
  static const char srgb[] = "srgb";
  if (size < 4)
    return false;
  for (int i = 0; i < 4; ++i) {
    if (std::tolower(name[i]) != srgb[i])
      return false;
  }
  return true;
}

}  // namespace

const char* formatBySignature(const unsigned char* bytes, size_t size) {
  for (const Signature& s : signatures) {
    if (size >= s.size && std::memcmp(bytes, s.bytes, s.size) == 0)
      return s.key;
  }
  return nullptr;
}

const char* signatureFormatOf(const char* extension) {
  for (const Signature& s : signatures) {
    for (const char* e : s.extensions) {
      if (e != nullptr && std::strcmp(e, extension) == 0)
        return s.key;
    }
  }
  return nullptr;
}

FileFacts probePng(const unsigned char* bytes, size_t size) {
  FileFacts facts;
  size_t at = 8;
  // A chunk is 12 bytes around its data; files with thousands before IDAT are not worth reading.
  for (int chunk = 0; chunk < 4096 && at + 8 <= size; ++chunk) {
    uint32_t length = bigEndian32(bytes + at);
    const unsigned char* type = bytes + at + 4;
    const unsigned char* data = bytes + at + 8;
    if (length > size - at - 8)
      break;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
      break;
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
      static const int components[] = {1, 0, 3, 3, 2, 0, 4};
      if (data[9] <= 6)
        facts.components = components[data[9]];
    } else if (std::memcmp(type, "sRGB", 4) == 0) {
      facts.srgb = true;
    } else if (std::memcmp(type, "iCCP", 4) == 0) {
      facts.srgb = facts.srgb || startsSrgb(data, length);
    } else if (std::memcmp(type, "gAMA", 4) == 0 && length >= 4) {
      facts.srgb = facts.srgb || bigEndian32(data) == 45455;
    }
    at += 12 + size_t(length);
  }
  return facts;
}

FileFacts probeJpeg(const unsigned char* bytes, size_t size) {
  FileFacts facts;
  size_t at = 2;
  for (int segment = 0; segment < 4096 && at + 4 <= size; ++segment) {
    if (bytes[at] != 0xFF)
      break;
    int marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    size_t length = (size_t(bytes[at + 2]) << 8) | bytes[at + 3];
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length >= 8 && at + 10 <= size)
        facts.components = bytes[at + 9];
      break;
    }
    if (marker == 0xDA || length < 2)
      break;
    at += 2 + length;
  }
  return facts;
}

FileFacts probeTga(const unsigned char* bytes, size_t size) {
  FileFacts facts;
  if (size >= 18 && (bytes[2] == 3 || bytes[2] == 11) && bytes[16] == 8)
    facts.components = 1;
  return facts;
}

}  // namespace cellgl
