/*
 * Builds ZIP, RAR 4 and RAR 5 archives in memory from lists of items whose header fields can be
 * made to disagree with the data. The put helpers append little-endian numbers, text and blocks to
 * a growing buffer; RAR headers are assembled in a buffer of their own first, because their
 * checksum goes in front. The ZIP writer makes two passes, members and then the central directory,
 * which needs the offsets and payloads kept from the first. The run builder encodes its own
 * compressed bit stream, so a small archive can unpack to a great deal of data.
 */
#include "tests/support/archive_writers.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace {

// Low byte first; bits above the lowest 16 are dropped, so 0x12345 is written as 45 23.
void put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

// Low half first, so 0x04034b50 comes out as the bytes 50 4b 03 04.
void put32(Bytes& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

void putBytes(Bytes& out, const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void putText(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

uint32_t crcOf(const unsigned char* data, size_t size) {
  // The inner call gives zlib's starting value, 0, which is also the result for empty data, even
  // when its pointer is null.
  return static_cast<uint32_t>(crc32_z(crc32_z(0L, Z_NULL, 0), data, size));
}

}  // namespace

Bytes toBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes noise(size_t size, uint32_t seed) {
  Bytes out(size);
  for (auto& b : out) {
    // Unsigned arithmetic wraps modulo 2^32. The top byte is used because the low bits of such a
    // generator repeat after short cycles.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(seed >> 24);
  }
  return out;
}

uint32_t crc32Of(const Bytes& data) {
  return crcOf(data.data(), data.size());
}

Bytes rawDeflate(const Bytes& data) {
  z_stream stream;
  // Zeroed allocator fields make zlib use its default allocation functions.
  std::memset(&stream, 0, sizeof stream);
  // Negative window bits select raw deflate, without the zlib header and trailer, which is what a
  // ZIP member holds.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // The single deflate call below must finish the whole stream, so the buffer has to hold the
  // worst case from the start.
  Bytes out(deflateBound(&stream, data.size()) + 16);
  stream.next_in = const_cast<unsigned char*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
    throw std::runtime_error("deflate failed");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

Bytes buildZip(const std::vector<ZipItem>& items, const ZipOptions& options) {
  Bytes out;
  std::vector<uint32_t> offsets;
  std::vector<Bytes> payloads;
  for (const ZipItem& item : items) {
    // An explicit payload wins over deflating. The CRC and unpacked size still come from content,
    // so replacing the payload alone leaves them describing the original bytes.
    Bytes payload = !item.payload.empty() ? item.payload : item.deflate ? rawDeflate(item.content) : item.content;
    uint32_t crc = item.crc >= 0 ? static_cast<uint32_t>(item.crc) : crc32Of(item.content);
    uint32_t packed = item.packedSize >= 0 ? static_cast<uint32_t>(item.packedSize) : static_cast<uint32_t>(payload.size());
    uint32_t unpacked = item.unpackedSize >= 0 ? static_cast<uint32_t>(item.unpackedSize) : static_cast<uint32_t>(item.content.size());
    // Taken before the local header is written: after a first member named "a" with two stored
    // bytes, the next offset is 30 + 1 + 2 = 33.
    offsets.push_back(static_cast<uint32_t>(out.size()));
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, item.flags);
    put16(out, item.method);
    put32(out, 0);
    put32(out, crc);
    put32(out, packed);
    put32(out, unpacked);
    put16(out, static_cast<uint32_t>(item.name.size()));
    put16(out, 0);
    putText(out, item.name);
    putBytes(out, payload);
    payloads.push_back(payload);
  }
  uint32_t directory = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < items.size(); i++) {
    const ZipItem& item = items[i];
    const Bytes& payload = payloads[i];
    put32(out, 0x02014b50);
    put16(out, 20);
    put16(out, 20);
    put16(out, item.flags);
    put16(out, item.method);
    put32(out, 0);
    // The CRC and both sizes repeat the choices made for the local header; change them in both
    // loops, or the two headers will disagree.
    put32(out, item.crc >= 0 ? static_cast<uint32_t>(item.crc) : crc32Of(item.content));
    put32(out, item.packedSize >= 0 ? static_cast<uint32_t>(item.packedSize) : static_cast<uint32_t>(payload.size()));
    put32(out, item.unpackedSize >= 0 ? static_cast<uint32_t>(item.unpackedSize) : static_cast<uint32_t>(item.content.size()));
    // Overriding either length changes only the number declared here. The real name and
    // centralExtra bytes still follow, so a declared extra of 100 with centralExtra 4 is followed
    // by four extra bytes.
    put16(out, item.nameLength >= 0 ? static_cast<uint32_t>(item.nameLength) : static_cast<uint32_t>(item.name.size()));
    put16(out, item.declaredExtra >= 0 ? static_cast<uint32_t>(item.declaredExtra) : item.centralExtra);
    put16(out, item.centralCommentLength);
    put16(out, 0);
    put16(out, 0);
    put32(out, 0);
    put32(out, item.localOffset >= 0 ? static_cast<uint32_t>(item.localOffset) : offsets[i]);
    putText(out, item.name);
    for (uint16_t e = 0; e < item.centralExtra; e++)
      out.push_back(static_cast<unsigned char>(e == 0 ? 0xfe : e));
    for (uint16_t c = 0; c < item.centralCommentLength; c++)
      out.push_back('c');
  }
  putBytes(out, options.afterDirectory);
  // Measured after afterDirectory is appended, so those bytes count as part of the directory: one
  // 47-byte central header and 5 such bytes give 52.
  uint32_t directorySize = static_cast<uint32_t>(out.size()) - directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(items.size()));
  put16(out, static_cast<uint32_t>(items.size()));
  put32(out, directorySize);
  put32(out, options.directoryOffset >= 0 ? static_cast<uint32_t>(options.directoryOffset) : directory);
  put16(out, static_cast<uint32_t>(options.comment.size()));
  putText(out, options.comment);
  return out;
}

