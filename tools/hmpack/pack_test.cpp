/*
 * Checks hmpack from the outside. The glob and version rules are tried on tables of cases. A
 * fixture builds a game directory in a fresh temporary tree and publishes it into a CDN directory.
 * It then reads the result the way the micro-client would: it decodes the LZARI manifest, parses
 * it with TinyXML, finds each stored file where the client looks for it, and compares sizes, MD5
 * and SHA-256 digests with the original bytes. Further cases cover republishing, damaged or
 * unreadable earlier output, bad options and the single-file compress and decompress commands.
 */
#include "tools/hmpack/pack.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/md5.h"
#include "common/sha256.h"
#include "compress/lzari.h"

namespace hm {
namespace hmpack {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Reads the whole file; a file that cannot be opened yields no bytes.
Bytes ReadBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Creates the parent directories first, so a test can write a nested game path in one call.
void WriteBytes(const fs::path& p, const Bytes& b) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Upper-case hex, high nibble first (byte 0x3A gives "3A"), since the manifest's md5 attribute is
// compared with this as text.
std::string Md5Of(const Bytes& b) {
  CMD5Checksum md5;
  md5.Update(b.data(), b.size());
  uint8_t d[16];
  md5.Final(d);
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t x : d) {
    s += kHex[x >> 4];
    s += kHex[x & 15];
  }
  return s;
}

std::string Sha256HexOf(const Bytes& b) { return HexText(Sha256Of(b.data(), b.size())); }

// Records a test failure unless the stream decodes to kOk, and returns whatever was decoded.
Bytes Restore(const Bytes& stream) {
  Bytes out;
  EXPECT_EQ(DecodeBuffer(stream.data(), stream.size(), &out), LZARI::Status::kOk);
  return out;
}

TEST(HmpackGlob, Patterns) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  } cases[] = {
      {"*.xml", "data/ui/a.xml", true},     {"*.XML", "data/ui/a.xml", true},
      {"*.xml", "data/ui/a.xmlx", false},   {"data/*.xml", "data/a.xml", true},
      {"data/*.xml", "data/ui/a.xml", false}, {"data/**", "data/ui/a.xml", true},
      {"data/**/*.xml", "data/a.xml", true}, {"data/**/*.xml", "data/x/y/a.xml", true},
      {"**/a.xml", "a.xml", true},           {"a?c", "abc", true},
      {"a?c", "dir/a/c", false},             {"res/**", "resource/x", false},
      {"launch.exe", "launch.exe", true},    {"data/", "data/x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(GlobMatch(c.pattern, c.path), c.match) << c.pattern << " " << c.path;
}

TEST(HmpackVersion, Validation) {
  for (const char* good : {"1.0", "20261212", "v2_beta-3"}) EXPECT_TRUE(ValidVersion(good)) << good;
  // Each bad case is refused for a different reason: empty, exactly "." or "..", or a character
  // outside the allowed set.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "1 0", "v?"}) EXPECT_FALSE(ValidVersion(bad)) << bad;
}

class HmpackFiles : public ::testing::Test {
 protected:
  // A random number and the test's name in the directory name keep runs and tests from sharing a
  // tree.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("hm_hmpack_" + std::to_string(std::random_device{}()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    game_ = dir_ / "game";
    cdn_ = dir_ / "cdn";
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }

  // No temporary file may remain anywhere in the tree.
  void ExpectNoTemporaries() {
    // Walks the game and CDN trees alike, looking for the suffix that hmpack gives the files it is
    // still writing.
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      EXPECT_EQ(e.path().string().find(".hmpack-tmp"), std::string::npos) << e.path();
  }

  // Attributes stay as text, just as the manifest holds them, so a comparison also checks their
  // formatting.
  struct Published {
    std::string file, ctime, md5, needcompress, size, first, isres, idx;
    std::string sha256, unzipsize, zipsha256;  // empty when missing
    std::vector<std::string> attributeOrder;
  };

  // Reads the manifest of `version` back with TinyXML.
  std::vector<Published> ReadManifest(const std::string& version) {
    // The manifest is LZARI-compressed; after decoding, a NUL is appended because Parse reads a C
    // string.
    Bytes xml = Restore(ReadBytes(cdn_ / (version + ".zip")));
    xml.push_back(0);
    TiXmlDocument doc;
    doc.Parse(reinterpret_cast<const char*>(xml.data()));
    EXPECT_FALSE(doc.Error()) << doc.ErrorDesc();
    // The first node must be the declaration, with version "1.0" and encoding "utf-8".
    const TiXmlDeclaration* decl = doc.FirstChild() ? doc.FirstChild()->ToDeclaration() : nullptr;
    EXPECT_TRUE(decl != nullptr && std::string(decl->Version()) == "1.0" &&
                std::string(decl->Encoding()) == "utf-8");
    std::vector<Published> out;
    TiXmlElement* root = doc.FirstChildElement("Files");
    if (root == nullptr) {
      ADD_FAILURE() << "no Files element";
      return out;
    }
    for (TiXmlElement* e = root->FirstChildElement("file"); e; e = e->NextSiblingElement()) {
      Published p;
      // A required attribute that is missing records a failure and reads as empty, so the later
      // comparisons still run.
      auto get = [&](const char* name) {
        const char* v = e->Attribute(name);
        EXPECT_TRUE(v != nullptr) << name;
        return std::string(v ? v : "");
      };
      p.file = get("file");
      p.ctime = get("ctime");
      p.md5 = get("md5");
      p.needcompress = get("needcompress");
      p.size = get("size");
      p.first = get("NeedFirstDownLoad");
      p.isres = get("isres");
      p.idx = get("idx");
      auto optional = [&](const char* name) {
        const char* v = e->Attribute(name);
        return std::string(v ? v : "");
      };
      p.sha256 = optional("sha256");
      p.unzipsize = optional("unzipsize");
      p.zipsha256 = optional("zipsha256");
      // Keeps the attributes in document order, to check the order readers expect.
      for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) p.attributeOrder.push_back(a->Name());
      out.push_back(p);
    }
    return out;
  }

  // Where the micro-client downloads a manifest entry from.
  fs::path Stored(const std::string& version, const Published& p) {
    // A resource goes under its own relative name, plus ".zip" when compressed. Any other file
    // goes to V/V_<idx>.my; for example, version "1.0.3" with idx "4" gives cdn/1.0.3/1.0.3_4.my.
    if (p.isres == "1") return cdn_ / fs::u8path(p.file + (p.needcompress != "0" ? ".zip" : ""));
    return cdn_ / version / (version + "_" + p.idx + ".my");
  }

  // Checks every entry against the game directory: stored where the client
  // looks, "size" as downloaded, restores to the original bytes, "md5" of
  // the file as the player's disk keeps it.
  void CheckTree(const std::string& version, const std::map<std::string, Bytes>& files) {
    std::vector<Published> entries = ReadManifest(version);
    // Every game file needs exactly one entry: the counts must agree, and each entry must name a
    // known file.
    ASSERT_EQ(entries.size(), files.size());
    std::set<std::string> idx;
    for (const Published& p : entries) {
      SCOPED_TRACE(p.file);
      ASSERT_TRUE(files.count(p.file));
      const Bytes& original = files.at(p.file);
      // The attributes readers have always known first, then the SHA-256
      // ones: the placed file's, and a compressed entry's decoded size and
      // stream digest.
      std::vector<std::string> order{"file", "ctime", "md5", "needcompress", "size", "NeedFirstDownLoad",
                                     "isres", "idx", "sha256"};
      // Only compressed entries carry the decoded size and the stream digest.
      if (p.needcompress != "0") order.insert(order.end(), {"unzipsize", "zipsha256"});
      EXPECT_EQ(p.attributeOrder, order);
      // No two entries may share an idx, or two files would be stored at the same V_<idx>.my.
      EXPECT_TRUE(idx.insert(p.idx).second);
      fs::path stored = Stored(version, p);
      ASSERT_TRUE(fs::is_regular_file(stored)) << stored;
      Bytes downloaded = ReadBytes(stored);
      // "size" is what the client downloads, so for a compressed entry it is the stream's length,
      // not the original's.
      EXPECT_EQ(p.size, std::to_string(downloaded.size()));
      if (p.needcompress == "0") {
        EXPECT_TRUE(downloaded == original);
        EXPECT_EQ(p.md5, Md5Of(original));
        EXPECT_EQ(p.sha256, Sha256HexOf(original));
      } else {
        EXPECT_TRUE(Restore(downloaded) == original);
        // With needcompress 2 the md5 and sha256 describe the compressed stream; with 1 they
        // describe the decoded original. zipsha256 always covers the stream.
        EXPECT_EQ(p.md5, Md5Of(p.needcompress == "2" ? downloaded : original));
        EXPECT_EQ(p.sha256, Sha256HexOf(p.needcompress == "2" ? downloaded : original));
        EXPECT_EQ(p.unzipsize, std::to_string(original.size()));
        EXPECT_EQ(p.zipsha256, Sha256HexOf(downloaded));
      }
      EXPECT_GT(std::stoll(p.ctime), 0);
    }
  }

  fs::path dir_, game_, cdn_;
};

