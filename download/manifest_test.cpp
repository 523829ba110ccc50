/*
 * Tests manifest reading and fetching against a sandboxed engine. ManifestTest passes XML text
 * straight to ReadManifest and checks the tasks that result: their fields, keys, paths, addresses,
 * the names that are skipped and the entry limit. Table tests check the key and number helpers on
 * their own. FetchManifestTest adds the local test servers, serves compressed manifests and signed
 * statements under the CDN directory, and drives FetchManifest through download, signature and
 * statement checks, decoding, reading and serial records. Results are read back through FindTask,
 * the taskIndex count, the trace record and the host's status calls.
 */
#include "download/manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/file_open.h"
#include "common/signature_check.h"
#include "common/testing/demo_keys.h"
#include "compress/lzari_encoder.h"
#include "download/file_task.h"
#include "download/testing/engine_sandbox.h"
#include "download/testing/test_servers.h"

namespace hm {
namespace {

using testing::EngineSandbox;

using testing::Contains;
using testing::Narrow;
using testing::Text;

class ManifestTest : public ::testing::Test {
 protected:
  // The two server bases differ so that each address shows which one a task took: an entry with a
  // nonzero isres goes to the second base, others to the first. The version "v1" does not appear
  // in file addresses.
  void SetUp() override { box.UseServers("http://cdn/v/", "http://res/r/", u"v1"); }
  void Read(const char* xml) {
    // An ASSERT in a void helper ends only this helper when it fails; the calling test keeps
    // running against whatever table is left.
    ASSERT_TRUE(ReadManifest(box.engine, xml, box.source));
  }
  // Returns the sandbox home path as UTF-16 text, so it can be compared with LocalFileName
  // directly.
  std::u16string Home(const char16_t* relative) { return Text(box.Home(relative)); }
  EngineSandbox box;
};

TEST_F(ManifestTest, EntriesBecomeTasks) {
  // Reading starts at the first "file" element. Elements with other names and the XML comment are
  // not entries, so four of the eight child nodes become tasks.
  Read(R"(<?xml version="1.0" encoding="utf-8" ?>
<Files>
  <other file="before/first.bin" />
  <!-- a comment between entries is skipped -->
  <file file="Data/Ab/C.bin" ctime="  -12x" md5="0123456789abcdefABCDEF0123456789" needcompress="1" size="100" NeedFirstDownLoad="1" idx="7" />
  <entry file="x/not-an-entry.bin" />
  <file file="x/npc.bin" needcompress="x2" isres="01" size="12abc" md5="M1" />
  <file file="x/empty.bin" isres="" />
  <file file="x/res.bin" isres="1" needcompress="2" />
</Files>)");
  EXPECT_EQ(box.engine.FindTask(u"before/first.bin"), nullptr) << "reading starts at the first \"file\" element";
  EXPECT_EQ(box.engine.taskIndex.Count(), 4);
  EXPECT_EQ(box.engine.FindTask(u"x/not-an-entry.bin"), nullptr) << "elements other than \"file\" are not entries";

  // FindTask normalises its argument, so "DATA/AB/C.BIN" finds the key "data\ab\c.bin".
  // DownloadName keeps the manifest's spelling.
  FileTask* c = box.engine.FindTask(u"DATA/AB/C.BIN");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Text(c->filename), u"data\\ab\\c.bin");
  EXPECT_EQ(Text(c->DownloadName()), u"Data/Ab/C.bin");
  // A nonzero needcompress adds ".zip" to both the local path and the server address.
  EXPECT_EQ(Text(c->LocalFileName()), Home(u"data\\ab\\c.bin.zip"));
  EXPECT_EQ(Text(c->ServerFileName()), u"http://cdn/v/Data/Ab/C.bin.zip");
  // For ctime "  -12x", the spaces are skipped, the sign is kept and the digits stop at 'x',
  // giving -12.
  EXPECT_EQ(c->filectime, -12);
  // A mixed-case value of 32 hexadecimal digits is kept exactly as written.
  EXPECT_EQ(Text(c->md5.Text()), u"0123456789abcdefABCDEF0123456789");
  EXPECT_EQ(c->npc, 1);
  EXPECT_EQ(c->filesize, 100);
  EXPECT_EQ(Text(c->needfirstdownload), u"1");
  EXPECT_EQ(Text(c->idx), u"7");
  EXPECT_EQ(c->isres, 0);
  // inx counts only "file" entries, starting at 0. C.bin is the first (0) and npc.bin the second
  // (1), even though an "entry" element lies between them.
  EXPECT_EQ(c->inx, 0);

