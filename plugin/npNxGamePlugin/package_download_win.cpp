#include "plugin/npNxGamePlugin/package_download_win.h"

#include <wininet.h>

#include <memory>
#include <string>

#include "common/file_helpers.h"
#include "common/unique_handle_win.h"
#include "plugin/core/client_messages.h"
#include "plugin/core/package_paths.h"
#include "common/url_text.h"
#include "plugin/core/version_files.h"
#include "plugin/npNxGamePlugin/nx_game_plugin_win.h"
#include "plugin/npNxGamePlugin/package_signature_win.h"
#include "plugin/npNxGamePlugin/plugin_globals_win.h"
#include "plugin/npNxGamePlugin/plugin_settings_win.h"
#include "plugin/npNxGamePlugin/service_requests_win.h"

namespace hm {
namespace {

const wchar_t* const kEventNames[kDownloadEventCount] = {
    L"ThreadLoad", L"ThreadExit", L"Complete_Down", L"Complete_Exit",
    L"InterClose", L"IsThreadExit", L"Finish_Down", L"Finish_exit"};

constexpr int kMaxAttempts = 70;
constexpr uint32_t kMaxReads = 1000000;
constexpr DWORD kStopWaitMs = 10000;
constexpr DWORD kHandleTimeoutMs = 30000;
constexpr size_t kSignatureLimit = 4096;
const char16_t kStartFailed[] = u"\u542f\u52a8\u5931\u8d25\uff0c\u8bf7\u5237\u65b0\u7f51\u9875";

DownloadFields& Fields() { return PluginGlobals.download; }
HANDLE Event(DownloadEvent e) { return Fields().events[e].get(); }

// What the worker needs, copied when it is started: a later "Download"
// may replace the stored fields while this worker is still starting.
struct DownloadJob {
  DualString url;
  DualString target;
  DualString partial;
  DualString arguments;
  HWND pluginWindow = nullptr;
  std::shared_ptr<BrowserHost> page;
  DWORD_PTR context = 0;
  int packagePort = 80;
};

void CALLBACK OnInternetStatus(HINTERNET handle, DWORD_PTR, DWORD status, LPVOID information, DWORD) {
  DownloadFields& d = Fields();
  switch (status) {
    case INTERNET_STATUS_HANDLE_CREATED:
      if (information != nullptr) {
        auto handle = reinterpret_cast<HINTERNET>(static_cast<INTERNET_ASYNC_RESULT*>(information)->dwResult);
        HINTERNET none = nullptr;
        if (!d.connection.compare_exchange_strong(none, handle)) {
          none = nullptr;
          d.request.compare_exchange_strong(none, handle);
        }
      }
      break;
    case INTERNET_STATUS_HANDLE_CLOSING:
      SetEvent(Event(kInterClose));
      break;
    case INTERNET_STATUS_REQUEST_COMPLETE:
      SetEvent(Event(kFinishDown));
      // Only the current request's completion counts: a late notice of a
      // closed handle must not end the 404 retries.
      if (!d.got404 && handle == d.request.load()) d.complete = 1;
      break;
    default:
      break;
  }
}

// Each asynchronous call starts with the completion event cleared, so a
// stale notice of an earlier call cannot pass for its own.
void ExpectCompletion() { ResetEvent(Event(kFinishDown)); }

// Waits for the completion of a pending WinINet call.
bool WaitForCompletion() {
  HANDLE pair[2] = {Event(kFinishDown), Event(kFinishExit)};
  if (WaitForMultipleObjects(2, pair, FALSE, kTransferWaitMs) != WAIT_OBJECT_0) return false;
  ResetEvent(Event(kFinishDown));
  return true;
}

void SetHandleTimeouts(HINTERNET h) {
  DWORD t = kHandleTimeoutMs;
  InternetSetOptionW(h, INTERNET_OPTION_CONNECT_TIMEOUT, &t, sizeof t);
  InternetSetOptionW(h, INTERNET_OPTION_RECEIVE_TIMEOUT, &t, sizeof t);
  InternetSetOptionW(h, INTERNET_OPTION_SEND_TIMEOUT, &t, sizeof t);
}

// One attempt. True only when the whole body (Content-Length bytes) was
// written to `localPath`.
bool TransferFile(DWORD_PTR context, const DualString& url, const DualString& localPath, int port) {
  DownloadFields& d = Fields();
  bool whole = false;
  DualString host = HostOfUrl(url);
  DualString object = PathOfUrl(url);
  d.connection = nullptr;
  d.request = nullptr;
  UniqueInternet root(InternetOpenW(L"Duriziredazov", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                    INTERNET_FLAG_ASYNC));
  UniqueInternet connection;
  UniqueInternet request;
  // The request first, the session last; the callback's copies go with them.
  auto closeAll = [&] {
    request.reset();
    connection.reset();
    root.reset();
    d.request = nullptr;
    d.connection = nullptr;
  };
  do {
    if (!root) break;
    if (InternetSetStatusCallbackW(root.get(), OnInternetStatus) != nullptr) break;
    if (!host.HasText()) break;
    connection.reset(InternetConnectW(root.get(), reinterpret_cast<const wchar_t*>(host.Wide()),
                                      static_cast<INTERNET_PORT>(port), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0,
                                      0));
    if (!connection) break;
    d.connection = connection.get();
    SetHandleTimeouts(connection.get());
    request.reset(HttpOpenRequestW(connection.get(), L"GET", reinterpret_cast<const wchar_t*>(object.Wide()),
                                   nullptr, nullptr, nullptr, INTERNET_FLAG_RELOAD, context));
    if (!request) break;
    d.request = request.get();
    SetHandleTimeouts(request.get());
    ExpectCompletion();
    if (!HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0)) {
      if (GetLastError() != ERROR_IO_PENDING || !WaitForCompletion()) break;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
      status = 0;
    }
    if (status == 404) {
      d.got404 = 1;
      d.complete = 0;
      closeAll();
      return false;  // the next attempt follows at once
    }
    DWORD length = 0;
    size = sizeof length;
    if (status != 200 ||
        !HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr)) {
      break;
    }
    UniqueFileHandle file(CreateFileW(reinterpret_cast<const wchar_t*>(DualString(localPath).Wide()),
                                      GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) break;
    // A pending read writes into its buffer and count when it completes:
    // they live on the heap and are left alone when a read never completed.
    struct ReadSlot {
      char buffer[1024];
      DWORD got;
    };
    auto* slot = new ReadSlot;
    bool abandoned = false;
    char* buffer = slot->buffer;
    uint64_t received = 0;
    uint32_t reads = 0;
    bool failed = false;
    for (;;) {
      DWORD& got = slot->got;
      got = 0;
      ExpectCompletion();
      if (!InternetReadFile(request.get(), buffer, sizeof slot->buffer, &got)) {
        // The byte count of a pending read arrives with its completion.
        if (GetLastError() != ERROR_IO_PENDING) {
          failed = true;
          break;
        }
        if (!WaitForCompletion()) {
          failed = abandoned = true;
          break;
        }
      }
      if (d.cancel) {
        failed = true;
        break;
      }
      if (got == 0) break;
      DWORD written = 0;
      if (!WriteFile(file.get(), buffer, got, &written, nullptr) || written != got) {
        failed = true;
        break;
      }
      received += got;
      PluginGlobals.fraction = length > 0 ? static_cast<float>(received) / static_cast<float>(length) : 0.0f;
      if (++reads >= kMaxReads) {
        failed = true;
        break;
      }
    }
    file.reset();
    if (!abandoned) delete slot;
    whole = !failed && received == length;
    if (!whole) {
      PluginTrace(DualString(u"package transfer incomplete: ") += static_cast<int32_t>(received));
    }
  } while (false);
  closeAll();
  ResetEvent(Event(kFinishDown));
  ResetEvent(Event(kFinishExit));
  SetEvent(Event(kInterClose));
  return whole;
}

DualString PackageAddress(const DualString& url, int port, const DualString& path) {
  DualString address(u"http://");
  address += HostOfUrl(url);
  address += u":";
  address += static_cast<int32_t>(port);
  address += path;
  return address;
}

enum class Install { kInstalled, kNotArrived, kRefused };

// Moves a whole, correctly signed package over the target; anything else is
// deleted and leaves the target as it was.
Install InstallPackage(const DownloadJob& job, bool whole) {
  DualString partial = job.partial;
  DualString target = job.target;
  if (!whole) {
    DeleteFileW(reinterpret_cast<const wchar_t*>(partial.Wide()));
    return Install::kNotArrived;
  }
  std::string signature;
  DWORD status = 0;
  DualString signatureUrl = PackageAddress(job.url, job.packagePort, SignatureUrl(PathOfUrl(job.url)));
  bool fetched = HttpGetSmall(signatureUrl, kSignatureLimit, &signature, &status) && status == 200;
  if (!fetched || !VerifyPackageSignature(partial, signature)) {
    PluginTrace(fetched ? u"package refused: bad signature" : u"package refused: no signature");
    DeleteFileW(reinterpret_cast<const wchar_t*>(partial.Wide()));
    return Install::kRefused;
  }
  std::wstring from(reinterpret_cast<const wchar_t*>(partial.Wide()));
  std::wstring to(reinterpret_cast<const wchar_t*>(target.Wide()));
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    PluginTrace(u"package could not replace the installed program");
    DeleteFileW(from.c_str());
    return Install::kNotArrived;
  }
  return Install::kInstalled;
}