// Values 0 to 15 only, so the bytes compress well yet differ from seed to seed. The same seed
// always gives the same bytes, which lets later checks rebuild earlier content.
Bytes Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng() % 16);
  return b;
}

TEST_F(HmpackFiles, PublishBuildsATreeTheClientCanUse) {
  std::map<std::string, Bytes> files = {
      {"launch.exe", Noise(30000, 1)},
      {"data/system/config.ini", FromText("[ServerInfo]\nname=x\n")},
      {"data/GameResources/FirstScene/FirstScene.tresource", Noise(70000, 2)},
      {"data/ui/empty.xml", {}},
      {"res/textures/a.dds", Noise(5000, 3)},
      {"res/textures/plain.txt", FromText("kept plain")},
      {"res/sound/b.ogg", Noise(9000, 4)},
  };
  for (const auto& f : files) WriteBytes(game_ / fs::u8path(f.first), f.second);

  PublishOptions options;
  options.gameDir = game_;
  options.cdnDir = cdn_;
  options.version = "1.0.3";
  // The last matching rule wins. config.ini gets 0 from "*.ini", b.ogg gets 2, and plain.txt gets
  // 0 through a pattern matched on its name alone, even though it sits under res/. Every other
  // file keeps the default of 1.
  options.compressRules = {{"*.ini", 0}, {"res/sound/**", 2}, {"plain.txt", 0}};
  options.firstPatterns = {"launch.exe", "data/system/**"};
  options.resPatterns = {"res/**"};
  // Two jobs, so storing runs on more than one thread.
  options.jobs = 2;
  PublishReport report;
  std::string error;
  ASSERT_TRUE(Publish(options, &report, &error)) << error;
  EXPECT_EQ(report.files, files.size());
  CheckTree("1.0.3", files);
  ExpectNoTemporaries();

  std::map<std::string, Published> byName;
  for (const Published& p : ReadManifest("1.0.3")) byName[p.file] = p;
  EXPECT_EQ(byName["data/system/config.ini"].needcompress, "0");
  EXPECT_EQ(byName["data/system/config.ini"].first, "1");
  EXPECT_EQ(byName["launch.exe"].first, "1");
  EXPECT_EQ(byName["launch.exe"].needcompress, "1");
  // An empty file still gets an entry; it matches no first-download pattern, so the value is "0".
  EXPECT_EQ(byName["data/ui/empty.xml"].first, "0");
  EXPECT_EQ(byName["res/sound/b.ogg"].needcompress, "2");
  EXPECT_EQ(byName["res/textures/a.dds"].isres, "1");
  EXPECT_EQ(byName["launch.exe"].isres, "0");
  // A compressed resource is stored under its own name with ".zip" added; the plain one keeps its
  // name unchanged.
  EXPECT_TRUE(fs::exists(cdn_ / "res/textures/a.dds.zip"));
  EXPECT_TRUE(fs::exists(cdn_ / "res/textures/plain.txt"));
}

