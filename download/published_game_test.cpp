// A game tree published with hmpack and served by nginx, fetched file by file
// as the scheduler does it: manifest, scheduled transfers (CDN names for
// non-resource files), decompression, local list. Every file must end up
// byte for byte as published.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compress/lzari.h"
#include "download/decompress.h"
#include "download/engine.h"
#include "download/file_address.h"
#include "download/file_task.h"
#include "download/local_list.h"
#include "download/manifest.h"
#include "download/testing/engine_sandbox.h"
#include "download/testing/test_servers.h"
#include "download/transfer.h"

namespace hm {
namespace {

using testing::ReadWholeFile;

TEST(PublishedGame, IsFetchedFileByFile) {
  testing::TestServers servers;
  ASSERT_TRUE(testing::FindTestServers(&servers));
  testing::EngineSandbox box;
  std::string cdn = testing::ServerAddress(servers.nginxPort) + "cdn/";
  box.UseServers(cdn, cdn, u"v1");
  ASSERT_TRUE(FetchManifest(box.engine, box.source));
  ASSERT_EQ(box.engine.taskIndex.Count(), 7);

  std::vector<FileTask*> tasks;
  for (box.engine.taskIndex.Rewind(); !box.engine.taskIndex.AtEnd(); box.engine.taskIndex.Advance()) tasks.push_back(box.engine.taskIndex.Current());
  for (FileTask* task : tasks) {
    std::string name = DualString(task->DownloadName()).Narrow();
    ASSERT_TRUE(box.engine.localFileList.NeedsDownload(task->filename, task->filectime, task)) << name;
    EnsureParentDirectory(task->LocalFileName());
    task->bprocing = 1;
    task->bmul = 1;
    if (!task->isres) task->serverfilename = CdnFileAddress(box.source, task->idx);  // as the scheduler does
    box.engine.scheduledRunning += 1;
    ASSERT_EQ(RunTransfer(box.engine, task), kTransferDone) << name;
    if (task->loadstate == kLoadDownloaded) {
      ASSERT_EQ(task->npc, 1) << name;
      DecompressTask(box.engine, task);
    }
    ASSERT_EQ(task->loadstate, kLoadComplete) << name;
    EXPECT_EQ(task->sizeaccepted, 0) << name;
    box.engine.localFileList.UpdateEntry(task->filectime, task->npc, task->filename, task->md5);
    ASSERT_TRUE(box.engine.localFileList.Save(box.home, box.engine.Host()));

    std::string published = ReadWholeFile(testing::GameFile(servers, name));
    DualString plain = box.home;
    plain += task->filename;
    if (task->npc == 2) {
      // Kept compressed: the local file is the stream.
      std::string stream = ReadWholeFile(task->LocalFileName());
      std::vector<uint8_t> restored;
      ASSERT_EQ(DecodeBuffer(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), &restored),
                LZARI::Status::kOk);
      EXPECT_EQ(std::string(restored.begin(), restored.end()), published) << name;
    } else {
      EXPECT_EQ(ReadWholeFile(plain), published) << name;
      EXPECT_FALSE(FileExists(testing::Join(plain, u".zip"))) << name;
    }
    EXPECT_FALSE(FileExists(testing::Join(task->LocalFileName(), u".tmp"))) << name;
  }
  EXPECT_EQ(box.engine.scheduledRunning, 0);
  EXPECT_FLOAT_EQ(box.engine.budget.Factor(), 1.9487171f) << "1.1 to the 7th";

  // The saved list knows every file now.
  box.engine.localFileList.Free();
  EXPECT_EQ(box.engine.localFileList.Get(box.home, box.engine.Host())->count, 7);
  for (FileTask* task : tasks) EXPECT_FALSE(box.engine.localFileList.NeedsDownload(task->filename, task->filectime, task));
}

}  // namespace
}  // namespace hm
