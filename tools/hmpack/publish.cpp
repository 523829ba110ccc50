// Publish: gather the game's files, give each its options and idx, plan
// where each is stored, store them (several at once), then write the
// manifest last.
#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <set>
#include <thread>

#include "common/release_statement.h"
#include "common/sha256.h"
#include "compress/lzari_encoder.h"
#include "tools/hmpack/game_files.h"
#include "tools/hmpack/hashing_io.h"
#include "tools/hmpack/pack.h"
#include "tools/hmpack/pack_text.h"
#include "tools/hmpack/previous_manifest.h"

namespace hm {
namespace hmpack {

namespace fs = std::filesystem;

namespace {

// One game file on its way into the tree.
struct Entry : GameFile {
  int needcompress = 0;
  bool first = false;
  bool isres = false;
  long long idx = 0;
  fs::path dest;
  fs::path previousStored;  // a stored stream that may hold the same file
  // results
  std::string md5;
  uint64_t storedSize = 0;
  enum { kNone, kEncoded, kReused, kUnchanged, kCopied } outcome = kNone;
  std::string error;
};

// The publication reuse starts from; no version when there is none.
struct Previous {
  std::string version;
  std::map<std::string, PreviousEntry> entries;  // by lower-cased name
};

bool CheckOptions(const PublishOptions& options, std::string* error) {
  if (!ValidVersion(options.version))
    return Fail(error, "invalid version '" + options.version + "': use letters, digits, '.', '_' and '-'");
  for (const CompressRule& r : options.compressRules)
    if (r.needcompress < 0 || r.needcompress > 2) return Fail(error, "needcompress must be 0, 1 or 2");
  if (options.defaultNeedcompress < 0 || options.defaultNeedcompress > 2)
    return Fail(error, "needcompress must be 0, 1 or 2");
  return true;
}

// The canonical game and CDN directories; the CDN directory is created.
bool OpenDirectories(const PublishOptions& options, fs::path* game, fs::path* cdn, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(options.gameDir, ec)) return Fail(error, "cannot read game directory " + Show(options.gameDir));
  *game = fs::canonical(options.gameDir, ec);
  if (ec) return Fail(error, "cannot read game directory " + Show(options.gameDir));
  fs::create_directories(options.cdnDir, ec);
  if (!fs::is_directory(options.cdnDir, ec)) return Fail(error, "cannot create CDN directory " + Show(options.cdnDir));
  *cdn = fs::canonical(options.cdnDir, ec);
  if (ec) return Fail(error, "cannot use CDN directory " + Show(options.cdnDir));
  // The output must not land inside the input (a re-publication would take
  // in its own output), nor the input inside the output.
  auto within = [](const fs::path& inner, const fs::path& outer) {
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i)
      if (i == inner.end() || *i != *o) return false;
    return true;
  };
  if (within(*cdn, *game) || within(*game, *cdn))
    return Fail(error, "the CDN directory and the game directory must not contain each other");
  return true;
}

// The game's files with the options the rules give them.
bool GatherEntries(const PublishOptions& options, const fs::path& game, std::vector<Entry>* entries,
                   std::vector<std::string>* warnings, std::string* error) {
  std::vector<GameFile> files;
  if (!GatherGameFiles(game, options.gameDir, &files, warnings, error)) return false;
  entries->reserve(files.size());
  for (GameFile& f : files) {
    Entry e;
    static_cast<GameFile&>(e) = std::move(f);
    e.needcompress = NeedcompressFor(e.name, options.defaultNeedcompress, options.compressRules);
    e.first = MatchesAny(options.firstPatterns, e.name);
    e.isres = MatchesAny(options.resPatterns, e.name);
    entries->push_back(std::move(e));
  }
  return true;
}

// The manifest reuse starts from. One that was asked for must load; one
// found in the tree is skipped with a warning when it cannot be read.
bool LoadPrevious(const PublishOptions& options, const fs::path& cdn, Previous* previous,
                  std::vector<std::string>* warnings, std::string* error) {
  if (!options.reuse) return true;
  previous->version = options.previous.empty() ? FindPrevious(cdn, options.version) : options.previous;
  if (previous->version.empty()) return true;
  if (!ValidVersion(previous->version)) return Fail(error, "invalid previous version '" + previous->version + "'");
  std::string problem;
  if (!LoadManifest(cdn, previous->version, &previous->entries, &problem)) {
    if (!options.previous.empty()) return Fail(error, problem);
    warnings->push_back(problem + "; nothing reused");
    *previous = Previous();
  }
  return true;
}

// A file keeps the idx it had in the previous publication (while no other
// file has claimed it); new files take numbers after the highest kept one.
void AssignIdx(const Previous& previous, std::vector<Entry>* entries) {
  std::set<long long> usedIdx;
  for (Entry& e : *entries) {
    auto p = previous.entries.find(Lower(e.name));
    e.idx = -1;
    if (p != previous.entries.end() && p->second.idx >= 0 && usedIdx.insert(p->second.idx).second)
      e.idx = p->second.idx;
  }
  long long nextIdx = usedIdx.empty() ? 0 : *usedIdx.rbegin() + 1;
  for (Entry& e : *entries)
    if (e.idx < 0) e.idx = nextIdx++;
}

// Where each file goes, and which previously stored stream may already hold
// it; creates the directories.
bool PlanDestinations(const fs::path& cdn, const std::string& v, const Previous& previous,
                      std::vector<Entry>* entries, std::string* error) {
  const fs::path versionDir = cdn / v;
  const std::string manifestName = Lower(v + ".zip");
  const std::string versionPrefix = Lower(v + "/");
  std::set<std::string> destinations;
  for (Entry& e : *entries) {
    if (e.isres) {
      std::string stored = e.name + (e.needcompress != 0 ? ".zip" : "");
      std::string lower = Lower(stored);
      if (lower == manifestName || lower.compare(0, versionPrefix.size(), versionPrefix) == 0)
        return Fail(error, "resource file " + e.name + " would overwrite the manifest or the version directory");
      if (!destinations.insert(lower).second)
        return Fail(error, "two resource files would be stored as " + stored);
      e.dest = cdn / fs::u8path(stored);
    } else {
      e.dest = versionDir / (v + "_" + std::to_string(e.idx) + ".my");
    }
    auto p = previous.entries.find(Lower(e.name));
    if (e.needcompress != 0 && p != previous.entries.end() && p->second.needcompress == e.needcompress &&
        p->second.idx >= 0) {
      const PreviousEntry& pe = p->second;
      const std::string& pv = previous.version;
      if (pe.isres)
        e.previousStored = cdn / fs::u8path(pe.name + ".zip");
      else
        e.previousStored = cdn / pv / (pv + "_" + std::to_string(pe.idx) + ".my");
      if (e.previousStored == e.dest) e.previousStored.clear();
    }
  }
  std::error_code ec;
  for (const Entry& e : *entries) {
    fs::create_directories(e.dest.parent_path(), ec);
    if (!fs::is_directory(e.dest.parent_path(), ec))
      return Fail(error, "cannot create directory " + Show(e.dest.parent_path()));
  }
  return true;
}

// Stores one file at e->dest: a plain file is copied unless already there;
// a compressed one keeps a stream in place or from the previous publication
// when it restores exactly this file, else it is encoded anew.
void StoreFile(Entry* e) {
  std::string originalMd5;
  uint64_t size = 0;
  if (!DigestFile(e->source, &originalMd5, &size)) {
    e->error = "cannot read " + Show(e->source);
    return;
  }
  if (size != e->size) {
    e->error = Show(e->source) + " changed while it was read";
    return;
  }
  std::error_code ec;
  if (e->needcompress == 0) {
    std::string destMd5;
    uint64_t destSize = 0;
    if (fs::is_regular_file(e->dest, ec) && fs::file_size(e->dest, ec) == size &&
        DigestFile(e->dest, &destMd5, &destSize) && destMd5 == originalMd5) {
      e->outcome = Entry::kUnchanged;
    } else {
      std::string copiedMd5;
      if (!CopyToFile(e->source, e->dest, &copiedMd5, &destSize, &e->error)) return;
      if (copiedMd5 != originalMd5 || destSize != size) {
        e->error = Show(e->source) + " changed while it was read";
        return;
      }
      e->outcome = Entry::kCopied;
    }
    e->md5 = originalMd5;
    e->storedSize = size;
    return;
  }

  std::string streamMd5;
  uint64_t streamSize = 0;
  for (const fs::path& candidate : {e->dest, e->previousStored}) {
    if (candidate.empty() || !fs::is_regular_file(candidate, ec)) continue;
    if (!StreamRestores(candidate, size, originalMd5, &streamMd5, &streamSize)) continue;
    if (candidate == e->dest) {
      e->outcome = Entry::kUnchanged;
    } else {
      std::string copiedMd5;
      uint64_t copiedSize = 0;
      if (!CopyToFile(candidate, e->dest, &copiedMd5, &copiedSize, &e->error)) return;
      if (copiedMd5 != streamMd5) {
        e->error = Show(candidate) + " changed while it was read";
        return;
      }
      e->outcome = Entry::kReused;
    }
    e->storedSize = streamSize;
    e->md5 = e->needcompress == 2 ? streamMd5 : originalMd5;
    return;
  }
  std::string encodedFromMd5;
  if (!EncodeToFile(e->source, size, e->dest, &encodedFromMd5, &streamMd5, &streamSize, &e->error)) return;
  if (encodedFromMd5 != originalMd5) {
    e->error = Show(e->source) + " changed while it was read";
    return;
  }
  e->outcome = Entry::kEncoded;
  e->storedSize = streamSize;
  e->md5 = e->needcompress == 2 ? streamMd5 : originalMd5;
}

// Stores every file on `jobs` threads (0: one per processor); stops taking
// new files after the first failure.
bool StoreFiles(unsigned jobs, std::vector<Entry>* entries, std::string* error) {
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(entries->size(), 1)));
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&]() {
    for (size_t i; !failed && (i = next++) < entries->size();) {
      StoreFile(&(*entries)[i]);
      if (!(*entries)[i].error.empty()) failed = true;
    }
  };
  std::vector<std::thread> threads;
  for (unsigned k = 1; k < jobs; ++k) threads.emplace_back(worker);
  worker();
  for (auto& t : threads) t.join();
  for (const Entry& e : *entries)
    if (!e.error.empty()) return Fail(error, e.error + "; the manifest was not written");
  return true;
}

