#include "app/home_directory.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "app/configuration.h"
#include "app/directories.h"
#include "app/drives.h"
#include "app/home_access.h"
#include "app/launch_records.h"
#include "app/startup_values.h"
#include "common/file_helpers.h"

namespace hm {

bool firstRun = false;
const char16_t* const kDriveTestFileName = u"twt_yunjie_test.txt";

namespace {

// How many numbered homes the last resort tries.
constexpr int32_t kNumberedHomes = 20;

std::mutex homeLock;
DualString cache;  // no text until computed
DualString chosen;  // set by SetHomeDirectory; wins over every mode

DualString Join(const DualString& a, const DualString& b) {
  DualString out(a);
  out += b;
  return out;
}

// What the choice of the home saw and did, for the trace: it is chosen before
// the trace file has a folder, so start-up writes these lines afterwards.
std::vector<DualString> notes;

void Note(const char16_t* what, const DualString& path) {
  DualString line(what);
  line += path;
  notes.push_back(line);
}

// Whether an existing directory may be the home, made private when it can
// be; a trace line for every change and every refusal.
bool Adoptable(const DualString& path, HomeAccess& access) {
  switch (access.MakePrivate(path)) {
    case HomePrivacy::kPrivate:
      return true;
    case HomePrivacy::kMadePrivate:
      Note(u"home made private (other accounts could change it): ", path);
      return true;
    case HomePrivacy::kOwnedByAnother:
      Note(u"home not used: other accounts can change it and another account owns it: ", path);
      return false;
    case HomePrivacy::kNotChangeable:
      Note(u"home not used: other accounts can change it and its access list cannot be made private: ", path);
      return false;
  }
  return false;
}

// Makes the home `path` (ending in "\"): its parents as any folder, the home
// itself with an access list of its own. False when it cannot be made.
bool MakePrivateHome(const DualString& path, HomeAccess& access) {
  std::u16string text(path.View());
  while (!text.empty() && (text.back() == u'\\' || text.back() == u'/')) text.pop_back();
  size_t cut = text.find_last_of(u"\\/");
  if (cut != std::u16string::npos && cut > 0) EnsureDirectory(DualString(text.substr(0, cut + 1).c_str()));
  if (!access.CreatePrivate(path)) {
    Note(u"home could not be made: ", path);
    return false;
  }
  Note(u"home made with an access list of its own: ", path);
  return true;
}

// A new home where every usual place holds a folder that cannot be used:
// apppath with ".2", ".3", ... before its final "\", beside `place`.
DualString NumberedHome(const DualString& place, int32_t number) {
  std::u16string text(place.View());
  while (!text.empty() && (text.back() == u'\\' || text.back() == u'/')) text.pop_back();
  text += u".";
  text += DualString(number).View();
  text += u"\\";
  return DualString(text.c_str());
}

// The default mode's search; runs with homeLock held, at most once per process
// unless a test resets it. An existing directory is taken only when it is
// private or can be made so; one that cannot is passed over, and its drive
// is left out of the choice of a new home.
DualString ComputeHome(DualString appPath) {
  HomeAccess& access = ActiveHomeAccess();
  if (appPath.IsEmpty()) appPath = u"VelmoraN\\";

  std::vector<DualString> refused;
  auto usable = [&](const DualString& candidate) {
    if (!DirectoryExists(candidate)) return false;
    if (Adoptable(candidate, access)) return true;
    refused.push_back(candidate);
    return false;
  };
  auto wasRefused = [&](const DualString& candidate) {
    for (const DualString& r : refused) {
      if (r == candidate) return true;
    }
    return false;
  };

  DualString inProfile = Join(UserProfileDirectory(), appPath);
  if (usable(inProfile)) {
    firstRun = false;
    return inProfile;
  }

  DriveScan& drives = ActiveDrives();
  std::vector<DualString> roots = drives.Roots();
  for (const DualString& root : roots) {
    DualString candidate = Join(root, appPath);
    if (usable(candidate)) {
      firstRun = false;
      return candidate;
    }
  }

  // The largest free space so far rises before the write test, so a larger
  // drive that cannot be written still raises the bar for the drives after it.
  DualString found;
  uint64_t largest = 0;
  for (const DualString& root : roots) {
    if (wasRefused(Join(root, appPath))) continue;
    uint64_t free = drives.FreeBytes(root);
    if (free > largest) {
      largest = free;
      if (drives.WriteTest(Join(root, DualString(kDriveTestFileName)))) found = Join(root, appPath);
    }
  }
  if (!found.HasText()) {
    currentServer.diskFallback = u"0";
    found = Join(Join(EnvironmentVariable(u"homepath"), DualString(u"\\")), appPath);
  }

  // The fallback may exist already; where it cannot be used either, a new
  // numbered home beside it.
  if (DirectoryExists(found) && !Adoptable(found, access)) {
    DualString place = found;
    bool usableFound = false;
    for (int32_t number = 2; number <= kNumberedHomes + 1 && !usableFound; ++number) {
      found = NumberedHome(place, number);
      usableFound = !DirectoryExists(found) || Adoptable(found, access);
    }
    // Past that, other accounts own folders in this account's own home path,
    // which they could not without owning the account: the last one serves.
    if (!usableFound) Note(u"no private home found, used as it is: ", found);
  }

  const bool exists = DirectoryExists(found);
  firstRun = !exists && !startupValues.dpFlag;
  if (!exists) MakePrivateHome(found, access);
  return found;
}

}  // namespace

DualString HomeDirectory() {
  {
    std::lock_guard<std::mutex> guard(homeLock);
    if (chosen.HasText()) return chosen;
  }
  DualString mode = ReadServerInfo(u"dirmode");
  if (mode == u"local") return Join(ProgramDirectory(), DualString(u"Velmora\\"));
  if (mode == u"user") {
    DualString drive = SystemDrive();
    drive += u":\\";
    DualString home = Join(Join(drive, EnvironmentVariable(u"homepath")), DualString(u"\\"));
    home += ReadServerInfo(u"apppath");
    std::lock_guard<std::mutex> guard(homeLock);
    cache = home;
    return home;
  }
  {
    std::lock_guard<std::mutex> guard(homeLock);
    if (cache.HasText()) return cache;
  }
  DualString appPath = ReadServerInfo(u"apppath");
  std::lock_guard<std::mutex> guard(homeLock);
  if (!cache.HasText()) cache = ComputeHome(appPath);
  return cache;
}

bool EnsureHomeDirectory() {
  DualString home = HomeDirectory();
  DualString mode = ReadServerInfo(u"dirmode");
  std::lock_guard<std::mutex> guard(homeLock);
  HomeAccess& access = ActiveHomeAccess();
  if (!DirectoryExists(home)) return MakePrivateHome(home, access);
  // The local and user modes name one folder, so it serves whatever its
  // access list; the default mode judged its choice already.
  if (!chosen.HasText() && (mode == u"local" || mode == u"user")) {
    switch (access.MakePrivate(home)) {
      case HomePrivacy::kPrivate:
        break;
      case HomePrivacy::kMadePrivate:
        Note(u"home made private (other accounts could change it): ", home);
        break;
      case HomePrivacy::kOwnedByAnother:
      case HomePrivacy::kNotChangeable:
        Note(u"home used although other accounts can change it (the configuration names it): ", home);
        break;
    }
  }
  return true;
}

std::vector<DualString> TakeHomeDirectoryNotes() {
  std::lock_guard<std::mutex> guard(homeLock);
  std::vector<DualString> taken;
  taken.swap(notes);
  return taken;
}

void SetHomeDirectory(const DualString& home) {
  std::lock_guard<std::mutex> guard(homeLock);
  chosen = home;
}

void ResetHomeDirectoryForTest() {
  std::lock_guard<std::mutex> guard(homeLock);
  cache = DualString();
  chosen = DualString();
  notes.clear();
  firstRun = false;
}

}  // namespace hm
