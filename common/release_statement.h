// The operator's signed statement of a published file: which file it speaks
// for, the game and the version it belongs to, a serial that rises with
// every publication, and the SHA-256 of the file's bytes, signed with the
// operator's key. Published beside the file (its address + ".statement"):
// the compressed manifest "V.zip" (hmpack publish) and the full installer
// (hmsign statement). Text, one "key=value" a line ("\n" or "\r\n"):
//
//   file=v1.zip
//   game=Velmora
//   version=v1
//   serial=1767225600
//   sha256=<64 hexadecimal digits>
//   signature=<hexadecimal RSA signature of every byte before this line>
//
// A statement binds the bytes to their game and version and to a moment:
// a reader refuses another game's file, another version than it asked for,
// and a serial below the highest it has accepted before (no rollback to an
// older release that was also signed). Portable: text only; the signature
// is checked by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace hm {

constexpr size_t kStatementLimit = 4096;  // bytes; larger texts are refused

// The name of the demo game, which the statements of its releases carry:
// the default game of the download engine, the configuration and the tools.
constexpr char kDemoGameName[] = "Velmora";

struct ReleaseStatement {
  std::string file;     // the published file's name, no folder
  std::string game;     // UTF-8
  std::string version;
  uint64_t serial = 0;  // 1 .. 2^63-1
  std::string sha256;   // 32 raw bytes
};

// The suffix of a statement's address and file name beside its file.
constexpr char kStatementSuffix[] = ".statement";

// Splits a statement into the signed bytes (everything before the last
// line, which must be "signature=" + hex) and the raw signature. False for
// anything else, and for texts over kStatementLimit.
bool SplitSignedStatement(const std::string& text, std::string* signedPart, std::string* signature);

// Reads the signed bytes: exactly the keys file, game, version, serial and
// sha256, once each, in any order. Every value is 1 to 255 bytes without
// control characters; the file a plain name (no "/", "\", ":"), the game
// well-formed UTF-8, the serial a decimal number from 1 to 2^63-1 without
// sign or leading zero, the hash 64 hexadecimal digits.
bool ParseStatement(const std::string& signedPart, ReleaseStatement* out);

// The signed lines of a statement (what the signature covers), in the order
// above; empty when the statement would not parse.
std::string StatementText(const ReleaseStatement& statement);

// The whole statement: the signed lines and the signature line.
std::string SignedStatementText(const std::string& signedPart, const std::string& signature);

// The highest serial among the statements ("*.statement") directly in
// `folder` (signatures not checked: the publisher's own tree); 0 when there
// is none.
uint64_t HighestStatementSerial(const std::filesystem::path& folder);

// The serial a new statement takes: `requested` when given (not 0), which
// must not be below `highest` (false with *error); otherwise `now` (the
// time in seconds) or one above `highest`, whichever is higher, so serials
// rise across publications without anyone counting them.
bool ChooseSerial(uint64_t requested, uint64_t highest, uint64_t now, uint64_t* serial, std::string* error);

}  // namespace hm
