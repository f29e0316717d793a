#include "cellgl/resource/rar_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cellgl/resource/little_endian.h"
#include "cellgl/resource/native_path.h"

namespace cellgl {

namespace {

constexpr size_t kBlockSize = 64 * 1024;
// A member is allocated at most this multiple of the archive's size up front and grows as
// its data really arrives, so a tiny archive declaring a huge member costs no huge allocation.
constexpr unsigned long long kFirstAllocationRatio = 64;
constexpr unsigned long long kFirstAllocationFloor = 1 << 20;

std::string entryName(archive_entry* entry) {
  const char* name = archive_entry_pathname_utf8(entry);
  if (name == nullptr)
    name = archive_entry_pathname(entry);
  return name != nullptr ? name : "";
}

// libarchive converts names to the character set of the current locale; under the C locale a
// name outside ASCII is lost. Each pass runs with a UTF-8 character type on its thread.
class Utf8Names {
 public:
  Utf8Names() {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 != static_cast<locale_t>(0))
      previous = uselocale(utf8);
  }
  ~Utf8Names() {
    if (previous != static_cast<locale_t>(0))
      uselocale(previous);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t previous = static_cast<locale_t>(0);
};

// One pass over an archive: opened with the two RAR readers only, closed on destruction.
class Reader {
 public:
  explicit Reader(const char* archive) {
    struct stat info;
    nativeName = nativePath(archive);
    const std::string& path = nativeName;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      return;
    archiveSize = static_cast<unsigned long long>(info.st_size);
    headersLeft = archiveSize + 1;
    handle = archive_read_new();
    if (handle == nullptr)
      return;
    if (archive_read_support_format_rar(handle) != ARCHIVE_OK ||
        archive_read_support_format_rar5(handle) != ARCHIVE_OK ||
        archive_read_open_filename(handle, path.c_str(), kBlockSize) != ARCHIVE_OK) {
      archive_read_free(handle);
      handle = nullptr;
    }
  }
  ~Reader() {
    if (handle != nullptr)
      archive_read_free(handle);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The next regular member, or null at the end or the first error. Directories, links and
  // other special entries are passed over; every header counts against the bound.
  archive_entry* nextRegular() {
    if (handle == nullptr)
      return nullptr;
    archive_entry* entry = nullptr;
    while (headersLeft > 0) {
      headersLeft--;
      // libarchive ends the process when a name fails to convert while errno happens to hold
      // ENOMEM, as a malloc it survived earlier leaves it; start every header clean.
      errno = 0;
      int status = archive_read_next_header(handle, &entry);
      if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
        finish();
        return nullptr;
      }
      entries++;
      if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
          archive_entry_symlink(entry) == nullptr && !entryName(entry).empty())
        return entry;
    }
    finish();
    return nullptr;
  }

  archive* get() const { return handle; }
  unsigned long long size() const { return archiveSize; }
  const std::string& path() const { return nativeName; }
  // Position of the last entry returned among all entries read so far.
  unsigned long long entryIndex() const { return entries - 1; }

 private:
  void finish() { headersLeft = 0; }