  FileTask* npc = box.engine.FindTask(u"x/npc.bin");
  ASSERT_NE(npc, nullptr);
  // needcompress "x2" reads as 2, which differs from the leading-digit rule used for size, where
  // "12abc" gives 12.
  EXPECT_EQ(npc->npc, 2) << "needcompress 'x2'";
  EXPECT_EQ(npc->isres, 1) << "isres '01'";
  EXPECT_EQ(npc->filesize, 12);
  EXPECT_EQ(npc->inx, 1);
  EXPECT_EQ(Text(npc->ServerFileName()), u"http://res/r/x/npc.bin.zip");
  // ReadManifest needs no MD5, so the entry is kept with none.
  EXPECT_FALSE(npc->md5.HasText()) << "an MD5 that is not 32 hexadecimal digits is none";
  EXPECT_FALSE(npc->needfirstdownload.HasText());
  EXPECT_FALSE(npc->idx.HasText());

  FileTask* empty = box.engine.FindTask(u"x/empty.bin");
  ASSERT_NE(empty, nullptr);
  // An empty isres and a missing needcompress both read as 0. The result is a plain local path and
  // a CDN address with no ".zip".
  EXPECT_EQ(empty->isres, 0) << "an empty isres";
  EXPECT_EQ(empty->npc, 0);
  EXPECT_EQ(Text(empty->LocalFileName()), Home(u"x\\empty.bin"));
  EXPECT_EQ(Text(empty->ServerFileName()), u"http://cdn/v/x/empty.bin");
}

TEST_F(ManifestTest, ASecondEntryOrFetchUpdatesTheSameTaskAndKeepsItsProgress) {
  Read(R"(<Files><file file="Data/A.bin" ctime="5" md5="M" needcompress="1" size="10" idx="1" /></Files>)");
  FileTask* task = box.engine.FindTask(u"data/a.bin");
  ASSERT_NE(task, nullptr);
  // These progress fields are set by hand; the later reads must leave each one untouched.
  task->loadstate = kLoadComplete;
  task->downloadfilesize = 55;
  task->errortime = 2;
  task->bprocing = 1;
  task->bover = 1;

  // The same key appears twice in one manifest. The later spelling, "DATA/a.BIN", sets every
  // manifest field, and fields it leaves out are cleared: md5 becomes none and npc becomes 0.
  Read(R"(<Files>
  <file file="other.bin" />
  <file file="Data/A.bin" ctime="6" size="20" />
  <file file="DATA/a.BIN" ctime="7" size="30" isres="1" />
</Files>)");
  EXPECT_EQ(box.engine.FindTask(u"data/a.bin"), task);
  // other.bin adds one task, and all three spellings of a.bin collapse into a single task, giving
  // 2.
  EXPECT_EQ(box.engine.taskIndex.Count(), 2);
  EXPECT_EQ(task->filectime, 7) << "the later entry wins";
  EXPECT_EQ(task->filesize, 30);
  EXPECT_EQ(task->inx, 2) << "positions count every entry";
  EXPECT_EQ(Text(task->DownloadName()), u"DATA/a.BIN");
  EXPECT_FALSE(task->md5.HasText());
  EXPECT_EQ(task->npc, 0);
  // With npc now 0 there is no ".zip" suffix. isres 1 moves the address to the second base, using
  // the latest spelling.
  EXPECT_EQ(Text(task->LocalFileName()), Home(u"data\\a.bin"));
  EXPECT_EQ(Text(task->ServerFileName()), u"http://res/r/DATA/a.BIN");
  EXPECT_EQ(task->loadstate, kLoadComplete);
  EXPECT_EQ(task->downloadfilesize, 55);
  EXPECT_EQ(task->errortime, 2);
  EXPECT_EQ(task->bprocing, 1);
  EXPECT_EQ(task->bover, 1);
}

TEST_F(ManifestTest, NamesThatLeaveTheHomeDirectoryAreSkipped) {
  // These entries leave home through parent steps, a drive letter, a rooted or UNC path, a ".. "
  // part or a stream colon, and one entry has no name. Only the "." part and the names that merely
  // contain ".." survive, so 2 of 10 remain.
  Read(R"(<Files>
  <file file="../evil.bin" />
  <file file="data/../../evil2.bin" />
  <file file="C:/Windows/evil3.dll" />
  <file file="/rooted.bin" />
  <file file="\\server\share\x.bin" />
  <file file="data/.. /x.bin" />
  <file file="data/x.bin:stream" />
  <file />
  <file file="data/./fine.bin" />
  <file file="data/..fine/ok..bin" />
</Files>)");
  EXPECT_EQ(box.engine.taskIndex.Count(), 2);
  EXPECT_NE(box.engine.FindTask(u"data/./fine.bin"), nullptr);
  ASSERT_NE(box.engine.FindTask(u"data/..fine/ok..bin"), nullptr);
  EXPECT_EQ(box.engine.FindTask(u"data/..fine/ok..bin")->inx, 9) << "skipped entries keep their positions";
  // Trace() returns the narrow record, so wide expected text is narrowed before searching it.
  std::string record = box.Trace();
  EXPECT_TRUE(Contains(record, Narrow(u"清单文件名越出安装目录，跳过：") + "../evil.bin")) << record;
  EXPECT_TRUE(Contains(record, "C:/Windows/evil3.dll")) << record;
}

// Names Windows would not keep as written, and names that collide with the
// engine's own files or with each other, never become tasks, in both builds.
TEST_F(ManifestTest, NamesWindowsWouldNotKeepOrThatCollideAreSkipped) {
  // A part of 256 characters is one more than the 255 allowed per part.
  std::string longPart(256, 'n');
  std::string longPath;
  // Thirty "folderK/" parts take 80 + 180 = 260 characters. With "x.bin" that is 265 before home
  // is even added, which is over kMaxTaskPath (248).
  for (int k = 0; k < 30; ++k) longPath += "folder" + std::to_string(k) + "/";
  // The cases refused are device names (including a "nul" folder), forbidden characters, trailing
  // dots or spaces, an empty last part, overlong names, and the engine's working files and lists.
  // A colliding pair keeps its first member: data/d/e.txt over data/d, data/f over data/f/g.txt,
  // and data/p (local p.zip) over data/p.zip.
  Read(("<Files>\n"
        "<file file=\"COM1\" /><file file=\"data/aux.txt\" /><file file=\"data/Lpt1.log\" />"
        "<file file=\"CON\" /><file file=\"data/conin$\" /><file file=\"nul/x.bin\" />"
        "<file file=\"data/*\" /><file file=\"data/&lt;a&gt;\" /><file file=\"data/q?.bin\" />"
        "<file file=\"data/t1.txt.\" /><file file=\"data/t1.txt. .\" /><file file=\"data/sp \" />"
        "<file file=\"data/sub/\" /><file file=\"data/" + longPart + "\" />"
        "<file file=\"" + longPath + "x.bin\" />"
        "<file file=\"data/y.bin\" /><file file=\"data/y.bin.tmp.id\" /><file file=\"data/y.bin.temp\" />"
        "<file file=\"data/z.ztemp\" /><file file=\"data/system/upgrade.xml\" />"
        "<file file=\"data/d/e.txt\" /><file file=\"data/d\" />"
        "<file file=\"data/f\" /><file file=\"data/f/g.txt\" />"
        "<file file=\"data/p\" needcompress=\"1\" /><file file=\"data/p.zip\" />"
        "<file file=\"data/t1.txt\" /><file file=\"data/com10.bin\" /><file file=\"data/console.bin\" />"
        "</Files>").c_str());
  std::vector<std::u16string> kept;
  // The table is walked with its own cursor. Its order is not part of the contract, hence the sort
  // before comparing.
  for (box.engine.taskIndex.Rewind(); !box.engine.taskIndex.AtEnd(); box.engine.taskIndex.Advance()) kept.push_back(Text(box.engine.taskIndex.Current()->filename));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::u16string>{u"data\\com10.bin", u"data\\console.bin", u"data\\d\\e.txt",
                                               u"data\\f", u"data\\p", u"data\\t1.txt", u"data\\y.bin"}));
  // Unsafe names and collisions are logged with different skip lines; host.Traced matches the wide
  // text.
  EXPECT_TRUE(box.host.Traced(u"清单文件名越出安装目录，跳过：COM1"));
  EXPECT_TRUE(box.host.Traced(u"清单文件名与其他文件冲突，跳过：data/y.bin.tmp.id"));
}

