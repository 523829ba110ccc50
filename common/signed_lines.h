// The signed texts of this system (the operator's release statements, the
// plug-in's package manifests, the page check's answers) share one shape:
// "key=value" lines, then a last line "signature=" + the signature in hex
// over every byte before it. These read that shape; each text's own keys
// are read by its own parser.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hm {

// The lines of a text split at line feeds, a carriage return before one
// dropped; no empty line after a final line feed.
std::vector<std::string> TextLines(const std::string& text);

// Splits a signed text into the signed bytes (everything before the last
// line, which must be "signature=" + hex) and the raw signature. False for
// anything else (a text of that line alone, an empty or odd signature), and
// for texts over LIMIT bytes.
bool SplitSignedLines(const std::string& text, size_t limit, std::string* signedPart, std::string* signature);

}  // namespace hm
