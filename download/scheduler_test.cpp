#include "download/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/file_helpers.h"
#include "common/file_open.h"
#include "common/md5.h"
#include "common/signature_check.h"
#include "common/testing/demo_keys.h"
#include "compress/lzari_encoder.h"
#include "download/decompress.h"
#include "download/file_ops.h"
#include "download/engine.h"
#include "download/file_task.h"
#include "download/local_list.h"
#include "download/manifest.h"
#include "download/partial_files.h"
#include "download/testing/engine_sandbox.h"
#include "download/testing/scheduler_test_host.h"
#include "download/testing/test_servers.h"

namespace hm {
namespace {

using testing::EngineSandbox;
using testing::ReadWholeFile;
using testing::TestHost;
using testing::TestServers;
using testing::Contains;

struct GameFile {
  std::string name;   // as in the manifest
  std::string bytes;  // as on the player's disk
  int npc = 0;
  bool first = false;
  bool res = false;
};

std::string Bytes(size_t size, int seed) {
  std::string out(size, '\0');
  uint32_t x = 2463534242u + seed;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>("abcdefgh"[x % 8]);
  }
  return out;
}

using testing::Md5Of;

std::string Encode(const std::string& bytes) {
  std::vector<uint8_t> out = EncodeBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return std::string(out.begin(), out.end());
}

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::FindTestServers(&servers));
    // Publish() writes and serves its own manifests, with a stand-in
    // signature; the tests of the signature itself set the real rule.
    box.verifier->rule = std::make_shared<testing::AnyPublishedSignature>();
    host.traceTo = &box.host;
    host.target.accountId = u"player";
    host.target.characterSlot = 3;
    worker = std::thread([this] { DecompressWorker(engine); });
  }
  void TearDown() override {
    engine.stopFlag = true;
    if (!stopped) scheduler.StopDownloads();
    if (worker.joinable()) worker.join();
  }

  // Publishes `files` as version `version` in www/<folder>/ (CDN and resource
  // address alike), with a stand-in signature unless `withSignature` is
  // false, and points the download at it.
  void Publish(const std::string& folder, const std::string& version, const std::vector<GameFile>& files,
               bool withSignature = true) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<Files>\n";
    for (size_t i = 0; i < files.size(); ++i) {
      const GameFile& f = files[i];
      std::string stored = f.npc != 0 ? Encode(f.bytes) : f.bytes;
      std::string idx = std::to_string(i + 1);
      // The MD5 of the file as it stays on the player's disk.
      std::string md5 = Md5Of(f.npc == 2 ? stored : f.bytes);
      xml += "<file file=\"" + f.name + "\" ctime=\"100\" md5=\"" + md5 + "\" needcompress=\"" + std::to_string(f.npc) +
             "\" size=\"" + std::to_string(stored.size()) + "\" NeedFirstDownLoad=\"" + (f.first ? "1" : "0") +
             "\" isres=\"" + (f.res ? "1" : "0") + "\" idx=\"" + idx + "\" />\n";
      std::string path = f.res ? folder + "/" + f.name + (f.npc != 0 ? ".zip" : "")
                               : folder + "/" + version + "/" + version + "_" + idx + ".my";
      ASSERT_TRUE(testing::ServeFile(servers, path, stored)) << path;
      served[f.name] = path;
    }
    xml += "</Files>\n";
    const std::string zip = Encode(xml);
    ASSERT_TRUE(testing::ServeFile(servers, folder + "/" + version + ".zip", zip));
    if (withSignature) {
      ASSERT_TRUE(testing::ServeFile(servers, folder + "/" + version + ".zip.statement",
                                     testing::StandInStatement(version, zip)));
    }
    std::string address = testing::ServerAddress(servers.nginxPort) + folder + "/";
    UseServers(address, address, DualString(version.c_str()).Wide());
    host.target.serverAddress = u"127.0.0.1";
  }

  // The program's values as the host hands them to the scheduler.
  void UseServers(const std::string& cdn, const std::string& res, const char16_t* version) {
    box.UseServers(cdn, res, version);
    host.target.cdnAddress = box.source.cdnAddress;
    host.target.resourceAddress = box.source.resourceAddress;
    host.target.clientVersion = box.source.clientVersion;
  }

  // Ticks (faster than the real second) until `done` or the limit.
  bool TickUntil(const std::function<bool()>& done, int maxTicks = 400) {
    for (int i = 0; i < maxTicks; ++i) {
      if (done()) return true;
      scheduler.DownloadTick();
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return done();
  }
  bool Finished() { return host.Has("gameview:"); }
  // A new start: the engine's tables from the manifest and the saved local
  // list, as when the program starts again.
  void Restart() {
    scheduler.StopDownloads();
    worker.join();
    engine.stopFlag = false;
    worker = std::thread([this] { DecompressWorker(engine); });
    host.Clear();
    scheduler.SetDownloadStarted(false);
    scheduler.StartDownload();
  }

  std::string OnDisk(const char16_t* relative) { return ReadWholeFile(box.Home(relative)); }

  // Where Publish put each file ("/" separators under the nginx root).
  std::map<std::string, std::string> served;
  TestServers servers;
  EngineSandbox box;
  TestHost host;
  DownloadEngine engine{host, box.verifier};
  DownloadScheduler scheduler{engine, host, host, box.home};
  std::thread worker;
  bool stopped = false;
};

const char kFirstScene[] = "data/GameResources/FirstScene/FirstScene.tresource";
const char kLrMini[] = "data/GameResources/Characters/player/LR/LRmini.tresource";
const char kYxMini[] = "data/GameResources/Characters/player/YX/YXmini.tresource";

TEST_F(SchedulerTest, EmptyManifestFinishesAtOnce) {
  Publish("sched-empty", "e1", {});
  scheduler.StartDownload();
  EXPECT_EQ(scheduler.Counters().firstTotal, 0);
  EXPECT_TRUE(host.Has("gameview:"));
  EXPECT_TRUE(host.Has("launch:player"));
  EXPECT_FALSE(host.Has("plugin:DownloadFinished")) << "nothing was reported as started";
}

