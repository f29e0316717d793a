// ZIP archives (PKWARE's APPNOTE), read from the end of the file. All fields are little-endian.
//
// End of central directory record (22 bytes, then a comment of up to 65,535 bytes), searched
// backwards from the end: signature 0x06054b50, directory offset (offset 16).
// Zip64 end of central directory locator (20 bytes, right before the end record): signature
// 0x07064b50, offset of the zip64 end record (8, 8 bytes). When present, the zip64 end record
// (signature 0x06064b50, directory offset at 48, 8 bytes) gives the directory offset instead.
// Central directory file headers (46 bytes, then name, extra field and comment), one after
// the other up to the (zip64) end record: signature 0x02014b50, general flags (8; bit 0:
// encrypted), compression method (10), CRC-32 (16), compressed size (20), uncompressed size
// (24), name, extra field and comment lengths (28, 30, 32), offset of the local header (42).
// Zip64 extended information in the extra field (block id 0x0001): 8-byte uncompressed size,
// compressed size and local header offset, each there only when its 32-bit field is 0xffffffff.
// Local file headers (30 bytes, then name and extra field, then the data): signature
// 0x04034b50, name and extra field lengths (26, 28).
//
// Members are stored (method 0) or deflated (method 8); every member's CRC-32 is checked.
// Names are normalised as queries are ('\' as '/', ASCII case ignored); of two equal names the
// later wins. The data of no two members may overlap, nor run into the central directory: an
// archive whose members share data would inflate the same bytes once per member.
#include "cellgl/resource/zip_source.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "cellgl/error_state.h"
#include "cellgl/resource/deflate_bound.h"
#include "cellgl/resource/file_reads.h"
#include "cellgl/resource/little_endian.h"
#include "cellgl/resource/native_path.h"