namespace {

// The header checksum is the low 16 bits of the CRC-32 of everything after the checksum field.
// Member data is appended separately and is not covered.
void rar4Block(Bytes& out, const Bytes& afterCrc) {
  put16(out, crcOf(afterCrc.data(), afterCrc.size()) & 0xffff);
  putBytes(out, afterCrc);
}

// Seven bits per byte, lowest group first, with the top bit set while more follow: 300 becomes ac
// 02. The loop body runs before the test, so 0 still takes one byte.
void putVint(Bytes& out, uint64_t v) {
  do {
    unsigned char byte = v & 0x7f;
    v >>= 7;
    if (v != 0)
      byte |= 0x80;
    out.push_back(byte);
  } while (v != 0);
}

// A RAR 5 header: CRC32, size, then body (type, flags and the rest).
void rar5Header(Bytes& out, const Bytes& body) {
  // The size counts the body alone, but the CRC covers the size field too, so both are joined
  // before it is computed.
  Bytes sized;
  putVint(sized, body.size());
  putBytes(sized, body);
  put32(out, crcOf(sized.data(), sized.size()));
  putBytes(out, sized);
}

}  // namespace

Bytes buildStoredRar4(const std::vector<RarItem>& items) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x00};
  Bytes main;
  main.push_back(0x73);
  put16(main, 0);
  // Header sizes include the two checksum bytes that rar4Block adds: 2 + 11 bytes here.
  put16(main, 13);
  put16(main, 0);
  put32(main, 0);
  rar4Block(out, main);
  for (const RarItem& item : items) {
    Bytes head;
    head.push_back(item.service ? 0x7a : 0x74);
    // Bit 0x8000 announces a data area after the header, whose length is the packed size below.
    put16(head, 0x8000 | (item.directory ? 0xe0 : 0) | (item.largeSizes ? 0x100 : 0) | (item.encrypted ? 0x04 : 0));
    // The fixed fields take 32 bytes with the checksum, and the two high size halves add 8.
    put16(head, static_cast<uint32_t>((item.largeSizes ? 40 : 32) + item.name.size()));
    put32(head, static_cast<uint32_t>(item.data.size()));
    // Only the unpacked size takes the delta; the packed size stays true so that a reader can
    // still find the next block.
    put32(head, static_cast<uint32_t>(static_cast<long long>(item.data.size()) + item.sizeDelta));
    head.push_back(2);  // Windows
    // Flipping one bit guarantees a mismatch with the real CRC.
    put32(head, crc32Of(item.data) ^ (item.badDataCrc ? 1u : 0u));
    put32(head, 0x5a210000);  // a DOS date and time
    head.push_back(29);
    head.push_back(0x30);  // stored
    put16(head, static_cast<uint32_t>(item.name.size()));
    put32(head, item.directory ? 0x10 : 0x20);
    if (item.largeSizes) {
      put32(head, 0);
      put32(head, 0);
    }
    putText(head, item.name);
    rar4Block(out, head);
    putBytes(out, item.data);
  }
  Bytes end;
  end.push_back(0x7b);
  put16(end, 0x4000);
  put16(end, 7);
  rar4Block(out, end);
  return out;
}

