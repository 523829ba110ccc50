#include "plugin/npNxGamePlugin/package_download_win.h"

#include <wincrypt.h>
#include <wininet.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/unique_handle_win.h"
#include "common/url_text.h"
#include "plugin/core/client_messages.h"
#include "plugin/core/entry_guard.h"
#include "plugin/core/package_manifest.h"
#include "plugin/core/package_paths.h"
#include "plugin/core/page_rules.h"
#include "plugin/core/version_files.h"
#include "plugin/npNxGamePlugin/install_folder_win.h"
#include "plugin/npNxGamePlugin/nx_game_plugin_win.h"
#include "plugin/npNxGamePlugin/package_signature_win.h"
#include "plugin/npNxGamePlugin/plugin_settings_win.h"
#include "plugin/npNxGamePlugin/service_requests_win.h"

namespace hm {

// What StopDownload needs to end a download it no longer wants: the browser
// thread sets both, the worker reads them between and during its waits.
struct DownloadControl {
  std::atomic<bool> cancel{false};
  UniqueHandle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // unnamed: this download's own
};

namespace {

constexpr int kMaxAttempts = 70;
constexpr uint32_t kMaxReads = 1000000;
// The page's thread waits no longer than this for a worker it stops; the
// worker ends on its own at its next wait or read.
constexpr DWORD kStopWaitMs = 100;
constexpr DWORD kHandleTimeoutMs = 30000;
const char16_t kStartFailed[] = u"\u542f\u52a8\u5931\u8d25\uff0c\u8bf7\u5237\u65b0\u7f51\u9875";

// One request's share with WinINet's callback threads. WinINet may still
// complete a read into `buffer` after the worker gave up waiting, so the
// record lives until the request handle's closing notice (the last one WinINet
// sends for it) as well as until the worker is done with it.
struct RequestSlot {
  std::atomic<long> references{1};
  UniqueHandle completed{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<HINTERNET> request{nullptr};
  char buffer[1024];
  DWORD got = 0;

  void AddReference() { ++references; }
  void Release() {
    if (--references == 0) delete this;
  }
};

// What the worker needs, copied when it is started: a later "Download"
// replaces the stored fields while this worker may still be running.
struct DownloadJob {
  DualString url;
  DualString file;
  DualString target;
  DualString partial;
  DualString versionFile;  // the folder's "version.txt" (NeedUpdate reads it)
  DualString floorFile;    // the installed file's own floor record
  DualString arguments;
  HWND pluginWindow = nullptr;
  std::shared_ptr<BrowserHost> page;
  std::shared_ptr<InstanceShared> shared;  // the starting instance's
  std::shared_ptr<DownloadControl> control;
  uint32_t generation = 0;
  int packagePort = 80;
};

bool IsCurrent(const DownloadJob& job) { return job.generation == job.shared->generation.load(); }
void SetState(const DownloadJob& job, int32_t state) {
  if (IsCurrent(job)) job.shared->state = state;
}

// Every notice for a request carries its own slot as context: a completion
// can only wake the worker that made that request.
void CALLBACK OnInternetStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information, DWORD) {
  auto* slot = reinterpret_cast<RequestSlot*>(context);
  if (slot == nullptr) return;  // the session and the connection carry none
  switch (status) {
    case INTERNET_STATUS_HANDLE_CREATED:
      if (information != nullptr) {
        HINTERNET none = nullptr;
        auto created = reinterpret_cast<HINTERNET>(static_cast<INTERNET_ASYNC_RESULT*>(information)->dwResult);
        slot->request.compare_exchange_strong(none, created);
      }
      break;
    case INTERNET_STATUS_REQUEST_COMPLETE:
      if (handle == slot->request.load()) SetEvent(slot->completed.get());
      break;
    case INTERNET_STATUS_HANDLE_CLOSING:
      if (handle == slot->request.load()) slot->Release();
      break;
    default:
      break;
  }
}

void SetHandleTimeouts(HINTERNET h) {
  DWORD t = kHandleTimeoutMs;
  InternetSetOptionW(h, INTERNET_OPTION_CONNECT_TIMEOUT, &t, sizeof t);
  InternetSetOptionW(h, INTERNET_OPTION_RECEIVE_TIMEOUT, &t, sizeof t);
  InternetSetOptionW(h, INTERNET_OPTION_SEND_TIMEOUT, &t, sizeof t);
}

// Waits for the completion of the slot's pending call; false when the
// download was stopped or nothing came within the transfer time-out.
bool WaitForCompletion(RequestSlot* slot, const DownloadControl& control) {
  HANDLE pair[2] = {slot->completed.get(), control.stop.get()};
  if (WaitForMultipleObjects(2, pair, FALSE, kTransferWaitMs) != WAIT_OBJECT_0) return false;
  ResetEvent(slot->completed.get());
  return true;
}

enum class Attempt { kWhole, kNotFound, kFailed };

// One attempt: the whole body (Content-Length bytes) into `job.partial`.
Attempt TransferFile(const DownloadJob& job) {
  const DownloadControl& control = *job.control;
  DualString host = HostOfUrl(job.url);
  DualString object = PathOfUrl(job.url);
  UniqueInternet root(InternetOpenW(L"Duriziredazov", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                    INTERNET_FLAG_ASYNC));
  if (!root || InternetSetStatusCallbackW(root.get(), OnInternetStatus) != nullptr || !host.HasText()) {
    return Attempt::kFailed;
  }
  UniqueInternet connection(InternetConnectW(root.get(), reinterpret_cast<const wchar_t*>(host.Wide()),
                                             static_cast<INTERNET_PORT>(job.packagePort), nullptr, nullptr,
                                             INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) return Attempt::kFailed;
  SetHandleTimeouts(connection.get());
  auto* slot = new RequestSlot;
  ScopeExit releaseSlot([slot] { slot->Release(); });
  HINTERNET made = HttpOpenRequestW(connection.get(), L"GET", reinterpret_cast<const wchar_t*>(object.Wide()),
                                    nullptr, nullptr, nullptr, INTERNET_FLAG_RELOAD,
                                    reinterpret_cast<DWORD_PTR>(slot));
  if (made == nullptr) return Attempt::kFailed;
  slot->AddReference();  // the request handle's, given back by its closing notice
  slot->request = made;
  UniqueInternet request(made);
  SetHandleTimeouts(request.get());

  ResetEvent(slot->completed.get());
  if (!HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0)) {
    if (GetLastError() != ERROR_IO_PENDING || !WaitForCompletion(slot, control)) return Attempt::kFailed;
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
    status = 0;
  }
  if (status == 404) return Attempt::kNotFound;
  DWORD length = 0;
  size = sizeof length;
  if (status != 200 ||
      !HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr)) {
    return Attempt::kFailed;
  }
  // No sharing while the bytes arrive: nobody else writes or reads them.
  UniqueFileHandle file(CreateFileW(reinterpret_cast<const wchar_t*>(DualString(job.partial).Wide()), GENERIC_WRITE,
                                    0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Attempt::kFailed;
  uint64_t received = 0;
  uint32_t reads = 0;
  bool failed = false;
  for (;;) {
    slot->got = 0;
    ResetEvent(slot->completed.get());
    if (!InternetReadFile(request.get(), slot->buffer, sizeof slot->buffer, &slot->got)) {
      // The byte count of a pending read arrives with its completion.
      if (GetLastError() != ERROR_IO_PENDING || !WaitForCompletion(slot, control)) {
        failed = true;
        break;
      }
    }
    if (control.cancel) {
      failed = true;
      break;
    }
    DWORD got = slot->got;
    if (got == 0) break;
    DWORD written = 0;
    if (!WriteFile(file.get(), slot->buffer, got, &written, nullptr) || written != got) {
      failed = true;
      break;
    }
    received += got;
    if (IsCurrent(job)) {
      job.shared->fraction = length > 0 ? static_cast<float>(received) / static_cast<float>(length) : 0.0f;
    }
    if (++reads >= kMaxReads) {
      failed = true;
      break;
    }
  }
  if (!failed && received == length) return Attempt::kWhole;
  PluginTrace(DualString(u"package transfer incomplete: ") += static_cast<int32_t>(received));
  return Attempt::kFailed;
}

DualString PackageAddress(const DualString& url, int port, const DualString& path) {
  DualString address(u"http://");
  address += HostOfUrl(url);
  address += u":";
  address += static_cast<int32_t>(port);
  address += path;
  return address;
}

// SHA-256 of an open file from its start.
bool HashOpenFile(HANDLE file, std::string* digest) {
  UniqueCryptProvider provider;
  UniqueCryptHash hash;
  if (!CryptAcquireContextW(provider.put(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) ||
      !CryptCreateHash(provider.get(), CALG_SHA_256, 0, 0, hash.put())) {
    return false;
  }
  LARGE_INTEGER zero = {};
  if (!SetFilePointerEx(file, zero, nullptr, FILE_BEGIN)) return false;
  std::vector<BYTE> buffer(65536);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return false;
    if (got == 0) break;
    if (!CryptHashData(hash.get(), buffer.data(), got, 0)) return false;
  }
  BYTE value[32];
  DWORD size = sizeof value;
  if (!CryptGetHashParam(hash.get(), HP_HASHVAL, value, &size, 0) || size != sizeof value) return false;
  digest->assign(reinterpret_cast<const char*>(value), size);
  return true;
}

// Renames the file behind `file` (opened with DELETE access) over `target`,
// so that the bytes just checked are the ones that arrive there.
bool RenameOpenFile(HANDLE file, const DualString& target) {
  std::wstring to(reinterpret_cast<const wchar_t*>(DualString(target).Wide()));
  for (wchar_t& c : to) {
    if (c == L'/') c = L'\\';
  }
  std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  memcpy(info->FileName, to.c_str(), to.size() * sizeof(wchar_t));
  return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != FALSE;
}

// The lowest version that may be installed at the job's target: the
// version recorded for that very file, the folder's "version.txt" (written
// beside every install), and never less than the minimum this plug-in was
// built with, so a fresh folder takes no old package either.
int32_t PackageFloor(const DownloadJob& job) {
  int32_t floor = kMinimumPackageVersion;
  floor = std::max(floor, VersionInFile(job.floorFile));
  floor = std::max(floor, VersionInFile(job.versionFile));
  return floor;
}

enum class Install { kInstalled, kNotArrived, kRefused };

const char16_t* Refuse(const DownloadJob& job, const char16_t* why) {
  PluginTrace(why);
  DeleteFileW(reinterpret_cast<const wchar_t*>(DualString(job.partial).Wide()));
  return why;
}

// A whole transfer becomes the installed program only when the package's
// signed manifest names this file, is not older than the installed version
// and carries the hash of exactly these bytes. `held` keeps the installed
// file open, readable by others but neither writable nor deletable, until
// the program has been started from it.
Install InstallPackage(const DownloadJob& job, bool whole, UniqueFileHandle* held) {
  if (!whole) {
    DeleteFileW(reinterpret_cast<const wchar_t*>(DualString(job.partial).Wide()));
    return Install::kNotArrived;
  }
  std::string text;
  DWORD status = 0;
  DualString manifestUrl = PackageAddress(job.url, job.packagePort, ManifestUrl(PathOfUrl(job.url)));
  if (!HttpGetSmall(manifestUrl, kManifestLimit + 1, &text, &status) || status != 200) {
    Refuse(job, u"package refused: no manifest");
    return Install::kRefused;
  }
  std::string signedPart, signature;
  PackageManifest manifest;
  if (!SplitSignedManifest(text, &signedPart, &signature) || !VerifyPackageBytes(signedPart, signature)) {
    Refuse(job, u"package refused: bad manifest signature");
    return Install::kRefused;
  }
  if (!ParseManifest(signedPart, &manifest)) {
    Refuse(job, u"package refused: unreadable manifest");
    return Install::kRefused;
  }
  if (!ManifestNamesFile(manifest, job.file) || !IsInstallableName(job.file)) {
    Refuse(job, u"package refused: the manifest names another file");
    return Install::kRefused;
  }
  if (manifest.version < PackageFloor(job)) {
    Refuse(job, u"package refused: older than the installed version");
    return Install::kRefused;
  }
  held->reset(CreateFileW(reinterpret_cast<const wchar_t*>(DualString(job.partial).Wide()), GENERIC_READ | DELETE,
                          FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string digest;
  if (!*held || !HashOpenFile(held->get(), &digest) || digest != manifest.sha256) {
    held->reset();
    Refuse(job, u"package refused: the bytes differ from the manifest");
    return Install::kRefused;
  }
  if (!RenameOpenFile(held->get(), job.target)) {
    held->reset();
    Refuse(job, u"package could not replace the installed program");
    return Install::kNotArrived;
  }
  WriteVersionFile(job.floorFile, manifest.version);
  WriteVersionFile(job.versionFile, manifest.version);
  return Install::kInstalled;
}

void CallPage(const DownloadJob& job, const char16_t* function, const char16_t* text) {
  if (job.page) job.page->CallPageFunction(function, ScriptValue::Text(text));
}

void RunDownload(std::unique_ptr<DownloadJob> job);

// The thread routine: nothing thrown (out of memory) may end the browser.
DWORD WINAPI DownloadWorker(LPVOID parameter) {
  std::unique_ptr<DownloadJob> job(static_cast<DownloadJob*>(parameter));
  GuardEntry([&] { RunDownload(std::move(job)); });
  return 0;
}

void RunDownload(std::unique_ptr<DownloadJob> job) {
  const DownloadControl& control = *job->control;
  Attempt result = Attempt::kFailed;
  bool gaveUp = false;
  for (int attempt = 1; !control.cancel; ++attempt) {
    result = TransferFile(*job);
    if (result != Attempt::kNotFound) break;
    if (attempt >= kMaxAttempts) {
      gaveUp = true;
      break;
    }
  }
  if (control.cancel) {
    // A newer download took over: this one starts and changes nothing.
    DeleteFileW(reinterpret_cast<const wchar_t*>(DualString(job->partial).Wide()));
    return;
  }
  if (gaveUp) {
    SetState(*job, kStateGaveUp);
    return;
  }
  SetState(*job, kStateStarting);
  DualString arguments =
      ClientArguments(job->arguments, WindowHandleText(reinterpret_cast<intptr_t>(job->pluginWindow)));
  UniqueFileHandle held;
  if (InstallPackage(*job, result == Attempt::kWhole, &held) == Install::kRefused) {
    CallPage(*job, u"pERROR", kStartFailed);
    return;
  }
  if (control.cancel) return;  // replaced meanwhile: the newer download starts the program
  bool started = StartInstalledProgram(*job->shared, job->target, arguments);
  held.reset();
  if (started) {
    CallPage(*job, u"PMessage", u"StartExe");
  } else {
    CallPage(*job, u"pERROR", kStartFailed);
  }
  return;
}

// Waits for a thread to end while still taking the messages that other
// threads send to this one: the worker's page calls are sent to the
// browser thread, which must not block them.
bool WaitPumpingSentMessages(HANDLE thread, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    // MWMO_INPUTAVAILABLE: a page call the worker sent before this wait
    // began (and that the browser's loop already saw) is delivered too.
    DWORD r = MsgWaitForMultipleObjectsEx(1, &thread, timeoutMs - elapsed, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
    if (r == WAIT_OBJECT_0) return true;
    if (r != WAIT_OBJECT_0 + 1) return false;
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // delivers sent messages
  }
}

// Makes each folder of `folder` below `installDir` (both end in "\\").
void CreateFolders(const DualString& installDir, const DualString& folder) {
  std::wstring all(reinterpret_cast<const wchar_t*>(DualString(folder).Wide()));
  size_t from = static_cast<size_t>(DualString(installDir).length);
  for (size_t at = all.find(L'\\', from); at != std::wstring::npos; at = all.find(L'\\', at + 1)) {
    CreateDirectoryW(all.substr(0, at).c_str(), nullptr);
  }
}

// A name for one transfer's file that no other transfer uses, in this
// browser process or another.
DualString TransferTag() {
  static std::atomic<uint32_t> counter{0};
  DualString tag(static_cast<int32_t>(GetCurrentProcessId() & 0x7fffffff));
  tag += u"-";
  tag += static_cast<int32_t>(++counter);
  return tag;
}

}  // namespace

void StopDownload(NxGamePlugin& plugin) {
  DownloadFields& d = plugin.download;
  if (d.current) {
    d.current->cancel = true;
    SetEvent(d.current->stop.get());
  }
  // A moment for the old worker to end; it never starts anything once
  // cancelled, so the page's thread need not wait longer. The wait delivers
  // the worker's page calls, so the page's script may run meanwhile.
  if (d.worker) WaitPumpingSentMessages(d.worker.get(), kStopWaitMs);
  d.worker.reset();
  d.current.reset();
}

void CancelDownload(NxGamePlugin& plugin) {
  DownloadFields& d = plugin.download;
  if (d.current) {
    d.current->cancel = true;
    SetEvent(d.current->stop.get());
  }
  ++plugin.shared->generation;
}

void StartDownload(NxGamePlugin& plugin, const DualString& url, const DualString& file,
                   const DualString& arguments) {
  DownloadFields& d = plugin.download;
  if (d.starting) {
    // Called from the page's script while this instance's previous download
    // is being stopped: one worker at a time, so this call starts nothing.
    PluginTrace(u"download ignored: the page's previous download is still being stopped");
    return;
  }
  d.starting = true;
  ScopeExit done([&d] { d.starting = false; });
  StopDownload(plugin);
  InstanceShared& shared = *plugin.shared;
  ++shared.generation;
  shared.state = kStateChecking;
  DualString installDir = GetInstallDir();
  PackagePlace place;
  if (!PlaceOfTarget(installDir, file, &place) || !IsInstallableName(file)) {
    PluginTrace(u"download refused: the file argument is not a package this plug-in installs");
    return;
  }
  PluginSettings settings = LoadPluginSettings();
  // The package comes over plain HTTP from its host at the package port: that
  // origin must be allowed too (asked once while the page lives).
  DualString origin = OriginText(u"http", HostOfUrl(url), settings.packagePort);
  if (!plugin.OriginAllowed(origin)) {
    PluginTrace(u"download refused by the page check");
    return;
  }
  d.url = url;
  d.file = file;
  d.arguments = arguments;

  MakeInstallDir(installDir);
  CreateFolders(installDir, place.folder);

  shared.state = kStateIdle;
  auto job = std::make_unique<DownloadJob>();
  job->url = url;
  job->file = file;
  job->target = place.target;
  job->partial = PartialName(job->target, TransferTag());
  job->versionFile = place.folder;
  job->versionFile += u"version.txt";
  job->floorFile = FloorFileOf(place.target);
  job->arguments = arguments;
  job->pluginWindow = plugin.windowHandle;
  job->page = plugin.pageWindow;
  job->shared = plugin.shared;
  job->control = std::make_shared<DownloadControl>();
  job->generation = shared.generation;
  job->packagePort = settings.packagePort;
  d.current = job->control;
  d.worker.reset(CreateThread(nullptr, 0, DownloadWorker, job.get(), 0, nullptr));
  if (d.worker) job.release();  // the worker owns it now
}

bool StartInstalledProgram(InstanceShared& shared, const DualString& path, const DualString& arguments) {
  // Another account that may write the program or a folder on its way could
  // have put its own program there: nothing is started from such a place.
  std::vector<DualString> places = FoldersDownTo(GetInstallDir(), path);
  places.push_back(path);
  for (const DualString& place : places) {
    if (OthersCanWrite(place)) {
      DualString line(u"start refused: other accounts can write ");
      line += place;
      PluginTrace(line);
      return false;
    }
  }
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
  {
    // Only this process's window may be embedded, and only its texts are
    // taken, from now on.
    StartedClient& client = shared.startedClient;
    std::lock_guard<std::mutex> guard(client.lock);
    client.process = std::move(started.process);
    client.processId = started.processId;
  }
  shared.state = kStateStarted;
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
