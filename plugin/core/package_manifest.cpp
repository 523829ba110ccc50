/*
 * Parses and writes the text of a signed package manifest, and checks a page's file argument
 * against it. SplitSignedManifest separates the signed bytes from the signature, and ParseManifest
 * reads those bytes into a PackageManifest. ManifestText writes the same format. File arguments
 * are reduced to their last part and compared without ASCII letter case, either with kProgramName
 * or with the manifest's name.
 */
#include "plugin/core/package_manifest.h"

#include <vector>

#include "common/sha256.h"
#include "common/signed_lines.h"

namespace hm {
namespace {

const char kProgramName[] = "haulmark.exe";

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string NarrowAscii(const DualString& text) {
  std::string out;
  // Non-ASCII units become 0x7f, which equals no character of kProgramName.
  for (char16_t c : text.View()) out += c < 0x80 ? static_cast<char>(c) : '\x7f';
  return out;
}

}  // namespace

bool SplitSignedManifest(const std::string& text, std::string* signedPart, std::string* signature) {
  return SplitSignedLines(text, kManifestLimit, signedPart, signature);
}

bool ParseManifest(const std::string& signedPart, PackageManifest* out) {
  // Filled in as a local, so *out changes only when the whole text is accepted.
  PackageManifest m;
  bool haveName = false, haveVersion = false, haveHash = false;
  for (const std::string& line : TextLines(signedPart)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    if (key == "name" && !haveName) {
      // A name is 1 to 255 bytes and is neither "." nor "..". The loop below also refuses control
      // characters and the separators "/", "\\" and ":".
      if (value.empty() || value.size() > 255 || value == "." || value == "..") return false;
      for (char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == ':') return false;
      }
      m.name = value;
      haveName = true;
    } else if (key == "version" && !haveVersion) {
      // At most ten digits keeps v under 10^10, so the int64_t cannot overflow before the
      // INT32_MAX check. "2147483648" passes the length test and fails that check.
      if (value.empty() || value.size() > 10) return false;
      int64_t v = 0;
      for (char c : value) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
      }
      if (v > INT32_MAX) return false;
      m.version = static_cast<int32_t>(v);
      haveVersion = true;
    } else if (key == "sha256" && !haveHash) {
      if (value.size() != 64 || !HexBytes(value, &m.sha256)) return false;
      haveHash = true;
    } else {
      // A key seen a second time also lands here, since its have flag is already set.
      return false;  // unknown or repeated key
    }
  }
  // All three keys must appear.
  if (!haveName || !haveVersion || !haveHash) return false;
  *out = m;
  return true;
}

std::string ManifestText(const std::string& name, int32_t version, const std::string& sha256) {
  return "name=" + name + "\nversion=" + std::to_string(version) + "\nsha256=" + HexText(sha256) + "\n";
}

DualString FileNameOf(const DualString& fileArgument) {
  std::u16string text(fileArgument.View());
  size_t slash = text.find_last_of(u"/\\");
  return DualString(slash == std::u16string::npos ? text.c_str() : text.substr(slash + 1).c_str());
}

bool IsInstallableName(const DualString& fileArgument) {
  std::string name = NarrowAscii(FileNameOf(fileArgument));
  for (char& c : name) c = LowerAscii(c);
  return name == kProgramName;
}

bool ManifestNamesFile(const PackageManifest& manifest, const DualString& fileArgument) {
  std::string want = NarrowAscii(FileNameOf(fileArgument));
  // Comparing the lengths first keeps the index loop inside both names.
  if (want.size() != manifest.name.size()) return false;
  for (size_t i = 0; i < want.size(); ++i) {
    if (LowerAscii(want[i]) != LowerAscii(manifest.name[i])) return false;
  }
  return true;
}

}  // namespace hm
