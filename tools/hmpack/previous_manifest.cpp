/*
 * Reads what an earlier publication left in the CDN tree. LoadManifest decodes a version's LZARI
 * manifest and parses it with TinyXML into entries keyed by lower-cased name. FindPrevious picks
 * the version whose manifest a new publication should start from.
 */
#include "tools/hmpack/previous_manifest.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress/lzari.h"
#include "tools/hmpack/file_io.h"
#include "tools/hmpack/hashing_io.h"
#include "tools/hmpack/pack.h"
#include "tools/hmpack/pack_text.h"

namespace hm {
namespace hmpack {

namespace fs = std::filesystem;

bool LoadManifest(const fs::path& cdnDir, const std::string& version, std::map<std::string, PreviousEntry>* out,
                  std::string* problem) {
  fs::path zip = cdnDir / (version + ".zip");
  UniqueFile f = OpenFile(zip, "rb");
  if (!f) {
    *problem = "cannot read " + Show(zip);
    return false;
  }
  HashingFileSource source(f.get());
  std::vector<uint8_t> xml;
  // The decoded manifest is collected in memory; 1u << 30 (1 GiB) is passed to the sink as its
  // bound.
  VectorSink sink(&xml, 1u << 30);
  if (LZARI().Decode(source, sink) != LZARI::Status::kOk) {
    *problem = "cannot decode " + Show(zip);
    return false;
  }
  // NUL-terminates the XML, since Parse reads a C string.
  xml.push_back(0);
  TiXmlDocument doc;
  doc.Parse(reinterpret_cast<const char*>(xml.data()), nullptr, TIXML_ENCODING_UTF8);
  TiXmlElement* root = doc.FirstChildElement("Files");
  if (doc.Error() || root == nullptr) {
    *problem = "no manifest in " + Show(zip);
    return false;
  }
  // Any child element with a "file" attribute counts. A later entry whose lower-cased name repeats
  // an earlier one replaces it.
  for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const char* name = e->Attribute("file");
    if (name == nullptr) continue;
    PreviousEntry p;
    p.name = name;
    const char* v;
    if ((v = e->Attribute("needcompress"))) p.needcompress = std::atoi(v);
    if ((v = e->Attribute("isres"))) p.isres = std::atoi(v) == 1;
    if ((v = e->Attribute("size"))) p.size = std::strtoull(v, nullptr, 10);
    // Only a non-empty run of digits is taken, so "-3" or "4x" leaves idx at -1 and the file is
    // given a new number.
    if ((v = e->Attribute("idx")) && *v && std::all_of(v, v + std::strlen(v), [](char c) { return c >= '0' && c <= '9'; }))
      p.idx = std::strtoll(v, nullptr, 10);
    (*out)[Lower(p.name)] = p;
  }
  return true;
}

// The version itself wins whenever its V.zip is a regular file. Otherwise the newest V.zip by
// write time is chosen, among names that pass ValidVersion and have a directory V beside them; on
// a tie the first one found stays. An unreadable directory yields an empty result.
std::string FindPrevious(const fs::path& cdnDir, const std::string& version) {
  std::error_code ec;
  if (fs::is_regular_file(cdnDir / (version + ".zip"), ec)) return version;
  std::string best;
  fs::file_time_type bestTime{};
  for (const auto& e : fs::directory_iterator(cdnDir, ec)) {
    const fs::path& p = e.path();
    if (p.extension() != ".zip" || !e.is_regular_file(ec)) continue;
    std::string stem = p.stem().u8string();
    if (!ValidVersion(stem) || !fs::is_directory(cdnDir / stem, ec)) continue;
    fs::file_time_type t = e.last_write_time(ec);
    if (ec) continue;
    if (best.empty() || t > bestTime) {
      best = stem;
      bestTime = t;
    }
  }
  return best;
}

}  // namespace hmpack
}  // namespace hm
