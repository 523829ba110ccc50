/*
 * Opens a file with read-only sharing for as long as the object lives, and hashes it from that
 * same handle. Digests rewinds the handle and reads it in 64 KiB chunks, feeding each chunk to
 * both SHA-256 and MD5.
 */
#include "common/held_file_win.h"

#include <vector>

#include "common/md5.h"
#include "common/sha256.h"

namespace hm {

HeldFile::HeldFile(const DualString& path) {
  DualString copy(path);
  // An empty path leaves the handle empty, so IsOpen() is false.
  if (!copy.HasText()) return;
  // Others may read (the process started from this path must), nobody may
  // write, rename or delete until the handle closes.
  handle_.reset(::CreateFileW(reinterpret_cast<const wchar_t*>(copy.Wide()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool HeldFile::Digests(std::string* sha256, DualString* md5) {
  if (!IsOpen()) return false;
  LARGE_INTEGER start = {};
  // Rewinding first lets Digests be called again and still cover the whole file.
  if (!::SetFilePointerEx(handle_.get(), start, nullptr, FILE_BEGIN)) return false;
  Sha256 sha;
  CMD5Checksum md;
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    DWORD got = 0;
    // A read error returns before the outputs are written, so the caller's values stay as they
    // were.
    if (!::ReadFile(handle_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return false;
    // Zero bytes read marks the end of the file.
    if (got == 0) break;
    sha.Update(buffer.data(), got);
    md.Update(buffer.data(), got);
  }
  uint8_t digest[16];
  md.Final(digest);
  // Either output may be null; the digests are computed anyway.
  if (sha256 != nullptr) *sha256 = sha.Finish();
  if (md5 != nullptr) *md5 = CMD5Checksum::FormatDigest(digest);
  return true;
}

}  // namespace hm
