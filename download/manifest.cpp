#include "download/manifest.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/codepage.h"
#include "common/file_open.h"
#include "common/md5.h"
#include "download/decompress.h"
#include "download/download_host.h"
#include "download/file_ops.h"
#include "download/file_task.h"
#include "download/flat_xml.h"
#include "download/key_index.h"
#include "common/release_statement.h"
#include "common/sha256.h"
#include "common/utf8.h"
#include "compress/lzari.h"
#include "download/accepted_serials.h"
#include "download/release_check.h"
#include "download/transfer.h"
#include "download/engine.h"
#include "download/file_address.h"
#include "download/xml_shape.h"

namespace hm {

namespace {

DualString Join(const DualString& a, const char16_t* b) {
  DualString out(a);
  out += b;
  return out;
}

// Device names Windows opens instead of a file, in any folder and with any
// extension ("aux.txt" is AUX).
bool IsReservedDeviceName(std::u16string_view part) {
  std::u16string_view base = part.substr(0, part.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  if (base.size() < 3 || base.size() > 7) return false;
  char16_t upper[8] = {};
  for (size_t i = 0; i < base.size(); ++i) {
    char16_t c = base[i];
    upper[i] = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
  }
  std::u16string_view name(upper, base.size());
  static const char16_t* const kNames[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$", u"CLOCK$"};
  for (const char16_t* device : kNames) {
    if (name == device) return true;
  }
  return name.size() == 4 && (name.substr(0, 3) == u"COM" || name.substr(0, 3) == u"LPT") && name[3] >= u'1' &&
         name[3] <= u'9';
}

// One part of a key that Windows keeps exactly as written: not empty, no
// characters Windows refuses, no trailing dot or space (Windows drops them,
// so "t1.txt." would be "t1.txt"), not a device, within a file name's limit.
bool IsKeepablePart(std::u16string_view part) {
  if (part == u".") return true;
  if (part.empty() || part.size() > 255) return false;
  if (part.back() == u'.' || part.back() == u' ') return false;
  for (char16_t c : part) {
    if (c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*') {
      return false;
    }
  }
  return !IsReservedDeviceName(part);
}

}  // namespace

bool IsSafeRelativeKey(const DualString& key) {
  std::u16string_view text = key.View();
  if (text.empty()) return false;
  if (text[0] == u'\\' || text[0] == u'/') return false;  // rooted, or a network path
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view part = text.substr(start, end - start);
    // Windows drops trailing dots and spaces from a name, so ". ." or "..."
    // may walk up as ".." does; any part made only of them but "." is refused.
    bool onlyDots = !part.empty() && part.find_first_not_of(u". ") == std::u16string_view::npos;
    if (onlyDots && part != u".") return false;
    if (!IsKeepablePart(part)) return false;
    start = end + 1;
  }
  return true;
}

bool IsEngineFileName(const DualString& key) {
  std::u16string_view text = key.View();
  for (std::u16string_view suffix : {u".tmp", u".tmp.id", u".temp", u".ztemp"}) {
    if (text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix) return true;
  }
  // The engine's own lists.
  return text == u"data\\system\\upgrade.xml" || text == u"data\\system\\newupgrade.xml" ||
         text == u"data\\system\\newupgrade.xml.zip" || text == u"data\\system\\accepted_serials.txt" ||
         text == u"data\\system\\accepted_serials.txt.tmp";
}

bool ParseManifestNumber(const char* text, int32_t* value) {
  *value = 0;
  if (text == nullptr) return true;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > int64_t{1} << 31) return false;
  }
  int64_t result = negative ? -magnitude : magnitude;
  if (result > INT32_MAX || result < INT32_MIN) return false;
  *value = static_cast<int32_t>(result);
  return true;
}

bool KeyKeepsName(const DualString& name, const DualString& key) {
  std::u16string_view expected = name.View();
  if (!expected.empty() && expected.back() == u'\n') expected.remove_suffix(1);
  if (!expected.empty() && expected.back() == u'\r') expected.remove_suffix(1);
  std::u16string_view actual = key.View();
  if (expected.size() != actual.size()) return false;
  for (size_t i = 0; i < expected.size(); ++i) {
    char16_t c = expected[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c == u'/') c = u'\\';
    if (c != actual[i]) return false;
  }
  return true;
}

