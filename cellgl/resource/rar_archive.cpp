#include "cellgl/resource/rar_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cellgl/error.h"
#include "cellgl/error_state.h"
#include "cellgl/resource/file_reads.h"
#include "cellgl/resource/little_endian.h"
#include "cellgl/resource/native_path.h"

namespace cellgl {

namespace {

constexpr size_t libarchiveBlock = 64 * 1024;
// A member is allocated at most this multiple of the archive's size up front and grows as
// its data really arrives, so a tiny archive declaring a huge member costs no huge allocation.
constexpr unsigned long long firstAllocationRatio = 64;
constexpr unsigned long long firstAllocationFloor = 1 << 20;
constexpr uint64_t maxRar5Header = 2 << 20;
const unsigned char rar4Mark[7] = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x00};
const unsigned char rar5Mark[8] = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x01, 0x00};

uint32_t crcOf(const unsigned char* data, size_t size, uint32_t crc = 0) {
  return static_cast<uint32_t>(crc32_z(crc, data, size));
}

std::string slashed(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Reads by offset within the size the file had when opened.
class BlockReader {
 public:
  explicit BlockReader(const std::string& path) { fd = openRegularFile(path, &length, &kind); }
  ~BlockReader() {
    if (fd >= 0)
      ::close(fd);
  }
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  bool isOpen() const { return fd >= 0; }
  FileKind fileKind() const { return kind; }
  uint64_t size() const { return static_cast<uint64_t>(length); }

  // Fills out with exactly count bytes at offset; false past the end or on a failed read.
  bool read(uint64_t offset, void* out, size_t count) const {
    if (fd < 0 || offset > size() || count > size() - offset)
      return false;
    return readExactly(fd, static_cast<long long>(offset), out, count);
  }

 private:
  int fd = -1;
  long long length = 0;
  FileKind kind = FileKind::missing;
};

// Reads a RAR 5 variable-length integer (7 bits a byte, low first) from p..end.
bool vint(const unsigned char*& p, const unsigned char* end, uint64_t* value) {
  *value = 0;
  for (int shift = 0; shift < 64 && p < end; shift += 7) {
    unsigned char byte = *p++;
    *value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0)
      return true;
  }
  return false;
}

void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | c >> 12);
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | c >> 18);
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// A RAR 4 name. With the Unicode flag the field holds an 8-bit name, a zero, and UTF-16 units
// packed against that name: a high byte, then per 2-bit opcode (4 to a flag byte) a low byte,
// a low byte under the high byte, a whole unit, or a run copied from the 8-bit name (as is, or
// shifted by a correction under the high byte). Without a zero the field is UTF-8.
std::string rar4Name(const unsigned char* field, size_t length, bool unicode) {
  const unsigned char* zero = static_cast<const unsigned char*>(std::memchr(field, 0, length));
  if (!unicode || zero == nullptr)
    return std::string(reinterpret_cast<const char*>(field), zero != nullptr ? size_t(zero - field) : length);
  size_t asciiLength = static_cast<size_t>(zero - field);
  const unsigned char* enc = zero + 1;
  size_t encSize = length - asciiLength - 1;
  std::vector<uint32_t> units;
  size_t at = 0;
  if (encSize > 0) {
    uint32_t high = enc[at++];
    unsigned flags = 0;
    int flagBits = 0;
    while (at < encSize) {
      if (flagBits == 0) {
        flags = enc[at++];
        flagBits = 8;
      }
      unsigned op = (flags >> 6) & 3;
      if (op == 0 || op == 1) {
        if (at >= encSize)
          break;
        units.push_back(enc[at++] + (op == 1 ? high << 8 : 0));
      } else if (op == 2) {
        if (at + 1 >= encSize)
          break;
        units.push_back(enc[at] | static_cast<uint32_t>(enc[at + 1]) << 8);
        at += 2;
      } else {
        if (at >= encSize)
          break;
        unsigned run = enc[at++];
        unsigned correction = 0;
        bool corrected = (run & 0x80) != 0;
        if (corrected) {
          if (at >= encSize)
            break;
          correction = enc[at++];
        }
        for (run = (run & 0x7f) + 2; run > 0 && units.size() < asciiLength; run--) {
          uint32_t c = field[units.size()];
          units.push_back(corrected ? ((c + correction) & 0xff) + (high << 8) : c);
        }
      }
      flags = (flags << 2) & 0xff;
      flagBits -= 2;
    }
  }
  std::string name;
  for (size_t i = 0; i < units.size(); i++) {
    uint32_t c = units[i];
    if (c >= 0xd800 && c < 0xdc00 && i + 1 < units.size() && units[i + 1] >= 0xdc00 && units[i + 1] < 0xe000)
      c = 0x10000 + ((c - 0xd800) << 10) + (units[++i] - 0xdc00);
    if (c == 0)
      break;
    appendUtf8(name, c);
  }
  return name;
}

