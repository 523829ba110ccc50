// The plug-in's requests to the operator's services: first-run and daily
// reports, and the page check of a package host. Synchronous; browser thread.
#pragma once

#include <windows.h>

#include <string>

#include "common/dual_string.h"
#include "plugin/npNxGamePlugin/plugin_settings_win.h"

namespace hm {

// MAC (12 hex digits) + "%08X-" CPUID 1 EAX + "%08X-%08X\n" CPUID 3 EDX, ECX.
DualString BuildMachineId();

// One synchronous GET with bounded time-outs; at most `limit` bytes of the
// body. False when no answer came; `status` gets the HTTP status.
bool HttpGetSmall(const DualString& url, size_t limit, std::string* body, DWORD* status);

// WriteUserMsg with the identity (URL-encoded); true when a non-empty reply came.
bool SendUserReport(const PluginSettings& settings, int port, const DualString& identity);

// IsLegal with the host (URL-encoded): true only for the value "true".
bool QueryIsLegal(const PluginSettings& settings, const DualString& host);

// The reports of "InitA", keeping their date in the install directory's "f.txt".
void RunInitReports(const PluginSettings& settings);

}  // namespace hm
