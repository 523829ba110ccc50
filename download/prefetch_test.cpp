/*
 * Exercises Prefetch against a sandboxed engine and a real scheduler. It checks which names Build
 * queues and in what order, and how Feed paces requests by idle ticks, the budget's quota and the
 * scheduler's state. Each test creates resource tasks and may write files into the sandbox home to
 * make them present. It then reads the queue through Names, or reads the scheduler's active task
 * count, which grows by one for each request that RequestDownload accepts.
 */
#include "download/prefetch.h"

#include <gtest/gtest.h>

#include <string>

#include "common/file_helpers.h"
#include "download/engine.h"
#include "download/file_task.h"
#include "download/manifest.h"
#include "download/scheduler.h"
#include "download/testing/engine_sandbox.h"
#include "download/testing/scheduler_test_host.h"
#include "download/testing/test_servers.h"

namespace hm {
namespace {

using testing::EngineSandbox;
using testing::TestHost;

class PrefetchTest : public ::testing::Test {
 protected:
  // With attached true, Feed does not return at once. Tracing to the sandbox host lets tests
  // search the trace.
  void SetUp() override {
    box.UseServers("http://cdn/", "http://res/", u"v1");
    host.traceTo = &box.host;
    host.attached = true;
  }

  FileTask* Task(const char16_t* name) {
    FileTask* task = box.engine.FindOrCreateTask(DualString(name));
    task->downloadname = name;
    // With isres set, RequestDownload builds the address from the resource server.
    task->isres = 1;
    return task;
  }
  void WriteSceneObjects(const std::string& infos) {
    // Written lowercase with backslashes, where Build's normalised key for
    // "data/xml/AdvLoadSceneObjects.xml" points.
    DualString path = box.Home(u"data\\xml\\advloadsceneobjects.xml");
    EnsureParentDirectory(path);
    ASSERT_TRUE(testing::WriteWholeFile(
        path, "<?xml version=\"1.0\" ?>\n<Objects><SceneObjects>" + infos + "</SceneObjects></Objects>\n"));
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (DualString& n : scheduler.IdlePrefetch().names) out.push_back(n.Narrow());
    return out;
  }

