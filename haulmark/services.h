// The statistics reports, the crash handler and the system settings the
// program uses, behind one small interface each. ProgramServices() is the
// one place where the implementations are chosen: the real reports (WinINet),
// crash handler, firewall and registry settings, each request also written
// to the time record.
//
// Threading: the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>

#include "app/reports.h"
#include "common/dual_string.h"

namespace hm {

class ReportSink {
 public:
  virtual ~ReportSink() = default;
  // One stage report to `baseAddress` ("systeminfourl"); `stageName` labels
  // the call site and is not sent.
  virtual void ReportStage(int32_t type, const DualString& baseAddress, const DualString& stageName) = 0;
  // The install-source report; `type` is "0" or "1".
  virtual void ReportAdInstall(const DualString& endpoint, const DualString& adCode, const DualString& type) = 0;

  // What the reports say about the player (the current game instance, the
  // server, the first-run and role flags), asked for at each report; the
  // program sets it while it runs. Unset, reports carry "noid" and are not sent.
  std::function<StageReportContext()> context;
};

class SystemSettings {
 public:
  virtual ~SystemSettings() = default;
  virtual void InstallCrashHandler() = 0;
  virtual void AuthorizeInFirewall(const DualString& programPath, const DualString& name) = 0;
  virtual void SetBrowserEmulation() = 0;
};

struct Services {
  ReportSink& reports;
  SystemSettings& settings;
};

Services ProgramServices();

}  // namespace hm
