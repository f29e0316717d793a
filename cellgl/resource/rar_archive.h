#pragma once
// Listing and extracting RAR archives. The listing comes from a walk of our own over the block
// headers (RAR 4 and RAR 5), which decompresses nothing; extraction of compressed members goes
// through libarchive with only its RAR 4 and RAR 5 readers enabled (no format detection beyond
// those two, no outer compression filters).
//
// What libarchive reads: RAR 4 archives stored, LZSS- and PPMd-compressed, with the common
// filters (delta, E8/E9, RGB, audio) and multi-volume sets (this layer opens one file, so only
// the first volume's complete members come out), but not solid RAR 4 archives; RAR 5 archives
// stored, compressed, solid and with filters. Encrypted data or headers are not read.
//
// Only regular members are listed and extracted: directories, symbolic links, hard links and
// members split across volumes are skipped. A member name matches when it equals the stored
// name exactly, case included, with '\' and '/' taken alike (names inside RAR 4 archives made on
// Windows use '\').
//
// Damaged archives: the walk stops at the first header whose CRC or fields are wrong, and
// visits at most as many headers as the archive has bytes; an extracted member must have
// exactly the size its header declares and the CRC-32 its header gives. Stored members are read
// from the file directly. A member is refused before any decompression when its size, plus in
// a solid archive the sizes of the members that must be decompressed before it, exceeds
// loadLimits().maxMemberBytes.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace cellgl {

// One regular member, as its file header describes it.
struct RarEntry {
  std::string name;              // UTF-8, '\' turned into '/'
  uint64_t size = 0;             // declared unpacked size
  uint64_t dataOffset = 0;       // where its data starts in the file
  uint64_t entryIndex = 0;       // its position among all file headers, as libarchive counts them
  uint64_t solidBefore = 0;      // bytes a solid archive decompresses before reaching it
  uint32_t crc = 0;
  bool hasCrc = false;
  bool stored = false;
  bool encrypted = false;
  bool sizesDiffer = false;      // stored data whose packed and unpacked sizes differ
};

class RarArchive {
 public:
  // Lists the archive's regular members; false (with the reason recorded) when the file cannot
  // be read as RAR or holds no regular member before its first damaged header.
  bool open(const std::string& path);
  const std::vector<RarEntry>& entries() const { return list; }
  // The first member of that name, or null.
  const RarEntry* find(const std::string& name) const;
  // The member's data in a malloc buffer of exactly entry.size bytes (at least one byte is
  // allocated) that the caller frees; false with the reason recorded, under the member's name
  // as asked (query), when it cannot be delivered.
  bool extract(const RarEntry& entry, const std::string& query, unsigned char** buffer, unsigned int* size) const;

 private:
  std::string path;  // as given to the system
  uint64_t fileSize = 0;
  std::vector<RarEntry> list;
  std::unordered_map<std::string, size_t> byName;  // the first entry of each name
};

// One regular member of an archive, as listed (the linked form the tools and fuzz targets use).
struct RarMember {
  char* name;                  // UTF-8, '\0'-terminated
  unsigned long long size;     // declared unpacked size
  RarMember* next;
};

// Lists the regular members of archive into *list (null when none); returns the number listed.
int rarListArchive(const char* archive, RarMember** list);

// Releases every record of a list from rarListArchive.
void rarFreeList(RarMember* list);

// Extracts the first regular member called member into a malloc buffer of exactly *size bytes
// that the caller frees. Returns non-zero on success; zero with *buffer null and *size 0 when
// the member is missing, encrypted, damaged, over the limits or of another size than declared.
// Only the empty password is supported: libarchive reads no encrypted RAR data.
int rarExtractMember(unsigned char** buffer, unsigned int* size, const char* member,
                     const char* archive, const char* password);

}  // namespace cellgl