TEST_F(SchedulerTest, StartGuardsAndRetryTimers) {
  // No account: the server choice, and the download is not started.
  host.target.accountId = u"";
  scheduler.StartDownload();
  EXPECT_TRUE(host.Has("choice:"));
  EXPECT_FALSE(scheduler.DownloadStarted());
  host.target.accountId = u"player";

  // No version yet: polled every 500 ms until one is known.
  host.target.clientVersion = u"";
  host.target.serverAddress = u"127.0.0.1";
  host.Clear();
  scheduler.StartDownload();
  EXPECT_TRUE(host.Has("status:" + testing::Narrow(u"获取版本信息")));
  EXPECT_TRUE(host.Has("timer:2:500"));
  scheduler.StartDownload();
  EXPECT_EQ(host.Count("timer:2"), 1) << "a started download ignores a second start";

  // The version arrives; the manifest cannot be fetched (404): one retry at
  // once, then 3 s, the notice, and 60 s.
  std::string missing = testing::ServerAddress(servers.faultPort) + "status/404/";
  UseServers(missing, missing, u"nov");
  host.Clear();
  scheduler.OnTimer(kTimerVersionPoll);
  EXPECT_TRUE(host.Has("kill:2"));
  EXPECT_TRUE(host.Has("timer:20:3000"));
  EXPECT_EQ(scheduler.Counters().firstTotal, 0);
  scheduler.OnTimer(kTimerRetryNotice);
  EXPECT_TRUE(host.Has("status:" + testing::Narrow(u"60秒钟后重连")));
  EXPECT_TRUE(host.Has("timer:10:60000"));
  EXPECT_FALSE(scheduler.DownloadStarted());
  host.Clear();
  scheduler.OnTimer(kTimerRetry);
  EXPECT_TRUE(host.Has("kill:10"));
  EXPECT_TRUE(host.Has("timer:20:3000")) << "and so on, for ever";
}

// A download starts only from the operator's signed manifest: an unsigned
// one, one with a signature not the operator's and the operator's manifest
// checked with another key place nothing, say why and go to the retry; the
// fixture's game, signed with the operator's key, downloads.
TEST_F(SchedulerTest, OnlyTheOperatorsSignedManifestIsDownloaded) {
  box.verifier->rule = testing::DemoManifestVerifier();
  const std::string cdn = testing::ServerAddress(servers.nginxPort) + "cdn/";
  std::vector<GameFile> files = {{"data/a.bin", Bytes(100, 1), 0, true}};
  Publish("sched-unsigned", "u1", files, false);
  Publish("sched-forged", "x1", files);
  struct Case {
    const char* folder;
    const char16_t* version;
    bool foreignKey;
    const char16_t* status;
  } cases[] = {
      {"sched-unsigned", u"u1", false, u"文件列表没有签名，未下载"},
      {"sched-forged", u"x1", false, u"文件列表签名无效，未下载"},
      {"cdn", u"v1", true, u"文件列表签名无效，未下载"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    if (c.foreignKey) {
      box.verifier->rule =
          std::make_shared<PublicKeyVerifier>(std::vector<std::string>{testing::DemoPackageKey()});
    }
    std::string address = testing::ServerAddress(servers.nginxPort) + c.folder + "/";
    UseServers(address, address, c.version);
    host.Clear();
    scheduler.StartDownload();
    EXPECT_TRUE(host.Has("status:" + testing::Narrow(c.status)));
    EXPECT_TRUE(host.Has("timer:20:3000")) << "the retry path";
    EXPECT_EQ(scheduler.Counters().firstTotal, 0);
    EXPECT_EQ(engine.taskIndex.Count(), 0);
    EXPECT_FALSE(TickUntil([&] { return Finished(); }, 10));
    EXPECT_FALSE(FileExists(box.Home(u"data\\a.bin")));
    EXPECT_FALSE(FileExists(box.Home(u"data\\xml\\advloadsceneobjects.xml")));
    scheduler.OnTimer(kTimerRetryNotice);
  }

  box.verifier->rule = testing::DemoManifestVerifier();
  UseServers(cdn, cdn, u"v1");
  scheduler.StartDownload();
  ASSERT_TRUE(TickUntil([&] { return Finished(); }));
  EXPECT_EQ(OnDisk(u"data\\xml\\advloadsceneobjects.xml"),
            testing::ReadWholeFile(testing::GameFile(servers, "data/xml/AdvLoadSceneObjects.xml")));
}

TEST_F(SchedulerTest, FirstDownloadCompletesWithEveryKindOfFile) {
  std::vector<GameFile> files = {
      {kFirstScene, Bytes(30000, 1), 1, false, false},
      {kLrMini, Bytes(5000, 2), 1, false, true},
      {"data/plain.bin", Bytes(9000, 3), 0, true, false},
      {"data/kept.bin", Bytes(7000, 4), 2, true, false},
      {"data/later.bin", Bytes(4000, 5), 0, false, false},
  };
  Publish("sched-full", "f1", files);
  // A stale copy of a file left out of the first set goes.
  EnsureParentDirectory(box.Home(u"data\\later.bin"));
  ASSERT_TRUE(testing::WriteWholeFile(box.Home(u"data\\later.bin"), "old"));
  scheduler.StartDownload();
  EXPECT_EQ(scheduler.Counters().firstTotal, 4);
  EXPECT_EQ(scheduler.Counters().toDecompress, 2);
  EXPECT_FALSE(FileExists(box.Home(u"data\\later.bin")));
  ASSERT_TRUE(TickUntil([&] { return Finished(); }));

  EXPECT_EQ(OnDisk(u"data\\gameresources\\firstscene\\firstscene.tresource"), files[0].bytes);
  EXPECT_EQ(OnDisk(u"data\\gameresources\\characters\\player\\lr\\lrmini.tresource"), files[1].bytes);
  EXPECT_EQ(OnDisk(u"data\\plain.bin"), files[2].bytes);
  EXPECT_EQ(OnDisk(u"data\\kept.bin.zip"), Encode(files[3].bytes)) << "needcompress 2 stays compressed";
  EXPECT_FALSE(FileExists(box.Home(u"data\\later.bin")));

  std::vector<std::string> calls = host.Calls();
  auto at = [&](const std::string& call) {
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i] == call) return static_cast<int>(i);
    }
    return -1;
  };
  ASSERT_GE(at("plugin:DownloadStart"), 0);
  ASSERT_GE(at("plugin:DownloadFinished"), 0);
  EXPECT_LT(at("plugin:DownloadStart"), at("plugin:DownloadFinished"));
  EXPECT_GT(host.Count("plugin:Percent="), 0);
  EXPECT_TRUE(host.Has("launch:player"));

  // The local list names every completed file, so a second run needs nothing.
  std::string list = OnDisk(u"data\\system\\upgrade.xml");
  for (const char* key : {"data\\gameresources\\firstscene\\firstscene.tresource", "data\\plain.bin",
                          "data\\kept.bin"}) {
    EXPECT_NE(list.find(key), std::string::npos) << key;
  }
  EXPECT_EQ(scheduler.Counters().firstTotal, 0) << "counters reset for the idle phase";
}

