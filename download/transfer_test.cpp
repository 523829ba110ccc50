// RunTransfer and DownloadOne against the loopback servers (nginx as the CDN,
// the fault server for everything that goes wrong). The same tests run in
// the native build (libcurl) and under Wine (WinINet).
#include "download/transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "common/file_helpers.h"
#include "common/md5.h"
#include "download/url_text.h"
#include "common/sha256.h"
#include "download/engine.h"
#include "download/file_address.h"
#include "download/file_task.h"
#include "download/testing/engine_sandbox.h"
#include "download/testing/test_servers.h"

namespace hm {
namespace {

using testing::EngineSandbox;
using testing::PatternBytes;
using testing::ReadWholeFile;
using testing::TestServers;
using testing::WriteWholeFile;

using testing::Contains;
using testing::Narrow;

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::FindTestServers(&servers)); }

  std::string Fault(const std::string& path) { return testing::ServerAddress(servers.faultPort) + path; }
  std::string Nginx(const std::string& path) { return testing::ServerAddress(servers.nginxPort) + path; }
  // A file served by nginx from the www folder.
  void Publish(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(testing::ServeFile(servers, name, bytes));
  }

  // A task as the scheduler admits it (bprocing set), for `address`, stored
  // at home + `name`.
  std::unique_ptr<FileTask> Task(const std::string& address, const char16_t* name, int32_t filesize) {
    std::unique_ptr<FileTask> task(new FileTask);
    task->filename = name;
    task->localfilename = box.Home(name);
    task->serverfilename = address.c_str();
    task->filesize = filesize;
    task->bprocing = 1;
    EnsureParentDirectory(task->LocalFileName());
    return task;
  }
  DualString TempOf(const FileTask& task) { return testing::Join(task.LocalFileName(), u".tmp"); }

  TestServers servers;
  EngineSandbox box;
};

TEST_F(TransferTest, PlainFileIsPlacedAndTheTaskComplete) {
  std::string bytes = PatternBytes(0, 20000);
  Publish("cdn/plain.bin", bytes);
  auto task = Task(Nginx("cdn/plain.bin"), u"plain.bin", 20000);
  EXPECT_EQ(RunTransfer(box.engine, task.get()), kTransferDone);
  EXPECT_EQ(ReadWholeFile(task->LocalFileName()), bytes);
  EXPECT_FALSE(FileExists(TempOf(*task)));
  EXPECT_EQ(task->loadstate, kLoadComplete);
  EXPECT_EQ(task->downloadfilesize, 20000);
  EXPECT_EQ(task->bover, 1);
  EXPECT_EQ(task->binthread, 0);
  EXPECT_EQ(task->errortime, 0);

  // A compressed download waits for the decompression worker.
  auto zipped = Task(Nginx("cdn/plain.bin"), u"packed.bin.zip", 20000);
  zipped->npc = 1;
  EXPECT_EQ(RunTransfer(box.engine, zipped.get()), kTransferDone);
  EXPECT_EQ(zipped->loadstate, kLoadDownloaded);
}