// A list longer than the limit is refused as a whole before any task is
// made (its first element is a good entry); one at the limit is read.
TEST_F(ManifestTest, AManifestOfTooManyEntriesIsRefusedBeforeAnyTaskIsMade) {
  // This checks both sides of the limit: exactly kMaxManifestEntries elements is read, and one
  // more is refused.
  for (int32_t count : {kMaxManifestEntries, kMaxManifestEntries + 1}) {
    // A fresh sandbox each round, so the refused case starts from an empty table and an empty
    // trace.
    EngineSandbox fresh;
    // Only the first element is a file entry. The "<x/>" fillers still count toward the limit, so
    // the count covers elements, not entries.
    std::string text = "<Files><file file=\"a.bin\" size=\"1\"/>";
    text.reserve(text.size() + 5 * static_cast<size_t>(count) + 16);
    for (int32_t i = 1; i < count; ++i) text += "<x/>";
    text += "</Files>";
    // The several-megabyte text is moved into ReadManifest's by-value parameter instead of being
    // copied.
    const bool read = ReadManifest(fresh.engine, std::move(text), fresh.source);
    const bool refused = Contains(fresh.Trace(), DualString(u"清单条目过多，拒绝").Narrow());
    if (count > kMaxManifestEntries) {
      EXPECT_FALSE(read);
      EXPECT_TRUE(refused) << fresh.Trace().substr(0, 400);
      EXPECT_EQ(fresh.engine.taskIndex.Count(), 0);
    } else {
      EXPECT_TRUE(read);
      EXPECT_FALSE(refused);
      EXPECT_NE(fresh.engine.FindTask(u"a.bin"), nullptr);
    }
  }
}