void Tally(const std::vector<Entry>& entries, PublishReport* report) {
  for (const Entry& e : entries) {
    ++report->files;
    report->originalBytes += e.size;
    report->storedBytes += e.storedSize;
    switch (e.outcome) {
      case Entry::kEncoded: ++report->encoded; break;
      case Entry::kReused: ++report->reused; break;
      case Entry::kUnchanged: ++report->unchanged; break;
      case Entry::kCopied: ++report->copied; break;
      default: break;
    }
  }
}

// The manifest: one <file> per entry, LZARI-compressed, as V.zip; with the
// operator's signed statement V.zip.statement when a signer is given. A signed manifest vouches for every
// file through its MD5, so each entry must have one.
bool WriteManifest(const fs::path& cdn, const std::string& v, const std::vector<Entry>& entries,
                   const PublishOptions& options, uint64_t* serialWritten, std::string* error) {
  TiXmlDocument doc;
  doc.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
  TiXmlElement* root = new TiXmlElement("Files");
  doc.LinkEndChild(root);
  for (const Entry& e : entries) {
    if (options.sign && e.md5.size() != 32) return Fail(error, "no MD5 for " + e.name + "; the manifest was not written");
    TiXmlElement* x = new TiXmlElement("file");
    x->SetAttribute("file", e.name);
    x->SetAttribute("ctime", std::to_string(e.ctime));
    x->SetAttribute("md5", e.md5);
    x->SetAttribute("needcompress", std::to_string(e.needcompress));
    x->SetAttribute("size", std::to_string(e.storedSize));
    x->SetAttribute("NeedFirstDownLoad", e.first ? "1" : "0");
    x->SetAttribute("isres", e.isres ? "1" : "0");
    x->SetAttribute("idx", std::to_string(e.idx));
    root->LinkEndChild(x);
  }
  TiXmlPrinter printer;
  doc.Accept(&printer);
  const std::string& xml = printer.Str();
  std::vector<uint8_t> encoded = EncodeBuffer(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  const fs::path manifest = cdn / (v + ".zip");
  const fs::path statementPath = cdn / (v + ".zip" + kStatementSuffix);
  std::error_code ec;
  // A bare signature of earlier publications: no reader takes it any more.
  const fs::path oldSignature = cdn / (v + ".zip.sig");
  fs::remove(oldSignature, ec);
  if (fs::exists(oldSignature, ec)) return Fail(error, "cannot remove the old signature " + Show(oldSignature));
  if (!options.sign) {
    fs::remove(statementPath, ec);
    if (fs::exists(statementPath, ec)) return Fail(error, "cannot remove the old statement " + Show(statementPath));
    return WriteToFile(encoded, manifest, error);
  }
  uint64_t serial = 0;
  if (!ChooseSerial(options.serial, HighestStatementSerial(cdn), static_cast<uint64_t>(std::time(nullptr)), &serial,
                    error)) {
    return Fail(error, *error + ", the highest statement in the CDN directory");
  }
  ReleaseStatement statement;
  statement.file = v + ".zip";
  statement.game = options.game;
  statement.version = v;
  statement.serial = serial;
  statement.sha256 = Sha256Of(encoded.data(), encoded.size());
  const std::string body = StatementText(statement);
  if (body.empty()) return Fail(error, "not a game name a statement can carry: '" + options.game + "'");
  std::string signature;
  if (!options.sign(body, &signature, error)) {
    *error = "cannot sign the manifest: " + *error;
    return false;
  }
  const std::string text = SignedStatementText(body, signature);
  *serialWritten = serial;
  return WriteToFile(std::vector<uint8_t>(text.begin(), text.end()), statementPath, error) &&
         WriteToFile(encoded, manifest, error);
}

}  // namespace

bool Publish(const PublishOptions& options, PublishReport* report, std::string* error) {
  *report = PublishReport();
  if (!CheckOptions(options, error)) return false;
  fs::path game, cdn;
  if (!OpenDirectories(options, &game, &cdn, error)) return false;
  std::vector<Entry> entries;
  if (!GatherEntries(options, game, &entries, &report->warnings, error)) return false;
  Previous previous;
  if (!LoadPrevious(options, cdn, &previous, &report->warnings, error)) return false;
  report->previousVersion = previous.version;
  AssignIdx(previous, &entries);
  if (!PlanDestinations(cdn, options.version, previous, &entries, error)) return false;
  if (!StoreFiles(options.jobs, &entries, error)) return false;
  Tally(entries, report);
  return WriteManifest(cdn, options.version, entries, options, &report->serial, error);
}

}  // namespace hmpack
}  // namespace hm