// Adds the running total of bytes a solid stream decodes, saturating.
uint64_t addSize(uint64_t total, uint64_t size) {
  return total > UINT64_MAX - size ? UINT64_MAX : total + size;
}

// What a walk over the headers keeps from one file header to the next, in both formats.
struct Listing {
  std::vector<RarEntry>* list;
  uint64_t files = 0;       // file headers seen, listed or not
  uint64_t solidBytes = 0;  // bytes a solid stream decodes before the next member
  bool solidArchive = false;

  explicit Listing(std::vector<RarEntry>* entries) : list(entries) {}

  // Completes entry, named and with its CRC and encryption set, from its file header: unpacked
  // bytes, data of dataSize bytes at dataOffset, solid or stored; lists it when listed holds and
  // it has a name.
  void add(RarEntry& entry, uint64_t unpacked, uint64_t dataOffset, uint64_t dataSize, bool solid, bool stored,
           bool listed) {
    entry.size = unpacked;
    entry.dataOffset = dataOffset;
    entry.entryIndex = files++;
    entry.solidBefore = solidArchive || solid ? solidBytes : 0;
    entry.stored = stored;
    entry.sizesDiffer = stored && dataSize != unpacked;
    solidBytes = addSize(solidBytes, unpacked);
    if (listed && !entry.name.empty())
      list->push_back(std::move(entry));
  }
};

// RAR 4 blocks: CRC16 (the low half of the CRC-32 of the rest of the header), type, flags,
// header size; with flag 0x8000 a 4-byte data size follows. The main header (0x73) marks solid
// archives (0x08) and encrypted headers (0x80). File headers (0x74) hold packed size, unpacked
// size, host, file CRC-32, time, version, method, name size, attributes, with flag 0x100 the
// high halves of both sizes, then the name. File flags: 0x01 and 0x02 split across volumes,
// 0x04 encrypted, 0x10 solid, 0xe0 all set for a directory, 0x200 a Unicode name.
void listRar4(const BlockReader& in, std::vector<RarEntry>* list) {
  uint64_t pos = sizeof rar4Mark;
  Listing listing(list);
  std::vector<unsigned char> h;
  for (uint64_t headersLeft = in.size() + 1; headersLeft > 0; headersLeft--) {
    unsigned char base[7];
    if (!in.read(pos, base, sizeof base))
      break;
    unsigned type = base[2];
    uint32_t flags = le16(base + 3);
    uint32_t headSize = le16(base + 5);
    if (headSize < 7)
      break;
    h.resize(headSize);
    if (!in.read(pos, h.data(), headSize) || (crcOf(h.data() + 2, headSize - 2) & 0xffff) != le16(base))
      break;
    if (type == 0x7b)
      break;
    uint64_t dataSize = 0;
    if (type == 0x73) {
      listing.solidArchive = (flags & 0x08) != 0;
      if ((flags & 0x80) != 0)
        break;
    } else if (type == 0x74) {
      size_t fixed = (flags & 0x100) != 0 ? 40 : 32;
      if (headSize < fixed)
        break;
      bool large = fixed == 40;
      dataSize = le32(&h[7]) | (large ? static_cast<uint64_t>(le32(&h[32])) << 32 : 0);
      uint64_t unpacked = le32(&h[11]) | (large ? static_cast<uint64_t>(le32(&h[36])) << 32 : 0);
      size_t nameSize = le16(&h[26]);
      if (fixed + nameSize > headSize)
        break;
      unsigned host = h[15];
      uint32_t attributes = le32(&h[28]);
      bool directory = (flags & 0xe0) == 0xe0 || ((host == 0 || host == 2) && (attributes & 0x10) != 0) ||
                       (host == 3 && (attributes & 0xf000) == 0x4000);
      bool link = host == 3 && (attributes & 0xf000) == 0xa000;
      RarEntry entry;
      entry.name = slashed(rar4Name(&h[fixed], nameSize, (flags & 0x200) != 0));
      entry.crc = le32(&h[16]);
      entry.hasCrc = true;
      entry.encrypted = (flags & 0x04) != 0;
      // A member whose data is cut off is listed still (its extraction fails) and ends the walk.
      listing.add(entry, unpacked, pos + headSize, dataSize, (flags & 0x10) != 0, h[25] == 0x30,
                  !directory && !link && (flags & 0x03) == 0);
    } else if ((flags & 0x8000) != 0) {
      if (headSize < 11)
        break;
      dataSize = le32(&h[7]);
    }
    // Data running past the end (or round the 64-bit range) ends the walk.
    if (dataSize > in.size() || pos + headSize + dataSize > in.size())
      break;
    pos += headSize + dataSize;
  }
}

