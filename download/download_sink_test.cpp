// The transfer's rules for what it keeps, resumes, discards and places,
// driven by a scripted HTTP answer and a sink in memory: no server, no disk.
// The same rules against the loopback servers are in transfer_test.cpp.
#include "download/download_sink.h"

#include <gtest/gtest.h>

#include <atomic>

#include <memory>
#include <string>
#include <vector>

#include <cstdio>

#include "common/file_helpers.h"
#include "common/md5.h"
#include "download/engine.h"
#include "download/file_digests.h"
#include "download/file_task.h"
#include "download/testing/engine_sandbox.h"
#include "download/testing/test_servers.h"
#include "download/transfer.h"

namespace hm {
namespace {

using testing::EngineSandbox;

// What the server answers to one request.
struct Answer {
  // Aggregate-initialized in order: {206, "456789"} sets status and body, and a third value sets
  // contentLength, as in {200, "01234", 10}, which declares 10 bytes but sends 5.
  uint32_t status = 200;
  std::string body;
  int64_t contentLength = -2;  // -2: the body's length; -1: none
  bool stopAfterFirstBlock = false;  // the program closes while the body arrives
  int64_t rangeStart = -2;           // -2: where the request asked; -1: no Content-Range
};

// Plays one Answer back as an HTTP response. RangeStart echoes the offset the request asked for
// unless the answer overrides it, and Read hands out the body in order.
class ScriptedResponse : public HttpResponse {
 public:
  ScriptedResponse(Answer answer, int64_t asked, std::atomic<bool>* stop)
      : answer_(std::move(answer)), asked_(asked), stop_(stop) {}
  int64_t RangeStart() override { return answer_.rangeStart == -2 ? asked_ : answer_.rangeStart; }
  bool QueryStatus(uint32_t* status, uint32_t*) override {
    *status = answer_.status;
    return true;
  }
  int64_t ContentLength() override {
    return answer_.contentLength == -2 ? static_cast<int64_t>(answer_.body.size()) : answer_.contentLength;
  }
  // Copies at most `size` bytes from where the last read stopped and returns 0 once the body is
  // used up. With stopAfterFirstBlock, the very first read already sets the engine's stop flag.
  uint32_t Read(void* buffer, uint32_t size) override {
    size_t n = std::min<size_t>(size, answer_.body.size() - position_);
    std::copy(answer_.body.data() + position_, answer_.body.data() + position_ + n, static_cast<char*>(buffer));
    position_ += n;
    if (answer_.stopAfterFirstBlock) *stop_ = true;
    return static_cast<uint32_t>(n);
  }

 private:
  Answer answer_;
  int64_t asked_;
  std::atomic<bool>* stop_;  // the engine's stop flag
  size_t position_ = 0;
};

// Answers every OpenUrl with a fresh response built from the same Answer, and records each
// request's header text so a test can check whether a range was asked for.
class ScriptedSession : public HttpSession {
 public:
  ScriptedSession(Answer answer, std::vector<std::string>* requests, std::atomic<bool>* stop)
      : answer_(std::move(answer)), requests_(requests), stop_(stop) {}
  void SetOption(HttpOption, uint32_t) override {}
  std::unique_ptr<HttpResponse> OpenUrl(DualString, const char* headers) override {
    requests_->push_back(headers);
    long long asked = 0;
    // Reads the resume offset from a "RANGE: bytes=N" header. An empty header leaves it 0, so a
    // plain request is answered as starting at 0.
    std::sscanf(headers, "RANGE: bytes=%lld", &asked);
    return std::unique_ptr<HttpResponse>(new ScriptedResponse(answer_, asked, stop_));
  }

