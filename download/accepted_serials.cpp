/*
 * Keeps, per subject, the highest accepted serial across several record files. Highest reads every
 * file and takes the largest value. Raise reads each file, raises the subject where it is lower,
 * and rewrites that file through a temporary copy. Files are read afresh on every call, and
 * ReadRecord and WriteRecord are the only code that parses or writes the "subject=serial" text.
 */
#include "download/accepted_serials.h"

#include <cstdio>
#include <map>

#include "common/file_helpers.h"
#include "common/file_open.h"
#include "download/file_ops.h"

namespace hm {
namespace {

// A record is a few lines; anything much larger is not ours and reads as
// empty rather than being taken into memory.
constexpr size_t kMaxRecordBytes = 64 << 10;

// Parses a record into subject and serial; a missing file, or one over kMaxRecordBytes, gives an
// empty map. A line is split at its last '=', so a subject may itself contain '=': for example
// "a=b=7" reads as subject "a=b" with serial 7.
std::map<std::string, uint64_t> ReadRecord(const DualString& path) {
  std::map<std::string, uint64_t> out;
  UniqueFile file = OpenFileForRead(path);
  if (!file) return out;
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    text.append(buffer, got);
    if (text.size() > kMaxRecordBytes) return out;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.rfind('=');
    // At most 19 digits are accepted, and 19 digits always fit in 64 bits, so the accumulation
    // below cannot overflow.
    if (eq == std::string::npos || eq == 0 || eq + 1 == line.size() || line.size() - eq - 1 > 19) continue;
    uint64_t value = 0;
    bool digits = true;
    for (size_t i = eq + 1; i < line.size() && digits; ++i) {
      digits = line[i] >= '0' && line[i] <= '9';
      value = value * 10 + static_cast<uint64_t>(line[i] - '0');
    }
    if (!digits) continue;
    // A subject listed twice keeps its larger serial: "x=5" followed by "x=3" leaves 5.
    uint64_t& kept = out[line.substr(0, eq)];
    if (value > kept) kept = value;
  }
  return out;
}

// Writes the entries in the map's key order, so the file comes out sorted by subject.
bool WriteRecord(const DualString& path, const std::map<std::string, uint64_t>& record) {
  std::string text;
  for (const auto& entry : record) text += entry.first + "=" + std::to_string(entry.second) + "\n";
  EnsureParentDirectory(path);
  DualString work(path);
  work += u".tmp";
  UniqueFile file = OpenFile(work, "wb");
  if (!file) return false;
  bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  written = FlushFile(file.get()) && written;
  if (!CloseFile(file) || !written) {
    RemoveFile(work);
    return false;
  }
  // Replaced whole: a record is never left half written.
  if (!MoveFileOver(work, path)) {
    RemoveFile(work);
    return false;
  }
  return true;
}

}  // namespace

uint64_t AcceptedSerials::Highest(const std::string& subject) const {
  uint64_t highest = 0;
  for (const DualString& file : files_) {
    std::map<std::string, uint64_t> record = ReadRecord(file);
    auto found = record.find(subject);
    if (found != record.end() && found->second > highest) highest = found->second;
  }
  return highest;
}

bool AcceptedSerials::Raise(const std::string& subject, uint64_t serial) const {
  bool all = true;
  for (const DualString& file : files_) {
    std::map<std::string, uint64_t> record = ReadRecord(file);
    uint64_t& kept = record[subject];
    if (kept >= serial) continue;
    kept = serial;
    // WriteRecord sits before the && so that one file failing does not stop the remaining files
    // from being raised.
    all = WriteRecord(file, record) && all;
  }
  return all;
}

std::string ManifestSubject(const std::string& game) { return "manifest:" + game; }
std::string InstallerSubject(const std::string& game) { return "installer:" + game; }

// The relative path is appended with no separator, so home must already end in one.
DualString HomeSerialRecord(const DualString& home) {
  DualString path(home);
  path += u"data\\system\\accepted_serials.txt";
  return path;
}

}  // namespace hm