namespace {

// A text attribute of the manifest (UTF-8): false when it is not
// well-formed UTF-8; a missing attribute gives no text.
bool Utf8Attribute(const FlatElement& element, const char* attribute, DualString* out) {
  const char* value = element.Attribute(attribute);
  if (value == nullptr) {
    *out = DualString();
    return true;
  }
  return DualString::FromUtf8Text(value, out);
}

void Skip(DownloadHost& host, const char16_t* why, const DualString& name) {
  DualString line(why);
  line += name.HasText() ? name : DualString(u"");
  host.Trace(line);
}

// The disk names one manifest's entries claim, so that no entry is placed
// where another one's file, working file or folder must be: the first entry
// keeps its place, a later one that collides is refused. The names recorded
// are views of the tasks' own keys (a key never changes once its task
// exists), so a game's worth of claims costs little beside its tasks.
class ClaimedNames {
 public:
  using Names = ViewSet<char16_t>;

  // False when `key` (with `npc`) collides with an earlier entry of another
  // key. An earlier entry of the same key is the same task again. Each text
  // is hashed once for all three sets.
  bool Allowed(std::u16string_view key, int32_t npc) const {
    const size_t hash = Names::Hash(key);
    if (files_.Contains(key, hash) || zipped_.Contains(key, hash)) return true;
    if (npc != 2 && (IsZipOfClaimedKey(key) || folders_.Contains(key, hash))) return false;
    if (npc != 0) {
      // key + ".zip": not a claimed key's ".zip" (key itself is none).
      zipName_.assign(key).append(u".zip");
      const size_t zipHash = Names::Hash(zipName_);
      if (files_.Contains(zipName_, zipHash) || folders_.Contains(zipName_, zipHash)) return false;
    }
    // Folders from the deepest up: a known folder has no file claimed above
    // it (that entry would have been refused), so the look ends there.
    for (size_t slash = key.rfind(u'\\'); slash != std::u16string_view::npos && slash > 0;
         slash = key.rfind(u'\\', slash - 1)) {
      std::u16string_view parent = key.substr(0, slash);
      const size_t parentHash = Names::Hash(parent);
      if (folders_.Contains(parent, parentHash)) break;
      if (files_.Contains(parent, parentHash) || IsZipOfClaimedKey(parent)) return false;
    }
    return true;
  }

  // Room for the names of `entries` entries.
  void Reserve(size_t entries) { files_.Reserve(entries); }

  // Records what an allowed entry claims, keeping a copy of the key (an
  // entry refused later on, with no task to hold its key, still claims).
  void RecordCopy(std::u16string_view key, int32_t npc) { Record(owned_.emplace_back(key), npc); }

  // Records what an allowed entry claims; `key` stays valid as long as this.
  void Record(std::u16string_view key, int32_t npc) {
    const size_t hash = Names::Hash(key);
    if (npc != 2) files_.Insert(key, hash);
    if (npc != 0) zipped_.Insert(key, hash);
    // Every folder above a recorded one is recorded too.
    for (size_t slash = key.rfind(u'\\'); slash != std::u16string_view::npos && slash > 0;
         slash = key.rfind(u'\\', slash - 1)) {
      if (!folders_.Insert(key.substr(0, slash))) break;
    }
  }

 private:
  // A name ending in ".zip" after a key whose ".zip" is claimed.
  bool IsZipOfClaimedKey(std::u16string_view name) const {
    constexpr std::u16string_view kZip = u".zip";
    return name.size() > kZip.size() && name.substr(name.size() - kZip.size()) == kZip &&
           zipped_.Contains(name.substr(0, name.size() - kZip.size()));
  }

  Names files_;   // keys placed under their own name (npc 0 and 1)
  Names zipped_;  // keys whose name + ".zip" is used (npc 1 and 2)
  Names folders_;
  std::deque<std::u16string> owned_;
  mutable std::u16string zipName_;
};

}  // namespace

namespace {

// One "file" element of the manifest becomes a task, or is skipped with a
// trace line.
// What the reading of one manifest shares between its entries.
struct ManifestReading {
  explicit ManifestReading(DownloadEngine& e) : engine(e) {}

  DownloadEngine& engine;
  // A signed manifest vouches for each file through its MD5: an entry
  // without one is not taken.
  bool digestsRequired = false;
  std::shared_ptr<const TaskPlaces> places;
  int32_t homeNarrowLength = 0;
  ClaimedNames claimed;
};

// Characters of the text in the narrow code page (each character converts
// on its own there, so lengths add up).
int32_t NarrowLength(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x80) return static_cast<int32_t>(NarrowAnsi(text.data(), text.size()).size());
  }
  return static_cast<int32_t>(text.size());
}