TEST_F(HmpackFiles, RepublishingReusesUnchangedFilesAndKeepsIdx) {
  std::map<std::string, Bytes> files;
  // Twenty data files plus one resource, all compressed by the default, so the first publication
  // encodes 21 streams.
  for (int i = 0; i < 20; ++i) files["data/f" + std::to_string(i) + ".bin"] = Noise(3000 + i * 100, 10 + i);
  files["res/r.bin"] = Noise(4000, 99);
  for (const auto& f : files) WriteBytes(game_ / f.first, f.second);
  PublishOptions options;
  options.gameDir = game_;
  options.cdnDir = cdn_;
  options.version = "1";
  options.resPatterns = {"res/**"};
  PublishReport report;
  std::string error;
  ASSERT_TRUE(Publish(options, &report, &error)) << error;
  EXPECT_EQ(report.encoded, 21u);
  std::map<std::string, std::string> idx1;
  for (const Published& p : ReadManifest("1")) idx1[p.file] = p.idx;

  // Version 2: one file changed, one removed, one added (sorting first).
  files["data/f3.bin"] = Noise(3300, 1234);
  WriteBytes(game_ / "data/f3.bin", files["data/f3.bin"]);
  files.erase("data/f7.bin");
  fs::remove(game_ / "data/f7.bin");
  files["data/a_new.bin"] = Noise(500, 77);
  WriteBytes(game_ / "data/a_new.bin", files["data/a_new.bin"]);
  options.version = "2";
  ASSERT_TRUE(Publish(options, &report, &error)) << error;
  EXPECT_EQ(report.previousVersion, "1");
  // Version 2 has 19 old data files plus a_new.bin. f3 changed and a_new.bin is new, so 2 are
  // encoded; the other 18 data streams are copied from version 1. The resource's destination is
  // the same for both versions, so it counts as unchanged.
  EXPECT_EQ(report.encoded, 2u);    // the changed and the new file
  EXPECT_EQ(report.reused, 18u);    // the other non-resource files
  EXPECT_EQ(report.unchanged, 1u);  // the resource file, already in place
  CheckTree("2", files);
  // Version 1's files are rebuilt from their seeds: f7.bin was Noise(3000 + 7*100, 10 + 7) =
  // Noise(3700, 17), and f3.bin was Noise(3300, 13).
  CheckTree("1", [&] {  // version 1 is still whole for clients that have it
    std::map<std::string, Bytes> old = files;
    old.erase("data/a_new.bin");
    old["data/f7.bin"] = Noise(3700, 17);
    old["data/f3.bin"] = Noise(3300, 13);
    return old;
  }());
  for (const Published& p : ReadManifest("2")) {
    if (idx1.count(p.file)) {
      EXPECT_EQ(p.idx, idx1[p.file]) << p.file;
    }
  }
  ExpectNoTemporaries();

  // Publishing the same version again changes nothing on disk.
  ASSERT_TRUE(Publish(options, &report, &error)) << error;
  EXPECT_EQ(report.encoded, 0u);
  EXPECT_EQ(report.unchanged, files.size());
  CheckTree("2", files);

  // ... and a file changed since is replaced in place.
  files["data/f0.bin"] = Noise(2000, 4321);
  WriteBytes(game_ / "data/f0.bin", files["data/f0.bin"]);
  ASSERT_TRUE(Publish(options, &report, &error)) << error;
  EXPECT_EQ(report.encoded, 1u);
  CheckTree("2", files);
  ExpectNoTemporaries();
}