TEST_F(SchedulerTest, PartialFilesOfAnEarlierRunAreResumedOnlyWhenTheyMatch) {
  std::vector<GameFile> files = {
      {"data/same.bin", Bytes(20000, 1), 0, true},
      {"data/other.bin", Bytes(20000, 2), 0, true},
  };
  Publish("sched-resume", "q1", files);
  // An earlier run left both .tmp files; only the first was of this entry.
  ASSERT_TRUE(FetchManifest(engine, box.source));
  FileTask* same = engine.FindTask(u"data/same.bin");
  ASSERT_NE(same, nullptr);
  EnsureParentDirectory(same->LocalFileName());
  RecordPartialIdentity(*same);
  ASSERT_TRUE(testing::WriteWholeFile(testing::Join(same->LocalFileName(), u".tmp"), files[0].bytes.substr(0, 5000)));
  FileTask* other = engine.FindTask(u"data/other.bin");
  ASSERT_TRUE(testing::WriteWholeFile(testing::Join(other->LocalFileName(), u".tmp"), std::string(5000, 'x')));
  engine.FreeTasks();

  scheduler.StartDownload();
  same = engine.FindTask(u"data/same.bin");
  other = engine.FindTask(u"data/other.bin");
  EXPECT_EQ(same->downloadfilesize.load(), 5000) << "resumed from the earlier run's file";
  EXPECT_EQ(other->downloadfilesize.load(), 0) << "a file of unknown origin starts over";
  EXPECT_FALSE(FileExists(testing::Join(other->LocalFileName(), u".tmp")));
  ASSERT_TRUE(TickUntil([&] { return Finished(); }));
  EXPECT_EQ(OnDisk(u"data\\same.bin"), files[0].bytes);
  EXPECT_EQ(OnDisk(u"data\\other.bin"), files[1].bytes);
  EXPECT_FALSE(FileExists(box.Home(u"data\\same.bin.tmp.id"))) << "the identity goes with the file";
}

TEST_F(SchedulerTest, OnDemandModeAndCharacterSlot) {
  std::vector<GameFile> files = {
      {kFirstScene, Bytes(100, 1)},          {kLrMini, Bytes(100, 2)},
      {kYxMini, Bytes(100, 3)},              {"data/marked.bin", Bytes(100, 4), 0, true},
      {"data/other.bin", Bytes(100, 5)},
  };
  Publish("sched-modes", "m1", files);
  struct Case {
    const char16_t* onDemand;
    int32_t slot;
    int32_t expected;
  } cases[] = {{u"1", 3, 3}, {u"1", 2, 3}, {u"1", 1, 2}, {u"0", 3, 5}};
  for (const Case& c : cases) {
    engine.FreeTasks();
    engine.localFileList.Free();
    scheduler.ActiveTasks().Clear();
    scheduler.ProgressTasks().Clear();
    host.onDemand = c.onDemand;
    host.target.characterSlot = c.slot;
    scheduler.SetDownloadStarted(false);
    scheduler.StartDownload();
    EXPECT_EQ(scheduler.Counters().firstTotal, c.expected)
        << "on-demand " << DualString(c.onDemand).Narrow() << ", slot " << c.slot;
    FileTask* lr = engine.FindTask(DualString(kLrMini));
    ASSERT_NE(lr, nullptr);
    EXPECT_EQ(scheduler.ActiveTasks().Find(lr->filename.Narrow()) != nullptr, c.slot == 3 || c.onDemand[0] == u'0');
  }
}

TEST_F(SchedulerTest, BudgetIsClampedAndCountsRunningTransfers) {
  std::vector<GameFile> files;
  for (int i = 0; i < 8; ++i) files.push_back({"data/f" + std::to_string(i) + ".bin", Bytes(100, i), 0, true});
  Publish("sched-budget", "b1", files);
  host.onDemand = u"1";
  struct Case {
    float factor;
    int expectedStarts;
  } cases[] = {{0.5f, 2}, {3.7f, 3}, {35.0f, 8}};
  for (const Case& c : cases) {
    engine.FreeTasks();
    engine.localFileList.Free();
    RemoveFile(box.Home(u"data\\system\\upgrade.xml"));  // every file needed again
    scheduler.ActiveTasks().Clear();
    scheduler.ProgressTasks().Clear();
    scheduler.SetDownloadStarted(false);
    scheduler.StartDownload();
    ASSERT_EQ(scheduler.Counters().firstTotal, 8);
    scheduler.DownloadTick();  // admits every task
    engine.budget.Reset(c.factor);
    scheduler.DownloadTick();  // starts transfers within the budget
    int started = 0;
    for (engine.taskIndex.Rewind(); !engine.taskIndex.AtEnd(); engine.taskIndex.Advance()) started += engine.taskIndex.Current()->bmul.load();
    EXPECT_EQ(started, c.expectedStarts) << "factor " << c.factor;
    // Let them end before the next case frees the tasks.
    ASSERT_TRUE(TickUntil([&] {
      for (engine.taskIndex.Rewind(); !engine.taskIndex.AtEnd(); engine.taskIndex.Advance()) {
        if (engine.taskIndex.Current()->binthread) return false;
      }
      return true;
    }));
  }
}