// The task of a normalised key (its narrow form made by NormalizePath),
// created when missing: FindOrCreateTask without normalising again.
FileTask* FindOrCreateKeyedTask(TaskTable& tasks, DualString& key) {
  const char* narrowKey = key.Narrow();
  if (FileTask* task = tasks.Find(narrowKey)) return task;
  FileTask* task = new FileTask;
  task->filename = key;
  tasks.Insert(narrowKey, task);
  return task;
}

void ReadEntry(const FlatElement& entry, int32_t position, ManifestReading* reading) {
  ClaimedNames* claimed = &reading->claimed;
  DualString name;
  if (!Utf8Attribute(entry, "file", &name)) {
    Skip(reading->engine.Host(), u"清单文件名不是UTF-8，跳过：", DualString(entry.Attribute("file")));
    return;
  }
  DualString key(name);
  key.NormalizePath();
  if (!IsSafeRelativeKey(key)) {
    Skip(reading->engine.Host(), u"清单文件名越出安装目录，跳过：", name);
    return;
  }
  if (!KeyKeepsName(name, key)) {
    Skip(reading->engine.Host(), u"清单文件名含有不能保存的字符，跳过：", name);
    return;
  }
  if (reading->homeNarrowLength + NarrowLength(key.View()) > kMaxTaskPath) {
    Skip(reading->engine.Host(), u"清单文件名越出安装目录，跳过：", name);
    return;
  }
  const int32_t npc = DualString::ToInt(entry.Attribute("needcompress"));
  if (IsEngineFileName(key) || !claimed->Allowed(key.View(), npc)) {
    Skip(reading->engine.Host(), u"清单文件名与其他文件冲突，跳过：", name);
    return;
  }
  int32_t ctime = 0, size = 0;
  if (!ParseManifestNumber(entry.Attribute("ctime"), &ctime) ||
      !ParseManifestNumber(entry.Attribute("size"), &size) || size < 0) {
    claimed->RecordCopy(key.View(), npc);
    Skip(reading->engine.Host(), u"清单文件大小或时间无效，跳过：", name);
    return;
  }
  Md5Digest md5 = Md5Digest::FromNarrow(entry.Attribute("md5"));
  if (reading->digestsRequired && !md5.HasText()) {
    claimed->RecordCopy(key.View(), npc);
    Skip(reading->engine.Host(), u"签名清单的文件没有MD5，跳过：", name);
    return;
  }
  // The SHA-256 digests and the decoded size are optional (earlier
  // publications have none), but one that is given and cannot be read
  // would leave a file that nothing can vouch for: the entry is not taken.
  Sha256Digest sha256, zipsha256;
  int32_t unzipsize = -1;
  const char* unzipText = entry.Attribute("unzipsize");
  const char* shaText = entry.Attribute("sha256");
  const char* zipShaText = entry.Attribute("zipsha256");
  if ((shaText != nullptr && !Sha256Digest::FromHex(shaText, &sha256)) ||
      (zipShaText != nullptr && !Sha256Digest::FromHex(zipShaText, &zipsha256)) ||
      (unzipText != nullptr && (!ParseManifestNumber(unzipText, &unzipsize) || unzipsize < 0))) {
    claimed->RecordCopy(key.View(), npc);
    Skip(reading->engine.Host(), u"清单文件的SHA-256或解压大小无效，跳过：", name);
    return;
  }
  FileTask* task = FindOrCreateKeyedTask(reading->engine.taskIndex, key);
  claimed->Record(task->filename.View(), npc);
  if (FileTask::NameCaseOf(name, task->filename, &task->nameCase)) {
    task->downloadname = DualString();  // rebuilt from the key when asked
  } else {
    task->downloadname = name;
  }
  task->filectime = ctime;
  task->md5 = md5;
  task->sha256 = sha256;
  task->zipsha256 = zipsha256;
  task->unzipsize = unzipsize;
  task->npc = npc;
  task->inx = position;
  task->filesize = size;
  task->needfirstdownload = entry.Attribute("NeedFirstDownLoad");
  const char* isres = entry.Attribute("isres");
  task->isres = isres != nullptr && *isres != 0 && DualString::ToInt(isres) == 1;
  // The path and the address follow from the key, the name and the places.
  task->localfilename = DualString();
  task->serverfilename = DualString();
  task->places = reading->places;
  task->idx = entry.Attribute("idx");
}

