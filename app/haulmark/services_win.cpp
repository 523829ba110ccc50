/*
 * Supplies the report and system-settings services as implementations that do nothing but write
 * one time-record line per request. ProgramServices hands out references to two function-local
 * statics, so every caller shares the same pair, and the references stay valid for the program's
 * lifetime.
 */
#include "app/haulmark/services.h"

#include "app/time_record.h"

namespace hm {
namespace {

// Joins the parts in order and skips any part without text, so a missing stage name or address
// drops out of the line.
DualString Line(std::initializer_list<DualString> parts) {
  DualString out(u"");
  for (const DualString& p : parts) {
    DualString copy(p);
    if (copy.HasText()) out += copy;
  }
  return out;
}

// Writes each request to the time record.
class TracedReports : public ReportSink {
 public:
  void ReportStage(int32_t type, const DualString& baseAddress, const DualString& stageName) override {
    RecordTime(Line({u"report stage ", DualString(type), u" ", stageName, u" to ", baseAddress}));
  }
  void ReportAdInstall(const DualString& endpoint, const DualString& adCode, const DualString& type) override {
    RecordTime(Line({u"report install ", type, u" ", adCode, u" to ", endpoint}));
  }
};

class TracedSettings : public SystemSettings {
 public:
  void InstallCrashHandler() override { RecordTime(DualString(u"crash handler installed")); }
  void AuthorizeInFirewall(const DualString& programPath, const DualString& name) override {
    RecordTime(Line({u"firewall authorise ", name, u" ", programPath}));
  }
  void SetBrowserEmulation() override { RecordTime(DualString(u"browser emulation set")); }
};

}  // namespace

const char16_t* const kAdReportEndpoint = u"http://127.0.0.1:8098/b/ad/s/weiduan/";

// The statics are built on the first call and then reused.
Services ProgramServices() {
  static TracedReports reports;
  static TracedSettings settings;
  return Services{reports, settings};
}

}  // namespace hm
