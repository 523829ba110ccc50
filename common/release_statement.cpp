/*
 * Reads, writes and checks release statements as text. ParseStatement validates the signed
 * key=value lines into a ReleaseStatement. StatementText writes one back and parses it again, so
 * it never emits text the reader would refuse. SplitSignedStatement and SignedStatementText remove
 * and add the signature line. HighestStatementSerial and ChooseSerial give a publisher the next
 * serial from the statements already in a folder.
 */
#include "common/release_statement.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "common/sha256.h"
#include "common/signed_lines.h"
#include "common/utf8.h"

namespace hm {
namespace {

bool PlainValue(const std::string& value) {
  // Bytes 0x80 and above are allowed here; only the game is checked further, as UTF-8.
  if (value.empty() || value.size() > 255) return false;
  for (char c : value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool ParseSerial(const std::string& value, uint64_t* serial) {
  // At most 19 digits keeps v within uint64_t, so the loop cannot overflow: 9999999999999999999 is
  // below 2^64.
  if (value.empty() || value.size() > 19 || value[0] == '0') return false;
  uint64_t v = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  // Nineteen digits can still exceed 2^63-1: "9223372036854775808" is 2^63 and is refused here.
  if (v > (uint64_t{1} << 63) - 1) return false;
  *serial = v;
  return true;
}

}  // namespace

bool SplitSignedStatement(const std::string& text, std::string* signedPart, std::string* signature) {
  return SplitSignedLines(text, kStatementLimit, signedPart, signature);
}

bool ParseStatement(const std::string& signedPart, ReleaseStatement* out) {
  ReleaseStatement s;
  bool haveFile = false, haveGame = false, haveVersion = false, haveSerial = false, haveHash = false;
  for (const std::string& line : TextLines(signedPart)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "file" && !haveFile) {
      if (!PlainValue(value) || value == "." || value == ".." ||
          value.find_first_of("/\\:") != std::string::npos) {
        return false;
      }
      s.file = value;
      haveFile = true;
    } else if (key == "game" && !haveGame) {
      if (!PlainValue(value) || !IsValidUtf8(value.data(), value.size())) return false;
      s.game = value;
      haveGame = true;
    } else if (key == "version" && !haveVersion) {
      if (!PlainValue(value)) return false;
      s.version = value;
      haveVersion = true;
    } else if (key == "serial" && !haveSerial) {
      if (!ParseSerial(value, &s.serial)) return false;
      haveSerial = true;
    } else if (key == "sha256" && !haveHash) {
      // HexBytes accepts either letter case; the length check makes the hash exactly 32 bytes.
      if (value.size() != 64 || !HexBytes(value, &s.sha256)) return false;
      haveHash = true;
    } else {
      // A key seen a second time also ends here, because its have flag is already set.
      return false;  // an unknown or repeated key
    }
  }
  // All five keys are required, and out is written only after every check has passed.
  if (!haveFile || !haveGame || !haveVersion || !haveSerial || !haveHash) return false;
  *out = s;
  return true;
}

std::string StatementText(const ReleaseStatement& statement) {
  std::string text = "file=" + statement.file + "\ngame=" + statement.game + "\nversion=" + statement.version +
                     "\nserial=" + std::to_string(statement.serial) + "\nsha256=" + HexText(statement.sha256) + "\n";
  ReleaseStatement check;
  // A value that would not parse yields empty text; for example, serial 0 is written as
  // "serial=0", which ParseSerial refuses.
  return ParseStatement(text, &check) ? text : std::string();
}

std::string SignedStatementText(const std::string& signedPart, const std::string& signature) {
  return signedPart + "signature=" + HexText(signature) + "\n";
}

uint64_t HighestStatementSerial(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  uint64_t highest = 0;
  std::error_code ec;
  // A folder that cannot be read, or an error while iterating, ends the walk with the serials
  // found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() != kStatementSuffix || !it->is_regular_file(ec)) continue;
    std::ifstream in(path, std::ios::binary);
    std::string text;
    // One byte beyond the limit is read, so an oversized file reaches SplitSignedStatement as too
    // long and is refused, rather than cut to a size that might pass.
    char buffer[kStatementLimit + 1];
    in.read(buffer, sizeof buffer);
    text.assign(buffer, static_cast<size_t>(in.gcount()));
    std::string signedPart, signature;
    ReleaseStatement statement;
    // Statements that do not split or parse are skipped; signatures are not checked.
    if (SplitSignedStatement(text, &signedPart, &signature) && ParseStatement(signedPart, &statement)) {
      highest = std::max(highest, statement.serial);
    }
  }
  return highest;
}

bool ChooseSerial(uint64_t requested, uint64_t highest, uint64_t now, uint64_t* serial, std::string* error) {
  if (requested != 0) {
    // A requested serial equal to the highest is allowed; only a lower one is refused.
    if (requested < highest) {
      *error = "the serial must not fall: " + std::to_string(requested) + " is below " + std::to_string(highest);
      return false;
    }
    *serial = requested;
    return true;
  }
  *serial = std::max(now, highest + 1);
  return true;
}

}  // namespace hm
