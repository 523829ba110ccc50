/*
 * Implements the two service interfaces over the app's report, crash-handler, firewall and
 * browser-emulation functions, writing one time-record line per request (the firewall call adds
 * one per output line of the tool). ProgramServices creates one ProgramReports and one
 * ProgramSettings as function-local statics. The settings hold a reference to the reports, so the
 * crash handler reads the player context through the same `context` callback the reports use.
 */
#include "haulmark/services.h"

#include <memory>
#include <string>

#include "app/crash_handler.h"
#include "app/system_settings.h"
#include "common/time_record.h"
#include "common/system_info.h"

namespace hm {
namespace {

// Joins the parts in order and skips any part without text. For example, {u"report stage ", 9, u"
// ", empty, u" to ", X} gives "report stage 9  to X".
DualString Line(std::initializer_list<DualString> parts) {
  DualString out(u"");
  for (const DualString& p : parts) {
    DualString copy(p);
    if (copy.HasText()) out += copy;
  }
  return out;
}

// The statistics service and the ad endpoint, each request also traced.
class ProgramReports : public ReportSink {
 public:
  void ReportStage(int32_t type, const DualString& baseAddress, const DualString& stageName) override {
    RecordTime(Line({u"report stage ", DualString(type), u" ", stageName, u" to ", baseAddress}));
    // The context is asked for at the moment of each report; with no callback set, a
    // default-constructed context is used.
    StageReportContext now = context ? context() : StageReportContext();
    DualString name(stageName);
    // An empty stage name is passed as "" rather than narrowed.
    hm::ReportStage(type, baseAddress, name.HasText() ? name.Narrow() : "", now);
  }
  void ReportAdInstall(const DualString& endpoint, const DualString& adCode, const DualString& type) override {
    RecordTime(Line({u"report install ", type, u" ", adCode, u" to ", endpoint}));
    StageReportContext now = context ? context() : StageReportContext();
    // With no current game instance, the account sent is empty.
    DualString account = now.instance != nullptr ? now.instance->ID : DualString(u"");
    hm::ReportAdInstall(endpoint, adCode, type, account, MachineCode());
  }
};

class ProgramSettings : public SystemSettings {
 public:
  explicit ProgramSettings(ReportSink& reports) : reports_(reports) {}
  // Once per process: the handler asks for the account id only at crash time.
  void InstallCrashHandler() override {
    // A second call returns here, so each ProgramSettings creates at most one CrashHandler.
    if (handler_) return;
    ReportSink* reports = &reports_;
    // The lambda reads the context only when it is called, so the account id is the one current at
    // crash time. `reports_` refers to the static ProgramReports, which lives as long as
    // `settings`.
    handler_.reset(new CrashHandler(CrashSettingsFromConfiguration([reports] {
      StageReportContext now = reports->context ? reports->context() : StageReportContext();
      return now.instance != nullptr ? now.instance->ID : DualString(u"");
    })));
    RecordTime(DualString(u"crash handler installed"));
  }
  void AuthorizeInFirewall(const DualString& programPath, const DualString& name) override {
    RecordTime(Line({u"firewall authorise ", name, u" ", programPath}));
    // Each line the firewall call reports is stripped of trailing CR and LF, so that it becomes
    // one time-record line.
    hm::AuthorizeInFirewall(programPath, name, [](const std::string& line) {
      std::string text = line;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      RecordTime(DualString(text.c_str()));
    });
  }
  void SetBrowserEmulation() override {
    RecordTime(DualString(u"browser emulation set"));
    hm::SetBrowserEmulation();
  }

 private:
  ReportSink& reports_;
  std::unique_ptr<CrashHandler> handler_;
};

}  // namespace

Services ProgramServices() {
  // Both statics are built on the first call, reports first, because settings is constructed from
  // it; later calls return the same pair.
  static ProgramReports reports;
  static ProgramSettings settings(reports);
  return Services{reports, settings};
}

}  // namespace hm