  Utf8Names names;
  std::string nativeName;
  unsigned long long entries = 0;
  archive* handle = nullptr;
  unsigned long long archiveSize = 0;
  // Every header takes at least one byte of the archive.
  unsigned long long headersLeft = 0;
};

std::string slashed(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// A check of one member's data against its own file header, found by a walk of our own over
// the archive's block headers: libarchive does not check the CRC-32 of stored members. The walk
// counts file headers in the order libarchive reports entries and trusts a header only when its
// unpacked size is the one libarchive reported.
struct FileCheck {
  bool known = false;        // the member's file header was found
  bool hasCrc = false;
  uint32_t crc = 0;
  bool sizesDiffer = false;  // stored data whose packed and unpacked sizes differ
  bool stored = false;
  unsigned long long dataOffset = 0;
};

class BlockReader {
 public:
  BlockReader(const std::string& path, unsigned long long size) : size(size) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~BlockReader() {
    if (fd >= 0)
      ::close(fd);
  }
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Fills out with exactly count bytes at offset; false past the end or on a failed read.
  bool read(unsigned long long offset, void* out, size_t count) const {
    if (fd < 0 || offset > size || count > size - offset)
      return false;
    size_t done = 0;
    while (done < count) {
      ssize_t n = ::pread(fd, static_cast<char*>(out) + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  const unsigned long long size;

 private:
  int fd = -1;
};

const unsigned char kRar4Mark[7] = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x00};
const unsigned char kRar5Mark[8] = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x01, 0x00};

// RAR 4 blocks: CRC16, type, flags, header size; file headers (type 0x74) then hold packed size,
// unpacked size, host, file CRC-32, time, version, method, name size, attributes, and with flag
// 0x100 the high halves of both sizes. Other blocks with flag 0x8000 carry a 4-byte data size.
FileCheck rar4FileCheck(const BlockReader& in, unsigned long long index, unsigned long long unpackedSize) {
  FileCheck check;
  unsigned long long pos = sizeof kRar4Mark;
  unsigned long long files = 0;
  unsigned char h[40];
  while (in.read(pos, h, 7)) {
    unsigned type = h[2];
    uint32_t flags = le16(h + 3);
    uint32_t headSize = le16(h + 5);
    if (headSize < 7 || type == 0x7b)
      break;
    unsigned long long dataSize = 0;
    if (type == 0x74) {
      size_t fixed = (flags & 0x100) != 0 ? 40 : 32;
      if (headSize < fixed || !in.read(pos, h, fixed))
        break;
      bool large = fixed == 40;
      dataSize = le32(h + 7) | (large ? static_cast<unsigned long long>(le32(h + 32)) << 32 : 0);
      unsigned long long unpacked = le32(h + 11) | (large ? static_cast<unsigned long long>(le32(h + 36)) << 32 : 0);
      if (files++ == index) {
        // Members split across volumes are not whole here.
        if (unpacked == unpackedSize && (flags & 0x03) == 0) {
          check.known = true;
          check.hasCrc = true;
          check.crc = le32(h + 16);
          check.stored = h[25] == 0x30;
          check.sizesDiffer = check.stored && dataSize != unpacked;
          check.dataOffset = pos + headSize;
        }
        return check;
      }
    } else if (flags & 0x8000) {
      unsigned char add[4];
      if (headSize < 11 || !in.read(pos + 7, add, 4))
        break;
      dataSize = le32(add);
    }
    // Data running past the end (or round the 64-bit range) ends the walk.
    if (dataSize > in.size || pos + headSize + dataSize > in.size)
      break;
    pos += headSize + dataSize;
  }
  return check;
}

// Reads a RAR 5 variable-length integer (7 bits a byte, low first) from p..end.
bool vint(const unsigned char*& p, const unsigned char* end, unsigned long long* value) {
  *value = 0;
  for (int shift = 0; shift < 64 && p < end; shift += 7) {
    unsigned char byte = *p++;
    *value |= static_cast<unsigned long long>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0)
      return true;
  }
  return false;
}

// RAR 5 blocks: CRC-32, header size, type, flags, optional extra and data sizes; file headers
// (type 2) then hold file flags, unpacked size, attributes, optional time and data CRC-32,
// compression information. Type 4 (encryption) and 5 (end) end the walk.
FileCheck rar5FileCheck(const BlockReader& in, unsigned long long index, unsigned long long unpackedSize) {
  constexpr unsigned long long kMaxHeader = 2 << 20;
  FileCheck check;
  unsigned long long pos = sizeof kRar5Mark;
  unsigned long long files = 0;
  std::vector<unsigned char> body;
  for (;;) {
    unsigned char lead[16];
    size_t leadSize = static_cast<size_t>(std::min<unsigned long long>(sizeof lead, in.size > pos ? in.size - pos : 0));
    if (leadSize < 5 || !in.read(pos, lead, leadSize))
      break;
    const unsigned char* p = lead + 4;
    unsigned long long headSize = 0;
    if (!vint(p, lead + leadSize, &headSize) || headSize == 0 || headSize > kMaxHeader)
      break;
    unsigned long long bodyStart = pos + static_cast<unsigned long long>(p - lead);
    body.resize(static_cast<size_t>(headSize));
    if (!in.read(bodyStart, body.data(), body.size()))
      break;
    p = body.data();
    const unsigned char* end = p + body.size();
    unsigned long long type = 0, flags = 0, extraSize = 0, dataSize = 0;
    if (!vint(p, end, &type) || !vint(p, end, &flags) || ((flags & 0x01) && !vint(p, end, &extraSize)) ||
        ((flags & 0x02) && !vint(p, end, &dataSize)))
      break;
    if (type == 4 || type == 5)
      break;
    if (type == 2) {
      unsigned long long fileFlags = 0, unpacked = 0, attributes = 0, compression = 0;
      if (!vint(p, end, &fileFlags) || !vint(p, end, &unpacked) || !vint(p, end, &attributes))
        break;
      if ((fileFlags & 0x02) && end - p >= 4)
        p += 4;
      uint32_t crc = 0;
      if ((fileFlags & 0x04) && end - p >= 4) {
        crc = le32(p);
        p += 4;
      }
      if (!vint(p, end, &compression))
        break;
      if (files++ == index) {
        // Members split across volumes, or of unknown size, are not whole here.
        if (unpacked == unpackedSize && (flags & 0x18) == 0 && (fileFlags & 0x08) == 0) {
          check.known = true;
          check.hasCrc = (fileFlags & 0x04) != 0;
          check.crc = crc;
          check.stored = ((compression >> 7) & 0x07) == 0;
          check.sizesDiffer = check.stored && dataSize != unpacked;
          check.dataOffset = bodyStart + headSize;
        }
        return check;
      }
    }
    if (dataSize > in.size || bodyStart + headSize + dataSize > in.size)
      break;
    unsigned long long next = bodyStart + headSize + dataSize;
    pos = next;
  }
  return check;
}

FileCheck findFileCheck(const std::string& path, unsigned long long archiveSize, unsigned long long index,
                        unsigned long long unpackedSize) {
  BlockReader in(path, archiveSize);
  unsigned char mark[8];
  if (in.read(0, mark, sizeof mark) && std::memcmp(mark, kRar5Mark, sizeof kRar5Mark) == 0)
    return rar5FileCheck(in, index, unpackedSize);
  if (in.read(0, mark, sizeof kRar4Mark) && std::memcmp(mark, kRar4Mark, sizeof kRar4Mark) == 0)
    return rar4FileCheck(in, index, unpackedSize);
  return FileCheck();
}

uLong crcStart() {
  return crc32_z(0L, Z_NULL, 0);
}

// Stored data straight from the file into a buffer of its size, summing its CRC-32 on the way.
unsigned char* readStored(const Reader& reader, const FileCheck& check, size_t want, uLong* crc) {
  constexpr size_t kChunk = 1 << 20;
  if (check.dataOffset > reader.size() || want > reader.size() - check.dataOffset)
    return nullptr;
  BlockReader in(reader.path(), reader.size());
  unsigned char* buffer = static_cast<unsigned char*>(std::malloc(std::max<size_t>(1, want)));
  if (buffer == nullptr)
    return nullptr;
  for (size_t got = 0; got < want;) {
    size_t chunk = std::min(kChunk, want - got);
    if (!in.read(check.dataOffset + got, buffer + got, chunk)) {
      std::free(buffer);
      return nullptr;
    }
    *crc = crc32_z(*crc, buffer + got, chunk);
    got += chunk;
  }
  return buffer;
}

// The current member's data through libarchive, which must end exactly at the declared size.
unsigned char* readDecoded(Reader& reader, size_t want, uLong* crc) {
  unsigned long long first = std::max(reader.size() * kFirstAllocationRatio, kFirstAllocationFloor);
  size_t capacity = std::max<size_t>(1, static_cast<size_t>(std::min<unsigned long long>(want, first)));
  unsigned char* buffer = static_cast<unsigned char*>(std::malloc(capacity));
  if (buffer == nullptr)
    return nullptr;
  size_t got = 0;
  for (;;) {
    if (got == capacity && got < want) {
      size_t grown = std::min(want, capacity * 2);
      unsigned char* bigger = static_cast<unsigned char*>(std::realloc(buffer, grown));
      if (bigger == nullptr)
        break;
      buffer = bigger;
      capacity = grown;
    }
    if (got == want) {
      unsigned char probe;
      if (archive_read_data(reader.get(), &probe, 1) != 0)
        break;
      return buffer;
    }
    la_ssize_t n = archive_read_data(reader.get(), buffer + got, capacity - got);
    if (n <= 0)
      break;
    *crc = crc32_z(*crc, buffer + got, static_cast<size_t>(n));
    got += static_cast<size_t>(n);
  }
  std::free(buffer);
  return nullptr;
}

// The current member's data in a malloc buffer of exactly its declared size, checked against
// its file header. Stored data is read from the file directly: libarchive would only copy it.
unsigned char* readMember(Reader& reader, archive_entry* entry, unsigned int* size) {
  if (archive_entry_is_encrypted(entry) || !archive_entry_size_is_set(entry))
    return nullptr;
  la_int64_t declared = archive_entry_size(entry);
  if (declared < 0 || declared >= INT_MAX)
    return nullptr;
  size_t want = static_cast<size_t>(declared);
  FileCheck check = findFileCheck(reader.path(), reader.size(), reader.entryIndex(), want);
  if (check.known && check.sizesDiffer)
    return nullptr;
  uLong crc = crcStart();
  unsigned char* buffer = check.known && check.stored ? readStored(reader, check, want, &crc)
                                                      : readDecoded(reader, want, &crc);
  if (buffer != nullptr && check.known && check.hasCrc && static_cast<uint32_t>(crc) != check.crc) {
    std::free(buffer);
    buffer = nullptr;
  }
  if (buffer != nullptr)
    *size = static_cast<unsigned int>(want);
  return buffer;
}

}  // namespace

int rarListArchive(const char* archive, RarMember** list) {
  if (list == nullptr)
    return 0;
  *list = nullptr;
  if (archive == nullptr)
    return 0;
  Reader reader(archive);
  RarMember** tail = list;
  int count = 0;
  while (archive_entry* entry = reader.nextRegular()) {
    std::string name = entryName(entry);
    RarMember* member = static_cast<RarMember*>(std::malloc(sizeof(RarMember)));
    char* copy = static_cast<char*>(std::malloc(name.size() + 1));
    if (member == nullptr || copy == nullptr) {
      std::free(member);
      std::free(copy);
      break;
    }
    std::memcpy(copy, name.c_str(), name.size() + 1);
    member->name = copy;
    member->size = archive_entry_size_is_set(entry) ? static_cast<unsigned long long>(archive_entry_size(entry)) : 0;
    member->next = nullptr;
    *tail = member;
    tail = &member->next;
    count++;
  }
  return count;
}

void rarFreeList(RarMember* list) {
  while (list != nullptr) {
    RarMember* next = list->next;
    std::free(list->name);
    std::free(list);
    list = next;
  }
}

int rarExtractMember(unsigned char** buffer, unsigned int* size, const char* member,
                     const char* archive, const char* password) {
  if (buffer == nullptr || size == nullptr)
    return 0;
  *buffer = nullptr;
  *size = 0;
  if (member == nullptr || archive == nullptr || (password != nullptr && password[0] != '\0'))
    return 0;
  std::string wanted = slashed(member);
  Reader reader(archive);
  while (archive_entry* entry = reader.nextRegular()) {
    if (slashed(entryName(entry)) != wanted)
      continue;
    unsigned int length = 0;
    unsigned char* data = readMember(reader, entry, &length);
    if (data == nullptr)
      return 0;
    *buffer = data;
    *size = length;
    return 1;
  }
  return 0;
}

}  // namespace cellgl