// The entries of an opened manifest, "file" elements only: anything else
// in the list is not an entry. False, with a trace line and no entry read,
// for a list of more than kMaxManifestEntries elements: refused before any
// task is made. `digestsRequired`: entries without an MD5 are skipped (a
// signed manifest must name every file's bytes).
bool ReadEntries(DownloadEngine& engine, FlatXmlList& list, const DownloadSource& source, bool digestsRequired) {
  if (list.ChildCount() > static_cast<size_t>(kMaxManifestEntries)) {
    DualString line(u"清单条目过多，拒绝：");
    line += static_cast<int32_t>(std::min<size_t>(list.ChildCount(), INT32_MAX));
    engine.Host().Trace(line);
    return false;
  }
  int32_t position = 0;
  ManifestReading reading(engine);
  reading.digestsRequired = digestsRequired;
  reading.places = std::make_shared<const TaskPlaces>(TaskPlaces{source.home, source.cdnAddress, source.resourceAddress});
  reading.homeNarrowLength = NarrowLength(source.home.View());
  reading.claimed.Reserve(list.ChildCount());
  list.ForEachChild([&](const FlatElement& entry) {
    if (std::strcmp(entry.Name(), "file") == 0) ReadEntry(entry, position++, &reading);
  });
  return true;
}

}  // namespace

bool ReadManifest(DownloadEngine& engine, std::string text, const DownloadSource& source) {
  FlatXmlList list;
  if (!list.Open(std::move(text), true, "Files")) return false;
  return ReadEntries(engine, list, source, false);
}

namespace {

// The compressed manifest is held whole in memory; more than the decoded
// list may be is not a manifest.
constexpr size_t kMaxManifestStream = kManifestShape.maxBytes;

// Decodes the compressed bytes in memory (freed once decoded), keeps a copy
// of the decoded list at `xmlPath` for the player's tools (written, never
// read back), and reads the entries from the same decoded bytes.
bool DecodeAndReadBytes(DownloadEngine& engine, std::string compressed, const DualString& xmlPath,
                        const DownloadSource& source, bool digestsRequired) {
  DownloadHost& host = engine.Host();
  std::string text;
  {
    // The header first: an absurd declared length is refused before any
    // memory is taken for it.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(compressed.data());
    uint64_t limit = std::min<uint64_t>(MaxDecodedSize(static_cast<int64_t>(compressed.size())),
                                        kManifestShape.maxBytes);
    bool decoded = false;
    if (compressed.size() >= 4) {
      uint32_t declared = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                          uint32_t{bytes[3]} << 24;
      if (declared <= limit) {
        text.reserve(declared);
        MemorySource input(bytes, compressed.size());
        StringSink sink(&text, static_cast<size_t>(limit));
        std::unique_ptr<LZARI> codec(new LZARI);  // large buffers: not on a thread's stack
        decoded = codec->Decode(input, sink, limit) == LZARI::Status::kOk;
      }
    }
    // The entries are read from the decoded text alone.
    std::string().swap(compressed);
    if (!decoded) {
      host.Trace(DualString(u"解压upgrade.xml失败"));
      return false;
    }
  }
  host.Trace(DualString(u"解压upgrade.xml成功"));
  {
    UniqueFile copy = OpenFile(xmlPath, "wb");
    bool written = copy && std::fwrite(text.data(), 1, text.size(), copy.get()) == text.size();
    if (!CloseFile(copy) || !written) RemoveFile(xmlPath);
  }

  std::string why;
  FlatXmlList list;
  bool loaded = CheckXmlShape(text.data(), text.size(), kManifestShape, &why) &&
                list.Open(std::move(text), true, "Files");
  if (!why.empty()) host.Trace(Join(DualString(u"清单格式不符："), DualString(why.c_str()).Wide()));
  if (!loaded) {
    host.Trace(DualString(u"打开upgrade.xml失败"));
    return false;
  }
  host.Trace(DualString(u"打开upgrade.xml成功"));
  return ReadEntries(engine, list, source, digestsRequired);
}

DualString Utf16(const std::string& utf8) { return DualString(WidenUtf8(utf8.data(), utf8.size()).c_str()); }

// Refuses the downloaded manifest unless the operator's signed statement
// beside it verifies and names this game, the version asked for, exactly
// these bytes and a serial not below the highest accepted before; the
// accepted serial is then remembered. A refused manifest is removed unread.
bool ManifestReleased(DownloadEngine& engine, const DownloadSource& source, const std::string& compressed,
                      const DualString& zipPath, const DualString& address) {
  DownloadHost& host = engine.Host();
  const std::string game = engine.GameName();
  const std::string version = ToUtf8(source.clientVersion.View().data(), source.clientVersion.View().size());
  AcceptedSerials serials({HomeSerialRecord(source.home), engine.ProfileSerialRecord()});
  ReleaseExpectation expect;
  expect.file = version + ".zip";
  expect.game = game;
  expect.version = version;
  expect.sha256 = Sha256Of(compressed);
  expect.highestSerial = serials.Highest(ManifestSubject(game));

  std::string text;
  int32_t code = 0;
  ReleaseStatement said;
  ReleaseCheck result = FetchStatement(engine, zipPath, address, &text, &code)
                            ? CheckRelease(engine.ManifestVerifier(), text, expect, &said)
                            : ReleaseCheck::kMissing;
  if (result == ReleaseCheck::kGood) {
    if (!serials.Raise(ManifestSubject(game), said.serial)) host.Trace(DualString(u"清单序号记录写入失败"));
    DualString line(u"清单签名有效，序号");
    line += DualString(std::to_string(said.serial).c_str()).Wide();
    host.Trace(line);
    return true;
  }
  RemoveFile(zipPath);
  DualString status, line;
  switch (result) {
    case ReleaseCheck::kMissing:
      status = u"文件列表没有签名，未下载";
      line = u"清单没有签名(下载签名失败!";
      line += code;
      line += u")，不读取：";
      break;
    case ReleaseCheck::kBadSignature:
      status = u"文件列表签名无效，未下载";
      line = u"清单签名无效，不读取：";
      break;
    case ReleaseCheck::kOtherGame:
      status = u"文件列表属于其他游戏，未下载";
      line = u"清单签名声明属于其他游戏（";
      line += Utf16(said.game);
      line += u"），不读取：";
      break;
    case ReleaseCheck::kOtherFile:
    case ReleaseCheck::kOtherVersion:
      status = u"文件列表版本不符，未下载";
      line = u"清单签名声明的版本不符（";
      line += Utf16(said.version);
      line += u"），不读取：";
      break;
    case ReleaseCheck::kOtherBytes:
      status = u"文件列表与签名声明不符，未下载";
      line = u"清单与签名声明的SHA-256不符，不读取：";
      break;
    case ReleaseCheck::kOlder:
      status = u"文件列表比已用的旧，未下载";
      line = u"清单序号";
      line += DualString(std::to_string(said.serial).c_str()).Wide();
      line += u"低于已接受的";
      line += DualString(std::to_string(expect.highestSerial).c_str()).Wide();
      line += u"，不读取：";
      break;
    case ReleaseCheck::kGood:
      break;
  }
  host.ShowStatus(status);
  line += address;
  host.Trace(line);
  return false;
}

}  // namespace

