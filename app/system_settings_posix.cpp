// Native build: there is no firewall COM object and no registry to set.
#include "app/system_settings.h"

namespace hm {

void AuthorizeInFirewall(const DualString&, const DualString&, const LogSink& log) {
  log("No firewall to configure on this system.\n");
}

void SetBrowserEmulation() {}

}  // namespace hm