namespace cellgl {

namespace {

constexpr uint32_t endSignature = 0x06054b50;
constexpr uint32_t zip64LocatorSignature = 0x07064b50;
constexpr uint32_t zip64EndSignature = 0x06064b50;
constexpr uint32_t centralSignature = 0x02014b50;
constexpr uint32_t localSignature = 0x04034b50;
constexpr int endSize = 22;
constexpr int zip64LocatorSize = 20;
constexpr int zip64EndSize = 56;
constexpr int centralSize = 46;
constexpr int localSize = 30;
constexpr int searchWindow = 1024;
constexpr int searchStep = searchWindow - endSize;
constexpr int maxComment = 65535;
constexpr size_t inputChunk = 64 * 1024;
constexpr uint32_t zip64Marker = 0xffffffff;

uint64_t le64(const unsigned char* p) {
  return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

// Sequential reads of the central directory through a 64 KiB window, so that a directory of
// many small headers costs few system calls.
class DirectoryReader {
 public:
  DirectoryReader(int fd, long long position) : fd(fd), position(position), window(64 * 1024) {}

  // Fills exactly count bytes; false on a short or failed read (the position is then undefined).
  bool read(void* out, size_t count) {
    unsigned char* dst = static_cast<unsigned char*>(out);
    while (count > 0) {
      if (cursor == filled) {
        long long n = readAt(fd, position, window.data(), window.size());
        if (n <= 0)
          return false;
        filled = static_cast<size_t>(n);
        cursor = 0;
        position += n;
      }
      size_t take = std::min(count, filled - cursor);
      std::memcpy(dst, window.data() + cursor, take);
      dst += take;
      cursor += take;
      count -= take;
    }
    return true;
  }

  long long tell() const { return position - static_cast<long long>(filled - cursor); }

 private:
  int fd;
  long long position;  // file offset just past the window's bytes
  std::vector<unsigned char> window;
  size_t filled = 0;
  size_t cursor = 0;
};

// Finds the end record in the last 64 KiB and 22 bytes; -1 when there is none.
long long findEndRecord(int fd, long long size, unsigned char* record) {
  long long lower = size >= endSize + maxComment ? size - (endSize + maxComment) : 0;
  long long cur = size;
  unsigned char window[searchWindow];
  while (cur > lower) {
    cur = cur > searchStep ? cur - searchStep : 0;
    long long n = readAt(fd, cur, window, sizeof window);
    if (n < endSize)
      continue;
    // Offset 0 of a window is covered by the next, overlapping window, except at the file start.
    int last = cur == 0 ? 0 : 1;
    for (long long i = n - endSize; i >= last; i--) {
      if (le32(window + i) == endSignature) {
        std::memcpy(record, window + i, endSize);
        return cur + i;
      }
    }
  }
  return -1;
}

// Replaces the 32-bit fields marked 0xffffffff by the zip64 extra block's 8-byte values. A
// marked field without its value keeps the 32-bit one, which no real member then fits.
void readZip64Extra(const unsigned char* extra, size_t length, uint64_t* unpacked, uint64_t* packed,
                    uint64_t* localOffset) {
  for (size_t at = 0; at + 4 <= length;) {
    unsigned id = le16(extra + at);
    size_t blockSize = le16(extra + at + 2);
    const unsigned char* block = extra + at + 4;
    if (at + 4 + blockSize > length)
      break;
    if (id == 0x0001) {
      size_t used = 0;
      for (uint64_t* field : {unpacked, packed, localOffset}) {
        if (*field != zip64Marker)
          continue;
        if (used + 8 > blockSize)
          return;
        *field = le64(block + used);
        used += 8;
      }
      return;
    }
    at += 4 + blockSize;
  }
}

// Inflates exactly outSize bytes of raw deflate data starting at offset, summing the CRC-32 of
// the output while it is still in cache; true only when the stream ends exactly there. Output
// past outSize stops the inflation.
bool inflateMember(int fd, long long offset, long long inSize, unsigned char* out, size_t outSize, uLong* crc) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
    return false;
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(outSize);
  std::vector<unsigned char> input(static_cast<size_t>(std::min<long long>(inSize, inputChunk)));
  long long remaining = inSize;
  int result = Z_OK;
  while (remaining > 0 && result == Z_OK) {
    size_t chunk = static_cast<size_t>(std::min<long long>(remaining, inputChunk));
    if (!readExactly(fd, offset, input.data(), chunk)) {
      result = Z_DATA_ERROR;
      break;
    }
    offset += static_cast<long long>(chunk);
    remaining -= static_cast<long long>(chunk);
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(chunk);
    unsigned char* produced = stream.next_out;
    result = inflate(&stream, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
    *crc = crc32_z(*crc, produced, static_cast<size_t>(stream.next_out - produced));
    // With the whole output buffer given, Z_OK with input left means the output is full.
    if (result == Z_OK && stream.avail_in != 0)
      result = Z_BUF_ERROR;
  }
  bool ok = result == Z_STREAM_END && stream.total_out == outSize;
  inflateEnd(&stream);
  return ok;
}

// One member as its central header describes it.
struct ZipEntry {
  std::string name;  // normalised
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t packed = 0;
  uint64_t unpacked = 0;
  uint64_t localOffset = 0;
  uint64_t limit = 0;  // where the next member's local header, or the directory, starts
};

// The directory of one archive and the reads of its members. Of internal linkage, so that none
// of it is exported, though ZipSource::Impl (a member type of a public class) would be.
struct ZipArchive {
  bool readDirectory(int fd, long long size);
  bool checkRanges(uint64_t directoryStart, const std::vector<uint16_t>& nameLengths);
  const ZipEntry* find(const std::string& name) const;
  MemoryFile* extract(const ZipEntry& entry, const std::string& query) const;

  std::string path;
  // In directory order.
  std::vector<ZipEntry> directory;
  // Name to the last entry of that name in the directory.
  std::unordered_map<std::string, size_t> index;
  bool broken = true;
};

}  // namespace

struct ZipSource::Impl : ZipArchive {};

ZipSource::ZipSource(const std::string& path) : impl(new Impl) {
  impl->path = path;
  long long size = 0;
  FileKind kind = FileKind::missing;
  int fd = openRegularFile(nativePath(path), &size, &kind);
  if (fd < 0) {
    if (kind == FileKind::missing)
      setError(Error::notFound, "%s: no such ZIP file", escapeName(path.c_str()).c_str());
    else
      setError(Error::notRegularFile, "%s: not a readable regular file", escapeName(path.c_str()).c_str());
    return;
  }
  impl->broken = !impl->readDirectory(fd, size);
  ::close(fd);
  if (!impl->broken)
    sendMessage(MessageKind::info, stdout, "Added zip source: %s\n", escapeName(path.c_str()).c_str());
}

ZipSource::~ZipSource() = default;

bool ZipSource::isOk() const {
  return !impl->broken;
}

bool ZipArchive::readDirectory(int fd, long long size) {
  std::string archive = escapeName(path.c_str());
  auto corrupt = [&](const char* what) { return setError(Error::corrupt, "%s: %s", archive.c_str(), what); };
  unsigned char record[endSize];
  long long endRecord = findEndRecord(fd, size, record);
  if (endRecord < 0)
    return corrupt("no ZIP end of central directory record");

  uint64_t start = le32(record + 16);
  uint64_t directoryEnd = static_cast<uint64_t>(endRecord);
  unsigned char locator[zip64LocatorSize];
  if (endRecord >= zip64LocatorSize && readExactly(fd, endRecord - zip64LocatorSize, locator, sizeof locator) &&
      le32(locator) == zip64LocatorSignature) {
    uint64_t zip64End = le64(locator + 8);
    unsigned char zip64Record[zip64EndSize];
    if (zip64End > static_cast<uint64_t>(endRecord - zip64LocatorSize) ||
        !readExactly(fd, static_cast<long long>(zip64End), zip64Record, sizeof zip64Record) ||
        le32(zip64Record) != zip64EndSignature)
      return corrupt("bad zip64 end of central directory record");
    start = le64(zip64Record + 48);
    directoryEnd = zip64End;
  }
  if (start > directoryEnd)
    return corrupt("central directory offset past its end record");

  DirectoryReader reader(fd, static_cast<long long>(start));
  std::vector<uint16_t> nameLengths;
  unsigned char header[centralSize];
  std::vector<unsigned char> extra;
  while (static_cast<uint64_t>(reader.tell()) != directoryEnd) {
    if (static_cast<uint64_t>(reader.tell()) > directoryEnd || !reader.read(header, sizeof header) ||
        le32(header) != centralSignature)
      return corrupt("bad central directory header");
    size_t nameLength = le16(header + 28);
    size_t extraLength = le16(header + 30);
    size_t commentLength = le16(header + 32);
    if (static_cast<uint64_t>(reader.tell()) + nameLength + extraLength + commentLength > directoryEnd)
      return corrupt("central directory header runs past the directory");
    ZipEntry entry;
    entry.name.resize(nameLength);
    extra.resize(extraLength + commentLength);
    if (!reader.read(&entry.name[0], nameLength) || !reader.read(extra.data(), extra.size()))
      return corrupt("central directory cut short");
    entry.flags = le16(header + 8);
    entry.method = le16(header + 10);
    entry.crc = le32(header + 16);
    entry.packed = le32(header + 20);
    entry.unpacked = le32(header + 24);
    entry.localOffset = le32(header + 42);
    readZip64Extra(extra.data(), extraLength, &entry.unpacked, &entry.packed, &entry.localOffset);
    entry.name = ZipSource::normalizeName(entry.name);
    index[entry.name] = directory.size();
    directory.push_back(std::move(entry));
    nameLengths.push_back(static_cast<uint16_t>(nameLength));
  }
  return checkRanges(start, nameLengths);
}

// Each member takes at least its local header, its name and its data, from its local header's
// offset on; those ranges must be disjoint and end before the directory. The local extra field
// is not counted yet (extraction checks the real range against the next member's start).
bool ZipArchive::checkRanges(uint64_t directoryStart, const std::vector<uint16_t>& nameLengths) {
  std::vector<size_t> order(directory.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return directory[a].localOffset < directory[b].localOffset; });
  for (size_t i = 0; i < order.size(); i++) {
    ZipEntry& entry = directory[order[i]];
    uint64_t limit = i + 1 < order.size() ? directory[order[i + 1]].localOffset : directoryStart;
    uint64_t least = localSize + nameLengths[order[i]];
    if (entry.localOffset > limit || entry.packed > limit - entry.localOffset ||
        least > limit - entry.localOffset - entry.packed)
      return setError(Error::corrupt, "%s: member data overlaps another member or the central directory",
                      escapeName(path.c_str()).c_str());
    entry.limit = limit;
  }
  return true;
}

std::string ZipSource::normalizeName(const std::string& name) {
  std::string key = name;
  // ASCII letters only, whatever locale the program has set: names match alike everywhere.
  for (char& c : key) {
    if (c == '\\')
      c = '/';
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

const ZipEntry* ZipArchive::find(const std::string& name) const {
  auto it = index.find(ZipSource::normalizeName(name));
  return it == index.end() ? nullptr : &directory[it->second];
}

bool ZipSource::contains(const std::string& name) const {
  return impl->find(name) != nullptr;
}

std::vector<std::string> ZipSource::getNames() const {
  std::vector<std::string> names;
  names.reserve(impl->directory.size());
  for (auto it = impl->directory.rbegin(); it != impl->directory.rend(); ++it)
    names.push_back(it->name);
  return names;
}

MemoryFile* ZipSource::getFile(const std::string& name) {
  const ZipEntry* entry = impl->find(name);
  return entry == nullptr ? nullptr : impl->extract(*entry, name);
}

MemoryFile* ZipArchive::extract(const ZipEntry& entry, const std::string& query) const {
  auto fail = [&](Error error, const char* what) {
    setError(error, "%s in %s: %s", escapeName(query.c_str()).c_str(), escapeName(path.c_str()).c_str(), what);
    return nullptr;
  };
  if ((entry.flags & 0x01) != 0)
    return fail(Error::unsupported, "encrypted member");
  if (entry.method != 0 && entry.method != 8)
    return fail(Error::unsupported, "compression method other than stored and deflate");
  if (entry.unpacked > static_cast<uint64_t>(loadLimits().maxMemberBytes))
    return fail(Error::overLimit, "member larger than the limit on member bytes");
  if (entry.unpacked >= INT_MAX)
    return fail(Error::overLimit, "member past the 2 GiB a memory file holds");
  if (entry.method == 0 && entry.packed != entry.unpacked)
    return fail(Error::corrupt, "stored member whose two sizes differ");
  if (entry.method == 8 && entry.unpacked > entry.packed * maxDeflateRatio + 64)
    return fail(Error::corrupt, "declared size past what deflate can make of the data");

  long long size = 0;
  int fd = openRegularFile(nativePath(path), &size);
  if (fd < 0)
    return fail(Error::io, "archive no longer readable");
  unsigned char local[localSize];
  uint64_t dataStart = entry.localOffset + localSize;
  if (!readExactly(fd, static_cast<long long>(entry.localOffset), local, localSize) ||
      le32(local) != localSignature) {
    ::close(fd);
    return fail(Error::corrupt, "bad local header");
  }
  dataStart += le16(local + 26) + le16(local + 28);
  if (dataStart > entry.limit || entry.packed > entry.limit - dataStart) {
    ::close(fd);
    return fail(Error::corrupt, "member data runs into the next member");
  }

  // One byte more keeps a text member zero-terminated and an empty member a real allocation.
  size_t length = static_cast<size_t>(entry.unpacked);
  unsigned char* buffer = static_cast<unsigned char*>(std::calloc(length + 1, 1));
  if (buffer == nullptr) {
    ::close(fd);
    return fail(Error::outOfMemory, "no memory for the member");
  }
  uLong sum = crc32_z(0L, Z_NULL, 0);
  bool ok;
  if (entry.method == 0) {
    ok = readExactly(fd, static_cast<long long>(dataStart), buffer, length);
    sum = crc32_z(sum, buffer, length);
  } else {
    ok = inflateMember(fd, static_cast<long long>(dataStart), static_cast<long long>(entry.packed), buffer, length,
                       &sum);
  }
  ::close(fd);
  if (!ok || static_cast<uint32_t>(sum) != entry.crc) {
    std::free(buffer);
    return fail(Error::corrupt, ok ? "CRC-32 mismatch" : "damaged data stream");
  }
  return new MemoryFile(buffer, static_cast<int>(length));
}

bool addZipSource(const char* path) {
  if (path == nullptr)
    return setError(Error::invalidArgument, "no ZIP file name");
  return registerSource(new ZipSource(path));
}

}  // namespace cellgl