// Device names are matched as a whole part, or before an extension: "prn.txt" is refused while
// "auxiliary" and "lpt0" pass. A part made only of dots, or ending in a dot or a space, is
// refused, but ".." inside a longer part is fine.
TEST(ManifestKeys, SafeRelativeKeys) {
  struct Case {
    const char16_t* key;
    bool safe;
  } cases[] = {
      {u"data\\a.bin", true},        {u"a", true},
      {u"data\\.\\a", true},         {u"data\\..x\\a..b", true},
      {u"", false},                  {u"..", false},
      {u"..\\a", false},             {u"data\\..\\..\\a", false},
      {u"data\\...\\a", false},      {u"data\\. .\\a", false},
      {u"\\a", false},               {u"\\\\server\\share", false},
      {u"c:\\a", false},             {u"c:a", false},
      {u"a:b", false},               {u"a\x01" u"b", false},
      {u"aux", false},               {u"data\\prn.txt\\x", false},
      {u"data\\a.", false},          {u"data\\a \\b", false},
      {u"data\\a|b", false},         {u"data\\", false},
      {u"data\\auxiliary", true},    {u"data\\lpt0", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeRelativeKey(DualString(c.key)), c.safe) << DualString(c.key).Narrow();
}

// 2147483648 is one past INT32_MAX. 4294967297 would become 1 if it were wrapped into 32 bits, so
// it shows the value is refused instead.
TEST(ManifestNumbers, LeadingSpacesSignDigits) {
  struct Case {
    const char* text;
    bool valid;
    int32_t value;
  } cases[] = {
      {nullptr, true, 0}, {"", true, 0}, {"abc", true, 0}, {" \t42", true, 42}, {"-17x9", true, -17},
      {"+8", true, 8}, {"1.5", true, 1}, {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0}, {"4294967297", false, 0}, {"99999999999", false, 0},
      {"-99999999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    // The value starts at 12345, so a valid parse is seen to write, including the 0 for null,
    // empty or digitless text. After an overflow the value is not checked.
    int32_t value = 12345;
    EXPECT_EQ(ParseManifestNumber(c.text, &value), c.valid) << (c.text ? c.text : "null");
    if (c.valid) {
      EXPECT_EQ(value, c.value) << (c.text ? c.text : "null");
    }
  }
}

// SetUp replaces ManifestTest::SetUp without calling it, so box has no servers until each test
// calls UseServers.
class FetchManifestTest : public ManifestTest {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::FindTestServers(&servers)); }
  std::string Cdn() { return testing::ServerAddress(servers.nginxPort) + "cdn/"; }
  testing::TestServers servers;
};