bool FetchManifest(DownloadEngine& engine, const DownloadSource& source) {
  DownloadHost& host = engine.Host();
  host.Trace(DualString(u"进入upgrade.xml下载"));
  DualString xmlPath = Join(source.home, u"data\\system\\newupgrade.xml");
  DualString zipPath = Join(source.home, u"data\\system\\newupgrade.xml.zip");
  for (const char16_t* file : {u"data\\system\\newupgrade.xml", u"data\\system\\newupgrade.xml.zip",
                               u"data\\system\\newupgrade.xml.zip.tmp", u"data\\system\\newupgrade.xml.zip.statement",
                               u"data\\system\\newupgrade.xml.zip.statement.tmp"}) {
    ClearWayForFile(source.home, DualString(file), host);
  }
  DualString name(source.clientVersion);
  name += u".zip";

  int32_t code = 0;
  DualString address = ManifestAddress(source);
  if (!DownloadOne(engine, zipPath, address, name, &code)) {
    DualString text(u"CDN下载失败!");
    text += code;
    host.ShowStatus(text);
    host.Trace(text);
    return false;
  }
  host.Trace(DualString(u"下载upgrade.xml成功"));
  // From here on the manifest is these bytes in memory: the statement is
  // checked against them and they are what is decoded, whatever happens to
  // the file on disk meanwhile.
  std::string compressed;
  if (!ReadXmlFile(zipPath, kMaxManifestStream, &compressed)) {
    RemoveFile(zipPath);
    host.Trace(DualString(u"读取upgrade.xml失败"));
    return false;
  }
  if (!ManifestReleased(engine, source, compressed, zipPath, address)) return false;
  return DecodeAndReadBytes(engine, std::move(compressed), xmlPath, source, true);
}

bool DecodeAndReadManifest(DownloadEngine& engine, const DualString& zipPath, const DualString& xmlPath,
                           const DownloadSource& source) {
  std::string compressed;
  if (!ReadXmlFile(zipPath, kMaxManifestStream, &compressed)) {
    engine.Host().Trace(DualString(u"解压upgrade.xml失败"));
    return false;
  }
  return DecodeAndReadBytes(engine, std::move(compressed), xmlPath, source, false);
}

}  // namespace hm