TEST_F(SchedulerTest, FactorLimitsAfterAPass) {
  Publish("sched-factor", "c1", {{"data/x.bin", Bytes(10, 1), 0, true}});
  scheduler.StartDownload();
  for (float start : {0.5f, 35.0f}) {
    engine.budget.Reset(start);
    scheduler.DownloadTick();
    EXPECT_EQ(engine.budget.Factor(), start < 1 ? 1.0f : 30.0f);
  }
}

TEST_F(SchedulerTest, SevenFailuresPauseTwentyPasses) {
  Publish("sched-fail", "s1", {{"data/missing.bin", Bytes(10, 1), 0, true}});
  scheduler.StartDownload();
  FileTask* task = engine.FindTask(u"data/missing.bin");
  ASSERT_NE(task, nullptr);
  scheduler.DownloadTick();  // admitted
  {
    std::lock_guard<std::recursive_mutex> guard(engine.downloadLock);
    task->errortime = 7;
  }
  scheduler.DownloadTick();
  EXPECT_EQ(task->errortime.load(), 0);
  EXPECT_EQ(task->waitpasses, 20);
  for (int i = 0; i < 20; ++i) scheduler.DownloadTick();
  EXPECT_EQ(task->waitpasses, 0);
  EXPECT_FALSE(task->bmul) << "no transfer during the pause";
  scheduler.DownloadTick();
  EXPECT_TRUE(task->bmul) << "started again after the pause";
}

TEST_F(SchedulerTest, OnDemandRequests) {
  std::vector<GameFile> files = {
      {"data/first.bin", Bytes(100, 1), 0, true},
      {"data/wanted.bin", Bytes(3000, 2), 1},
      {"data/present.bin", Bytes(100, 3)},
  };
  Publish("sched-req", "r1", files);
  scheduler.StartDownload();
  ASSERT_TRUE(TickUntil([&] { return Finished(); }));

  ASSERT_TRUE(testing::WriteWholeFile(box.Home(u"data\\present.bin"), "here"));
  EXPECT_FALSE(scheduler.RequestDownload(u"data/present.bin")) << "already on disk";

  EXPECT_TRUE(scheduler.RequestDownload(u"Data/Wanted.bin"));
  EXPECT_FALSE(scheduler.RequestDownload(u"data/wanted.bin")) << "pending until it is finished";
  ASSERT_TRUE(TickUntil([&] { return OnDisk(u"data\\wanted.bin") == files[1].bytes; }));

  // Unknown names get the marker, inside the home directory only.
  std::string cdn = testing::ServerAddress(servers.nginxPort) + "sched-req/";
  std::string unknown = cdn + "data/nothing.bin";
  EXPECT_TRUE(scheduler.RequestDownload(DualString(unknown.c_str())));
  EXPECT_EQ(OnDisk(u"data\\nothing.bin.temp"), "n");
  std::string escape = cdn + "../../outside.bin";
  EXPECT_TRUE(scheduler.RequestDownload(DualString(escape.c_str())));
  EXPECT_FALSE(FileExists(box.Home(u"..\\..\\outside.bin.temp")));
  EXPECT_FALSE(FileExists(box.Home(u"..\\outside.bin.temp")));
}

TEST_F(SchedulerTest, MapLoadingProgressGoesToTheGame) {
  Publish("sched-map", "p1", {{"data/first.bin", Bytes(10, 1), 0, true}, {"data/big.bin", Bytes(8192, 2)}});
  scheduler.StartDownload();
  ASSERT_TRUE(TickUntil([&] { return Finished(); }));
  host.attached = true;
  scheduler.BeginMapLoading();
  ASSERT_TRUE(scheduler.RequestDownload(u"data/big.bin"));
  FileTask* big = engine.FindTask(u"data/big.bin");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(scheduler.Counters().totalBytes, 8192);
  host.Clear();
  big->downloadfilesize = 2048;  // as a transfer would have it part-way
  scheduler.DownloadTick();
  EXPECT_TRUE(host.Has("game:p,0.25:2048:8192")) << ::testing::PrintToString(host.Calls());
  ASSERT_TRUE(TickUntil([&] { return OnDisk(u"data\\big.bin").size() == 8192; }));
  host.Clear();
  scheduler.DownloadTick();
  EXPECT_EQ(host.Count("game:"), 0) << "f = 1 is not reported";
  scheduler.EndMapLoading();
  big->downloadfilesize = 100;
  scheduler.DownloadTick();
  EXPECT_EQ(host.Count("game:"), 0) << "no reports after the map loaded";
}