TEST_F(FetchManifestTest, FetchesDecodesAndReadsThePublishedManifest) {
  box.UseServers(Cdn(), Cdn(), u"v1");
  // The v1 manifest already published in the servers' cdn directory holds seven entries.
  ASSERT_TRUE(FetchManifest(box.engine, box.source));
  EXPECT_EQ(box.engine.taskIndex.Count(), 7);
  FileTask* first = box.engine.FindTask(u"data/GameResources/FirstScene/FirstScene.tresource");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->npc, 1);
  EXPECT_EQ(first->isres, 0);
  EXPECT_EQ(Text(first->needfirstdownload), u"1");
  EXPECT_EQ(Text(first->LocalFileName()), Home(u"data\\gameresources\\firstscene\\firstscene.tresource.zip"));
  FileTask* raw = box.engine.FindTask(u"res/raw.bin");
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->isres, 1);
  EXPECT_EQ(raw->filesize, 12345);
  // DualString's operator== compares the wide address with the narrow expected text.
  EXPECT_TRUE(DualString(raw->ServerFileName()) == (Cdn() + "res/raw.bin").c_str());

  std::string record = box.Trace();
  // Each step leaves its own trace line; the order of the lines is not checked.
  for (const char16_t* line : {u"进入upgrade.xml下载", u"下载upgrade.xml成功", u"清单签名有效", u"解压upgrade.xml成功",
                               u"打开upgrade.xml成功"}) {
    EXPECT_TRUE(Contains(record, Narrow(line))) << DualString(line).Narrow();
  }
  // Both the downloaded compressed copy and the decoded XML stay under data\system after success.
  EXPECT_TRUE(FileExists(box.Home(u"data\\system\\newupgrade.xml")));
  EXPECT_TRUE(FileExists(box.Home(u"data\\system\\newupgrade.xml.zip")));
}

TEST_F(FetchManifestTest, EachFailingStepSaysWhichAndKeepsTheTable) {
  // Fetched after the fixture's manifest, whose serial is the time it was
  // published: these come later.
  constexpr uint64_t kLaterThanAnyPublished = uint64_t{1} << 62;
  // The steps after the signature check are under test here: the manifests
  // are the test's own, with a stand-in signature each.
  box.verifier->rule = std::make_shared<testing::AnyPublishedSignature>();
  // "notxml" decodes into text with no Files element, "short" is two bytes that do not decode, and
  // "deep" nests 20,000 elements under Files.
  std::string notXml = "plain text, no Files";
  std::vector<uint8_t> encoded = EncodeBuffer(reinterpret_cast<const uint8_t*>(notXml.data()), notXml.size());
  // 20,000 nested elements in a small compressed manifest.
  std::string deep = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><Files>";
  for (int i = 0; i < 20000; ++i) deep += "<file>";
  std::vector<uint8_t> deepEncoded = EncodeBuffer(reinterpret_cast<const uint8_t*>(deep.data()), deep.size());
  const std::pair<const char*, std::string> served[] = {
      {"notxml", std::string(encoded.begin(), encoded.end())},
      {"short", "ab"},
      {"deep", std::string(deepEncoded.begin(), deepEncoded.end())},
  };
  for (const auto& file : served) {
    ASSERT_TRUE(testing::ServeFile(servers, std::string("cdn/") + file.first + ".zip", file.second));
    ASSERT_TRUE(testing::ServeFile(servers, std::string("cdn/") + file.first + ".zip.statement",
                                   testing::StandInStatement(file.first, file.second, kLaterThanAnyPublished)));
  }
  box.UseServers(Cdn(), Cdn(), u"v1");
  // A good fetch first fills the table with 7 tasks; each failing fetch below must leave those 7
  // in place.
  ASSERT_TRUE(FetchManifest(box.engine, box.source));

  struct Case {
    const char16_t* version;
    const char16_t* message;
  } cases[] = {
      {u"missing", u"CDN下载失败!-4"},
      {u"short", u"解压upgrade.xml失败"},
      {u"notxml", u"打开upgrade.xml失败"},
      {u"deep", u"清单格式不符"},
  };
  for (const Case& c : cases) {
    box.host.Reset();
    // The version picks the manifest name, version + ".zip". Nothing is served as "missing", so
    // the download itself fails.
    box.source.clientVersion = c.version;
    EXPECT_FALSE(FetchManifest(box.engine, box.source)) << DualString(c.version).Narrow();
    EXPECT_TRUE(Contains(box.Trace(), Narrow(c.message))) << DualString(c.version).Narrow();
    EXPECT_EQ(box.engine.taskIndex.Count(), 7);
  }
  // A failed download makes exactly one host call: the status line for that step.
  box.source.clientVersion = u"missing";
  box.host.Reset();
  FetchManifest(box.engine, box.source);
  EXPECT_EQ(box.host.Calls(), std::vector<std::u16string>{u"status:CDN下载失败!-4"});
}

