// Test helper for the plug-in's Windows tests: a sandbox with a copy of the
// DLL beside its settings file (pointing at the loopback services of the
// plugin_services fixture), a home directory whose "NxGame" folder is the
// install directory, the stand-in client published as a package, and the
// fixture's control calls.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace hm {
namespace testing {

struct PluginServices {
  int install = 0, daily = 0, check = 0, package = 0, control = 0;
  int demoCheck = 0;  // the demo operator services' page check (its allow-list), 0 when not running
  std::wstring root;  // the fixture's directory (Windows path)
};

class PluginSandbox {
 public:
  // Made once per test program; fails the calling test when it cannot be.
  static PluginSandbox& Get();
  bool ok() const { return ok_; }

  const std::wstring& dll() const { return dll_; }
  const std::wstring& installDir() const { return installDir_; }  // ends in "\"
  const std::wstring& standinExe() const { return standin_; }
  const PluginServices& services() const { return services_; }

  // Empties the install directory and resets the fixture (log, modes, reply);
  // the page check is the fixture's again.
  void Reset();
  // Points the plug-in's page check at the demo operator services (their
  // allow-list) or back at the fixture, which allows what its reply says.
  bool UseDemoPageCheck(bool demo);
  // Adds an origin ("scheme://host:port") to the demo services' allow-list
  // (read by them on every question), unless it is there.
  bool AllowOnDemoList(const std::string& origin);
  // Points the plug-in's page check at another port (a service that is down).
  bool PointPageCheckAt(int port);
  // A control call of the fixture ("/mode?name=...", "/check?reply=...").
  bool Control(const std::string& pathAndQuery);
  // Request lines the services saw since the last Reset.
  std::vector<std::string> Requests();
  std::vector<std::string> RequestsOf(const std::string& listener);
  // Puts the stand-in client (or `bytes`) into the package folder as `name`.
  bool PublishStandin(const std::string& name);
  bool PublishBytes(const std::string& name, const std::string& bytes);
  // Ends every stand-in client that is still running.
  void EndStandins();

 private:
  PluginSandbox();
  bool WriteSettings(int checkPort, const char* checkNamespace);
  bool ok_ = false;
  std::wstring dll_, installDir_, standin_, settings_, demoAllowList_;
  PluginServices services_;
};

std::wstring WindowsPath(const char* unixPath);
// The body of a GET to a loopback port; empty when none came.
std::string HttpGet(int port, const std::string& pathAndQuery);
std::string ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool FileThere(const std::wstring& path);
std::string Utf8(const std::u16string& text);
std::string Utf8(const std::wstring& text);
// The stand-in clients' windows, top-level or embedded.
std::vector<HWND> StandinWindows();

}  // namespace testing
}  // namespace hm
