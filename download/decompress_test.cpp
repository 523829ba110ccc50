#include "download/decompress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "compress/lzari_encoder.h"
#include "download/engine.h"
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
