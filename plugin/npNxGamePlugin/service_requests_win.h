// The plug-in's requests to the operator's services: first-run and daily
// reports, and the page check of an origin. Synchronous; browser thread (the
// page check's request runs on a thread of its own, waited for at most
// kPageCheckBoundMs).
#pragma once

#include <windows.h>

#include <string>

#include "common/dual_string.h"
#include "plugin/core/page_check.h"
#include "plugin/npNxGamePlugin/plugin_settings_win.h"

namespace hm {

// MAC (12 hex digits) + "%08X-" CPUID 1 EAX + "%08X-%08X\n" CPUID 3 EDX, ECX.
DualString BuildMachineId();

// One synchronous GET of an "http://" address with time-outs of `timeoutMs`
// on every handle (connect, send, receive); at most `limit` bytes of the
// body. False when no answer came; `status` gets the HTTP status.
bool HttpGetSmall(const DualString& url, size_t limit, std::string* body, DWORD* status,
                  DWORD timeoutMs = 15000);

// The longest a caller waits for the page check's answer. A service that
// does not answer within it is no answer (a refusal this time).
constexpr DWORD kPageCheckBoundMs = 8000;

// WriteUserMsg with the identity (URL-encoded); true when a non-empty reply came.
bool SendUserReport(const PluginSettings& settings, int port, const DualString& identity);

// Asks the page check about an origin ("scheme://host:port") with a fresh
// random nonce, and reads the answer with the built-in page-check key
// (plugin/core/page_check.h). Waits kPageCheckBoundMs at most: the request
// runs on a thread of its own, which is left to end by its own time-outs
// when the bound passes.
PageCheckVerdict AskPageCheck(const PluginSettings& settings, const DualString& origin);

// The reports of "InitA", keeping their date in the install directory's "f.txt".
void RunInitReports(const PluginSettings& settings);

}  // namespace hm