TEST_F(SchedulerTest, AcceptedSizeIsCountedButNotListed) {
  Publish("sched-size", "z1", {{"data/a.bin", Bytes(10, 1), 0, true}, {"data/b.bin", Bytes(10, 2), 0, true}});
  scheduler.StartDownload();
  scheduler.DownloadTick();
  FileTask* a = engine.FindTask(u"data/a.bin");
  FileTask* b = engine.FindTask(u"data/b.bin");
  ASSERT_EQ(scheduler.Counters().firstTotal, 2);
  ASSERT_TRUE(a->bprocing && b->bprocing);
  a->sizeaccepted = 1;
  engine.SetLoadState(a, kLoadComplete);
  engine.SetLoadState(b, kLoadComplete);
  scheduler.DownloadTick();
  EXPECT_TRUE(Finished()) << "both count as done, so the first download is over";
  std::string list = OnDisk(u"data\\system\\upgrade.xml");
  EXPECT_EQ(list.find("data\\a.bin"), std::string::npos);
  EXPECT_NE(list.find("data\\b.bin"), std::string::npos);
}

TEST_F(SchedulerTest, StopWaitsForRunningTransfers) {
  // Slow bodies from the fault server: 64 KB in 4 KB pieces every 50 ms.
  // The manifest's sizes are those of the slow bodies.
  Publish("sched-stop", "t1", {{"data/s1.bin", Bytes(65536, 1), 0, true}, {"data/s2.bin", Bytes(65536, 2), 0, true}});
  scheduler.StartDownload();
  scheduler.DownloadTick();
  std::string slow = testing::ServerAddress(servers.faultPort) + "slow/65536/4096/50/";
  for (const char16_t* name : {u"data/s1.bin", u"data/s2.bin"}) {
    FileTask* task = engine.FindTask(name);
    task->isres = 1;  // fetched from serverfilename as it stands
    task->serverfilename = DualString((slow + "x.bin").c_str());
  }
  scheduler.DownloadTick();
  ASSERT_TRUE(TickUntil([&] { return box.Trace().size() > 0 && engine.FindTask(u"data/s1.bin")->downloadfilesize > 0; }, 200));
  DualString temp1(box.Home(u"data\\s1.bin.tmp"));
  scheduler.StopDownloads();
  stopped = true;
  std::string first = ReadWholeFile(temp1);
  EXPECT_FALSE(first.empty()) << "the partial file stays for a resume";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ReadWholeFile(temp1).size(), first.size()) << "nothing writes after StopDownloads returned";
  EXPECT_EQ(engine.taskIndex.Count(), 0);
}

}  // namespace
}  // namespace hm

