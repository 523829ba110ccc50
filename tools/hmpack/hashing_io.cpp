/*
 * Carries file bytes through hashing readers and writers, so that each copy, encode or check
 * yields the MD5, SHA-256 and byte count of what passed. Every output is written to a
 * ".hmpack-tmp" sibling and closed with its result checked. Only then is it renamed over the final
 * name, and any failure before that removes the temporary file. StreamRestores decodes a stored
 * stream into a file-less sink, compares the result with the original's digests and size, and then
 * digests the stream itself.
 */
#include "tools/hmpack/hashing_io.h"

#include "compress/lzari_encoder.h"
#include "tools/hmpack/file_io.h"
#include "tools/hmpack/pack.h"
#include "tools/hmpack/pack_text.h"

namespace hm {
namespace hmpack {

namespace fs = std::filesystem;

namespace {

// 64 KiB per read or write.
constexpr size_t kIoBlock = 1 << 16;

// Upper-case, high nibble first: byte 0x3A becomes "3A", so 16 bytes give 32 digits.
std::string Hex(const uint8_t digest[16]) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 15];
  }
  return text;
}

// Reads `source` to its end; false on a read error.
bool Drain(HashingFileSource* source) {
  std::vector<uint8_t> buffer(kIoBlock);
  for (;;) {
    // The source returns -1 on a read error and 0 at end of file, and digests every byte it hands
    // out.
    std::ptrdiff_t n = source->Read(buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) return true;
  }
}

// Moves a finished temporary file into place; removes it on failure.
bool Commit(const fs::path& temp, const fs::path& final, std::string* error) {
  std::error_code ec;
  // fs::rename replaces an existing `final`.
  fs::rename(temp, final, ec);
  if (!ec) return true;
  *error = "cannot rename " + Show(temp) + " to " + Show(final) + ": " + ec.message();
  // The removal's own error is dropped; *error keeps the rename failure.
  fs::remove(temp, ec);
  return false;
}

// Removal errors go into a local code and are ignored.
void Discard(const fs::path& temp) {
  std::error_code ec;
  fs::remove(temp, ec);
}

// Opens `in` for reading and the temporary name of `out` for writing.
bool OpenForRewrite(const fs::path& in, const fs::path& out, UniqueFile* src, fs::path* temp, UniqueFile* dst,
                    std::string* error) {
  *src = OpenFile(in, "rb");
  if (!*src) {
    *error = "cannot read " + Show(in);
    return false;
  }
  *temp = TempName(out);
  *dst = OpenFile(*temp, "wb");
  // The already opened `*src` stays in the caller's UniqueFile and closes with it; no temporary
  // file exists yet to discard.
  if (!*dst) {
    *error = "cannot write " + Show(*temp);
    return false;
  }
  return true;
}

}  // namespace

// Ends both digests: MD5 through the local upper-case Hex, SHA-256 through HexText.
StreamDigests StreamDigester::Finish() {
  uint8_t d[16];
  md5_.Final(d);
  StreamDigests out;
  out.md5 = Hex(d);
  out.sha256 = HexText(sha256_.Finish());
  out.size = count_;
  return out;
}

fs::path TempName(const fs::path& final) {
  fs::path temp = final;
  // Appends to the whole name, so "a.zip" becomes "a.zip.hmpack-tmp" in the same directory.
  temp += ".hmpack-tmp";
  return temp;
}

bool DigestFile(const fs::path& path, StreamDigests* digests) {
  UniqueFile f = OpenFile(path, "rb");
  if (!f) return false;
  HashingFileSource source(f.get());
  // `*digests` is set only after the whole file has been read.
  if (!Drain(&source)) return false;
  *digests = source.Finish();
  return true;
}