void CallPage(const DownloadJob& job, const char16_t* function, const char16_t* text) {
  if (job.page) job.page->CallPageFunction(function, ScriptValue::Text(text));
}

DWORD WINAPI DownloadWorker(LPVOID parameter) {
  std::unique_ptr<DownloadJob> job(static_cast<DownloadJob*>(parameter));
  DownloadFields& d = Fields();
  bool whole = false;
  for (;;) {
    if (d.complete) break;
    if (!d.started) {
      d.started = 1;
    } else {
      if (!d.got404 || d.gaveUp) break;
      d.retryCount += 1;
      d.got404 = 0;
      if (d.retryCount >= kMaxAttempts) {
        d.gaveUp = 1;
        continue;
      }
    }
    ResetEvent(Event(kThreadLoad));
    whole = TransferFile(job->context, job->url, job->partial, job->packagePort);
  }
  ResetEvent(Event(kThreadExit));
  SetEvent(Event(kIsThreadExit));
  if (d.gaveUp) {
    PluginGlobals.state = kStateGaveUp;
    return 0;
  }
  PluginGlobals.state = kStateStarting;
  DualString arguments = job->arguments;
  arguments += u",PHWND=";
  arguments += WindowHandleText(reinterpret_cast<intptr_t>(job->pluginWindow));
  if (InstallPackage(*job, whole) == Install::kRefused) {
    CallPage(*job, u"pERROR", kStartFailed);
    return 0;
  }
  if (StartInstalledProgram(job->target, arguments)) {
    CallPage(*job, u"PMessage", u"StartExe");
  } else {
    CallPage(*job, u"pERROR", kStartFailed);
  }
  return 0;
}