namespace hm {
namespace {

// A byte of each of the files changed on the CDN, lengths kept: for every
// kind of file, nothing is placed, listed or reported complete; once the CDN
// serves the right bytes again, the same run completes with them.
TEST_F(SchedulerTest, CorruptFilesAreNeverPlacedOrListed) {
  std::vector<GameFile> files = {
      {"data/plain.exe", Bytes(9000, 1), 0, true},
      {"data/scene.bin", Bytes(30000, 2), 1, true},
      {"data/kept.bin", Bytes(7000, 3), 2, true},
  };
  Publish("sched-corrupt", "c1", files);
  std::map<std::string, std::string> good;
  for (const GameFile& f : files) {
    std::string stored = f.npc != 0 ? Encode(f.bytes) : f.bytes;
    good[f.name] = stored;
    std::string bad = stored;
    bad[bad.size() - 2] ^= 0x20;  // near the end: a decode still runs to its length
    ASSERT_TRUE(testing::ServeFile(servers, served[f.name], bad));
  }
  scheduler.StartDownload();
  EXPECT_FALSE(TickUntil([&] { return Finished(); }, 60));
  EXPECT_FALSE(FileExists(box.Home(u"data\\plain.exe")));
  EXPECT_FALSE(FileExists(box.Home(u"data\\scene.bin")));
  EXPECT_FALSE(FileExists(box.Home(u"data\\kept.bin.zip")));
  std::string list = OnDisk(u"data\\system\\upgrade.xml");
  for (const char* key : {"plain.exe", "scene.bin", "kept.bin"}) EXPECT_EQ(list.find(key), std::string::npos) << key;
  EXPECT_TRUE(box.host.Traced(u"plain.exe文件校验失败"));
  EXPECT_TRUE(box.host.Traced(u"kept.bin文件校验失败"));
  EXPECT_TRUE(box.host.Traced(u"scene.bin文件校验失败") || box.host.Traced(u"scene.bin解压失败"));

  for (const GameFile& f : files) ASSERT_TRUE(testing::ServeFile(servers, served[f.name], good[f.name]));
  ASSERT_TRUE(TickUntil([&] { return Finished(); }, 800));
  EXPECT_EQ(OnDisk(u"data\\plain.exe"), files[0].bytes);
  EXPECT_EQ(OnDisk(u"data\\scene.bin"), files[1].bytes);
  EXPECT_EQ(OnDisk(u"data\\kept.bin.zip"), Encode(files[2].bytes));
}

// The next start of the program finds a listed file gone from the disk and
// downloads it again.
TEST_F(SchedulerTest, AListedFileMissingFromDiskIsDownloadedAgain) {
  std::vector<GameFile> files = {{"data/vlm.exe", Bytes(8000, 1), 0, true},
                                 {"data/other.bin", Bytes(8000, 2), 1, true}};
  Publish("sched-missing", "m1", files);
  scheduler.StartDownload();
  ASSERT_TRUE(TickUntil([&] { return Finished(); }));
  ASSERT_TRUE(RemoveFile(box.Home(u"data\\vlm.exe")));
  ASSERT_TRUE(RemoveFile(box.Home(u"data\\other.bin")));

  // A new start: the engine's tables from the manifest and the saved list.
  scheduler.StopDownloads();
  worker.join();
  engine.stopFlag = false;
  worker = std::thread([this] { DecompressWorker(engine); });
  host.Clear();
  scheduler.SetDownloadStarted(false);
  scheduler.StartDownload();
  EXPECT_EQ(scheduler.Counters().firstTotal, 2);
  ASSERT_TRUE(TickUntil([&] { return Finished(); }));
  EXPECT_EQ(OnDisk(u"data\\vlm.exe"), files[0].bytes);
  EXPECT_EQ(OnDisk(u"data\\other.bin"), files[1].bytes);
}

// A home directory adopted with planted programs: an ".exe" or ".dll" the
// local list calls current is compared with the manifest's MD5 and, when it
// differs, fetched again with the first-download set, even where the set
// would leave it out (on demand); an intact one, and a planted file that is
// neither, are left alone.
TEST_F(SchedulerTest, APlantedProgramListedAsCurrentIsFetchedAgain) {
  std::vector<GameFile> files = {{"bin/Game.DLL", Bytes(6000, 1), 0, false},
                                 {"bin/vlm.exe", Bytes(6000, 2), 0, true},
                                 {"bin/intact.dll", Bytes(6000, 3), 0, true},
                                 {"data/table.bin", Bytes(6000, 4), 0, true}};
  Publish("sched-planted", "p1", files);
  host.onDemand = u"0";  // everything in the first set, to list it all
  scheduler.StartDownload();
  ASSERT_TRUE(TickUntil([&] { return Finished(); }));
  const char16_t* planted[] = {u"bin\\game.dll", u"bin\\vlm.exe", u"data\\table.bin"};
  for (const char16_t* name : planted) ASSERT_TRUE(testing::WriteWholeFile(box.Home(name), "planted"));

  host.onDemand = u"1";  // "bin/Game.DLL" is not a first-download file now
  Restart();
  EXPECT_EQ(scheduler.Counters().firstTotal, 2) << box.Trace();
  for (const char16_t* key : {u"bin\\game.dll", u"bin\\vlm.exe"}) {
    EXPECT_TRUE(box.host.Traced(u"程序文件与清单的MD5不符，重新下载：" + std::u16string(key))) << box.Trace();
  }
  ASSERT_TRUE(TickUntil([&] { return Finished(); }));
  EXPECT_EQ(OnDisk(u"bin\\game.dll"), files[0].bytes);
  EXPECT_EQ(OnDisk(u"bin\\vlm.exe"), files[1].bytes);
  EXPECT_EQ(OnDisk(u"bin\\intact.dll"), files[2].bytes);
  EXPECT_EQ(OnDisk(u"data\\table.bin"), "planted") << "only programs and libraries are hashed";
  EXPECT_FALSE(Contains(box.Trace(), "intact.dll")) << box.Trace();
}

// The bytes the first-download set still needs are compared with the free
// space of the home directory's drive before any transfer: a set one byte
// too large is refused (status, trace line, nothing fetched, no start told);
// one that just fits is downloaded.
TEST_F(SchedulerTest, AFirstSetLargerThanTheFreeSpaceIsRefusedBeforeAnyTransfer) {
  std::vector<GameFile> files = {{"data/a.bin", Bytes(9000, 1), 0, true}, {"data/b.bin", Bytes(7000, 2), 0, true}};
  Publish("sched-disk", "d1", files);
  host.freeBytes = 15999;
  scheduler.StartDownload();
  EXPECT_TRUE(box.host.Traced(u"first-download set refused: needs 16000 bytes, 15999 free")) << box.Trace();
  EXPECT_EQ(host.Count("status:" + testing::Narrow(u"磁盘空间不足")), 1);
  EXPECT_EQ(scheduler.Counters().firstTotal, 0);
  for (int i = 0; i < 5; ++i) scheduler.DownloadTick();
  scheduler.StartDownload();  // a second start request does not retry it
  EXPECT_FALSE(FileExists(box.Home(u"data\\a.bin")));
  EXPECT_FALSE(FileExists(box.Home(u"data\\a.bin.tmp")));
  EXPECT_FALSE(host.Has("plugin:DownloadStart"));
  EXPECT_FALSE(Finished());

  host.freeBytes = 16000;
  Restart();
  EXPECT_EQ(scheduler.Counters().firstTotal, 2);
  ASSERT_TRUE(TickUntil([&] { return Finished(); }));
  EXPECT_EQ(OnDisk(u"data\\b.bin"), files[1].bytes);
}

// A stream whose header declares far more than its bytes can hold (here 64 MB
// from 28 bytes) never becomes a large file: refused before decoding or cut
// off when the input runs out, and retried as a failure.
TEST_F(SchedulerTest, ABogusStreamNeverWritesPastItsBound) {
  std::vector<GameFile> files = {{"data/bogus.bin", Bytes(100, 1), 1, true}};
  Publish("sched-bogus", "b1", files);
  std::string bogus = std::string("\x00\x00\x00\x04", 4) + std::string(24, '\x5a');
  ASSERT_TRUE(testing::ServeFile(servers, served["data/bogus.bin"], bogus));
  // The manifest's size is that of the stored file: serve a manifest that
  // says 28 bytes for it (with the MD5 a signed manifest gives every file).
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<Files>\n<file file=\"data/bogus.bin\" ctime=\"1\" "
                    "md5=\"" + Md5Of(files[0].bytes) + "\" needcompress=\"1\" size=\"28\" NeedFirstDownLoad=\"1\" "
                    "isres=\"0\" idx=\"1\" />\n</Files>\n";
  ASSERT_TRUE(testing::ServeFile(servers, "sched-bogus/b1.zip", Encode(xml)));
  ASSERT_TRUE(testing::ServeFile(servers, "sched-bogus/b1.zip.statement", testing::StandInStatement("b1", Encode(xml))));
  scheduler.StartDownload();
  EXPECT_FALSE(TickUntil([&] { return Finished(); }, 40));
  EXPECT_TRUE(box.host.Traced(u"解压失败"));
  // Counted as failures: it has some, or it has had seven and waits its pause.
  // How many attempts fit in the ticks above depends on the machine (a pause
  // may just have ended), so the next ticks show it.
  FileTask* task = engine.FindTask(u"data/bogus.bin");
  EXPECT_TRUE(TickUntil([&] { return task->errortime > 0 || task->waitpasses > 0; }, 40));
  for (const char16_t* name : {u"data\\bogus.bin", u"data\\bogus.bin.ztemp"}) {
    int64_t size = 0;
    EXPECT_FALSE(FileSizeOf(box.Home(name), &size) && size > 100000) << size;
  }
}

// Names outside ASCII, with spaces and "#": published under their own names
// (UTF-8), requested percent-encoded, stored under their keys with the same
// characters.
TEST_F(SchedulerTest, NamesOutsideAsciiKeepTheirCharacters) {
  std::vector<GameFile> files = {
      {"data/\xE6\xBC\x94\xE7\xA4\xBA.ini", "yanshi", 0, true, true},  // 演示
      {"data/\xE4\xB8\xAD.ini", "zhong", 0, true, true},                // 中
      {"data/a b.ini", "space", 0, true, true},
      {"data/x#y.ini", "hash", 1, true, true},
      {"data/Dir One/F.bin", "folder", 0, true, false},
  };
  Publish("sched-names", "n1", files);
  scheduler.StartDownload();
  EXPECT_EQ(scheduler.Counters().firstTotal, 5);
  ASSERT_TRUE(TickUntil([&] { return Finished(); }));
  EXPECT_EQ(OnDisk(u"data\\演示.ini"), "yanshi");
  EXPECT_EQ(OnDisk(u"data\\中.ini"), "zhong");
  EXPECT_EQ(OnDisk(u"data\\a b.ini"), "space");
  EXPECT_EQ(OnDisk(u"data\\x#y.ini"), "hash");
  EXPECT_EQ(OnDisk(u"data\\dir one\\f.bin"), "folder");
}

}  // namespace
}  // namespace hm

