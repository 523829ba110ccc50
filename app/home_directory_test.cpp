/*
 * Exercises HomeDirectory's default mode and EnsureHomeDirectory through two doubles.
 * PreparedDrives lists temporary folders as drive roots with given free space and records each
 * write test; JudgedAccess answers MakePrivate from a per-path table and records every creation
 * and judgment. Each table case installs fresh doubles, writes apppath, creates the folders the
 * case says exist, then calls HomeDirectory once. It then compares the chosen path, firstRun,
 * currentServer.diskFallback, the write tests, the creations and the trace notes. The remaining
 * tests cover the cache, the local and user modes, and the case of mode names.
 */
#include "app/home_directory.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/config_test_support.h"

namespace hm {
namespace {

// Drives made of temporary directories, with the free space a case gives.
// A root whose directory does not exist cannot take the write test.
class PreparedDrives : public DriveScan {
 public:
  struct Root {
    DualString path;
    uint64_t freeBytes;
  };
  // `listings` counts calls, so DefaultModeIsComputedOnce can show the scan ran once.
  std::vector<DualString> Roots() override {
    ++listings;
    std::vector<DualString> out;
    for (const Root& r : roots) out.push_back(r.path);
    return out;
  }
  // An unknown root gives 0, which the scan's `free > largest` (largest starting at 0) never
  // takes.
  uint64_t FreeBytes(const DualString& root) override {
    for (const Root& r : roots) {
      if (r.path == root) return r.freeBytes;
    }
    return 0;
  }
  // The path is recorded before the attempt, so failing tests appear in `tested` too. The file is
  // removed again, so no test file is left behind.
  bool WriteTest(const DualString& file) override {
    tested.push_back(Text(file));
    if (!OpenFile(file, "wb")) return false;
    RemoveFile(file);
    return true;
  }
  std::vector<Root> roots;
  std::vector<std::u16string> tested;
  int listings = 0;
};

// Verdicts a case gives by path (every other existing folder is private);
// homes are made as plain folders, and every call is written down.
class JudgedAccess : public HomeAccess {
 public:
  // Like CreateDirectoryW, this fails on an existing folder, so a case expecting a new home also
  // shows that the home did not exist before.
  bool CreatePrivate(const DualString& path) override {
    created.push_back(Text(path));
    return !DirectoryExists(path) && CreatePathDirectories(path);
  }
  // Paths without a verdict are private, so only the folders a case lists are refused or made
  // private.
  HomePrivacy MakePrivate(const DualString& path) override {
    judged.push_back(Text(path));
    auto it = verdicts.find(Text(path));
    return it == verdicts.end() ? HomePrivacy::kPrivate : it->second;
  }
  std::map<std::u16string, HomePrivacy> verdicts;
  std::vector<std::u16string> created;
  std::vector<std::u16string> judged;
};

// %homepath% points into the sandbox, so the fallback home lands there. TearDown restores the
// variable and the real drive scan.
class HomeDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHomepath = EnvironmentVariable(u"homepath");
    homepath = box.temp.Join(u"homepath");
    SetEnvironmentVariableText(u"homepath", homepath);
    ReplaceDrivesForTest(&drives);
  }
  void TearDown() override {
    ReplaceDrivesForTest(nullptr);
    SetEnvironmentVariableText(u"homepath", savedHomepath);
  }
  // "r0\", "r1\", ...; a single digit, so i stays within 0 to 9.
  DualString Root(int i) const {
    std::u16string name = u"r" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u"\\";
    return box.temp.Join(name);
  }

  ConfigSandbox box;
  PreparedDrives drives;
  DualString homepath;
  DualString savedHomepath;
};

