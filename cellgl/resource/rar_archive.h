#pragma once
// Listing and extracting RAR archives, built on libarchive with only its RAR 4 and RAR 5
// readers enabled (no format detection beyond those two, no outer compression filters).
//
// What libarchive reads: RAR 4 archives stored, LZSS- and PPMd-compressed, with the common
// filters (delta, E8/E9, RGB, audio) and multi-volume sets (this layer opens one file, so only
// the first volume's complete members come out), but not solid RAR 4 archives; RAR 5 archives
// stored, compressed, solid and with filters. Encrypted data or headers are not read.
//
// Only regular members are listed and extracted: directories, symbolic links and hard links
// are skipped. A member name matches when it equals the stored name exactly, case included,
// with '\' and '/' taken alike (names inside RAR 4 archives made on Windows use '\').
//
// Damaged archives: every walk stops at the first header or data error, never retries, and
// visits at most as many headers as the archive has bytes; an extracted member must have
// exactly the size its header declares. libarchive checks the CRC-32 of compressed data but
// not of stored data, so the layer finds each member's own file header (a walk over the block
// headers, bounded the same way) and checks the CRC-32 there, and that stored data has equal
// packed and unpacked sizes.

// One regular member of an archive, as listed.
struct RarMember {
  char* name;                  // UTF-8, '\0'-terminated
  unsigned long long size;     // declared unpacked size
  RarMember* next;
};

// Lists the regular members of archive into *list (null when the archive cannot be read as
// RAR, or holds no regular member before its first error); returns the number listed.

namespace cellgl {
int rarListArchive(const char* archive, RarMember** list);

// Releases every record of a list from rarListArchive.
void rarFreeList(RarMember* list);

// Extracts the first regular member called member into a malloc buffer of exactly *size bytes
// that the caller frees. Returns non-zero on success; zero with *buffer null and *size 0 when
// the member is missing, encrypted, damaged, too big for memory or of another size than declared.
// Only the empty password is supported: libarchive reads no encrypted RAR data.
int rarExtractMember(unsigned char** buffer, unsigned int* size, const char* member,
                     const char* archive, const char* password);

}  // namespace cellgl