// Compresses text the same way served manifests are compressed.
std::string EncodedText(const std::string& text) {
  std::vector<uint8_t> encoded = EncodeBuffer(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return std::string(encoded.begin(), encoded.end());
}

// Nothing of a manifest is read unless the operator's key signed a
// statement of exactly its compressed bytes: unsigned, another manifest
// under a good statement, a damaged signature and another key's signature
// are all refused before decoding, the downloaded copy is removed and the
// status line says why.
TEST_F(FetchManifestTest, OnlyTheOperatorsSignedManifestIsRead) {
  // The operator's published v1 and its statement are read from the server root, to be reused or
  // altered below.
  const DualString published = testing::Join(DualString(servers.root.c_str()), u"\\www\\cdn\\v1.zip");
  const std::string manifest = testing::ReadWholeFile(published);
  const std::string statement = testing::ReadWholeFile(testing::Join(published, u".statement"));
  ASSERT_FALSE(manifest.empty());
  ASSERT_NE(statement.find("\nsignature="), std::string::npos);
  const std::string evil = EncodedText(
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?><Files><file file=\"launch.exe\" md5=\"" +
      testing::Md5Of("MZ") + "\" size=\"2\" needcompress=\"0\" NeedFirstDownLoad=\"1\" idx=\"1\" /></Files>");
  // One digit of the signature changed; the signature line cut short.
  std::string flipped = statement;
  // "\nsignature=" is 11 characters, so +20 lands on the ninth character after '='. The toggle
  // turns '0' into '1' and anything else into '0', so it always changes.
  size_t digit = flipped.find("\nsignature=") + 20;
  flipped[digit] = flipped[digit] == '0' ? '1' : '0';
  // Drops the last three characters and ends with a newline again, leaving the signature line
  // short.
  std::string truncated = statement.substr(0, statement.size() - 3) + "\n";

  const char16_t* kUnsigned = u"文件列表没有签名，未下载";
  const char16_t* kInvalid = u"文件列表签名无效，未下载";
  struct Case {
    const char* version;
    std::string zip;
    const std::string* statement;  // null: none served
    bool foreignKey;
    const char16_t* status;
    const char16_t* trace;
  } cases[] = {
      {"unsigned", manifest, nullptr, false, kUnsigned, u"清单没有签名"},
      {"truncated", manifest, &truncated, false, kInvalid, u"清单签名无效"},
      {"flipped", manifest, &flipped, false, kInvalid, u"清单签名无效"},
      {"v1", manifest, &statement, true, kInvalid, u"清单签名无效"},
      {"v1", evil, &statement, false, u"文件列表与签名声明不符，未下载", u"清单与签名声明的SHA-256不符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + (c.foreignKey ? " foreign key" : ""));
    EngineSandbox fresh;
    std::string version = c.version;
    // Only the "evil" case has other bytes. It is served from cdn-swapped under v1's name, with
    // the genuine statement beside it.
    if (c.zip != manifest) {
      // The operator's statement of v1 beside other bytes under v1's name.
      version = "swapped";
      ASSERT_TRUE(testing::ServeFile(servers, "cdn-swapped/v1.zip", c.zip));
      ASSERT_TRUE(testing::ServeFile(servers, "cdn-swapped/v1.zip.statement", *c.statement));
    } else if (version != "v1") {
      ASSERT_TRUE(testing::ServeFile(servers, "cdn/" + version + ".zip", c.zip));
      if (c.statement != nullptr) {
        ASSERT_TRUE(testing::ServeFile(servers, "cdn/" + version + ".zip.statement", *c.statement));
      }
    }
    if (c.foreignKey) {
      // The verifier then accepts only a different key, so the operator's own signature is
      // refused.
      fresh.verifier->rule = std::make_shared<PublicKeyVerifier>(std::vector<std::string>{testing::DemoPackageKey()});
    }
    if (version == "swapped") {
      std::string other = testing::ServerAddress(servers.nginxPort) + "cdn-swapped/";
      fresh.UseServers(other, other, u"v1");
    } else {
      fresh.UseServers(Cdn(), Cdn(), DualString(c.version).Wide());
    }
    EXPECT_FALSE(FetchManifest(fresh.engine, fresh.source));
    EXPECT_EQ(fresh.engine.taskIndex.Count(), 0);
    std::vector<std::u16string> calls = fresh.host.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::u16string(u"status:") + c.status), calls.end());
    EXPECT_TRUE(Contains(fresh.Trace(), Narrow(c.trace))) << fresh.Trace();
    // The manifest is refused before decoding. The download, its statement copy and the decoded
    // text are all absent, and no serial reaches the profile.
    EXPECT_FALSE(Contains(fresh.Trace(), Narrow(u"解压upgrade.xml"))) << "not decoded";
    EXPECT_FALSE(FileExists(fresh.Home(u"data\\system\\newupgrade.xml.zip")));
    EXPECT_FALSE(FileExists(fresh.Home(u"data\\system\\newupgrade.xml")));
    EXPECT_FALSE(FileExists(fresh.Home(u"data\\system\\newupgrade.xml.zip.statement")));
    EXPECT_FALSE(FileExists(fresh.ProfileRecord())) << "nothing accepted";
  }
}

