// hmpack: single-file LZARI compression and the publication of a game
// directory as a CDN tree that the micro-client downloads from.
//
// Tree for version V under CDN_DIR:
//   V.zip            the manifest (XML, LZARI-compressed)
//   V.zip.statement  the operator's signed statement of V.zip (its name, the
//                    game, V, a rising serial and the SHA-256 of V.zip's
//                    bytes; common/release_statement.h), when published
//                    signed
//   V/V_<idx>.my     every file that is not a resource file, compressed
//                    when its needcompress is non-zero
//   <name>[.zip]     resource files under their own relative names, ".zip"
//                    appended when compressed
// Every file is written under a temporary name and renamed into place; the
// manifest is written last (its statement just before it), so a client
// never sees a manifest that names files not there yet.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace hm {
namespace hmpack {

// Temporary name used next to a file being written.
std::filesystem::path TempName(const std::filesystem::path& final);

// Compresses `in` into `out`. False with *error set on failure; `out` is
// then untouched.
bool CompressFile(const std::filesystem::path& in, const std::filesystem::path& out, std::string* error);

// Decompresses `in` into `out` with the micro-client's decoder (narrow file
// names, as it takes them).
bool DecompressFile(const std::string& in, const std::string& out, std::string* error);

// Glob over a relative path with "/" separators, ASCII case ignored: "*"
// and "?" stay within one name, "**" crosses "/". A pattern without "/" is
// matched against the file name alone.
bool GlobMatch(const std::string& pattern, const std::string& path);

// Version texts become file names and address parts: letters, digits, ".",
// "_" and "-" only, not "." or "..".
bool ValidVersion(const std::string& version);

struct CompressRule {
  std::string pattern;
  int needcompress;
};

struct PublishOptions {
  std::filesystem::path gameDir;
  std::filesystem::path cdnDir;
  std::string version;
  int defaultNeedcompress = 1;
  std::vector<CompressRule> compressRules;  // the last matching rule wins
  std::vector<std::string> firstPatterns;   // NeedFirstDownLoad="1"
  std::vector<std::string> resPatterns;     // isres="1"
  std::string previous;  // version to reuse from; empty: V itself if
                         // published, else the newest other version
  bool reuse = true;
  unsigned jobs = 0;     // 0: one per processor
  // Signs the statement of the compressed manifest; none: published
  // unsigned (the micro-client refuses such a manifest), and a stale
  // V.zip.statement is removed. A V.zip.sig of earlier publications is
  // removed either way: no reader takes it any more.
  std::function<bool(const std::string& bytes, std::string* signature, std::string* error)> sign;
  // The game the statement names (the micro-client's "gamename").
  std::string game = "Velmora";
  // The statement's serial; 0: the publication time in seconds, or one
  // above the highest statement in CDN_DIR when that is higher. A serial
  // below the highest statement in CDN_DIR is refused.
  uint64_t serial = 0;
};

// The signer of `hmpack publish --sign-key PRIVATE.pem`: hmsign's natively;
// false with *error set where this build cannot sign (Windows).
bool MakeManifestSigner(const std::string& privatePem, decltype(PublishOptions::sign)* signer, std::string* error);

struct PublishReport {
  size_t files = 0;
  size_t encoded = 0;     // compressed now
  size_t reused = 0;      // compressed file taken over from a publication
  size_t unchanged = 0;   // already in place with the right content
  size_t copied = 0;      // plain files copied
  uint64_t originalBytes = 0;
  uint64_t storedBytes = 0;
  std::string previousVersion;
  uint64_t serial = 0;  // of the statement written; 0 when unsigned
  std::vector<std::string> warnings;
};

bool Publish(const PublishOptions& options, PublishReport* report, std::string* error);

}  // namespace hmpack
}  // namespace hm
