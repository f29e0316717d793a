#include "resource/rar_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resource/native_path.h"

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
    std::string path = nativePath(archive);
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
      if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
          archive_entry_symlink(entry) == nullptr && !entryName(entry).empty())
        return entry;
    }
    finish();
    return nullptr;
  }

  archive* get() const { return handle; }
  unsigned long long size() const { return archiveSize; }

 private:
  void finish() { headersLeft = 0; }

  Utf8Names names;
  archive* handle = nullptr;
  unsigned long long archiveSize = 0;
  // Every header takes at least one byte of the archive.
  unsigned long long headersLeft = 0;
};

std::string slashed(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Reads the current member's data into a malloc buffer of exactly its declared size.
unsigned char* readMember(Reader& reader, archive_entry* entry, unsigned int* size) {
  if (archive_entry_is_encrypted(entry) || !archive_entry_size_is_set(entry))
    return nullptr;
  la_int64_t declared = archive_entry_size(entry);
  if (declared < 0 || declared >= INT_MAX)
    return nullptr;
  size_t want = static_cast<size_t>(declared);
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
      // The data must end exactly at the declared size.
      unsigned char probe;
      if (archive_read_data(reader.get(), &probe, 1) == 0) {
        *size = static_cast<unsigned int>(want);
        return buffer;
      }
      break;
    }
    la_ssize_t n = archive_read_data(reader.get(), buffer + got, capacity - got);
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  std::free(buffer);
  return nullptr;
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