TEST_F(TransferTest, ResumeArithmetic) {
  // 1000 bytes in the .tmp file and downloadfilesize 1000: the range request
  // is answered 206 with the other 500 bytes.
  std::string bytes = PatternBytes(0, 1500);
  Publish("cdn/resume.bin", bytes);
  auto nginx = Task(Nginx("cdn/resume.bin"), u"resume.bin", 1500);
  ASSERT_TRUE(WriteWholeFile(TempOf(*nginx), bytes.substr(0, 1000)));
  nginx->downloadfilesize = 1000;
  EXPECT_EQ(RunTransfer(box.engine, nginx.get()), kTransferDone);
  EXPECT_EQ(ReadWholeFile(nginx->LocalFileName()), bytes);
  EXPECT_EQ(nginx->downloadfilesize, 1500);

  struct Case {
    const char* name;
    std::string path;     // on the fault server
    std::string temp;     // the .tmp file beforehand (none when empty)
    bool expectRange;     // the request carries the range header
  } cases[] = {
      {"206 appends", "file/1500", bytes.substr(0, 1000), true},
      // The server ignores the range: the .tmp file is rewritten from its start.
      {"200 rewrites from the start", "norange/1500", std::string(1000, 'x'), true},
      {"no .tmp: no range, from 0", "file/1500", "", false},
  };
  for (const Case& c : cases) {
    std::string tag = std::string("resume_") + std::to_string(&c - cases);
    auto task = Task(Fault(c.path + "?tag=" + tag), u"resume2.bin", 1500);
    RemoveFile(TempOf(*task));
    if (!c.temp.empty()) {
      ASSERT_TRUE(WriteWholeFile(TempOf(*task), c.temp));
    }
    task->downloadfilesize = 1000;
    EXPECT_EQ(RunTransfer(box.engine, task.get()), kTransferDone) << c.name;
    EXPECT_EQ(ReadWholeFile(task->LocalFileName()), bytes) << c.name;
    EXPECT_EQ(task->downloadfilesize, 1500) << c.name;
    std::string head = testing::LoggedRequest(servers, tag);
    EXPECT_EQ(Contains(head, "\r\nRANGE: bytes=1000 -\r\n"), c.expectRange) << c.name << "\n" << head;
    std::string lower = head;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(Contains(lower, "range"), c.expectRange) << c.name << "\n" << head;
  }
}

TEST_F(TransferTest, NotFoundWritesTheMarkerAndCountsAFailure) {
  auto task = Task(Fault("status/404/missing.bin"), u"data\\missing.bin", 10);
  EXPECT_EQ(RunTransfer(box.engine, task.get()), kTransferBadStatus);
  EXPECT_EQ(ReadWholeFile(box.Home(u"data\\missing.bin.temp")), "temp");
  EXPECT_EQ(task->errortime, 1);
  EXPECT_EQ(task->loadstate, kLoadWaiting) << "an admitted task stays waiting";
  EXPECT_EQ(task->bover, 1);
  EXPECT_TRUE(Contains(box.Trace(), "no file " + Fault("status/404/missing.bin"))) << box.Trace();

  auto unadmitted = Task(Fault("status/404/other.bin"), u"data\\other.bin", 10);
  unadmitted->bprocing = 0;
  EXPECT_EQ(RunTransfer(box.engine, unadmitted.get()), kTransferBadStatus);
  EXPECT_EQ(unadmitted->loadstate, kLoadComplete);
  EXPECT_FALSE(FileExists(unadmitted->LocalFileName()));
}

TEST_F(TransferTest, OtherStatusesAndSevenFailures) {
  auto task = Task(Fault("status/500"), u"err.bin", 10);
  for (int i = 1; i <= 9; ++i) {
    EXPECT_EQ(RunTransfer(box.engine, task.get()), kTransferBadStatus);
    EXPECT_EQ(task->errortime, std::min(i, 7)) << "attempt " << i;
  }
  EXPECT_TRUE(Contains(box.Trace(), "err.binothererr=1f4")) << box.Trace();
  EXPECT_FALSE(FileExists(task->LocalFileName()));
  EXPECT_FALSE(FileExists(TempOf(*task)));
}

TEST_F(TransferTest, SizeMismatch) {
  // A resource task accepts a size that differs from the manifest's.
  auto res = Task(Fault("file/1500"), u"res.bin", 2000);
  EXPECT_EQ(RunTransfer(box.engine, res.get()), kTransferDone);
  EXPECT_EQ(res->sizeaccepted, 1);
  EXPECT_EQ(ReadWholeFile(res->LocalFileName()), PatternBytes(0, 1500));

  // A non-resource task throws the download away.
  auto cdn = Task(Fault("file/1500"), u"cdn.bin", 2000);
  cdn->isres = 0;
  EXPECT_EQ(RunTransfer(box.engine, cdn.get()), kTransferStopped);
  EXPECT_EQ(cdn->sizeaccepted, 0);
  EXPECT_EQ(cdn->downloadfilesize, 0);
  EXPECT_EQ(cdn->errortime, 1);
  EXPECT_FALSE(FileExists(TempOf(*cdn)));
  EXPECT_FALSE(FileExists(cdn->LocalFileName()));
  EXPECT_TRUE(Contains(box.Trace(), "cdn.bin" + Narrow(u"文件下载大小与配置大小不符")));

  // Tasks that were never admitted are not checked.
  auto single = Task(Fault("file/1500"), u"single.bin", 2000);
  single->isres = 0;
  single->bprocing = 0;
  EXPECT_EQ(RunTransfer(box.engine, single.get()), kTransferDone);
}