namespace hm {
namespace {

// Files whose every attempt fails on this disk (their target or their
// temporary name is a folder) count their failures and wait their turn: the
// other files of the set are not held back.
TEST_F(SchedulerTest, FilesThatCanNeverBePlacedDoNotHoldBackTheOthers) {
  std::vector<GameFile> files;
  for (int i = 0; i < 5; ++i) files.push_back({"data/f" + std::to_string(i) + ".bin", Bytes(3000, i), 0, true});
  Publish("sched-stuck", "s1", files);
  ASSERT_TRUE(CreatePathDirectories(box.Home(u"data\\f0.bin\\inside")));      // the target is a folder
  ASSERT_TRUE(CreatePathDirectories(box.Home(u"data\\f1.bin.tmp\\inside")));  // the temporary name is one
  scheduler.StartDownload();
  ASSERT_TRUE(TickUntil([&] {
    return OnDisk(u"data\\f2.bin") == files[2].bytes && OnDisk(u"data\\f3.bin") == files[3].bytes &&
           OnDisk(u"data\\f4.bin") == files[4].bytes;
  }, 120));
  ASSERT_TRUE(TickUntil([&] { return engine.FindTask(u"data/f0.bin")->errortime > 1 && engine.FindTask(u"data/f1.bin")->errortime > 1; }, 120));
  EXPECT_EQ(scheduler.Counters().doneCount, 3);
}

// State the engine keeps on disk that something else took the place of is
// moved aside (never deleted), and the download carries on.
TEST_F(SchedulerTest, ObstaclesInTheEnginesOwnPlacesAreMovedAside) {
  struct Case {
    const char* name;
    const char16_t* folder;  // made a folder (with a file in it)
    const char16_t* file;    // made a file
  } cases[] = {
      {"the local list is a folder", u"data\\system\\upgrade.xml\\keep.txt", nullptr},
      {"the manifest's place is a folder", u"data\\system\\newupgrade.xml\\keep.txt", nullptr},
      {"the list's folder is a file", nullptr, u"data\\system"},
  };
  std::vector<GameFile> files = {{"data/a.bin", Bytes(2000, 1), 0, true}};
  Publish("sched-obstacle", "o1", files);
  for (const Case& c : cases) {
    scheduler.StopDownloads();
    worker.join();
    engine.stopFlag = false;
    std::error_code ignored;
    std::filesystem::remove_all(box.temp.root() / "Player Home" / "data", ignored);
    if (c.folder != nullptr) {
      EnsureParentDirectory(box.Home(c.folder));
      ASSERT_TRUE(testing::WriteWholeFile(box.Home(c.folder), "kept"));
    }
    if (c.file != nullptr) {
      EnsureParentDirectory(box.Home(c.file));
      ASSERT_TRUE(testing::WriteWholeFile(box.Home(c.file), "kept"));
    }
    worker = std::thread([this] { DecompressWorker(engine); });
    host.Clear();
    scheduler.SetDownloadStarted(false);
    scheduler.StartDownload();
    ASSERT_TRUE(TickUntil([&] { return Finished(); })) << c.name;
    EXPECT_EQ(OnDisk(u"data\\a.bin"), files[0].bytes) << c.name;
    EXPECT_NE(OnDisk(u"data\\system\\upgrade.xml").find("data\\a.bin"), std::string::npos) << c.name;
    EXPECT_TRUE(box.host.Traced(u"移开挡路的文件或文件夹")) << c.name;
    // What was in the way is still there, under another name.
    std::u16string moved = c.folder != nullptr ? std::u16string(c.folder) : std::u16string(c.file);
    moved = c.folder != nullptr ? moved.substr(0, moved.rfind(u'\\')) + u".blocked" + moved.substr(moved.rfind(u'\\'))
                                : moved + u".blocked";
    EXPECT_EQ(ReadWholeFile(box.Home(moved.c_str())), "kept") << c.name;
  }
}

}  // namespace
}  // namespace hm

namespace hm {
namespace {

// What a program does with eager passes: notes the engine's wish for a
// pass, and its loop runs the pass when woken.
class RecordingWaker : public PassWaker {
 public:
  void WakeForPass() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++wishes_;
    }
    wake_.notify_all();
  }
  // Waits (bounded) for a wish; whether there was one (it is taken).
  bool Take(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!wake_.wait_for(lock, limit, [this] { return wishes_ > 0; })) return false;
    wishes_ = 0;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  int wishes_ = 0;
};