// Waits for a thread to end while still taking the messages that other
// threads send to this one: the worker's page calls are sent to the
// browser thread, which must not block them.
bool WaitPumpingSentMessages(HANDLE thread, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, timeoutMs - elapsed, QS_SENDMESSAGE);
    if (r == WAIT_OBJECT_0) return true;
    if (r != WAIT_OBJECT_0 + 1) return false;
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // delivers sent messages
  }
}

}  // namespace

void StopDownload(NxGamePluginAPI* api) {
  DownloadFields& d = Fields();
  d.cancel = 1;
  SetEvent(Event(kCompleteExit));
  if (WaitForSingleObject(Event(kInterClose), kStopWaitMs) == WAIT_OBJECT_0) ResetEvent(Event(kInterClose));
  SetEvent(Event(kThreadExit));
  DWORD waited = WaitForSingleObject(Event(kIsThreadExit), kStopWaitMs);
  HANDLE worker = api->worker.get();
  if (waited != WAIT_OBJECT_0 && worker != nullptr) {
    TerminateThread(worker, 0);
  } else if (worker != nullptr && !WaitPumpingSentMessages(worker, kStopWaitMs)) {
    // The start step of the old worker must not overlap the new download.
    TerminateThread(worker, 0);
  }
  api->worker.reset();
  ResetEvent(Event(kIsThreadExit));
  for (UniqueHandle& event : d.events) event.reset();
}

