/*
 * Holds the crash handler's texts, the settings snapshot and the naming rules for dump files.
 * Local names come from the crash time, IsDumpFileName checks that form, DumpsBeyond picks old
 * dumps to delete, and RemoteDumpName builds the upload name from the account id.
 */
#include "app/crash_handler.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "app/configuration.h"
#include "app/directories.h"
#include "app/home_directory.h"

namespace hm {

const char16_t* const kCrashApology = u"非常抱歉！程序遇到未知错误，即将关闭，请联系客服解决";
const char16_t* const kDumpWrittenPrefix =
    u"There was an unexpected error.Create a mini-dump file :";
const char16_t* const kNoDbgHelp = u"Call to LoadLibrary failed to find DBGHELP.DLL.";
const char16_t* const kNoMiniDumpWriteDump =
    u"Call to GetProcAddress failed to find MiniDumpWriteDump."
    u"The DBGHELP.DLL is possibly outdated.";
const char16_t* const kDumpCreateFailed =
    u"There was an unexpected error and Failed to create the mini-dump file, errorcode:";
const char16_t* const kFtpConnectFailed =
    u"Could not connect to ftp server!! \n"
    u"Please ensure you have correct address and access rights!";

CrashHandler* crashHandler = nullptr;

// The configuration is read here, once; the account id stays a callable until a crash is handled.
CrashSettings CrashSettingsFromConfiguration(std::function<DualString()> accountId) {
  CrashSettings settings;
  settings.homeDirectory = HomeDirectory();
  settings.programDirectory = ProgramDirectory();
  settings.ftpServer = ReadServerInfo(u"ftpserverip");
  settings.ftpUser = ReadServerInfo(u"ftpuser");
  settings.ftpPassword = ReadServerInfo(u"ftppassword");
  settings.accountId = std::move(accountId);
  return settings;
}

DualString DumpFileName(const CrashTime& t) {
  char name[64];
  // Example: month 3, day 7, 14:05:09 gives "03-07-14-05-09.dmp".
  std::snprintf(name, sizeof name, "%02d-%02d-%02d-%02d-%02d.dmp", t.month, t.day, t.hour,
                t.minute, t.second);
  return DualString(name);
}

bool IsDumpFileName(const DualString& name) {
  static const char16_t kForm[] = u"00-00-00-00-00.dmp";
  std::u16string_view text = name.View();
  // kForm's element count includes its terminator, so the name must be exactly 18 characters.
  if (text.size() != sizeof kForm / sizeof kForm[0] - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= u'0' && text[i] <= u'9';
    // A '0' in kForm stands for any digit; every other position must match exactly.
    if (kForm[i] == u'0' ? !digit : text[i] != kForm[i]) return false;
  }
  return true;
}

std::vector<DualString> DumpsBeyond(std::vector<DumpFile> files, size_t keep) {
  files.erase(std::remove_if(files.begin(), files.end(), [](const DumpFile& f) { return !IsDumpFileName(f.name); }),
              files.end());
  // Sorted newest first, with ties broken by descending name, so entries from index keep onward
  // are the ones to delete. When keep is at or above the count, nothing is returned.
  std::sort(files.begin(), files.end(), [](const DumpFile& a, const DumpFile& b) {
    if (a.writeTime != b.writeTime) return a.writeTime > b.writeTime;
    return a.name.View() > b.name.View();
  });
  std::vector<DualString> beyond;
  for (size_t i = keep; i < files.size(); ++i) beyond.push_back(files[i].name);
  return beyond;
}

DualString RemoteDumpName(const DualString& accountId, const CrashTime& t) {
  DualString id(accountId);
  std::u16string safe(id.Wide(), static_cast<size_t>(id.length));
  for (char16_t& c : safe) {
    // Only ASCII letters, digits, "-" and "_" pass: "a.b/c" becomes "a_b_c", and any non-ASCII
    // character also becomes "_".
    bool plain = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                 c == u'-' || c == u'_';
    if (!plain) c = u'_';
  }
  DualString name(u"dumpfile/");
  name += safe.c_str();
  // With that id and the example time, the result is "dumpfile/a_b_c-3-7-14-5-9.dmp".
  for (int32_t n : {t.month, t.day, t.hour, t.minute, t.second}) {
    name += "-";
    name += n;
  }
  name += ".dmp";
  return name;
}

}  // namespace hm
