// Test program of the reports: sends one report the way the micro-client
// does, with its configuration read from PROGRAM_DIR\config.ini, and prints
// how long the call took.
//   report_probe PROGRAM_DIR stage TYPE ID PT RECT PARTNER_CODE
//   report_probe PROGRAM_DIR install AD_CODE TYPE ID MACHINE_CODE
// "stage" reads "systeminfourl", "install" reads "adreporturl". Prints
// "elapsed_ms N". Arguments are UTF-8 natively and the command line's text
// under Windows.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/configuration.h"
#include "app/directories.h"
#include "app/launch_records.h"
#include "app/reports.h"
#include "common/utf8.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

int Run(const std::vector<std::u16string>& args) {
  using hm::DualString;
  if (args.size() < 3) return 2;
  hm::OverrideDirectoriesForTest(DualString(args[1].c_str()), DualString(args[1].c_str()));
  auto start = std::chrono::steady_clock::now();
  if (args[2] == u"stage" && args.size() == 8) {
    hm::GameInstance instance;
    instance.ID = args[4].c_str();
    instance.PT = args[5].c_str();
    instance.wb = u"ie8";
    instance.isIE = u"1";
    instance.os = u"win7";
    hm::currentServer.rectId = args[6].c_str();
    hm::StageReportContext context;
    context.instance = &instance;
    context.server = &hm::currentServer;
    context.partnerTitleCode = args[7].c_str();
    context.firstRun = true;
    hm::ReportStage(DualString(args[3].c_str()).ToInt(), hm::ReadServerInfo(u"systeminfourl"),
                    "probe", context);
  } else if (args[2] == u"install" && args.size() == 7) {
    hm::ReportAdInstall(hm::ReadServerInfo(u"adreporturl"), DualString(args[3].c_str()),
                        DualString(args[4].c_str()), DualString(args[5].c_str()),
                        DualString(args[6].c_str()));
  } else {
    return 2;
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  std::printf("elapsed_ms %lld\n", static_cast<long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::u16string> args;
#ifdef _WIN32
  (void)argv;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 0; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(wide[i]));
#else
  for (int i = 0; i < argc; ++i) args.push_back(hm::WidenUtf8(argv[i], std::strlen(argv[i])));
#endif
  return Run(args);
}