TEST_F(HmpackFiles, ReuseNeverTrustsADamagedStream) {
  WriteBytes(game_ / "a.bin", Noise(8000, 5));
  PublishOptions options;
  options.gameDir = game_;
  options.cdnDir = cdn_;
  options.version = "1";
  PublishReport report;
  std::string error;
  ASSERT_TRUE(Publish(options, &report, &error)) << error;
  // The only file gets idx 0, so its stream is 1/1_0.my. Flipping one bit in its middle leaves a
  // stream that no longer restores the file.
  Bytes stream = ReadBytes(cdn_ / "1/1_0.my");
  stream[stream.size() / 2] ^= 0x10;
  WriteBytes(cdn_ / "1/1_0.my", stream);
  options.version = "2";
  ASSERT_TRUE(Publish(options, &report, &error)) << error;
  EXPECT_EQ(report.encoded, 1u);
  EXPECT_EQ(report.reused, 0u);
  CheckTree("2", {{"a.bin", Noise(8000, 5)}});
}

// An unreadable earlier manifest found in the tree only costs the reuse; one
// asked for by name stops the publication.
TEST_F(HmpackFiles, UnreadablePreviousManifest) {
  WriteBytes(game_ / "a.bin", Noise(3000, 8));
  PublishOptions options;
  options.gameDir = game_;
  options.cdnDir = cdn_;
  options.version = "1";
  PublishReport report;
  std::string error;
  ASSERT_TRUE(Publish(options, &report, &error)) << error;
  WriteBytes(cdn_ / "1.zip", FromText("ab"));

  options.version = "2";
  options.previous = "1";
  // Named explicitly, the undecodable "1.zip" stops the publication before any manifest is
  // written.
  EXPECT_FALSE(Publish(options, &report, &error));
  EXPECT_NE(error.find("cannot decode"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(cdn_ / "2.zip"));

  options.previous.clear();
  // Found by search instead, the same manifest only adds a warning; the previous version is reset
  // to empty and the file is encoded anew.
  ASSERT_TRUE(Publish(options, &report, &error)) << error;
  EXPECT_EQ(report.previousVersion, "");
  EXPECT_EQ(report.encoded, 1u);
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_NE(report.warnings[0].find("nothing reused"), std::string::npos) << report.warnings[0];
  CheckTree("2", {{"a.bin", Noise(3000, 8)}});
}

TEST_F(HmpackFiles, PublishRefusesBadInput) {
  WriteBytes(game_ / "a.bin", FromText("a"));
  PublishOptions options;
  options.gameDir = game_;
  options.cdnDir = cdn_;
  options.version = "1";
  PublishReport report;
  std::string error;

  // "../1" is refused by the version rule.
  options.version = "../1";
  EXPECT_FALSE(Publish(options, &report, &error));
  options.version = "1";

  options.gameDir = dir_ / "missing";
  EXPECT_FALSE(Publish(options, &report, &error));
  EXPECT_NE(error.find("cannot read game directory"), std::string::npos) << error;
  options.gameDir = game_;

  // A CDN directory inside the game directory is refused, since a later publication would take in
  // its own output.
  options.cdnDir = game_ / "out";
  EXPECT_FALSE(Publish(options, &report, &error));
  options.cdnDir = cdn_;

  WriteBytes(game_ / "A.BIN", FromText("b"));
  // On a file system that ignores case, writing "A.BIN" overwrote a.bin with "b". The check for
  // two names that differ only in case can therefore run only where both files survive.
  bool caseSensitiveFs = fs::exists(game_ / "a.bin") && ReadBytes(game_ / "a.bin") == FromText("a");
  if (caseSensitiveFs) {
    EXPECT_FALSE(Publish(options, &report, &error));
    EXPECT_NE(error.find("differ only in case"), std::string::npos) << error;
  }
  fs::remove(game_ / "A.BIN");

  // A resource named like the manifest would replace it.
  WriteBytes(game_ / "1.zip", FromText("x"));
  options.resPatterns = {"1.zip"};
  options.defaultNeedcompress = 0;
  EXPECT_FALSE(Publish(options, &report, &error));
  EXPECT_FALSE(fs::exists(cdn_ / "1.zip"));
}

TEST_F(HmpackFiles, FailedStoreWritesNoManifest) {
  WriteBytes(game_ / "a.bin", Noise(1000, 1));
  WriteBytes(game_ / "b.bin", Noise(1000, 2));
  // b.bin is the second file, so its stream would go to 1/1_1.my; a directory with content there
  // makes storing it fail.
  fs::create_directories(cdn_ / "1" / "1_1.my" / "blocker");  // a directory where b.bin goes
  PublishOptions options;
  options.gameDir = game_;
  options.cdnDir = cdn_;
  options.version = "1";
  options.jobs = 1;
  PublishReport report;
  std::string error;
  EXPECT_FALSE(Publish(options, &report, &error));
  EXPECT_NE(error.find("manifest was not written"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(cdn_ / "1.zip"));
  ExpectNoTemporaries();
}

TEST_F(HmpackFiles, CompressAndDecompressFiles) {
  // Noise with 16 distinct values must come out smaller once compressed.
  Bytes data = Noise(50000, 8);
  WriteBytes(dir_ / "in.bin", data);
  std::string error;
  ASSERT_TRUE(CompressFile(dir_ / "in.bin", dir_ / "packed.zip", &error)) << error;
  ASSERT_TRUE(DecompressFile((dir_ / "packed.zip").string(), (dir_ / "out.bin").string(), &error)) << error;
  EXPECT_TRUE(ReadBytes(dir_ / "out.bin") == data);
  EXPECT_LT(fs::file_size(dir_ / "packed.zip"), data.size());

  EXPECT_FALSE(CompressFile(dir_ / "missing", dir_ / "x.zip", &error));
  EXPECT_FALSE(fs::exists(dir_ / "x.zip"));
  // Two bytes are shorter than the 4-byte header, so decompression fails before any output is
  // made.
  WriteBytes(dir_ / "short.zip", {1, 0});
  EXPECT_FALSE(DecompressFile((dir_ / "short.zip").string(), (dir_ / "y").string(), &error));
  EXPECT_FALSE(fs::exists(dir_ / "y"));
  EXPECT_FALSE(DecompressFile((dir_ / "missing.zip").string(), (dir_ / "y").string(), &error));
  // A missing output directory makes compression fail, and no temporary file may be left behind.
  EXPECT_FALSE(CompressFile(dir_ / "in.bin", dir_ / "no" / "dir" / "x.zip", &error));
  ExpectNoTemporaries();
}

}  // namespace
}  // namespace hmpack
}  // namespace hm
