// The crash handler: an unhandled exception on any thread writes a minidump
// into the home directory, tells the player the program will close, uploads
// the dump to the operator's FTP server and ends the process with exit code 0.
//
// Installed once, by the main dialog's initialisation; before that the
// system's default handling applies. The filter runs on the crashing thread;
// a process-wide critical section keeps two crashing threads from writing
// dumps at the same time. Everything the filter needs is captured when the
// handler is created (see CrashSettings), so a crash reads no configuration.
// Windows build: crash_handler_win.cpp. Native build: the names and settings
// only; no filter is installed.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/dual_string.h"

namespace hm {

// What the handler needs at crash time.
struct CrashSettings {
  DualString homeDirectory;     // ends with "\"; the dump goes here
  DualString programDirectory;  // ends with "\"; DBGHELP.DLL is looked for here first
  DualString ftpServer;         // "ftpserverip": host, or host + ":" + port
  DualString ftpUser;           // "ftpuser"
  DualString ftpPassword;       // "ftppassword"
  // The current game instance's account id, asked for at crash time.
  std::function<DualString()> accountId;
};

// HomeDirectory(), ProgramDirectory() and the "ServerInfo" values
// "ftpserverip", "ftpuser" and "ftppassword" of the configuration.
CrashSettings CrashSettingsFromConfiguration(std::function<DualString()> accountId);

// The local time of a crash.
struct CrashTime {
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
};

// "%02d-%02d-%02d-%02d-%02d.dmp" of month, day, hour, minute, second.
DualString DumpFileName(const CrashTime& time);
// "dumpfile/" + account id + "-" + month + "-" + day + "-" + hour + "-" +
// minute + "-" + second + ".dmp", numbers unpadded. Characters of the id
// other than letters, digits, "-" and "_" become "_", so an id can never
// leave the upload folder.
DualString RemoteDumpName(const DualString& accountId, const CrashTime& time);

// The home directory keeps the newest few dumps; older ones are deleted
// when a new one is written.
constexpr size_t kDumpsKept = 5;

// A file of the home directory: its name and last write time (any unit
// that grows with time).
struct DumpFile {
  DualString name;
  uint64_t writeTime = 0;
};

// Whether `name` has DumpFileName's form ("NN-NN-NN-NN-NN.dmp", digits).
bool IsDumpFileName(const DualString& name);

// The names among `files` to delete so that the newest `keep` dumps stay:
// only names of DumpFileName's form, newest by write time (then by name).
std::vector<DualString> DumpsBeyond(std::vector<DumpFile> files, size_t keep);

// The texts the player sees.
extern const char16_t* const kCrashApology;        // shown first when the dump was written
extern const char16_t* const kDumpWrittenPrefix;   // + dump path
extern const char16_t* const kNoDbgHelp;
extern const char16_t* const kNoMiniDumpWriteDump;
extern const char16_t* const kDumpCreateFailed;    // + error number in lower-case hex
extern const char16_t* const kFtpConnectFailed;

class CrashHandler {
 public:
  // Stores itself in the program-wide pointer, creates the critical section
  // and installs the unhandled-exception filter.
  explicit CrashHandler(CrashSettings settings);
  // Removes the filter it installed and clears the program-wide pointer.
  ~CrashHandler();
  CrashHandler(const CrashHandler&) = delete;
  CrashHandler& operator=(const CrashHandler&) = delete;

  const CrashSettings& settings() const { return settings_; }

  void* exceptionPointers = nullptr;  // the record given to the filter
  DualString dumpPath;                // set when a crash is handled

 private:
  CrashSettings settings_;
  [[maybe_unused]] void* previousFilter_ = nullptr;  // Windows: the filter before ours
};

// The handler of this process; null before the main dialog creates it.
extern CrashHandler* crashHandler;

// Uploads `localPath` as `remoteName` (binary) to `server` ("host" or
// "host:port"; port 21 by default, active mode) with the given account.
// Returns an empty text on success, kFtpConnectFailed when the log-in fails,
// otherwise the error's text (at most 254 characters). Every network step is
// bounded by a time-out. Native build: always fails.
DualString UploadDump(const DualString& server, const DualString& remoteName,
                      const DualString& localPath, const DualString& user,
                      const DualString& password);

}  // namespace hm