 private:
  Answer answer_;
  std::vector<std::string>* requests_;
  std::atomic<bool>* stop_;
};

// The kept bytes and the placed file, in memory.
struct MemoryFiles {
  std::string kept;
  std::string placed;
  bool hasPlaced = false;
  bool failAppend = false;
  bool failCommit = false;
};

// A DownloadSink over MemoryFiles, where kept plays the .tmp file and placed plays the target. The
// two fail flags make Append or Commit report failure.
class MemorySink : public DownloadSink {
 public:
  explicit MemorySink(MemoryFiles* files) : files_(files) {}
  int64_t ExistingSize() override { return static_cast<int64_t>(files_->kept.size()); }
  bool Open(int64_t offset) override {
    // Refuses an offset past what is kept and truncates anything beyond it; Open(0) empties it.
    if (offset > static_cast<int64_t>(files_->kept.size())) return false;
    files_->kept.resize(static_cast<size_t>(offset));
    return true;
  }
  bool Append(const char* data, size_t size) override {
    if (files_->failAppend) return false;
    files_->kept.append(data, size);
    return true;
  }
  bool Close() override { return true; }
  bool Commit() override {
    // Returns before clearing kept, so the body stays for the next attempt.
    if (files_->failCommit) return false;
    files_->placed = files_->kept;
    files_->hasPlaced = true;
    files_->kept.clear();
    return true;
  }
  void Discard() override { files_->kept.clear(); }
  bool Hash(ContentHasher* hasher) override {
    hasher->Update(files_->kept.data(), files_->kept.size());
    hasher->Finish();
    return true;
  }

 private:
  MemoryFiles* files_;
};

class TransferRulesTest : public ::testing::Test {
 protected:
  // Runs RunTransfer on `task` with both factories replaced. Each session replays `answer`, which
  // is captured by reference and valid for the call, and sees the engine's stop flag. Each sink
  // writes to `files`.
  int32_t Run(const Answer& answer) {
    TransferIo io;
    io.openSession = [&] { return std::unique_ptr<HttpSession>(new ScriptedSession(answer, &requests, &box.engine.stopFlag)); };
    io.openSink = [&](const FileTask&) { return std::unique_ptr<DownloadSink>(new MemorySink(&files)); };
    return RunTransfer(box.engine, &task, io);
  }
  // A non-resource task of the listed `filesize` whose earlier attempts counted `alreadyReceived`
  // bytes. The scripted session ignores its URL.
  void Admit(int32_t filesize, int32_t alreadyReceived) {
    task.filename = u"data\\f.bin";
    task.localfilename = box.Home(u"data\\f.bin");
    task.serverfilename = u"http://cdn.invalid/f.bin";
    task.filesize = filesize;
    task.bprocing = 1;
    task.isres = 0;
    task.downloadfilesize = alreadyReceived;
  }

