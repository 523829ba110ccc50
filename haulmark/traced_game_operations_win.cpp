/*
 * Implements the game operations mostly as records: every method writes a "request ..." line to
 * the time record through Request. Only a few also act. LaunchProcess starts a process with
 * CreateProcessW, KillProcessByName ends processes by name, BringClientToFront stops a timer on
 * the main window and sends the plug-in that window's handle and class name, and OpenWithShell
 * opens the target through the shell. Text turns a value without text into an empty string before
 * it is joined or converted.
 */
#include "haulmark/traced_game_operations_win.h"

#include <shellapi.h>

#include <string>

#include "common/time_record.h"
#include "common/processes.h"

namespace hm {
namespace {

// Returns a copy of s when HasText() holds and an empty DualString otherwise, so every join and
// Wide() call below goes through it.
DualString Text(const DualString& s) {
  DualString copy(s);
  return copy.HasText() ? copy : DualString(u"");
}

// Parts are joined after "request " with no separators, so callers supply their own blanks and
// brackets; e.g. OpenShopWindow(true, 720, 520, u, c, "T") records "request OpenShopWindow 1
// 720x520 [u] [c] [T]".
void Request(std::initializer_list<DualString> parts) {
  DualString line(u"request ");
  for (const DualString& p : parts) line += Text(p);
  RecordTime(line);
}

// ShowGameView puts two of these side by side with no blank, e.g. true, false records
// "ShowGameView 10".
DualString Flag(bool b) { return DualString(b ? u"1" : u"0"); }

}  // namespace

// An empty arguments text adds nothing, so path "vlm.exe" gives "\"vlm.exe\"", and with arguments
// "-x" it gives "\"vlm.exe\" -x".
std::wstring QuotedCommandLine(const DualString& path, const DualString& arguments) {
  DualString p = Text(path);
  DualString a = Text(arguments);
  std::wstring line = L"\"" + std::wstring(reinterpret_cast<const wchar_t*>(p.Wide())) + L"\"";
  if (a.length > 0) line += L" " + std::wstring(reinterpret_cast<const wchar_t*>(a.Wide()));
  return line;
}

void TracedGameOperations::OpenShopWindow(bool useUrl, int32_t width, int32_t height, const DualString& url,
                                          const DualString& command, const DualString& title) {
  // Only the title is trimmed; url and command are recorded as given.
  DualString trimmedTitle = Text(title);
  trimmedTitle.Trim();
  Request({u"OpenShopWindow ", Flag(useUrl), u" ", DualString(width), u"x", DualString(height), u" [", url,
           u"] [", command, u"] [", trimmedTitle, u"]"});
}

void TracedGameOperations::OpenInviteWindow() { Request({u"OpenInviteWindow"}); }
void TracedGameOperations::OpenParameterPage() { Request({u"OpenParameterPage"}); }

// The command line is recorded before the launch is tried, so the record shows the attempt even
// when it fails; the GameInstance argument is not used.
bool TracedGameOperations::LaunchProcess(const DualString& path, const DualString& arguments, GameInstance*) {
  std::wstring line = QuotedCommandLine(path, arguments);
  Request({u"LaunchProcess ", DualString(reinterpret_cast<const char16_t*>(line.c_str()))});
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  DualString p = Text(path);
  // CreateProcessW may write into its command-line buffer, so line's own characters are passed;
  // the path is given as the module, so it is not taken from the line's first token.
  if (!::CreateProcessW(reinterpret_cast<const wchar_t*>(p.Wide()), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
    Request({u"LaunchProcess failed ", DualString(static_cast<int32_t>(::GetLastError()))});
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

void TracedGameOperations::KillProcessByName(const DualString& exeName) {
  Request({u"KillProcessByName ", exeName});
  hm::KillProcessByName(exeName);
}

void TracedGameOperations::ShowGameView(bool toStartupWindow, bool showGame) {
  Request({u"ShowGameView ", Flag(toStartupWindow), Flag(showGame)});
}

void TracedGameOperations::BringClientToFront() {
  Request({u"BringClientToFront"});
  HWND window = mainWindow_();
  ::KillTimer(window, 5);  // the launcher animation ends
  // The handle goes out as a signed 32-bit decimal after "GHwnd=", followed by the class-name
  // message, in that order.
  DualString handle(u"GHwnd=");
  handle += static_cast<int32_t>(reinterpret_cast<intptr_t>(window));
  sendToPlugin_(handle);
  sendToPlugin_(DualString(u"ClassName=Velmora"));
}

void TracedGameOperations::ReturnToServerChoice() { Request({u"ReturnToServerChoice"}); }
void TracedGameOperations::ShowStartupWindow() { Request({u"ShowStartupWindow"}); }
void TracedGameOperations::LayoutClient() { Request({u"LayoutClient"}); }
void TracedGameOperations::ShowServerChoice(const DualString& address) { Request({u"ShowServerChoice ", address}); }

void TracedGameOperations::OpenWithShell(const DualString& target) {
  Request({u"OpenWithShell ", target});
  DualString t = Text(target);
  ::ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(t.Wide()), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace hm
