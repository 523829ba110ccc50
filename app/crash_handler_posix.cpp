// Native build: no unhandled-exception filter and no FTP upload; the handler
// only records itself, so portable callers link and behave the same.
#include <utility>

#include "app/crash_handler.h"

namespace hm {

CrashHandler::CrashHandler(CrashSettings settings) : settings_(std::move(settings)) {
  crashHandler = this;
}

CrashHandler::~CrashHandler() {
  if (crashHandler == this) crashHandler = nullptr;
}

DualString UploadDump(const DualString&, const DualString&, const DualString&, const DualString&,
                      const DualString&) {
  return DualString(kFtpConnectFailed);
}

}  // namespace hm