TEST_F(HomeDirectoryTest, ScanTable) {
  constexpr int kProfile = -1;
  constexpr int kFallback = -2;
  constexpr int kNone = -3;
  struct Drive {
    uint64_t freeBytes;
    bool writable;
  };
  struct Case {
    const char* name;
    std::vector<Drive> roots;
    int existingOn;        // root index, kProfile or kNone
    const char* appPath;   // as in the configuration
    bool dpFlag;
    int expectedOn;        // root index, kProfile or kFallback
    bool expectedFirstRun;
    // Root indices in the order WriteTest must be called. In "unwritable larger drive raises the
    // bar" (100, 500, 300): r0 is tested at 100 and found; r1 sets the bar to 500 but fails the
    // test; r2's 300 does not exceed 500. So r0 wins with tests {0, 1}.
    std::vector<int> writeTested;
  } cases[] = {
      {"profile before drives", {{100, true}, {100, true}}, kProfile, "Game\\", false, kProfile, false, {}},
      {"existing on the second drive", {{900, true}, {100, true}}, 1, "Game\\", false, 1, false, {}},
      {"largest free space", {{100, true}, {300, true}, {200, true}}, kNone, "Game\\", false, 1, true, {0, 1}},
      {"later and larger wins", {{100, true}, {300, true}}, kNone, "Game\\", false, 1, true, {0, 1}},
      {"unwritable larger drive raises the bar", {{100, true}, {500, false}, {300, true}}, kNone, "Game\\",
       false, 0, true, {0, 1}},
      {"nothing writable", {{100, false}, {200, false}}, kNone, "Game\\", false, kFallback, true, {0, 1}},
      {"no free space anywhere", {{0, true}, {0, true}}, kNone, "Game\\", false, kFallback, true, {}},
      {"no drives", {}, kNone, "Game\\", false, kFallback, true, {}},
      {"empty apppath", {{100, true}}, kNone, "", false, 0, true, {0}},
      {"DP flag: never a first run", {{100, true}}, kNone, "Game\\", true, 0, false, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigSandbox box;  // fresh directories, cache, flags and currentServer per case
    drives = PreparedDrives();
    ReplaceDrivesForTest(&drives);
    box.WriteProgramConfig(std::string("apppath=") + c.appPath + "\r\n");
    // Set in every case, so no earlier case's flag carries over.
    startupValues.dpFlag = c.dpFlag;
    SetEnvironmentVariableText(u"homepath", box.temp.Join(u"homepath"));
    // The name ComputeHome uses when apppath is empty.
    std::u16string app = *c.appPath ? Text(DualString(c.appPath)) : u"VelmoraN\\";

    std::vector<DualString> roots;
    for (size_t i = 0; i < c.roots.size(); ++i) {
      DualString root = box.temp.Join(u"r" + std::u16string(1, u'0' + i) + u"\\");
      // An unwritable drive is a root whose folder is never made. It is still listed, but
      // WriteTest cannot open a file there.
      if (c.roots[i].writable) CreatePathDirectories(root);
      drives.roots.push_back({root, c.roots[i].freeBytes});
      roots.push_back(root);
    }
    if (c.existingOn == kProfile) {
      CreatePathDirectories(box.Join(box.profileDirectory, app.c_str()));
    } else if (c.existingOn >= 0) {
      CreatePathDirectories(box.Join(roots[c.existingOn], app.c_str()));
    }

    DualString expected;
    if (c.expectedOn == kProfile) {
      expected = box.Join(box.profileDirectory, app.c_str());
    } else if (c.expectedOn == kFallback) {
      // The fallback is %homepath% + "\" + apppath, with %homepath% set just above.
      expected = box.Join(box.temp.Join(u"homepath\\"), app.c_str());
    } else {
      expected = box.Join(roots[c.expectedOn], app.c_str());
    }
    DualString home = HomeDirectory();
    EXPECT_EQ(Text(home), Text(expected));
    EXPECT_EQ(firstRun, c.expectedFirstRun);
    EXPECT_TRUE(DirectoryExists(home)) << "created";
    // Only the fallback branch writes "0"; every other case expects the sandbox's "1".
    EXPECT_EQ(Text(currentServer.diskFallback), c.expectedOn == kFallback ? u"0" : u"1");
    std::vector<std::u16string> tested;
    // The literal matches kDriveTestFileName.
    for (int i : c.writeTested) tested.push_back(Text(box.Join(roots[i], u"twt_yunjie_test.txt")));
    EXPECT_EQ(drives.tested, tested);
    for (const DualString& root : roots) {
      EXPECT_FALSE(FileExists(box.Join(root, u"twt_yunjie_test.txt"))) << "test file left behind";
    }
  }
}

// The second call, with another apppath, must return the cached path. One listing shows the scan
// did not run again, and firstRun keeps the first call's value.
TEST_F(HomeDirectoryTest, DefaultModeIsComputedOnce) {
  box.WriteProgramConfig("apppath=Game\\\r\n");
  CreatePathDirectories(Root(0));
  drives.roots.push_back({Root(0), 100});
  DualString first = HomeDirectory();
  EXPECT_TRUE(firstRun);
  box.WriteProgramConfig("apppath=Other\\\r\n");
  EXPECT_EQ(Text(HomeDirectory()), Text(first));
  EXPECT_TRUE(firstRun);
  EXPECT_EQ(drives.listings, 1);
}

// The local mode neither caches nor creates, nor lists drives, so the default mode can still
// compute afterwards.
TEST_F(HomeDirectoryTest, LocalModeUsesTheProgramDirectory) {
  box.WriteProgramConfig("dirmode=local\r\napppath=Game\\\r\n");
  DualString home = HomeDirectory();
  EXPECT_EQ(Text(home), Text(box.Join(box.programDirectory, u"Velmora\\")));
  EXPECT_FALSE(DirectoryExists(home)) << "not created";
  EXPECT_FALSE(firstRun);
  EXPECT_EQ(drives.listings, 0);
  // Not cached: the default mode computes afresh once "dirmode" changes.
  CreatePathDirectories(Root(0));
  drives.roots.push_back({Root(0), 100});
  box.WriteProgramConfig("apppath=Game\\\r\n");
  EXPECT_EQ(Text(HomeDirectory()), Text(box.Join(Root(0), u"Game\\")));
}

TEST_F(HomeDirectoryTest, UserModeUsesHomepathOnTheSystemDrive) {
  box.WriteProgramConfig("dirmode=user\r\napppath=Game\\\r\n");
  SetEnvironmentVariableText(u"homepath", DualString(u"\\Users\\tester"));
  DualString expected = SystemDrive();
  // The doubled backslash follows from joining "X:\" and "\Users\tester" as plain text.
  expected += u":\\\\Users\\tester\\Game\\";
  EXPECT_EQ(Text(HomeDirectory()), Text(expected));
  EXPECT_FALSE(firstRun);
  EXPECT_EQ(drives.listings, 0);
  // The user mode fills the cache, which the default mode then returns.
  box.WriteProgramConfig("dirmode=USER\r\napppath=Game\\\r\n");
  EXPECT_EQ(Text(HomeDirectory()), Text(expected));
  EXPECT_EQ(drives.listings, 0);
}

// "Local" matches no mode, so the drive scan chooses.
TEST_F(HomeDirectoryTest, ModeNamesAreCaseSensitive) {
  box.WriteProgramConfig("dirmode=Local\r\napppath=Game\\\r\n");
  CreatePathDirectories(Root(0));
  drives.roots.push_back({Root(0), 100});
  EXPECT_EQ(Text(HomeDirectory()), Text(box.Join(Root(0), u"Game\\")));
}

// Existing folders that other accounts can change are passed over unless
// this account makes them private; a new home never goes where such a folder
// stands, and is always made through the private creation.
TEST_F(HomeDirectoryTest, FoldersOthersCanChange) {
  // Places other than root indices: the profile, the %homepath% fallback, and the numbered homes
  // "Game.2\" and "Game.3\" beside it. In "refused drive left out of the new home's choice", r0's
  // existing folder is stuck, which writes a refusal note. The scan then skips r0 despite its 900
  // bytes, so r1 takes the write test and its new home is created, writing the second note.
  constexpr int kProfile = -1;
  constexpr int kFallback = -2;
  constexpr int kNumbered2 = -3;
  constexpr int kNumbered3 = -4;
  const HomePrivacy kOwned = HomePrivacy::kOwnedByAnother;
  const HomePrivacy kStuck = HomePrivacy::kNotChangeable;
  const HomePrivacy kMade = HomePrivacy::kMadePrivate;
  struct Existing {
    int where;
    HomePrivacy verdict;
  };
  struct Case {
    const char* name;
    std::vector<uint64_t> freeBytes;  // one writable drive each
    std::vector<Existing> existing;
    int expectedOn;
    bool expectedFirstRun;
    std::vector<const char*> notes;  // the start of each trace line, in order
  } cases[] = {
      {"profile refused, drive taken", {100, 100}, {{kProfile, kOwned}, {1, HomePrivacy::kPrivate}}, 1, false,
       {"home not used: other accounts can change it and another account owns it: "}},
      {"profile made private", {100}, {{kProfile, kMade}, {0, HomePrivacy::kPrivate}}, kProfile, false,
       {"home made private (other accounts could change it): "}},
      {"refused drive left out of the new home's choice", {900, 100}, {{0, kStuck}}, 1, true,
       {"home not used: other accounts can change it and its access list cannot be made private: ",
        "home made with an access list of its own: "}},
      {"every drive refused: the fallback", {900, 100}, {{0, kOwned}, {1, kOwned}}, kFallback, true,
       {"home not used: ", "home not used: ", "home made with an access list of its own: "}},
      {"existing fallback made private", {}, {{kFallback, kMade}}, kFallback, false,
       {"home made private (other accounts could change it): "}},
      {"fallback refused: a numbered home", {}, {{kFallback, kOwned}}, kNumbered2, true,
       {"home not used: ", "home made with an access list of its own: "}},
      {"numbered homes refused in turn", {}, {{kFallback, kOwned}, {kNumbered2, kStuck}}, kNumbered3, true,
       {"home not used: ", "home not used: ", "home made with an access list of its own: "}},
      {"a private numbered home is taken", {}, {{kFallback, kOwned}, {kNumbered2, HomePrivacy::kPrivate}},
       kNumbered2, false, {"home not used: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigSandbox box;
    drives = PreparedDrives();
    ReplaceDrivesForTest(&drives);
    JudgedAccess access;
    ReplaceHomeAccessForTest(&access);
    box.WriteProgramConfig("apppath=Game\\\r\n");
    SetEnvironmentVariableText(u"homepath", box.temp.Join(u"homepath"));
    std::vector<DualString> roots;
    for (size_t i = 0; i < c.freeBytes.size(); ++i) {
      DualString root = box.temp.Join(u"r" + std::u16string(1, u'0' + i) + u"\\");
      CreatePathDirectories(root);
      drives.roots.push_back({root, c.freeBytes[i]});
      roots.push_back(root);
    }
    auto place = [&](int where) {
      if (where == kProfile) return box.Join(box.profileDirectory, u"Game\\");
      if (where == kFallback) return box.Join(box.temp.Join(u"homepath\\"), u"Game\\");
      if (where == kNumbered2) return box.Join(box.temp.Join(u"homepath\\"), u"Game.2\\");
      if (where == kNumbered3) return box.Join(box.temp.Join(u"homepath\\"), u"Game.3\\");
      return box.Join(roots[where], u"Game\\");
    };
    // Only existing folders reach MakePrivate, since `usable` checks DirectoryExists first; the
    // verdict table is keyed by the same text.
    for (const Existing& e : c.existing) {
      CreatePathDirectories(place(e.where));
      access.verdicts[Text(place(e.where))] = e.verdict;
    }

    DualString home = HomeDirectory();
    EXPECT_EQ(Text(home), Text(place(c.expectedOn)));
    EXPECT_EQ(firstRun, c.expectedFirstRun);
    EXPECT_TRUE(DirectoryExists(home));
    // A new home must go through CreatePrivate exactly once, and an adopted one never.
    if (c.expectedFirstRun) {
      EXPECT_EQ(access.created, std::vector<std::u16string>{Text(home)});
    } else {
      EXPECT_TRUE(access.created.empty());
    }
    std::vector<DualString> notes = TakeHomeDirectoryNotes();
    ASSERT_EQ(notes.size(), c.notes.size());
    for (size_t i = 0; i < notes.size(); ++i) {
      std::string line = notes[i].Narrow();
      // rfind with position 0 returns 0 only when the line starts with the expected text.
      EXPECT_EQ(line.rfind(c.notes[i], 0), 0u) << line;
    }
    EXPECT_TRUE(TakeHomeDirectoryNotes().empty()) << "taken once";
  }
}

// The local and user modes name one folder: a missing one is made private,
// an existing one is made private when it can be and serves in any case.
TEST_F(HomeDirectoryTest, EnsureHomeDirectoryInTheNamedModes) {
  // The first call finds the local home missing and creates it without judging it. The second
  // finds it existing, judges it, and keeps it despite kOwnedByAnother. Notes are not taken in
  // between, so both calls' notes are there: creation first, then the "used although" line.
  JudgedAccess access;
  ReplaceHomeAccessForTest(&access);
  box.WriteProgramConfig("dirmode=local\r\n");
  DualString home = box.Join(box.programDirectory, u"Velmora\\");
  EXPECT_TRUE(EnsureHomeDirectory());
  EXPECT_EQ(access.created, std::vector<std::u16string>{Text(home)});
  EXPECT_TRUE(access.judged.empty());

  access.verdicts[Text(home)] = HomePrivacy::kOwnedByAnother;
  EXPECT_TRUE(EnsureHomeDirectory());
  EXPECT_EQ(access.judged, std::vector<std::u16string>{Text(home)});
  std::vector<DualString> notes = TakeHomeDirectoryNotes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(std::string(notes[1].Narrow()).rfind("home used although other accounts can change it", 0), 0u);
}

}  // namespace
}  // namespace hm