// A signed statement binds the manifest to its game, to the version asked
// for and to its moment: another game's manifest, another version's (served
// under the name asked for), and an older release than one accepted before
// are refused, each with its own status and trace line; the highest serial
// accepted is kept in the home directory and in the profile, and deleting
// either does not let the older release in.
TEST_F(FetchManifestTest, StatementBindsGameVersionAndFreshness) {
  const std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><Files><file file=\"data/a.bin\" md5=\"" +
                          testing::Md5Of("a") + "\" size=\"1\" needcompress=\"0\" idx=\"1\" /></Files>";
  const std::string zip = EncodedText(xml);
  // The signature check passes here, so only the claims in the statement decide each case.
  box.verifier->rule = std::make_shared<testing::AnyPublishedSignature>();
  struct Case {
    const char* what;
    std::string statement;
    bool accepted;
    const char16_t* status;  // when refused
    const char16_t* trace;
  } cases[] = {
      {"another game", testing::StandInStatement("bind", zip, 50, "Otherworld"), false,
       u"文件列表属于其他游戏，未下载", u"清单签名声明属于其他游戏（Otherworld）"},
      {"another version", testing::StandInStatement("v0", zip, 50, kDemoGameName, "bind.zip"), false,
       u"文件列表版本不符，未下载", u"清单签名声明的版本不符（v0）"},
      {"another file", testing::StandInStatement("bind", zip, 50, kDemoGameName, "v0.zip"), false,
       u"文件列表版本不符，未下载", u"清单签名声明的版本不符"},
      {"serial 40", testing::StandInStatement("bind", zip, 40), true, nullptr, u"清单签名有效，序号40"},
      {"the same serial again", testing::StandInStatement("bind", zip, 40), true, nullptr, u"清单签名有效"},
      {"serial 41", testing::StandInStatement("bind", zip, 41), true, nullptr, u"清单签名有效，序号41"},
      {"back to serial 40", testing::StandInStatement("bind", zip, 40), false, u"文件列表比已用的旧，未下载",
       u"清单序号40低于已接受的41"},
  };
  box.UseServers(Cdn(), Cdn(), u"bind");
  // The manifest bytes stay the same in every round; only the statement beside them changes.
  ASSERT_TRUE(testing::ServeFile(servers, "cdn/bind.zip", zip));
  // Case order matters. Serial 40 is accepted and an equal serial is accepted again; after 41,
  // going back to 40 is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(testing::ServeFile(servers, "cdn/bind.zip.statement", c.statement));
    box.host.Reset();
    // Tasks are freed each round, so the count reflects only this fetch.
    box.engine.FreeTasks();
    EXPECT_EQ(FetchManifest(box.engine, box.source), c.accepted);
    EXPECT_EQ(box.engine.taskIndex.Count(), c.accepted ? 1 : 0);
    EXPECT_TRUE(Contains(box.Trace(), Narrow(c.trace))) << box.Trace();
    if (!c.accepted) {
      std::vector<std::u16string> calls = box.host.Calls();
      EXPECT_NE(std::find(calls.begin(), calls.end(), std::u16string(u"status:") + c.status), calls.end());
      EXPECT_FALSE(FileExists(box.Home(u"data\\system\\newupgrade.xml.zip")));
    }
  }
  // Each accepted game keeps one line of the form "manifest:<game>=<highest serial>", in both
  // places.
  const std::string kept = "manifest:Velmora=41\n";
  EXPECT_EQ(testing::ReadWholeFile(box.ProfileRecord()), kept);
  EXPECT_EQ(testing::ReadWholeFile(box.Home(u"data\\system\\accepted_serials.txt")), kept);

  // Either record alone still holds the older release back.
  for (const DualString& removed : {box.ProfileRecord(), box.Home(u"data\\system\\accepted_serials.txt")}) {
    ASSERT_TRUE(RemoveFile(removed));
    box.host.Reset();
    EXPECT_FALSE(FetchManifest(box.engine, box.source));
    EXPECT_TRUE(Contains(box.Trace(), Narrow(u"清单序号40低于已接受的41"))) << box.Trace();
    ASSERT_TRUE(testing::WriteWholeFile(removed, kept));
  }
  // Another game's record leaves this one's alone.
  box.engine.SetGameName("Otherworld");
  ASSERT_TRUE(testing::ServeFile(servers, "cdn/bind.zip.statement",
                                 testing::StandInStatement("bind", zip, 3, "Otherworld")));
  EXPECT_TRUE(FetchManifest(box.engine, box.source));
  EXPECT_EQ(testing::ReadWholeFile(box.ProfileRecord()), "manifest:Otherworld=3\nmanifest:Velmora=41\n");
}

