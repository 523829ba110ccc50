// Deployment values of the plug-in: the operator's service host and ports,
// the services' XML namespaces and the package port. Built-in defaults; a
// file "npNxGamePlugin.ini" beside the module (section [Services]) may
// override them, so tests and staging deployments can point the plug-in at
// their own servers without the registry.
#pragma once

#include <string>

#include "common/dual_string.h"

namespace hm {

struct PluginSettings {
  std::u16string server = u"stats.kestrelmoor.net";
  int installReportPort = 8098;
  int dailyReportPort = 8199;
  int checkPort = 8099;
  int packagePort = 80;
  std::u16string reportNamespace = u"http://tempuri.org/";
  std::u16string checkNamespace = u"http://tempuri.org";
};

// Read on every call (the file is small and rarely there).
PluginSettings LoadPluginSettings();

// A line of the plug-in's trace "PluginRecord.txt" in the install directory:
// message + " = " + hour:minute:second:millisecond. A build with the demo
// package key writes "demo signing key: not for release" as the first line of
// every record. The record is kept near kTraceLimitBytes: past it, it becomes
// "PluginRecord.old.txt" and a new record starts.
constexpr unsigned long kTraceLimitBytes = 256 * 1024;
void PluginTrace(const DualString& message);

// The install directory: system drive letter + ":" + %homepath% + "\NxGame\".
DualString GetInstallDir();

}  // namespace hm
