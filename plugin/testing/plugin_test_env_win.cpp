#include "plugin/testing/plugin_test_env_win.h"

#include <gtest/gtest.h>
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/unique_handle_win.h"

namespace hm {
namespace testing {
namespace {

// An unset variable and a value too long for the buffer both give an empty string, because
// GetEnvironmentVariableW returns the required size (at least 1024) when the buffer is too small.
std::wstring Env(const wchar_t* name) {
  wchar_t buffer[1024] = {};
  DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
  return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
}

// dir must end with a backslash, since the search pattern and child paths are plain
// concatenations; only the contents are removed and dir itself stays.
void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW data;
  UniqueFindHandle find(FindFirstFileW((dir + L"*").c_str(), &data));
  if (!find) return;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring path = dir + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Children go first because RemoveDirectoryW fails on a non-empty directory.
      RemoveTree(path + L"\\");
      RemoveDirectoryW(path.c_str());
    } else {
      // Clearing the attributes lets DeleteFileW remove read-only files.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    }
  } while (FindNextFileW(find.get(), &data));
}

// list carries the address of a std::vector<HWND>; returning TRUE keeps enumeration going, and
// class names longer than 63 characters are cut short and never match.
BOOL CALLBACK CollectStandin(HWND window, LPARAM list) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) == L"Velmora") reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// Top-level windows and, since an embedded client is a child of the plug-in
// window, every window below them.
BOOL CALLBACK CollectStandinTree(HWND window, LPARAM list) {
  CollectStandin(window, list);
  EnumChildWindows(window, CollectStandin, list);
  return TRUE;
}

}  // namespace

