#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/home_access.h"
#include "common/file_open.h"

namespace hm {
namespace {

std::string Native(const DualString& path) {
  std::string native = NativePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return native;
}

// The owner may always change the mode; root stands for SYSTEM and
// Administrators.
bool TrustedOwner(uid_t owner) { return owner == geteuid() || owner == 0; }

class PosixHomeAccess : public HomeAccess {
 public:
  bool CreatePrivate(const DualString& path) override {
    std::string native = Native(path);
    if (mkdir(native.c_str(), 0700) != 0) return false;
    // The umask can only take bits away; the mode is set whole all the same.
    return chmod(native.c_str(), 0700) == 0;
  }

  HomePrivacy MakePrivate(const DualString& path) override {
    std::string native = Native(path);
    struct stat info;
    if (stat(native.c_str(), &info) != 0) return HomePrivacy::kNotChangeable;
    const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (TrustedOwner(info.st_uid) && !othersWrite) return HomePrivacy::kPrivate;
    if (info.st_uid != geteuid()) return HomePrivacy::kOwnedByAnother;
    if (chmod(native.c_str(), info.st_mode & 0700) != 0) return HomePrivacy::kNotChangeable;
    if (stat(native.c_str(), &info) != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return HomePrivacy::kNotChangeable;
    }
    return HomePrivacy::kMadePrivate;
  }
};

}  // namespace

HomeAccess& SystemHomeAccess() {
  static PosixHomeAccess access;
  return access;
}

}  // namespace hm