void ResetDownload(NxGamePluginAPI* api) {
  DownloadFields& d = Fields();
  api->worker.reset();
  d.got404 = 0;
  d.gaveUp = 0;
  d.started = 0;
  d.complete = 0;
  d.retryCount = 0;
  PluginGlobals.state = kStateIdle;
  d.cancel = 0;
}

void StartDownload(NxGamePluginAPI* api, const DualString& url, const DualString& file,
                   const DualString& arguments, bool recordAsCurrent) {
  StopDownload(api);
  if (recordAsCurrent) PluginGlobals.currentScriptObject = api;
  PluginGlobals.state = kStateChecking;
  if (!IsSafeFileArgument(file)) {
    PluginTrace(u"download refused: the file argument leaves the install directory");
    return;
  }
  PluginSettings settings = LoadPluginSettings();
  if (!QueryIsLegal(settings, HostOfUrl(url))) {
    PluginTrace(u"download refused by the page check");
    return;
  }
  DownloadFields& d = Fields();
  d.url = url;
  d.file = file;
  d.arguments = arguments;

  DualString installDir = GetInstallDir();
  if (!DirectoryExists(installDir)) CreateDirectoryW(reinterpret_cast<const wchar_t*>(installDir.Wide()), nullptr);
  DualString folder = PackageFolder(installDir, file);
  if (!DirectoryExists(folder)) CreateDirectoryW(reinterpret_cast<const wchar_t*>(folder.Wide()), nullptr);

  ResetDownload(api);
  for (int e = 0; e < kDownloadEventCount; ++e) d.events[e].reset(CreateEventW(nullptr, TRUE, FALSE, kEventNames[e]));

  auto job = std::make_unique<DownloadJob>();
  job->url = url;
  job->target = PackageTarget(installDir, file);
  job->partial = PartialName(job->target);
  job->arguments = arguments;
  job->pluginWindow = PluginGlobals.currentPlugin != nullptr ? PluginGlobals.currentPlugin->windowHandle : nullptr;
  if (PluginGlobals.currentPlugin != nullptr) job->page = PluginGlobals.currentPlugin->pageWindow;
  // WinINet reports completions only for a non-zero context.
  NxGamePluginAPI* context = PluginGlobals.currentScriptObject;
  job->context = context != nullptr ? reinterpret_cast<DWORD_PTR>(context) : reinterpret_cast<DWORD_PTR>(&d);
  job->packagePort = settings.packagePort;
  api->worker.reset(CreateThread(nullptr, 0, DownloadWorker, job.get(), 0, nullptr));
  if (api->worker) job.release();  // the worker owns it now
}

bool StartInstalledProgram(const DualString& path, const DualString& arguments) {
  DualString program = path;
  std::wstring application(reinterpret_cast<const wchar_t*>(program.Wide()));
  for (wchar_t& c : application) {
    if (c == L'/') c = L'\\';
  }
  DualString args = arguments;
  std::wstring commandLine = L"\"" + application + L"\" " + reinterpret_cast<const wchar_t*>(args.Wide());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(application.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    return false;
  }
  UniqueProcessInfo started(process);  // not waited for
  PluginGlobals.state = kStateStarted;
  return true;
}

bool NeedUpdate(const DualString& folder, const DualString& version) {
  DualString wanted = version;
  int32_t installed = 0;
  if (IsSafeFileArgument(folder)) {
    DualString path = GetInstallDir();
    path += folder;
    path += u"\\version.txt";
    installed = VersionInFile(path);
  }
  return wanted.ToInt() > installed;
}

int32_t GetTarVersion(const DualString& file) {
  if (!IsSafeFileArgument(file)) return 0;
  DualString path = GetInstallDir();
  path += file;
  return VersionInFile(path);
}

}  // namespace hm