std::string HttpGet(int port, const std::string& pathAndQuery) {
  UniqueInternet root(InternetOpenW(L"plugin-tests", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  if (!root) return std::string();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + pathAndQuery;
  UniqueInternet request(InternetOpenUrlA(root.get(), url.c_str(), nullptr, 0,
                                          INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0));
  std::string body;
  if (request) {
    char buffer[4096];
    DWORD got = 0;
    while (InternetReadFile(request.get(), buffer, sizeof buffer, &got) && got > 0) body.append(buffer, got);
  }
  return body;
}

// Maps a Unix path onto drive Z:, e.g. "/tmp/a" becomes "Z:\tmp\a"; each byte is widened on its
// own, so only ASCII paths come through intact.
std::wstring WindowsPath(const char* unixPath) {
  std::wstring out = L"Z:";
  for (const char* p = unixPath; *p; ++p) out += *p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
  return out;
}

// A missing or unreadable file yields the same empty string as an empty file.
std::string ReadFileBytes(const std::wstring& path) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (f == nullptr) return std::string();
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  fclose(f);
  return out;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (f == nullptr) return false;
  // Success needs every byte written and a clean close, since fclose flushes buffered data and can
  // fail there.
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

bool FileThere(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Utf8(const std::wstring& text) {
  // The first call only measures; a result of 0 (empty input or failure) leaves the output empty.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// Each UTF-16 unit is copied into a 16-bit wchar_t, so surrogate pairs pass through unchanged.
std::string Utf8(const std::u16string& text) { return Utf8(std::wstring(text.begin(), text.end())); }

std::vector<HWND> StandinWindows() {
  std::vector<HWND> found;
  EnumWindows(CollectStandinTree, reinterpret_cast<LPARAM>(&found));
  return found;
}

// The static is built once on first use; every later call repeats the EXPECT_TRUE, so each test
// using a broken sandbox fails but still gets the object.
PluginSandbox& PluginSandbox::Get() {
  static PluginSandbox sandbox;
  EXPECT_TRUE(sandbox.ok_) << "the plug-in sandbox could not be made: run through ctest (plugin_services fixture)";
  return sandbox;
}

// Every early return leaves ok_ false, which Get reports.
PluginSandbox::PluginSandbox() {
  std::wstring dllSource = Env(L"HM_PLUGIN_DLL");
  std::wstring servicesDir = Env(L"HM_PLUGIN_SERVICES");
  standin_ = Env(L"HM_PLUGIN_STANDIN");
  if (dllSource.empty() || servicesDir.empty() || standin_.empty()) return;
  // Values starting with '/' are Unix paths and go through WindowsPath; others are kept as given.
  auto fix = [](std::wstring p) {
    if (!p.empty() && p[0] == L'/') {
      std::string narrow(p.begin(), p.end());
      return WindowsPath(narrow.c_str());
    }
    return p;
  };
  dllSource = fix(dllSource);
  servicesDir = fix(servicesDir);
  standin_ = fix(standin_);
  services_.root = servicesDir;

  std::ifstream ports(Utf8(servicesDir + L"\\ports.txt"));
  // std::ifstream takes a narrow name; the fixture path is ASCII.
  std::string name;
  int port = 0;
  // ports.txt holds whitespace-separated name and port pairs, e.g. "control 8123"; unknown names
  // are skipped, and reading stops at the first pair that does not parse. A control port of 0
  // means the file was missing or incomplete.
  while (ports >> name >> port) {
    if (name == "install") services_.install = port;
    if (name == "daily") services_.daily = port;
    if (name == "check") services_.check = port;
    if (name == "package") services_.package = port;
    if (name == "control") services_.control = port;
  }
  if (services_.control == 0) return;

  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // The process id keeps concurrent test processes from sharing folders.
  std::wstring base = std::wstring(temp) + L"hmplugin_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  std::wstring pluginDir = base + L"plugin\\";
  std::wstring home = base + L"home";
  // A second browser process of a test shares the first one's install folder.
  std::wstring shared = fix(Env(L"HM_PLUGIN_SHARED_HOME"));
  if (!shared.empty()) home = shared;
  CreateDirectoryW(base.c_str(), nullptr);
  CreateDirectoryW(pluginDir.c_str(), nullptr);
  CreateDirectoryW(home.c_str(), nullptr);
  dll_ = pluginDir + L"npNxGamePlugin.dll";
  // FALSE lets the copy overwrite a DLL left from an earlier run.
  if (!CopyFileW(dllSource.c_str(), dll_.c_str(), FALSE)) return;
  // The demo deployment's operator services, when their fixture runs.
  std::wstring demoDir = fix(Env(L"HM_DEMO_SERVICES"));
  if (!demoDir.empty()) {
    std::ifstream demoPorts(Utf8(demoDir + L"\\ports.txt"));
    std::string key, value;
    while (demoPorts >> key >> value) {
      // atoi gives 0 for a non-numeric value, which UseDemoPageCheck treats as no demo check
      // service.
      if (key == "check") services_.demoCheck = std::atoi(value.c_str());
      if (key == "allowlist") demoAllowList_ = fix(std::wstring(value.begin(), value.end()));
    }
  }
  settings_ = pluginDir + L"npNxGamePlugin.ini";
  // The settings start out pointing the page check at this fixture's own check port, with no
  // namespace.
  if (!WriteSettings(services_.check, nullptr)) return;
  // The install directory is the system drive + %homepath% + "\NxGame\".
  std::wstring homepath = home.substr(2);
  SetEnvironmentVariableW(L"homepath", homepath.c_str());
  installDir_ = home + L"\\NxGame\\";
  CreateDirectoryW(installDir_.c_str(), nullptr);
  ok_ = true;
}

void PluginSandbox::Reset() {
  // Leaves an empty install folder and the settings pointing at the fixture's own check port.
  EndStandins();
  UseDemoPageCheck(false);
  RemoveTree(installDir_);
  CreateDirectoryW(installDir_.c_str(), nullptr);
  Control("/reset");
}

bool PluginSandbox::WriteSettings(int checkPort, const char* checkNamespace) {
  std::ostringstream ini;
  ini << "[Services]\r\nServer=127.0.0.1\r\nInstallReportPort=" << services_.install
      << "\r\nDailyReportPort=" << services_.daily << "\r\nCheckPort=" << checkPort
      << "\r\nPackagePort=" << services_.package << "\r\n";
  if (checkNamespace != nullptr) ini << "CheckNamespace=" << checkNamespace << "\r\n";
  return WriteFileBytes(settings_, ini.str());
}

bool PluginSandbox::UseDemoPageCheck(bool demo) {
  // With no demo check port the settings are left untouched; switching back (demo false) always
  // rewrites them.
  if (demo && services_.demoCheck == 0) return false;
  // The tests' pages (NpPage::kAllowedAddress) and the packages, from this
  // fixture's package port, have their origins on the demo allow-list.
  // (A list made before the lists held origins has only bare hosts.)
  if (demo && (!AllowOnDemoList("http://127.0.0.1:80") ||
               !AllowOnDemoList("http://127.0.0.1:" + std::to_string(services_.package)))) {
    return false;
  }
  // The demo services answer in their own default namespace (services.py).
  return demo ? WriteSettings(services_.demoCheck, "http://services.haulmark.invalid/stats")
              : WriteSettings(services_.check, nullptr);
}

bool PluginSandbox::AllowOnDemoList(const std::string& origin) {
  if (demoAllowList_.empty()) return false;
  std::string list = ReadFileBytes(demoAllowList_);
  // Prefixing "\n" lets the first line match too, so an origin counts only as a whole line;
  // otherwise a final newline is ensured and the origin appended.
  if (("\n" + list).find("\n" + origin + "\n") != std::string::npos) return true;
  if (!list.empty() && list.back() != '\n') list += '\n';
  return WriteFileBytes(demoAllowList_, list + origin + "\n");
}

bool PluginSandbox::PointPageCheckAt(int port) { return WriteSettings(port, nullptr); }

// True only when the body is exactly "ok", so a failed request counts as false.
bool PluginSandbox::Control(const std::string& pathAndQuery) { return HttpGet(services_.control, pathAndQuery) == "ok"; }

std::vector<std::string> PluginSandbox::Requests() {
  std::vector<std::string> lines;
  // The log holds one request per line; a failed fetch gives an empty list.
  std::istringstream in(HttpGet(services_.control, "/log"));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> PluginSandbox::RequestsOf(const std::string& listener) {
  std::vector<std::string> out;
  for (const std::string& line : Requests()) {
    // Keeps lines that start with the listener name and a space, stripped of that prefix, e.g.
    // "check GET /x" for "check" gives "GET /x".
    if (line.compare(0, listener.size() + 1, listener + " ") == 0) out.push_back(line.substr(listener.size() + 1));
  }
  return out;
}

bool PluginSandbox::PublishStandin(const std::string& name) {
  return PublishBytes(name, ReadFileBytes(standin_));
}

bool PluginSandbox::PublishBytes(const std::string& name, const std::string& bytes) {
  std::wstring path = services_.root + L"\\www\\";
  std::wstring wide(name.begin(), name.end());
  // Directories are made left to right at each '/', so nested names like "a/b/c" get "a" before
  // "a\b".
  for (size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] == L'/') {
      CreateDirectoryW((path + wide.substr(0, i)).c_str(), nullptr);
      wide[i] = L'\\';
    }
  }
  // Any manifest beside the target is deleted even when bytes is empty and nothing is written.
  DeleteFileW((path + wide + L".manifest").c_str());
  return !bytes.empty() && WriteFileBytes(path + wide, bytes);
}

void PluginSandbox::EndStandins() {
  // After posting WM_CLOSE it polls for up to 10 seconds, pumping this thread's messages so
  // windows it owns can close; unsigned tick subtraction stays correct across wraparound.
  for (HWND w : StandinWindows()) PostMessageW(w, WM_CLOSE, 0, 0);
  DWORD start = GetTickCount();
  while (!StandinWindows().empty() && GetTickCount() - start < 10000) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(20);
  }
}

}  // namespace testing
}  // namespace hm