  EngineSandbox box;
  FileTask task;
  MemoryFiles files;
  std::vector<std::string> requests;
};

// With 4 bytes counted and kept, the request asks for "bytes=4 -", and the 6-byte 206 body
// completes the 10 listed.
TEST_F(TransferRulesTest, ResumeAppendsARangeAnswerAndPlacesTheWhole) {
  Admit(10, 4);
  files.kept = "0123";
  EXPECT_EQ(Run({206, "456789"}), kTransferDone);
  EXPECT_EQ(requests, std::vector<std::string>{"RANGE: bytes=4 -\r\n"});
  EXPECT_TRUE(files.hasPlaced);
  EXPECT_EQ(files.placed, "0123456789");
  EXPECT_EQ(task.loadstate, kLoadComplete);
}

// A 200 to a range request carries the whole body, so the 4 kept bytes are dropped rather than
// prefixed.
TEST_F(TransferRulesTest, AFullAnswerToARangeRequestStartsOver) {
  Admit(10, 4);
  files.kept = "xxxx";
  EXPECT_EQ(Run({200, "0123456789"}), kTransferDone);
  EXPECT_EQ(files.placed, "0123456789");
}

// Kept bytes count for nothing while downloadfilesize is 0, so no range header is sent.
TEST_F(TransferRulesTest, KeptBytesWithoutAKnownCountAreNotResumed) {
  Admit(10, 0);
  files.kept = "0123";
  EXPECT_EQ(Run({200, "0123456789"}), kTransferDone);
  EXPECT_EQ(requests, std::vector<std::string>{""});
  EXPECT_EQ(files.placed, "0123456789");
}

// A 416 empties the kept bytes and resets downloadfilesize to 0, so the next attempt starts from
// zero.
TEST_F(TransferRulesTest, RangeNotSatisfiableDropsWhatWasKept) {
  Admit(10, 4);
  files.kept = "0123";
  EXPECT_EQ(Run({416, ""}), kTransferBadStatus);
  EXPECT_EQ(files.kept, "");
  EXPECT_EQ(task.downloadfilesize, 0);
  EXPECT_EQ(task.errortime, 1);
  EXPECT_FALSE(files.hasPlaced);
}

// The answer declares 10 bytes but sends 5. The 5 are kept and counted, ready for a range request.
TEST_F(TransferRulesTest, AShortBodyIsKeptForAResumeAndNeverPlaced) {
  Admit(10, 0);
  EXPECT_EQ(Run({200, "01234", 10}), kTransferException);
  EXPECT_EQ(files.kept, "01234");
  EXPECT_EQ(task.downloadfilesize, 5);
  EXPECT_FALSE(files.hasPlaced);
  EXPECT_EQ(task.errortime, 1);
}

// A complete 4-byte body against a listed 10 is thrown away and counted as an error.
TEST_F(TransferRulesTest, ASizeThatDiffersFromTheManifestIsDiscarded) {
  Admit(10, 0);
  EXPECT_EQ(Run({200, "0123"}), kTransferStopped);
  EXPECT_EQ(files.kept, "");
  EXPECT_FALSE(files.hasPlaced);
  EXPECT_EQ(task.errortime, 1);
  EXPECT_TRUE(box.host.Traced(u"文件下载大小与配置大小不符"));

  // A resource file of another size is accepted (and not listed).
  task.isres = 1;
  EXPECT_EQ(Run({200, "0123"}), kTransferDone);
  EXPECT_EQ(files.placed, "0123");
  EXPECT_EQ(task.sizeaccepted, 1);
}

TEST_F(TransferRulesTest, WriteAndPlacementFailures) {
  Admit(10, 0);
  files.failAppend = true;
  EXPECT_EQ(Run({200, "0123456789"}), kTransferException);
  EXPECT_FALSE(files.hasPlaced);
  EXPECT_NE(DualString(task.error).Find(u"setp=11"), -1);

  files.failAppend = false;
  files.failCommit = true;
  EXPECT_EQ(Run({200, "0123456789"}), kTransferNoResponse);
  EXPECT_FALSE(files.hasPlaced);
  EXPECT_EQ(files.kept, "0123456789") << "kept for the next attempt";
}

// The first Read sets the stop flag, so only one kTransferBlock of the 20000 bytes is kept and
// counted.
TEST_F(TransferRulesTest, StopKeepsWhatArrived) {
  Admit(20000, 0);
  Answer answer{200, std::string(20000, 'b')};
  answer.stopAfterFirstBlock = true;
  EXPECT_EQ(Run(answer), kTransferStopped);
  box.engine.stopFlag = false;
  EXPECT_FALSE(files.hasPlaced);
  EXPECT_EQ(files.kept.size(), kTransferBlock);
  EXPECT_EQ(task.downloadfilesize, static_cast<int32_t>(kTransferBlock));
}

// The .tmp beside the target starts absent, so its size is 0, and it then holds 10 bytes written
// directly.
TEST(FileSinkTest, OpenKeepsExactlyTheOffsetAndCommitReplacesTheTarget) {
  EngineSandbox box;
  DualString target = box.Home(u"Sub Dir\\Target.bin");
  EnsureParentDirectory(target);
  ASSERT_TRUE(testing::WriteWholeFile(target, "old"));
  FileSink sink(target);
  EXPECT_EQ(sink.ExistingSize(), 0);
  ASSERT_TRUE(testing::WriteWholeFile(sink.TempPath(), "0123456789"));
  EXPECT_EQ(sink.ExistingSize(), 10);

  // Bytes past the resume point (a block cut off mid-write) are dropped.
  ASSERT_TRUE(sink.Open(4));
  ASSERT_TRUE(sink.Append("abc", 3));
  ASSERT_TRUE(sink.Close());
  EXPECT_EQ(testing::ReadWholeFile(sink.TempPath()), "0123abc");
  EXPECT_FALSE(sink.Open(50)) << "cannot resume past what is kept";

  // Keeps all 7 bytes and appends one. Commit then removes "old" and renames the .tmp onto the
  // target.
  ASSERT_TRUE(sink.Open(7));
  ASSERT_TRUE(sink.Append("!", 1));
  ASSERT_TRUE(sink.Commit());
  EXPECT_EQ(testing::ReadWholeFile(target), "0123abc!");
  EXPECT_FALSE(FileExists(sink.TempPath()));

  // Open(0) starts a fresh .tmp, and Discard deletes it, leaving the placed target as it was.
  ASSERT_TRUE(sink.Open(0));
  ASSERT_TRUE(sink.Append("x", 1));
  sink.Discard();
  EXPECT_FALSE(FileExists(sink.TempPath()));
  EXPECT_EQ(testing::ReadWholeFile(target), "0123abc!");
}

}  // namespace
}  // namespace hm