  EngineSandbox box;
  TestHost host;
  DownloadScheduler scheduler{box.engine, host, host, box.home};
};

// The scene entry A comes first, lowercased with backslashes. outside.wav is dropped as outside
// the resource folder, and present.tresource is dropped because it is on disk. Next comes task B.
// The xml task and Present are skipped, and the comment node leaves a trace.
TEST_F(PrefetchTest, SceneObjectsFirstThenMissingResources) {
  Task(u"data/GameResources/Other/B.tresource");
  Task(u"data/xml/Not-A-Resource.xml");
  Task(u"data/GameResources/Present.tresource");
  DualString present = box.Home(u"data\\gameresources\\present.tresource");
  EnsureParentDirectory(present);
  ASSERT_TRUE(testing::WriteWholeFile(present, "x"));
  WriteSceneObjects(
      "<info f=\"Data/GameResources/Scene/A.tresource\" />"
      "<!-- a comment -->"
      "<info f=\"data\\\\Sound\\\\outside.wav\" />"
      "<info f=\"data/gameresources/present.tresource\" />");
  scheduler.IdlePrefetch().Build(box.engine, box.home);
  EXPECT_EQ(Names(), (std::vector<std::string>{"data\\gameresources\\scene\\a.tresource",
                                               "data\\gameresources\\other\\b.tresource"}));
  EXPECT_NE(box.Trace().find(DualString(u"xmlelement空指针").Narrow()), std::string::npos);
}

TEST_F(PrefetchTest, BatchesEveryThirdIdleTickWithAQuotaFromTheBudget) {
  struct Case {
    float factor;
    size_t perBatch;
  } cases[] = {{1.0f, 1}, {8.0f, 2}, {13.0f, 3}};
  for (const Case& c : cases) {
    box.engine.FreeTasks();
    scheduler.ActiveTasks().Clear();
    scheduler.IdlePrefetch().names.clear();
    scheduler.IdlePrefetch().tickCounter = 0;
    // Six missing tasks, so the quota, never the supply, limits each batch.
    for (int i = 0; i < 6; ++i) {
      std::u16string name = u"data/GameResources/F" + std::u16string(1, char16_t(u'0' + i)) + u".tresource";
      Task(name.c_str());
    }
    scheduler.IdlePrefetch().Build(box.engine, box.home);
    ASSERT_EQ(scheduler.IdlePrefetch().names.size(), 6u);
    box.engine.budget.Reset(c.factor);
    scheduler.IdlePrefetch().Feed(scheduler, box.engine, host);
    // After two ticks the counter is 2.0, which is not above 2.
    scheduler.IdlePrefetch().Feed(scheduler, box.engine, host);
    EXPECT_EQ(scheduler.ActiveTasks().Count(), 0) << "nothing before the third tick";
    // The third tick fires one batch, and each accepted name adds one active task.
    scheduler.IdlePrefetch().Feed(scheduler, box.engine, host);
    EXPECT_EQ(static_cast<size_t>(scheduler.ActiveTasks().Count()), c.perBatch) << "factor " << c.factor;
  }
}

TEST_F(PrefetchTest, PausesWhileAnythingElseHappens) {
  Task(u"data/GameResources/A.tresource");
  scheduler.IdlePrefetch().Build(box.engine, box.home);
  box.engine.budget.Reset(1.0f);

  host.attached = false;
  // Without a client, Feed returns before counting, so three ticks request nothing.
  for (int i = 0; i < 3; ++i) scheduler.IdlePrefetch().Feed(scheduler, box.engine, host);
  EXPECT_EQ(scheduler.ActiveTasks().Count(), 0) << "no game client attached";
  host.attached = true;

  scheduler.IdlePrefetch().Feed(scheduler, box.engine, host);
  scheduler.IdlePrefetch().Feed(scheduler, box.engine, host);
  scheduler.BeginMapLoading();
  // The two idle ticks just before are lost. Map loading sets the counter back to 0.
  scheduler.IdlePrefetch().Feed(scheduler, box.engine, host);
  EXPECT_EQ(scheduler.IdlePrefetch().tickCounter, 0.0f) << "map loading starts the count again";
  scheduler.EndMapLoading();
  box.engine.scheduledRunning = 1;
  scheduler.IdlePrefetch().Feed(scheduler, box.engine, host);
  EXPECT_EQ(scheduler.IdlePrefetch().tickCounter, 0.0f) << "a scheduled transfer is running";
  box.engine.scheduledRunning = 0;
  EXPECT_EQ(scheduler.ActiveTasks().Count(), 0);
  // Three fresh idle ticks are needed again, and quota 1 admits just the one task.
  for (int i = 0; i < 3; ++i) scheduler.IdlePrefetch().Feed(scheduler, box.engine, host);
  EXPECT_EQ(scheduler.ActiveTasks().Count(), 1);
}

TEST_F(PrefetchTest, NamesAlreadyOnDiskAreDroppedWithoutCounting) {
  Task(u"data/GameResources/A.tresource");
  Task(u"data/GameResources/B.tresource");
  scheduler.IdlePrefetch().Build(box.engine, box.home);
  for (const char16_t* name : {u"data\\gameresources\\a.tresource", u"data\\gameresources\\b.tresource"}) {
    // The files appear after Build, so the names are queued. RequestDownload then finds them on
    // disk and refuses them.
    EnsureParentDirectory(box.Home(name));
    ASSERT_TRUE(testing::WriteWholeFile(box.Home(name), "x"));
  }
  box.engine.budget.Reset(1.0f);
  for (int i = 0; i < 3; ++i) scheduler.IdlePrefetch().Feed(scheduler, box.engine, host);
  // Both refused names left the queue without using the quota of 1.
  EXPECT_TRUE(scheduler.IdlePrefetch().names.empty());
  EXPECT_EQ(scheduler.ActiveTasks().Count(), 0);
}

}  // namespace
}  // namespace hm