std::vector<GameFile> EagerSet() {
  std::vector<GameFile> files;
  for (int i = 0; i < 12; ++i) {
    std::string name = "data/eager/f" + std::to_string(i) + ".bin";
    // Decoded, plain and kept compressed, in turn.
    files.push_back({name, Bytes(3000 + 100 * i, static_cast<char>('a' + i)), i % 3, true, false});
  }
  files.push_back({"data/eager/later.bin", Bytes(500, 'z'), 0, false, false});
  return files;
}

// With eager passes on, the first-download set runs from start to end on
// the passes the engine's wishes ask for, without a single tick: every file
// in place, listed and counted, within the same budget (never more
// transfers at once than its slots). Off, the same wishes change nothing:
// no pass runs, and no wish is made.
TEST_F(SchedulerTest, EagerPassesRunTheFirstSetWithoutWaitingForTicks) {
  RecordingWaker waker;
  engine.SetPassWaker(&waker);

  Publish("sched-eager-off", "e0", EagerSet());
  scheduler.StartDownload();
  EXPECT_FALSE(waker.Take(std::chrono::milliseconds(50))) << "no wish while eager passes are off";
  scheduler.EagerPass();
  FileTask* first = engine.FindTask(u"data/eager/f0.bin");
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->bprocing) << "an eager pass does nothing while they are off";
  scheduler.StopDownloads();
  worker.join();

  // A fresh engine state for the run with eager passes.
  engine.stopFlag = false;
  worker = std::thread([this] { DecompressWorker(engine); });
  host.Clear();
  scheduler.SetDownloadStarted(false);
  scheduler.SetEagerPasses(true);
  std::vector<GameFile> files = EagerSet();
  Publish("sched-eager-on", "e1", files);
  scheduler.StartDownload();
  ASSERT_EQ(scheduler.Counters().firstTotal, 12);
  int passes = 0;
  int mostRunning = 0;
  while (!Finished() && passes < 2000 && waker.Take(std::chrono::seconds(10))) {
    scheduler.EagerPass();
    ++passes;
    mostRunning = std::max(mostRunning, engine.scheduledRunning.load());
  }
  ASSERT_TRUE(Finished()) << "after " << passes << " eager passes";
  // The budget's slots: 2 at the start, its factor (1.0) times 1.1 a success.
  EXPECT_LE(mostRunning, 3);
  EXPECT_TRUE(host.Has("plugin:DownloadStart"));
  EXPECT_TRUE(host.Has("plugin:DownloadFinished"));
  EXPECT_EQ(host.Count("plugin:Percent="), 0) << "progress stays once a tick";
  std::string list = OnDisk(u"data\\system\\upgrade.xml");
  for (size_t i = 0; i + 1 < files.size(); ++i) {
    const GameFile& f = files[i];
    std::string key = f.name;
    for (char& c : key) c = c == '/' ? '\\' : c;
    std::string local = f.npc == 2 ? key + ".zip" : key;
    EXPECT_EQ(ReadWholeFile(box.Home(DualString(local.c_str()).Wide())), f.npc == 2 ? Encode(f.bytes) : f.bytes)
        << f.name;
    EXPECT_NE(list.find(key), std::string::npos) << f.name << " listed";
  }
}

// The pause after seven failures lasts twenty ticks however many eager
// passes run meanwhile.
TEST_F(SchedulerTest, EagerPassesDoNotShortenThePauseAfterFailures) {
  scheduler.SetEagerPasses(true);
  Publish("sched-eager-fail", "e2", {{"data/missing.bin", Bytes(10, 1), 0, true}});
  scheduler.StartDownload();
  FileTask* task = engine.FindTask(u"data/missing.bin");
  ASSERT_NE(task, nullptr);
  scheduler.DownloadTick();  // admitted
  {
    std::lock_guard<std::recursive_mutex> guard(engine.downloadLock);
    task->errortime = 7;
  }
  scheduler.DownloadTick();
  ASSERT_EQ(task->waitpasses, 20);
  for (int i = 0; i < 50; ++i) scheduler.EagerPass();
  EXPECT_EQ(task->waitpasses, 20);
  EXPECT_FALSE(task->bmul) << "no transfer during the pause";
  for (int i = 0; i < 20; ++i) scheduler.DownloadTick();
  EXPECT_EQ(task->waitpasses, 0);
  scheduler.EagerPass();
  EXPECT_TRUE(task->bmul) << "an eager pass may start it once the pause is over";
}

}  // namespace
}  // namespace hm

namespace hm {
namespace {

// Generation makes no folders: a fresh disk gets only the folders of the
// files whose transfers start, each before its file (and its partial
// file's identity) is written there.
TEST_F(SchedulerTest, FoldersAreMadeOnlyForFilesThatAreFetched) {
  Publish("sched-folders", "d1",
          {{"data/first/a.bin", Bytes(2000, 1), 1, true, false}, {"data/later/b.bin", Bytes(2000, 2), 0, false, false}});
  scheduler.StartDownload();
  ASSERT_EQ(scheduler.Counters().firstTotal, 1);
  EXPECT_FALSE(DirectoryExists(box.Home(u"data\\first"))) << "not by generation";
  scheduler.DownloadTick();  // admitted
  EXPECT_FALSE(DirectoryExists(box.Home(u"data\\first"))) << "not by admission";
  ASSERT_TRUE(TickUntil([&] { return Finished(); }));
  EXPECT_EQ(OnDisk(u"data\\first\\a.bin"), Bytes(2000, 1));
  EXPECT_FALSE(DirectoryExists(box.Home(u"data\\later"))) << "a file not fetched gets no folder";
}

}  // namespace
}  // namespace hm
