#pragma once
// Small archive writers for cases the real tools cannot make: ZIP files with chosen (and
// wrong) header fields, and stored RAR 4 and RAR 5 archives, which no Debian tool writes.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<unsigned char>;

Bytes toBytes(const std::string& text);
// Raw deflate data (no zlib header) of data.
Bytes rawDeflate(const Bytes& data);
uint32_t crc32Of(const Bytes& data);
// Bytes that do not compress to nothing: a small generator's output, the same for the same seed.
Bytes noise(size_t size, uint32_t seed);

// One ZIP member. Header fields left at -1 are computed from the content and payload.
struct ZipItem {
  ZipItem(std::string name, Bytes content) : name(std::move(name)), content(std::move(content)) {}

  ZipItem& deflated() { method = 8; deflate = true; return *this; }
  ZipItem& withMethod(uint16_t value) { method = value; return *this; }
  ZipItem& withCrc(long long value) { crc = value; return *this; }
  ZipItem& withPackedSize(long long value) { packedSize = value; return *this; }
  ZipItem& withUnpackedSize(long long value) { unpackedSize = value; return *this; }
  ZipItem& withLocalOffset(long long value) { localOffset = value; return *this; }
  ZipItem& withPayload(Bytes value) { payload = std::move(value); return *this; }
  ZipItem& withCentralExtra(uint16_t value) { centralExtra = value; return *this; }
  ZipItem& withCentralComment(uint16_t value) { centralCommentLength = value; return *this; }
  ZipItem& withNameLength(long long value) { nameLength = value; return *this; }
  ZipItem& withDeclaredExtra(long long value) { declaredExtra = value; return *this; }
  ZipItem& withFlags(uint16_t value) { flags = value; return *this; }

  std::string name;
  Bytes content;                  // the member's uncompressed bytes
  uint16_t method = 0;            // written to both headers
  bool deflate = false;           // payload is rawDeflate(content) instead of content
  long long crc = -1;
  long long packedSize = -1;
  long long unpackedSize = -1;
  long long localOffset = -1;     // relative offset of the local header in the central header
  Bytes payload;                  // when not empty, written as member data instead
  uint16_t centralExtra = 0;      // bytes of extra field written to the central header
  uint16_t centralCommentLength = 0;
  long long nameLength = -1;      // central header's name length field
  long long declaredExtra = -1;   // central header's extra field length, when not centralExtra
  uint16_t flags = 0;             // general purpose flags of both headers (bit 0: encrypted)
};

struct ZipOptions {
  std::string comment;
  long long directoryOffset = -1;  // written to the end record; -1: the real offset
  Bytes afterDirectory;            // bytes between the last central header and the end record
};

Bytes buildZip(const std::vector<ZipItem>& items, const ZipOptions& options = {});

struct RarItem {
  std::string name;
  Bytes data;
  bool directory = false;
  long long sizeDelta = 0;  // added to the declared unpacked size
  bool badDataCrc = false;
  bool service = false;  // a service header (an archive comment, say) rather than a file
  bool largeSizes = false;  // RAR 4: write the high halves of both sizes too (flag 0x100)
  bool encrypted = false;   // RAR 4: the file header's encrypted flag (0x04); the data stays plain
};

// Stored (uncompressed) archives; names are written as given.
Bytes buildStoredRar4(const std::vector<RarItem>& items);
Bytes buildStoredRar5(const std::vector<RarItem>& items);

// A RAR 5 member compressed by a tiny encoder of our own: one literal 'A', then one match of
// 4097 bytes at distance 1, then `repeats` one-bit codes that each repeat that match. The data
// costs about repeats / 8 bytes and decompresses to rar5RunLength(repeats) bytes of 'A'.
struct Rar5RunItem {
  std::string name;
  uint64_t repeats = 0;
  long long declaredSize = -1;  // the header's unpacked size; -1: the real one
  bool withCrc = true;          // a data CRC-32 in the header (costs a pass over the output)
};

uint64_t rar5RunLength(uint64_t repeats);
// Members compressed as above; with solid, the archive and every member after the first are
// marked solid, so that reaching a member decodes every one before it.
Bytes buildRar5Runs(const std::vector<Rar5RunItem>& items, bool solid);