TEST_F(TransferTest, StopDuringTheBodyKeepsWhatArrived) {
  // 64 KB sent as 8 KB blocks, one every 200 ms.
  auto task = Task(Fault("slow/65536/8192/200"), u"slow.bin", 65536);
  int32_t result = 0;
  std::thread transfer([&] { result = RunTransfer(box.engine, task.get()); });
  while (task->downloadfilesize == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int32_t atStop = task->downloadfilesize;
  box.engine.stopFlag = true;
  transfer.join();
  EXPECT_EQ(result, kTransferStopped);
  EXPECT_LE(task->downloadfilesize, atStop + static_cast<int32_t>(kTransferBlock)) << "seen within one block";
  EXPECT_LT(task->downloadfilesize, 65536);
  EXPECT_EQ(ReadWholeFile(TempOf(*task)), PatternBytes(0, task->downloadfilesize));
  EXPECT_FALSE(FileExists(task->LocalFileName()));
  EXPECT_EQ(task->errortime, 0) << "a stop is not a failure";

  // The next attempt resumes where the stop left the file.
  box.engine.stopFlag = false;
  task->serverfilename = Fault("file/65536?tag=after_stop").c_str();
  EXPECT_EQ(RunTransfer(box.engine, task.get()), kTransferDone);
  EXPECT_EQ(ReadWholeFile(task->LocalFileName()), PatternBytes(0, 65536));
  EXPECT_TRUE(Contains(testing::LoggedRequest(servers, "after_stop"), "RANGE: bytes="));
}

TEST_F(TransferTest, BrokenConnectionsNeverPlaceAFile) {
  struct Case {
    const char* name;
    std::string path;
    uint32_t maxReceived;
  } cases[] = {
      {"reset in the middle of the body", "reset/100000/20000", 20000},
      {"short body with a correct Content-Length", "short/100000/30000", 30000},
  };
  for (const Case& c : cases) {
    auto task = Task(Fault(c.path), u"broken.bin", 100000);
    RemoveFile(TempOf(*task));
    EXPECT_EQ(RunTransfer(box.engine, task.get()), kTransferException) << c.name;
    EXPECT_FALSE(FileExists(task->LocalFileName())) << c.name;
    EXPECT_EQ(task->errortime, 1) << c.name;
    DualString error(task->error);
    EXPECT_TRUE(Contains(error.Narrow(), " setp=")) << c.name << ": " << error.Narrow();
    EXPECT_TRUE(Contains(error.Narrow(), "file=broken.bin")) << c.name << ": " << error.Narrow();
    std::string kept = ReadWholeFile(TempOf(*task));
    EXPECT_LE(kept.size(), c.maxReceived) << c.name;
    EXPECT_EQ(kept, PatternBytes(0, static_cast<uint32_t>(kept.size()))) << c.name;
    EXPECT_EQ(task->downloadfilesize, static_cast<int32_t>(kept.size())) << c.name;

    // What was kept is a valid start: the next attempt completes the file.
    task->serverfilename = Fault("file/100000").c_str();
    EXPECT_EQ(RunTransfer(box.engine, task.get()), kTransferDone) << c.name;
    EXPECT_EQ(ReadWholeFile(task->LocalFileName()), PatternBytes(0, 100000)) << c.name;
    RemoveFile(task->LocalFileName());
  }
}

TEST_F(TransferTest, SlowBodyCompletes) {
  auto task = Task(Fault("slow/30000/1000/20"), u"slow.bin", 30000);
  EXPECT_EQ(RunTransfer(box.engine, task.get()), kTransferDone);
  EXPECT_EQ(ReadWholeFile(task->LocalFileName()), PatternBytes(0, 30000));
}

TEST_F(TransferTest, AServerThatNeverAnswersTimesOut) {
  auto task = Task(Fault("hang"), u"hang.bin", 10);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunTransfer(box.engine, task.get()), kTransferException);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(task->errortime, 1);
  EXPECT_FALSE(FileExists(task->LocalFileName()));

  auto refused = Task("http://127.0.0.1:1/x", u"refused.bin", 10);
  EXPECT_EQ(RunTransfer(box.engine, refused.get()), kTransferException);
  DualString error(refused->error);
  EXPECT_TRUE(Contains(error.Narrow(), " setp=6file=refused.bin")) << error.Narrow();
}

