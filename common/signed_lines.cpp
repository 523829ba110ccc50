/*
 * Reads the shared signed-text shape: line splitting, and taking the hex signature off the last
 * line along with the bytes it covers.
 */
#include "common/signed_lines.h"

#include "common/sha256.h"

namespace hm {

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

bool SplitSignedLines(const std::string& text, size_t limit, std::string* signedPart, std::string* signature) {
  if (text.size() > limit) return false;
  std::string body = text;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
  size_t lineStart = body.rfind('\n');
  if (lineStart == std::string::npos) return false;
  ++lineStart;
  static const char kKey[] = "signature=";
  if (body.compare(lineStart, sizeof kKey - 1, kKey) != 0) return false;
  std::string raw;
  if (!HexBytes(body.substr(lineStart + sizeof kKey - 1), &raw) || raw.empty()) return false;
  *signature = raw;
  *signedPart = text.substr(0, lineStart);
  return true;
}

}  // namespace hm