// RAR 5 blocks: CRC-32 (of the size field and the header), header size, type, flags (0x01
// extra area, 0x02 data area, 0x08 and 0x10 split across volumes), optional extra and data
// sizes. The main header (type 1) marks solid archives (0x04). File headers (type 2) then hold
// file flags (0x01 directory, 0x02 time, 0x04 CRC-32, 0x08 unknown size), unpacked size,
// attributes, optional time and data CRC-32, compression information (0x40 solid, method in
// bits 7 to 9, 0 for stored), host, name size and name; the extra area, the header's last
// bytes, holds records (size, type, data): type 1 is encryption, type 5 a link. Type 4
// (encrypted headers) and 5 (end) end the walk.
void listRar5(const BlockReader& in, std::vector<RarEntry>* list) {
  uint64_t pos = sizeof rar5Mark;
  Listing listing(list);
  std::vector<unsigned char> body;
  for (uint64_t headersLeft = in.size() + 1; headersLeft > 0; headersLeft--) {
    unsigned char lead[16];
    size_t leadSize = static_cast<size_t>(std::min<uint64_t>(sizeof lead, in.size() > pos ? in.size() - pos : 0));
    if (leadSize < 5 || !in.read(pos, lead, leadSize))
      break;
    const unsigned char* p = lead + 4;
    uint64_t headSize = 0;
    if (!vint(p, lead + leadSize, &headSize) || headSize == 0 || headSize > maxRar5Header)
      break;
    uint64_t bodyStart = pos + static_cast<uint64_t>(p - lead);
    body.resize(static_cast<size_t>(headSize));
    if (!in.read(bodyStart, body.data(), body.size()) ||
        crcOf(body.data(), body.size(), crcOf(lead + 4, static_cast<size_t>(p - lead - 4))) != le32(lead))
      break;
    p = body.data();
    const unsigned char* end = p + body.size();
    uint64_t type = 0, flags = 0, extraSize = 0, dataSize = 0;
    if (!vint(p, end, &type) || !vint(p, end, &flags) || ((flags & 0x01) && !vint(p, end, &extraSize)) ||
        ((flags & 0x02) && !vint(p, end, &dataSize)) || extraSize > static_cast<uint64_t>(end - p))
      break;
    const unsigned char* extra = end - extraSize;
    if (type == 4 || type == 5)
      break;
    if (type == 1) {
      uint64_t archiveFlags = 0;
      if (!vint(p, extra, &archiveFlags))
        break;
      listing.solidArchive = (archiveFlags & 0x04) != 0;
    }
    bool cut = dataSize > in.size() || bodyStart + headSize + dataSize > in.size();
    if (cut && type != 2)
      break;
    if (type == 2) {
      uint64_t fileFlags = 0, unpacked = 0, attributes = 0, compression = 0, host = 0, nameSize = 0;
      if (!vint(p, extra, &fileFlags) || !vint(p, extra, &unpacked) || !vint(p, extra, &attributes))
        break;
      if ((fileFlags & 0x02) && extra - p >= 4)
        p += 4;
      RarEntry entry;
      if ((fileFlags & 0x04) && extra - p >= 4) {
        entry.crc = le32(p);
        entry.hasCrc = true;
        p += 4;
      }
      if (!vint(p, extra, &compression) || !vint(p, extra, &host) || !vint(p, extra, &nameSize) ||
          nameSize > static_cast<uint64_t>(extra - p))
        break;
      entry.name = slashed(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(nameSize)));
      bool link = false;
      for (const unsigned char* r = extra; r < end;) {
        uint64_t recordSize = 0, recordType = 0;
        if (!vint(r, end, &recordSize) || recordSize > static_cast<uint64_t>(end - r))
          break;
        const unsigned char* next = r + recordSize;
        if (!vint(r, next, &recordType))
          break;
        entry.encrypted = entry.encrypted || recordType == 1;
        link = link || recordType == 5;
        r = next;
      }
      listing.add(entry, unpacked, bodyStart + headSize, dataSize, (compression & 0x40) != 0,
                  ((compression >> 7) & 0x07) == 0,
                  (fileFlags & 0x01) == 0 && (fileFlags & 0x08) == 0 && (flags & 0x18) == 0 && !link);
      // A member whose data is cut off is listed still (its extraction fails) and ends the walk.
      if (cut)
        break;
    }
    pos = bodyStart + headSize + dataSize;
  }
}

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