TEST_F(TransferTest, ScheduledTransfersUseTheCdnNameAndKeepTheBudget) {
  box.UseServers(Nginx("cdn/"), Nginx("res/"), u"v7");
  std::string bytes = PatternBytes(0, 3000);
  Publish("cdn/v7/v7_12.my", bytes);
  auto task = Task("unused", u"data\\a.bin", 3000);
  task->isres = 0;
  task->idx = u"12";
  task->serverfilename = CdnFileAddress(box.source, task->idx);
  task->bmul = 1;
  box.engine.scheduledRunning = 2;
  box.engine.budget.Reset(2.0f);
  EXPECT_EQ(RunTransfer(box.engine, task.get()), kTransferDone);
  EXPECT_TRUE(DualString(task->ServerFileName()) == Nginx("cdn/v7/v7_12.my").c_str());
  EXPECT_EQ(ReadWholeFile(task->LocalFileName()), bytes);
  EXPECT_EQ(box.engine.scheduledRunning, 1);
  EXPECT_FLOAT_EQ(box.engine.budget.Factor(), 2.2f);
  EXPECT_EQ(task->binthread, 0);
  EXPECT_EQ(task->bover, 1);

  // A failure shrinks the budget; resource tasks keep their own address.
  auto failing = Task(Fault("status/500"), u"data\\b.bin", 3000);
  failing->bmul = 1;
  EXPECT_EQ(RunTransfer(box.engine, failing.get()), kTransferBadStatus);
  EXPECT_TRUE(DualString(failing->ServerFileName()) == Fault("status/500").c_str());
  EXPECT_EQ(box.engine.scheduledRunning, 0);
  EXPECT_FLOAT_EQ(box.engine.budget.Factor(), 2.2f * 0.9f);
}

TEST_F(TransferTest, AFailedRenameKeepsTheDownload) {
  auto task = Task(Fault("file/1500"), u"blocked.bin", 1500);
  // A directory with something in it cannot be deleted or replaced.
  CreatePathDirectories(testing::Join(task->LocalFileName(), u"\\inside"));
  EXPECT_EQ(RunTransfer(box.engine, task.get()), kTransferNoResponse);
  EXPECT_EQ(ReadWholeFile(TempOf(*task)), PatternBytes(0, 1500));
  std::u16string expected = u"plugin:pERROR=改名不成功，应该是文件被另一个线程占用";
  auto calls = box.host.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end());
  EXPECT_EQ(task->errortime, 1) << "a failed placement counts";
  EXPECT_EQ(task->loadstate, kLoadWaiting);
}

TEST_F(TransferTest, DownloadOneCreatesTheFolders) {
  Publish("cdn/one.bin", PatternBytes(0, 5000));
  DualString local = box.Home(u"deep\\er\\one.bin");
  int32_t code = 99;
  EXPECT_TRUE(DownloadOne(box.engine, local, DualString(Nginx("cdn/one.bin").c_str()), DualString(u"One.Bin"), &code));
  EXPECT_EQ(code, kTransferDone);
  EXPECT_EQ(ReadWholeFile(local), PatternBytes(0, 5000));
  EXPECT_FALSE(DownloadOne(box.engine, local, DualString(Nginx("cdn/none.bin").c_str()), DualString(u"x"), &code));
  EXPECT_EQ(code, kTransferBadStatus);
  EXPECT_EQ(ReadWholeFile(local), PatternBytes(0, 5000)) << "a failed download leaves the old file";
}

}  // namespace
}  // namespace hm