Bytes buildStoredRar5(const std::vector<RarItem>& items) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x01, 0x00};
  rar5Header(out, {1, 0, 0});  // main header: type, flags, archive flags
  for (const RarItem& item : items) {
    Bytes body;
    putVint(body, item.service ? 3 : 2);  // service or file header
    // libarchive wants a data area on every file header, an empty one for directories.
    putVint(body, 0x02);
    // Must agree with the write after the header: a directory declares 0 and its data is not
    // written.
    putVint(body, item.directory ? 0 : item.data.size());
    putVint(body, item.directory ? 0x01 : 0x04);  // file flags: directory, or CRC32 present
    // A negative sum wraps: empty data with a delta of -1 declares 2^64 - 1.
    putVint(body, static_cast<uint64_t>(static_cast<long long>(item.data.size()) + item.sizeDelta));
    putVint(body, item.directory ? 0x10 : 0x20);  // Windows attributes
    if (!item.directory)
      put32(body, crc32Of(item.data) ^ (item.badDataCrc ? 1u : 0u));
    putVint(body, 0);  // compression: version 0, stored
    putVint(body, 0);  // host: Windows
    putVint(body, item.name.size());
    putText(body, item.name);
    rar5Header(out, body);
    if (!item.directory)
      putBytes(out, item.data);
  }
  rar5Header(out, {5, 0, 0});  // end of archive
  return out;
}

namespace {

// Bits written most significant first, as the RAR 5 decoder reads them.
class BitWriter {
 public:
  // Appends the low count bits of value, opening a new byte whenever the last is full: put(5, 4)
  // on an empty writer gives 0x50, and a second one makes it 0x55.
  void put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) {
      if (used == 0)
        bytes.push_back(0);
      if ((value >> i) & 1)
        bytes.back() |= static_cast<unsigned char>(0x80 >> used);
      used = (used + 1) & 7;
    }
  }
  // Bits used in the last byte, 1 to 8.
  int lastBits() const { return used == 0 ? 8 : used; }
  Bytes bytes;

 private:
  // Bits filled in the last byte, modulo 8; 0 means that the next bit needs a new byte.
  int used = 0;
};

