// The server manifest and the task table built from it.
//
// The manifest ("Files" with one element per file) is fetched compressed from
// the CDN (address: CDN address + version + ".zip"), its signature (that
// address + ".sig") verified over the compressed bytes with the engine's
// manifest verifier before anything reads them, decoded to
// home + "data/system/newupgrade.xml" and read into the engine's taskIndex: one
// FileTask per file, keyed by the normalised name (lower-case, "\"
// separators). Fetching again updates the manifest fields of known tasks and
// keeps their progress.
//
// The manifest is UTF-8 XML: names are read as UTF-8 and keep their
// characters on disk (wide file names on Windows) and on the wire (each path
// segment percent-encoded from its UTF-8 bytes).
//
// Manifest entries are outside input: a name whose key would leave the home
// directory (a ".." component, a drive or stream colon, a leading "\"), a
// name that is not UTF-8 or whose key would lose characters, and a size or
// ctime that is negative or does not fit 32 bits never become a task, so
// nothing is ever written or deleted for them; each is skipped with a trace
// line. An MD5 that is not 32 hexadecimal digits counts as none. The SHA-256
// attributes of current publications ("sha256" of the placed file; on a
// compressed entry "unzipsize", its decoded size, and "zipsha256", its
// stream's digest) are optional, but an entry that gives one that cannot be
// read (not 64 hexadecimal digits, a size negative or over 32 bits) is
// skipped with a trace line. A manifest
// of more than kMaxManifestEntries elements is refused before any is read.
//
// Threading: user-interface thread only, like every reader and writer of
// the engine's taskIndex (the transfers get their tasks, not the table).
#pragma once

#include <cstdint>
#include <string>

#include "common/dual_string.h"
#include "download/download_source.h"

namespace hm {

class DownloadEngine;
struct FileTask;

// Downloads, verifies, decodes and reads the manifest into the engine's
// tasks; false on any failure, after the status line and time record say
// which step failed. An unsigned manifest, or one whose signature does not
// verify, is removed unread. Every entry of the (signed) manifest must give
// an MD5: one without is skipped with a trace line, so each placed file is
// checked against a signed digest.
bool FetchManifest(DownloadEngine& engine, const DownloadSource& source);

// Decodes `zipPath` into `xmlPath` and reads it, as FetchManifest does after
// the download and the signature check, but with no signature and no MD5
// required (for manifests the caller made itself); false, with a trace line,
// when either step fails.
bool DecodeAndReadManifest(DownloadEngine& engine, const DualString& zipPath, const DualString& xmlPath,
                           const DownloadSource& source);

// Reads the entries of a manifest's text (UTF-8) into the engine's tasks, with
// target paths under source.home and addresses on the source's servers;
// false, with no entry read, when the text does not parse or has no
// "Files" element, and false, with a trace line, when it has more than
// kMaxManifestEntries entries (then none is read).
bool ReadManifest(DownloadEngine& engine, std::string text, const DownloadSource& source);

// The most entries a manifest may have: a game has tens of thousands; a
// task costs about a kilobyte, and the 32-bit program has 2 GB.
constexpr int32_t kMaxManifestEntries = 1000000;

// True when a normalised key names a place inside the home directory that
// Windows keeps as written, the same in both builds: no ".." or rooted
// path, no drive or stream colon, no characters Windows refuses, no part
// ending in a dot or a space, no empty part (a name ending in "\"), no
// device name (CON, AUX, COM1, LPT1.log, CONIN$, ...), parts of at most 255
// characters.
bool IsSafeRelativeKey(const DualString& key);

// True when a key is a name of the engine's own working files (".tmp",
// ".tmp.id", ".temp", ".ztemp" beside a download) or of its lists.
bool IsEngineFileName(const DualString& key);

// The longest path, home directory included, that a task may have: room
// for the longest working-file suffix (".zip.tmp.id") within the 260
// characters of the program's path buffers.
constexpr int32_t kMaxTaskPath = 260 - 12;

// A manifest number: optional leading white space and sign, then decimal
// digits up to the first other character; no digits (or no text) give 0.
// False when the number does not fit 32 bits: such a value is invalid, not
// wrapped into another one.
bool ParseManifestNumber(const char* text, int32_t* value);

// Whether the key (NormalizePath of `name`) kept every character of the
// name: keys pass through the narrow code page, which lacks some characters.
bool KeyKeepsName(const DualString& name, const DualString& key);

}  // namespace hm