namespace hm {
namespace {

using testing::Md5Of;

// What arrives is checked against what was asked for and what the manifest
// says; nothing that fails is placed, every failure counts, and what is kept
// for a resume is never continued with bytes from elsewhere.
TEST_F(TransferTest, WhatArrivesMustBeWhatWasAsked) {
  struct Case {
    const char* name;
    std::string path;        // on the fault server
    int32_t filesize;        // the manifest's
    size_t kept;             // bytes of an earlier attempt (resumed from)
    bool withMd5;            // the manifest names the pattern file's MD5
    int32_t result;
    const char16_t* trace;   // part of the trace line
    // The manifest names the pattern file's MD5 but another SHA-256.
    bool otherSha256 = false;
  } cases[] = {
      {"range answer from 0", "range0/10000", 10000, 4000, false, kTransferBadStatus, u"续传位置不符"},
      {"longer than the manifest", "file/20000", 10000, 0, false, kTransferBadStatus, u"文件长度超出清单"},
      {"absurd Content-Length", "biglength/100000000000/5000", 10000, 0, false, kTransferBadStatus,
       u"文件长度超出清单"},
      {"2^32 is not \"no length\"", "biglength/4294967296/10000", 10000, 0, false, kTransferBadStatus,
       u"文件长度超出清单"},
      {"right length, wrong bytes", "file/10000", 10000, 0, true, kTransferStopped, u"MD5不符"},
      {"right MD5, wrong SHA-256", "file/10000", 10000, 0, false, kTransferStopped, u"SHA-256不符", true},
  };
  for (const Case& c : cases) {
    std::u16string name = u"data\\checked_" + std::u16string(DualString(c.name).length, u'x') + u".bin";
    auto task = Task(Fault(c.path), name.c_str(), c.filesize);
    task->isres = 0;
    if (c.kept > 0) {
      ASSERT_TRUE(WriteWholeFile(TempOf(*task), PatternBytes(0, static_cast<uint32_t>(c.kept))));
      task->downloadfilesize = static_cast<int32_t>(c.kept);
    }
    // The MD5 of other bytes than the fault server sends.
    if (c.withMd5) task->md5 = DualString(Md5Of(std::string(10000, 'x')).c_str());
    if (c.otherSha256) {
      task->md5 = DualString(Md5Of(PatternBytes(0, 10000)).c_str());
      task->sha256 = Sha256Digest::FromBytes(Sha256Of(std::string(10000, 'x')));
    }
    EXPECT_EQ(RunTransfer(box.engine, task.get()), c.result) << c.name;
    EXPECT_FALSE(FileExists(task->LocalFileName())) << c.name << ": nothing placed";
    EXPECT_FALSE(FileExists(TempOf(*task))) << c.name << ": nothing kept to continue";
    EXPECT_EQ(task->downloadfilesize, 0) << c.name;
    EXPECT_EQ(task->errortime, 1) << c.name;
    EXPECT_TRUE(box.host.Traced(c.trace)) << c.name;
  }

  // The same file with its right MD5 is placed.
  auto good = Task(Fault("file/10000"), u"data\\good.bin", 10000);
  good->md5 = DualString(Md5Of(PatternBytes(0, 10000)).c_str());
  good->sha256 = Sha256Digest::FromBytes(Sha256Of(PatternBytes(0, 10000)));
  EXPECT_EQ(RunTransfer(box.engine, good.get()), kTransferDone);
  EXPECT_EQ(ReadWholeFile(good->LocalFileName()), PatternBytes(0, 10000));
}

TEST_F(TransferTest, PlacingAFileRemovesItsNotFoundMarker) {
  auto task = Task(Fault("status/404/late.bin"), u"data\\late.bin", 3000);
  EXPECT_EQ(RunTransfer(box.engine, task.get()), kTransferBadStatus);
  EXPECT_TRUE(FileExists(box.Home(u"data\\late.bin.temp")));
  task->serverfilename = Fault("file/3000").c_str();
  EXPECT_EQ(RunTransfer(box.engine, task.get()), kTransferDone);
  EXPECT_FALSE(FileExists(box.Home(u"data\\late.bin.temp"))) << "the game reads the markers";
}

// Names reach the server as their own characters, percent-encoded from UTF-8
// the same way in both builds.
TEST_F(TransferTest, AddressesCarryNamesPercentEncoded) {
  struct Case {
    const char16_t* name;
    const char* wire;     // the path as sent
    const char* decoded;  // the path as the server decodes it (UTF-8)
  } cases[] = {
      {u"data/演示.ini", "/file/100/data/%E6%BC%94%E7%A4%BA.ini", "/file/100/data/\xE6\xBC\x94\xE7\xA4\xBA.ini"},
      {u"data/a b#c?%.bin", "/file/100/data/a%20b%23c%3F%25.bin", "/file/100/data/a b#c?%.bin"},
      {u"Data\\Sub\\X.bin", "/file/100/Data/Sub/X.bin", "/file/100/Data/Sub/X.bin"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string tag = "enc" + std::to_string(n++);
    DualString address(Fault("file/100/").c_str());
    address += EncodeUrlPath(DualString(c.name));
    address += DualString(("?tag=" + tag).c_str());
    auto task = Task("", u"data\\enc.bin", 100);
    task->serverfilename = address;
    EXPECT_EQ(RunTransfer(box.engine, task.get()), kTransferDone) << tag;
    std::string head = testing::LoggedRequest(servers, tag);
    EXPECT_TRUE(Contains(head, std::string("GET ") + c.wire + "?tag=")) << head;
    EXPECT_EQ(ReadWholeFile(DualString((servers.root + "\\requests\\" + tag + ".path").c_str())), c.decoded);
  }
}

}  // namespace
}  // namespace hm

namespace hm {
namespace {

// A body that trickles in (one byte every half second: the receive time-out
// never fires) fails once it stays under the minimum rate for a window,
// counted, with what arrived kept for a resume.
TEST_F(TransferTest, ATrickleFailsBelowTheMinimumRate) {
  auto task = Task(Fault("slow/100000/1/500"), u"data\\trickle.bin", 100000);
  TransferIo io = DefaultTransferIo();
  io.rateWindowSeconds = 2;
  EXPECT_EQ(RunTransfer(box.engine, task.get(), io), kTransferException);
  EXPECT_TRUE(box.host.Traced(u"下载速度过慢"));
  EXPECT_EQ(task->errortime, 1);
  EXPECT_GT(task->downloadfilesize, 0);
  EXPECT_EQ(ReadWholeFile(TempOf(*task)).size(), static_cast<size_t>(task->downloadfilesize));
}

// Stopping does not wait for a trickle to fill a block.
TEST_F(TransferTest, AStopEndsATrickle) {
  auto task = Task(Fault("slow/100000/1/500"), u"data\\stopped.bin", 100000);
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    box.engine.stopFlag = true;
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunTransfer(box.engine, task.get()), kTransferStopped);
  stopper.join();
  box.engine.stopFlag = false;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "not a block's worth of trickle";
  EXPECT_EQ(task->errortime, 0) << "a stop is not a failure";
  EXPECT_GT(task->downloadfilesize, 0);
}

}  // namespace
}  // namespace hm

namespace hm {
namespace {

// A redirect to another protocol is not followed: the client speaks HTTP
// and HTTPS only. The redirect points at a closed port, so following it
// would have ended in a refused connection; not following it ends at once
// (the 302 itself, or the HTTP layer's refusal of the protocol).
TEST_F(TransferTest, RedirectsToOtherProtocolsAreNotFollowed) {
  auto task = Task(Fault("redirect/1/ftp"), u"data\\redirected.bin", 10);
  EXPECT_NE(RunTransfer(box.engine, task.get()), kTransferDone);
  EXPECT_FALSE(FileExists(task->LocalFileName()));
  std::string trace = box.Trace();
  for (const char* refused : {"onnect", "12029", "refused"}) EXPECT_FALSE(Contains(trace, refused)) << trace;
  EXPECT_TRUE(Contains(trace, "othererr=12e") || Contains(DualString(task->error).Narrow(), "rotocol")) << trace;
}

}  // namespace
}  // namespace hm
