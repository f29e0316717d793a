#include "cellgl/resource/zip_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cellgl/resource/little_endian.h"
#include "cellgl/resource/native_path.h"

namespace cellgl {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr int kEndSize = 22;
constexpr int kCentralSize = 46;
constexpr int kLocalSize = 30;
constexpr int kWindow = 1024;
constexpr int kStep = kWindow - kEndSize;
constexpr int kMaxComment = 65535;
constexpr int kMaxName = 1024;
constexpr size_t kInputChunk = 64 * 1024;
// Deflate cannot expand data by more than about 1032:1; a larger declared size is a lie.
constexpr long long kMaxDeflateRatio = 1032;

// Reads up to count bytes at offset, retrying short reads; returns the count read, -1 on error.
long long readAt(int fd, long long offset, void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return -1;
    }
    if (n == 0)
      break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long long>(done);
}

// Opens a regular file read-only; -1 when it cannot be opened or is no regular file. O_NONBLOCK
// keeps a named pipe from waiting for a writer; regular files ignore it.
int openArchive(const std::string& path, long long* size) {
  int fd = ::open(nativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  *size = static_cast<long long>(info.st_size);
  return fd;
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

  void seek(long long target) {
    long long windowStart = position - static_cast<long long>(filled);
    if (target >= windowStart && target <= position) {
      cursor = static_cast<size_t>(target - windowStart);
    } else {
      position = target;
      filled = cursor = 0;
    }
  }

 private:
  int fd;
  long long position;  // file offset just past the window's bytes
  std::vector<unsigned char> window;
  size_t filled = 0;
  size_t cursor = 0;
};

}  // namespace

ZipSource::ZipSource(const std::string& path) : path(path) {
  long long size = 0;
  int fd = openArchive(path, &size);
  if (fd < 0)
    return;
  broken = false;
  readDirectory(fd, size);
  ::close(fd);
  std::printf("Added zip source: %s\n", path.c_str());
}

void ZipSource::readDirectory(int fd, long long size) {
  long long lower = size >= kEndSize + kMaxComment ? size - (kEndSize + kMaxComment) : 0;
  long long cur = size;
  long long endRecord = -1;
  unsigned char window[kWindow];
  unsigned char record[kEndSize];
  while (cur > lower && endRecord < 0) {
    cur = cur > kStep ? cur - kStep : 0;
    long long n = readAt(fd, cur, window, sizeof window);
    if (n < kEndSize)
      continue;
    // Offset 0 of a window is covered by the next, overlapping window, except at the file start.
    int last = cur == 0 ? 0 : 1;
    for (long long i = n - kEndSize; i >= last; i--) {
      if (le32(window + i) == kEndSignature) {
        endRecord = cur + i;
        std::memcpy(record, window + i, kEndSize);
        break;
      }
    }
  }
  if (endRecord < 0)
    return;

  long long start = le32(record + 16);
  if (start > endRecord) {
    broken = true;
    return;
  }
  DirectoryReader reader(fd, start);
  std::array<unsigned char, kCentralSize> header;
  char name[kMaxName];
  for (;;) {
    long long at = reader.tell();
    if (!reader.read(header.data(), header.size()))
      break;
    uint32_t signature = le32(header.data());
    // The end record follows the last central header; reaching it ends the walk.
    if (signature == kEndSignature && at == endRecord)
      break;
    if (signature != kCentralSignature) {
      broken = true;
      return;
    }
    size_t nameLength = le16(header.data() + 28);
    if (nameLength >= kMaxName || !reader.read(name, nameLength)) {
      broken = true;
      return;
    }
    long long next = reader.tell() + le16(header.data() + 30) + le16(header.data() + 32);
    if (next > size) {
      broken = true;
      return;
    }
    std::string lower(name, nameLength);
    for (char& c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    directory.push_front(Entry{std::move(lower), header});
    index[directory.front().name] = &directory.front();
    reader.seek(next);
  }
}

std::string ZipSource::normalizeName(const std::string& name) {
  std::string key = name;
  for (char& c : key)
    c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

const ZipSource::Entry* ZipSource::find(const std::string& name) const {
  auto it = index.find(normalizeName(name));
  return it == index.end() ? nullptr : it->second;
}

bool ZipSource::contains(const std::string& name) const {
  return find(name) != nullptr;
}

std::vector<std::string> ZipSource::getNames() const {
  std::vector<std::string> names;
  names.reserve(directory.size());
  for (const Entry& entry : directory)
    names.push_back(entry.name);
  return names;
}

MemoryFile* ZipSource::getFile(const std::string& name) {
  const Entry* entry = find(name);
  return entry == nullptr ? nullptr : extract(*entry);
}

namespace {

// Inflates exactly outSize bytes of raw deflate data starting at offset, summing the CRC-32 of
// the output while it is still in cache; true only when the stream ends exactly there.
bool inflateMember(int fd, long long offset, long long inSize, unsigned char* out, size_t outSize, uLong* crc) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
    return false;
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(outSize);
  std::vector<unsigned char> input(static_cast<size_t>(std::min<long long>(inSize, kInputChunk)));
  long long remaining = inSize;
  int result = Z_OK;
  while (remaining > 0 && result == Z_OK) {
    size_t chunk = static_cast<size_t>(std::min<long long>(remaining, kInputChunk));
    if (readAt(fd, offset, input.data(), chunk) != static_cast<long long>(chunk)) {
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

}  // namespace

MemoryFile* ZipSource::extract(const Entry& entry) const {
  const unsigned char* h = entry.header.data();
  unsigned method = le16(h + 10);
  uint32_t crc = le32(h + 16);
  long long packed = le32(h + 20);
  long long unpacked = le32(h + 24);
  long long localOffset = le32(h + 42);
  if (method != 0 && method != 8)
    return nullptr;
  if (unpacked >= INT_MAX)
    return nullptr;
  if (method == 0 && packed != unpacked)
    return nullptr;
  if (method == 8 && unpacked > packed * kMaxDeflateRatio + 64)
    return nullptr;

  long long size = 0;
  int fd = openArchive(path, &size);
  if (fd < 0)
    return nullptr;
  unsigned char local[kLocalSize];
  long long dataStart = localOffset + kLocalSize;
  if (localOffset + kLocalSize > size || readAt(fd, localOffset, local, kLocalSize) != kLocalSize ||
      le32(local) != kLocalSignature) {
    ::close(fd);
    return nullptr;
  }
  dataStart += le16(local + 26) + le16(local + 28);
  if (dataStart + packed > size) {
    ::close(fd);
    return nullptr;
  }

  // One byte more keeps a text member zero-terminated and an empty member a real allocation.
  size_t length = static_cast<size_t>(unpacked);
  unsigned char* buffer = static_cast<unsigned char*>(std::calloc(length + 1, 1));
  if (buffer == nullptr) {
    ::close(fd);
    return nullptr;
  }
  uLong sum = crc32_z(0L, Z_NULL, 0);
  bool ok;
  if (method == 0) {
    ok = readAt(fd, dataStart, buffer, length) == unpacked;
    sum = crc32_z(sum, buffer, length);
  } else {
    ok = inflateMember(fd, dataStart, packed, buffer, length, &sum);
  }
  ::close(fd);
  ok = ok && static_cast<uint32_t>(sum) == crc;
  if (!ok) {
    std::free(buffer);
    return nullptr;
  }
  return new MemoryFile(buffer, static_cast<int>(length));
}

bool addZipSource(const char* path) {
  if (path == nullptr)
    return false;
  return registerSource(new ZipSource(path));
}

}  // namespace cellgl