// Each entry of a signed manifest must give its MD5, so that every file
// placed is checked against a signed digest; manifests a program writes
// itself (DecodeAndReadManifest, ReadManifest) need none.
TEST_F(FetchManifestTest, SignedManifestEntriesNeedAnMd5) {
  box.verifier->rule = std::make_shared<testing::AnyPublishedSignature>();
  // One entry with a real MD5, one with none, and one whose "M1" does not count as an MD5.
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><Files>"
                    "<file file=\"data/with.bin\" md5=\"" + testing::Md5Of("x") + "\" size=\"1\" />"
                    "<file file=\"data/without.bin\" size=\"1\" />"
                    "<file file=\"data/short.bin\" md5=\"M1\" size=\"1\" />"
                    "</Files>";
  ASSERT_TRUE(testing::ServeFile(servers, "cdn/nomd5.zip", EncodedText(xml)));
  ASSERT_TRUE(testing::ServeFile(servers, "cdn/nomd5.zip.statement", testing::StandInStatement("nomd5", EncodedText(xml))));
  box.UseServers(Cdn(), Cdn(), u"nomd5");
  ASSERT_TRUE(FetchManifest(box.engine, box.source));
  // Through FetchManifest, the signed path, only the entry with a real MD5 becomes a task; the
  // other two each leave a skip line.
  EXPECT_EQ(box.engine.taskIndex.Count(), 1);
  EXPECT_NE(box.engine.FindTask(u"data/with.bin"), nullptr);
  std::string record = box.Trace();
  EXPECT_TRUE(Contains(record, Narrow(u"签名清单的文件没有MD5，跳过：data/without.bin"))) << record;
  EXPECT_TRUE(Contains(record, Narrow(u"签名清单的文件没有MD5，跳过：data/short.bin"))) << record;

  EngineSandbox own;
  // The same text read directly through ReadManifest needs no MD5, so all three entries become
  // tasks.
  ASSERT_TRUE(ReadManifest(own.engine, xml, own.source));
  EXPECT_EQ(own.engine.taskIndex.Count(), 3);
}

}  // namespace
}  // namespace hm
