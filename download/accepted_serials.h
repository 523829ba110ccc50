// The highest serial of the operator's statements accepted so far, per
// subject ("manifest:" or "installer:" + the game's name), kept in more than
// one record file (the home directory's and the player's profile's), so that
// deleting one does not let an older release in again: the highest of all
// records counts, and an acceptance raises every record.
//
// Record file: UTF-8 text, one "subject=serial" a line; lines that do not
// read are ignored, subjects of other games are kept as they are.
//
// Threading: any one thread at a time (the user-interface thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/dual_string.h"

namespace hm {

class AcceptedSerials {
 public:
  explicit AcceptedSerials(std::vector<DualString> files) : files_(std::move(files)) {}

  // The highest serial any record holds for `subject`; 0 when none does.
  uint64_t Highest(const std::string& subject) const;
  // Raises every record whose serial for `subject` is lower to `serial`
  // (creating the file and its folder when missing); false when a record
  // that needed raising could not be written.
  bool Raise(const std::string& subject, uint64_t serial) const;

 private:
  std::vector<DualString> files_;
};

// The subjects of the two kinds of statements.
std::string ManifestSubject(const std::string& game);
std::string InstallerSubject(const std::string& game);

// The home directory's record: home + "data\system\accepted_serials.txt".
DualString HomeSerialRecord(const DualString& home);

}  // namespace hm