// One compressed block holding its own tables: main codes 257 (repeat the last match) of one
// bit, 'A' and 305 (a new match of length slot 43) of two; distance slot 0 (distance 1).
Bytes rar5RunBlock(uint64_t repeats) {
  BitWriter bits;
  // Code lengths of the 20 bit-length symbols: all 5, so symbol s is written as s in 5 bits.
  for (int i = 0; i < 20; i++)
    bits.put(5, 4);
  // Lengths of the main (306), distance (64), length (16) and repeat (44) tables.
  std::vector<uint32_t> lengths(306 + 64 + 16 + 44, 0);
  lengths[257] = 1;
  lengths['A'] = 2;
  lengths[305] = 2;
  // Each of the other three tables gets two one-bit codes, for its symbols 0 and 1, which makes a
  // complete code.
  for (size_t table : {size_t(306), size_t(306 + 64), size_t(306 + 64 + 16)}) {
    lengths[table] = 1;
    lengths[table + 1] = 1;
  }
  for (uint32_t length : lengths)
    bits.put(length, 5);
  // Canonical codes: 257 is 0; 'A' is 10 and 305 is 11; distance slot 0 is 0.
  bits.put(0b10, 2);
  bits.put(0b11, 2);
  bits.put(0x1ff, 9);  // 3586 + 511 = 4097
  bits.put(0, 1);
  for (uint64_t i = 0; i < repeats; i++)
    bits.put(0, 1);
  Bytes block;
  size_t size = bits.bytes.size();
  // The tables and first codes take 2244 bits, so even with no repeats the block holds 281 bytes
  // and needs a two-byte size.
  int sizeBytes = size < 0x100 ? 1 : size < 0x10000 ? 2 : 3;
  if (size >= 0x1000000)
    throw std::runtime_error("RAR 5 run block too large");
  unsigned char flags =
      static_cast<unsigned char>(0x80 | 0x40 | (sizeBytes - 1) << 3 | (bits.lastBits() - 1));
  // The check byte is 0x5a XORed with the flags and each size byte. For no repeats the flags are
  // 0xcb and the size bytes 19 01, which gives 0x89.
  unsigned char check = 0x5a ^ flags;
  Bytes sizeField;
  for (int i = 0; i < sizeBytes; i++) {
    sizeField.push_back(static_cast<unsigned char>(size >> (8 * i)));
    check ^= sizeField.back();
  }
  block.push_back(flags);
  block.push_back(check);
  putBytes(block, sizeField);
  putBytes(block, bits.bytes);
  return block;
}

}  // namespace

uint64_t rar5RunLength(uint64_t repeats) {
  // The literal, the first match and its repeats: 0 repeats give 4098 bytes, 2 give 12292.
  return 1 + 4097 * (repeats + 1);
}

Bytes buildRar5Runs(const std::vector<Rar5RunItem>& items, bool solid) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x01, 0x00};
  rar5Header(out, {1, 0, static_cast<unsigned char>(solid ? 0x04 : 0)});
  bool first = true;
  for (const Rar5RunItem& item : items) {
    Bytes data = rar5RunBlock(item.repeats);
    uint64_t length = rar5RunLength(item.repeats);
    Bytes body;
    putVint(body, 2);
    putVint(body, 0x02);
    putVint(body, data.size());
    putVint(body, item.withCrc ? 0x04 : 0);
    // A declared size replaces only this field; the CRC below is still that of the real output.
    putVint(body, item.declaredSize >= 0 ? static_cast<uint64_t>(item.declaredSize) : length);
    putVint(body, 0x20);
    if (item.withCrc) {
      // The whole unpacked output is held in memory here, about 4 GB for a million repeats, so
      // large runs should leave withCrc off.
      Bytes output(static_cast<size_t>(length), 'A');
      put32(body, crc32Of(output));
    }
    // Version 0, solid after the first member when asked, method 3, a 128 KiB dictionary.
    putVint(body, (solid && !first ? 0x40 : 0) | 3 << 7);
    putVint(body, 0);
    putVint(body, item.name.size());
    putText(body, item.name);
    rar5Header(out, body);
    putBytes(out, data);
    first = false;
  }
  rar5Header(out, {5, 0, 0});
  return out;
}