// One pass of libarchive over an archive, opened with the two RAR readers only.
class Reader {
 public:
  Reader(const std::string& path, uint64_t size) : headersLeft(size + 1) {
    handle = archive_read_new();
    if (handle == nullptr)
      return;
    if (archive_read_support_format_rar(handle) != ARCHIVE_OK ||
        archive_read_support_format_rar5(handle) != ARCHIVE_OK ||
        archive_read_open_filename(handle, path.c_str(), libarchiveBlock) != ARCHIVE_OK) {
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

  // The next entry of any kind, or null at the end or the first error.
  archive_entry* next() {
    if (handle == nullptr || headersLeft == 0)
      return nullptr;
    headersLeft--;
    // libarchive ends the process when a name fails to convert while errno happens to hold
    // ENOMEM, as a malloc it survived earlier leaves it; start every header clean.
    errno = 0;
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(handle, &entry);
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      headersLeft = 0;
      return nullptr;
    }
    return entry;
  }

  archive* get() const { return handle; }
  const char* error() const {
    const char* text = handle != nullptr ? archive_error_string(handle) : nullptr;
    return text != nullptr ? text : "archive cannot be read";
  }

 private:
  Utf8Names names;
  archive* handle = nullptr;
  uint64_t headersLeft;
};

bool isRegular(archive_entry* entry) {
  return archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
         archive_entry_symlink(entry) == nullptr;
}

// Brings the reader to the member: by its position among the entries, or, should libarchive
// count differently, to the first regular entry of its name.
archive_entry* seekEntry(Reader& reader, const RarEntry& wanted) {
  archive_entry* entry = nullptr;
  for (uint64_t i = 0; i <= wanted.entryIndex; i++)
    if ((entry = reader.next()) == nullptr)
      return nullptr;
  auto matches = [&](archive_entry* e) {
    return isRegular(e) && slashed(entryName(e)) == wanted.name && archive_entry_size_is_set(e) &&
           static_cast<uint64_t>(archive_entry_size(e)) == wanted.size;
  };
  if (matches(entry))
    return entry;
  while ((entry = reader.next()) != nullptr)
    if (matches(entry))
      return entry;
  return nullptr;
}

// The current member's data through libarchive, which must end exactly at the declared size.
unsigned char* readDecoded(Reader& reader, uint64_t archiveSize, size_t want, uLong* crc) {
  unsigned long long first = std::max(archiveSize * firstAllocationRatio, firstAllocationFloor);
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

}  // namespace

bool RarArchive::open(const std::string& archive) {
  path = nativePath(archive);
  list.clear();
  byName.clear();
  std::string shown = escapeName(archive.c_str());
  BlockReader in(path);
  if (!in.isOpen()) {
    if (in.fileKind() == FileKind::missing)
      return setError(Error::notFound, "%s: no such RAR file", shown.c_str());
    return setError(Error::notRegularFile, "%s: not a readable regular file", shown.c_str());
  }
  fileSize = in.size();
  unsigned char mark[8];
  if (in.read(0, mark, sizeof rar5Mark) && std::memcmp(mark, rar5Mark, sizeof rar5Mark) == 0)
    listRar5(in, &list);
  else if (in.read(0, mark, sizeof rar4Mark) && std::memcmp(mark, rar4Mark, sizeof rar4Mark) == 0)
    listRar4(in, &list);
  else
    return setError(Error::corrupt, "%s: no RAR signature", shown.c_str());
  for (size_t i = 0; i < list.size(); i++)
    byName.emplace(list[i].name, i);
  if (list.empty())
    return setError(Error::corrupt, "%s: no regular member before the first damaged header", shown.c_str());
  return true;
}

const RarEntry* RarArchive::find(const std::string& name) const {
  auto it = byName.find(slashed(name));
  return it == byName.end() ? nullptr : &list[it->second];
}

bool RarArchive::extract(const RarEntry& entry, const std::string& query, unsigned char** buffer,
                         unsigned int* size) const {
  *buffer = nullptr;
  *size = 0;
  auto fail = [&](Error error, const char* what) {
    return setError(error, "%s in %s: %s", escapeName(query.c_str()).c_str(), escapeName(path.c_str()).c_str(), what);
  };
  if (entry.encrypted)
    return fail(Error::unsupported, "encrypted member");
  uint64_t limit = static_cast<uint64_t>(std::max<int64_t>(0, loadLimits().maxMemberBytes));
  if (entry.size > limit)
    return fail(Error::overLimit, "member larger than the limit on member bytes");
  // libarchive decodes every member before this one in a solid stream to reach it.
  if (entry.solidBefore > limit - entry.size)
    return fail(Error::overLimit, "solid archive: the members before it decompress past the limit on member bytes");
  if (entry.size >= INT_MAX)
    return fail(Error::overLimit, "member past the 2 GiB a memory file holds");
  if (entry.sizesDiffer)
    return fail(Error::corrupt, "stored member whose two sizes differ");
  size_t want = static_cast<size_t>(entry.size);
  uLong crc = crc32_z(0L, Z_NULL, 0);
  unsigned char* data = nullptr;
  if (entry.stored) {
    // Stored data straight from the file: libarchive would only copy it, and does not check its CRC-32.
    BlockReader in(path);
    data = static_cast<unsigned char*>(std::malloc(std::max<size_t>(1, want)));
    if (data == nullptr)
      return fail(Error::outOfMemory, "no memory for the member");
    // In 1 MiB pieces, each summed while it is still in cache.
    constexpr size_t piece = 1 << 20;
    for (size_t got = 0; got < want; got += std::min(piece, want - got)) {
      size_t count = std::min(piece, want - got);
      if (!in.read(entry.dataOffset + got, data + got, count)) {
        std::free(data);
        return fail(Error::corrupt, "stored data cut short");
      }
      crc = crc32_z(crc, data + got, count);
    }
  } else {
    Reader reader(path, fileSize);
    if (seekEntry(reader, entry) == nullptr)
      return fail(Error::corrupt, reader.error());
    data = readDecoded(reader, fileSize, want, &crc);
    if (data == nullptr)
      return fail(Error::corrupt, reader.error());
  }
  if (entry.hasCrc && static_cast<uint32_t>(crc) != entry.crc) {
    std::free(data);
    return fail(Error::corrupt, "CRC-32 mismatch");
  }
  *buffer = data;
  *size = static_cast<unsigned int>(want);
  return true;
}

int rarListArchive(const char* archive, RarMember** list) {
  if (list == nullptr)
    return 0;
  *list = nullptr;
  RarArchive rar;
  if (archive == nullptr || !rar.open(archive))
    return 0;
  RarMember** tail = list;
  int count = 0;
  for (const RarEntry& entry : rar.entries()) {
    RarMember* member = static_cast<RarMember*>(std::malloc(sizeof(RarMember)));
    char* copy = static_cast<char*>(std::malloc(entry.name.size() + 1));
    if (member == nullptr || copy == nullptr) {
      std::free(member);
      std::free(copy);
      break;
    }
    std::memcpy(copy, entry.name.c_str(), entry.name.size() + 1);
    member->name = copy;
    member->size = entry.size;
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
  RarArchive rar;
  if (!rar.open(archive))
    return 0;
  const RarEntry* entry = rar.find(member);
  return entry != nullptr && rar.extract(*entry, member, buffer, size) ? 1 : 0;
}

}  // namespace cellgl
