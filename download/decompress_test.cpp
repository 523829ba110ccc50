#include "download/decompress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "compress/lzari_encoder.h"
#include "download/engine.h"
#include "common/sha256.h"
#include "download/file_digests.h"
#include "download/file_ops.h"
#include "download/file_task.h"
#include "download/testing/engine_sandbox.h"
#include "download/testing/test_servers.h"
#include "download/transfer.h"

namespace hm {
namespace {

using testing::EngineSandbox;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

using testing::Contains;
using testing::Narrow;
std::string Encode(const std::string& bytes) {
  std::vector<uint8_t> out = EncodeBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return std::string(out.begin(), out.end());
}
std::string Sample(size_t size) {
  std::string text;
  while (text.size() < size) text += "scene object " + std::to_string(text.size() % 97) + "\r\n";
  return text.substr(0, size);
}

class DecompressTest : public ::testing::Test {
 protected:
  // A downloaded task whose localfilename (home + name + ".zip") holds `zipped`.
  std::unique_ptr<FileTask> Downloaded(const char16_t* name, const std::string& zipped) {
    std::unique_ptr<FileTask> task(new FileTask);
    task->filename = name;
    task->localfilename = box.Home(name);
    task->localfilename += u".zip";
    task->npc = 1;
    task->loadstate = kLoadDecompressing;
    task->downloadfilesize = static_cast<int32_t>(zipped.size());
    EnsureParentDirectory(task->LocalFileName());
    EXPECT_TRUE(WriteWholeFile(task->LocalFileName(), zipped));
    return task;
  }
  EngineSandbox box;
};

TEST_F(DecompressTest, RestoresTheFileAndRemovesTheDownload) {
  std::string text = Sample(50000);
  auto task = Downloaded(u"data\\scene.xml", Encode(text));
  ASSERT_TRUE(WriteWholeFile(box.Home(u"data\\scene.xml"), "old version"));
  DecompressTask(box.engine, task.get());
  EXPECT_EQ(task->loadstate, kLoadComplete);
  EXPECT_EQ(box.engine.decompressedCount, 1);
  EXPECT_EQ(ReadWholeFile(box.Home(u"data\\scene.xml")), text);
  EXPECT_FALSE(FileExists(task->LocalFileName()));
  EXPECT_FALSE(FileExists(box.Home(u"data\\scene.xml.ztemp")));
}

TEST_F(DecompressTest, FailuresSendTheFileBackForAFreshDownload) {
  // The decoded file cannot be moved into place: a directory holds its name.
  auto blocked = Downloaded(u"data\\blocked.bin", Encode(Sample(3000)));
  CreatePathDirectories(box.Home(u"data\\blocked.bin\\inside"));
  DecompressTask(box.engine, blocked.get());
  EXPECT_EQ(blocked->loadstate, kLoadWaiting);
  EXPECT_EQ(blocked->downloadfilesize, 0);
  EXPECT_EQ(blocked->errortime, 1);
  EXPECT_EQ(box.engine.decompressedCount, 0);
  EXPECT_FALSE(FileExists(blocked->LocalFileName()));
  EXPECT_TRUE(Contains(box.Trace(), Narrow(u"blocked.bin不能访问，请确保该文件不被其他应用访问")));

  // A download too short to be a stream: nothing is moved into place.
  auto broken = Downloaded(u"data\\broken.bin", "ab");
  ASSERT_TRUE(WriteWholeFile(box.Home(u"data\\broken.bin"), "previous"));
  DecompressTask(box.engine, broken.get());
  EXPECT_EQ(broken->loadstate, kLoadWaiting);
  EXPECT_EQ(broken->downloadfilesize, 0);
  EXPECT_EQ(broken->errortime, 1);
  EXPECT_EQ(ReadWholeFile(box.Home(u"data\\broken.bin")), "previous");
  EXPECT_FALSE(FileExists(box.Home(u"data\\broken.bin.ztemp")));
  EXPECT_FALSE(FileExists(broken->LocalFileName()));
}

// The decode bound of a task follows from its manifest size: a stream whose
// output is within the bound of its own length but not of the size its entry
// lists is refused (the manifest's size is that of the stored stream).
TEST_F(DecompressTest, TheBoundFollowsTheEntrysListedSize) {
  const std::string plain(300000, 'a');  // a run: the best an encoder does
  const std::string zipped = Encode(plain);
  ASSERT_LT(MaxDecodedSize(16), plain.size());
  ASSERT_GT(MaxDecodedSize(static_cast<int64_t>(zipped.size())), plain.size());
  struct Case {
    const char16_t* name;
    int32_t listed;
    bool decoded;
  } cases[] = {{u"data\\listed.bin", static_cast<int32_t>(zipped.size()), true},
               {u"data\\unlisted.bin", 0, true},
               {u"data\\short.bin", 16, false}};
  for (const Case& c : cases) {
    auto task = Downloaded(c.name, zipped);
    task->filesize = c.listed;
    DecompressTask(box.engine, task.get());
    EXPECT_EQ(task->loadstate, c.decoded ? kLoadComplete : kLoadWaiting) << Narrow(c.name);
    int64_t size = 0;
    EXPECT_EQ(FileSizeOf(box.Home(c.name), &size) ? size : -1, c.decoded ? 300000 : -1) << Narrow(c.name);
  }
}

// A compressed entry of a current publication carries its decoded size and
// its stream's SHA-256; a hostile CDN's bomb (a few hundred bytes that
// declare or decode to far more) is refused before a byte of it is decoded,
// or stopped at the signed size without a byte past it written.
TEST_F(DecompressTest, ASignedEntryRefusesABomb) {
  const std::string plain = Sample(20000);
  const std::string good = Encode(plain);
  const std::string bomb = Encode(std::string(300000, 'a'));  // 300 KB from a few hundred bytes
  // The same run, its header rewritten to declare 1,000 bytes: the stream
  // goes on past what it declares.
  std::string overlong = bomb;
  overlong[0] = static_cast<char>(1000 & 0xff);
  overlong[1] = static_cast<char>(1000 >> 8);
  overlong[2] = overlong[3] = 0;
  auto digest = [](const std::string& bytes) { return Sha256Digest::FromBytes(Sha256Of(bytes)); };

  struct Case {
    const char* name;
    std::string downloaded;
    StreamListing listing;
    bool decoded;
    bool outputCreated;    // the decoder opened its output at all
    const char16_t* trace;
  } cases[] = {
      {"the listed stream", good, {static_cast<int64_t>(good.size()), 20000, digest(good)}, true, true, nullptr},
      {"another stream in its place", bomb, {static_cast<int64_t>(good.size()), 20000, digest(good)}, false, false,
       u"压缩文件与清单的SHA-256不符"},
      {"a signed stream declaring more than the listed size", bomb,
       {static_cast<int64_t>(bomb.size()), 1000, digest(bomb)}, false, false, u"解压文件声明长度与清单不符"},
      {"a signed stream running past its declared size", overlong,
       {static_cast<int64_t>(overlong.size()), 1000, digest(overlong)}, false, true, u"解压输出超出清单的解压大小"},
      {"an entry of an earlier publication", bomb, {static_cast<int64_t>(bomb.size()), -1, Sha256Digest()}, true,
       true, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    DualString source = box.Home((u"data\\stream" + std::u16string(1, static_cast<char16_t>(u'a' + n)) + u".zip").c_str());
    DualString output = box.Home((u"data\\output" + std::u16string(1, static_cast<char16_t>(u'a' + n++))).c_str());
    EnsureParentDirectory(source);
    ASSERT_TRUE(WriteWholeFile(source, c.downloaded));
    ContentHasher hasher(false, true);
    EXPECT_EQ(DecodeFileLocked(box.engine, output, source, c.listing, &hasher), c.decoded) << c.name;
    int64_t size = -1;
    EXPECT_EQ(FileSizeOf(output, &size), c.outputCreated) << c.name;
    if (c.listing.decodedSize >= 0) {
      EXPECT_LE(size, c.listing.decodedSize) << c.name << ": nothing past the listed size";
    }
    if (c.trace != nullptr) {
      EXPECT_TRUE(box.host.Traced(c.trace)) << c.name << "\n" << box.Trace();
    }
  }
  EXPECT_EQ(ReadWholeFile(box.Home(u"data\\outputa")), plain);
}

// The placed file must be the listed one by its SHA-256 too: a decoded file
// whose MD5 is listed right but whose SHA-256 is not is downloaded again.
TEST_F(DecompressTest, TheDecodedFileMustHaveTheListedSha256) {
  const std::string plain = Sample(5000);
  const std::string zipped = Encode(plain);
  struct Case {
    const char16_t* name;
    std::string listedSha256Of;
    bool placed;
  } cases[] = {{u"data\\right.bin", plain, true}, {u"data\\wrong.bin", plain + "x", false}};
  for (const Case& c : cases) {
    auto task = Downloaded(c.name, zipped);
    task->filesize = static_cast<int32_t>(zipped.size());
    task->md5 = DualString(testing::Md5Of(plain).c_str());
    task->sha256 = Sha256Digest::FromBytes(Sha256Of(c.listedSha256Of));
    task->zipsha256 = Sha256Digest::FromBytes(Sha256Of(zipped));
    task->unzipsize = static_cast<int32_t>(plain.size());
    DecompressTask(box.engine, task.get());
    EXPECT_EQ(task->loadstate, c.placed ? kLoadComplete : kLoadWaiting) << Narrow(c.name);
    EXPECT_EQ(FileExists(box.Home(c.name)), c.placed) << Narrow(c.name);
  }
  EXPECT_TRUE(box.host.Traced(u"wrong.bin文件校验失败（SHA-256不符），重新下载")) << box.Trace();
}

TEST_F(DecompressTest, TheWorkerTakesTheQueueInOrderAndStops) {
  auto a = Downloaded(u"a.bin", Encode(Sample(1000)));
  auto b = Downloaded(u"b.bin", Encode(Sample(2000)));
  {
    std::lock_guard<std::recursive_mutex> guard(box.engine.downloadLock);
    box.engine.decompressQueue.push(a.get());
    box.engine.decompressQueue.push(nullptr);
    box.engine.decompressQueue.push(b.get());
  }
  std::thread worker([&] { DecompressWorker(box.engine); });
  while (b->loadstate != kLoadComplete) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  box.engine.stopFlag = true;
  worker.join();
  EXPECT_EQ(a->loadstate, kLoadComplete);
  EXPECT_EQ(box.engine.decompressedCount, 2);
  EXPECT_EQ(ReadWholeFile(box.Home(u"b.bin")), Sample(2000));
  EXPECT_EQ(box.host.Calls(), std::vector<std::u16string>{u"message:pf空指针"});
}

TEST_F(DecompressTest, AFileThatCannotBePlacedIsDownloadedAgainFromZero) {
  testing::TestServers servers;
  ASSERT_TRUE(testing::FindTestServers(&servers));
  std::string text = Sample(40000);
  ASSERT_TRUE(testing::ServeFile(servers, "cdn/again.xml.zip", Encode(text)));
  std::string address = testing::ServerAddress(servers.nginxPort) + "cdn/again.xml.zip";
  auto task = Downloaded(u"again.xml", "");
  task->serverfilename = address.c_str();
  task->loadstate = kLoadWaiting;
  task->downloadfilesize = 0;
  task->bprocing = 1;
  task->filesize = static_cast<int32_t>(Encode(text).size());

  CreatePathDirectories(box.Home(u"again.xml\\inside"));
  ASSERT_EQ(RunTransfer(box.engine, task.get()), kTransferDone);
  ASSERT_EQ(task->loadstate, kLoadDownloaded);
  DecompressTask(box.engine, task.get());
  EXPECT_EQ(task->loadstate, kLoadWaiting);
  EXPECT_EQ(task->downloadfilesize, 0) << "no range next time";
  EXPECT_FALSE(FileExists(testing::Join(task->LocalFileName(), u".tmp")));

  std::error_code error;
  std::filesystem::remove_all(box.temp.root() / "Player Home" / "again.xml", error);
  ASSERT_FALSE(DirectoryExists(box.Home(u"again.xml")));
  ASSERT_EQ(RunTransfer(box.engine, task.get()), kTransferDone);
  DecompressTask(box.engine, task.get());
  EXPECT_EQ(task->loadstate, kLoadComplete);
  EXPECT_EQ(ReadWholeFile(box.Home(u"again.xml")), text);
}

}  // namespace
}  // namespace hm