bool EncodeToFile(const fs::path& in, uint64_t size, const fs::path& out, StreamDigests* original,
                  StreamDigests* stored, std::string* error) {
  UniqueFile src;
  UniqueFile dst;
  fs::path temp;
  if (!OpenForRewrite(in, out, &src, &temp, &dst, error)) return false;
  HashingFileSource source(src.get());
  HashingSink sink(dst.get());
  // The encoder reads through `source` and writes through `sink`, so both sets of digests build up
  // during this one pass.
  LzariEncoder::Status status = LzariEncoder().Encode(source, size, sink);
  // Closes before judging the result, so a buffered write that fails only at fclose also fails the
  // encode.
  bool closed = CloseChecked(&dst);
  if (status != LzariEncoder::Status::kOk || !closed) {
    Discard(temp);
    // A kOk status reaching this point means only the close failed, and it shares the default
    // "cannot write" message.
    switch (status) {
      case LzariEncoder::Status::kReadError: *error = "cannot read " + Show(in); break;
      case LzariEncoder::Status::kLengthMismatch: *error = Show(in) + " changed while it was read"; break;
      case LzariEncoder::Status::kTooLarge: *error = Show(in) + " is 4 GB or larger"; break;
      default: *error = "cannot write " + Show(temp); break;
    }
    return false;
  }
  // Digests are filled only on success, and either pointer may be null.
  if (original) *original = source.Finish();
  if (stored) *stored = sink.Finish();
  return Commit(temp, out, error);
}

bool CopyToFile(const fs::path& in, const fs::path& out, StreamDigests* copied, std::string* error) {
  UniqueFile src;
  UniqueFile dst;
  fs::path temp;
  if (!OpenForRewrite(in, out, &src, &temp, &dst, error)) return false;
  HashingFileSource source(src.get());
  HashingSink sink(dst.get());
  std::vector<uint8_t> buffer(kIoBlock);
  for (;;) {
    std::ptrdiff_t n = source.Read(buffer.data(), buffer.size());
    if (n < 0) {
      *error = "cannot read " + Show(in);
      Discard(temp);
      return false;
    }
    if (n == 0) break;
    // This sink has no limit, so false means fwrite came up short.
    if (!sink.Write(buffer.data(), static_cast<size_t>(n))) {
      *error = "cannot write " + Show(temp);
      // Closes before Discard, so the removal does not act on an open file; the close result no
      // longer matters once the copy has failed.
      CloseChecked(&dst);
      Discard(temp);
      return false;
    }
  }
  if (!CloseChecked(&dst)) {
    *error = "cannot write " + Show(temp);
    Discard(temp);
    return false;
  }
  *copied = source.Finish();
  return Commit(temp, out, error);
}

bool WriteToFile(const std::vector<uint8_t>& bytes, const fs::path& out, std::string* error) {
  fs::path temp = TempName(out);
  UniqueFile f = OpenFile(temp, "wb");
  if (!f) return Fail(error, "cannot write " + Show(temp));
  // The short-write check and the close are both needed, since either one can be where a lost
  // write shows up.
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
  if (!CloseChecked(&f) || !written) {
    Discard(temp);
    return Fail(error, "cannot write " + Show(temp));
  }
  return Commit(temp, out, error);
}

// The sink has no file and is capped at the original size, so decoded output past that length
// fails its write instead of piling up.
bool StreamRestores(const fs::path& path, const StreamDigests& original, StreamDigests* stream) {
  UniqueFile f = OpenFile(path, "rb");
  if (!f) return false;
  HashingFileSource source(f.get());
  HashingSink restored(nullptr, original.size);
  LZARI decoder;
  if (decoder.Decode(source, restored) != LZARI::Status::kOk) return false;
  // Both the length the stream declares and the bytes actually produced must equal the original
  // size.
  if (decoder.DeclaredLength() != original.size || restored.count() != original.size) return false;
  const StreamDigests got = restored.Finish();
  if (got.md5 != original.md5 || got.sha256 != original.sha256) return false;
  // Take the rest of the stream into the digest too (bytes after the coded bits).
  if (!Drain(&source)) return false;
  *stream = source.Finish();
  return true;
}

}  // namespace hmpack
}  // namespace hm
