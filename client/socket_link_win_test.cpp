// The listener's doors under Wine: who may connect, how many, what a closed
// connection leaves, and how long the shutdown's drain may take. The game
// client is played by this test program (its own process is the one
// "started") or by a second copy of it; the other is the stranger.
#include "client/socket_link_win.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace hm {
namespace {

constexpr UINT kSocketMessage = WM_APP + 1;
constexpr wchar_t kPortVariable[] = L"HM_LINK_TEST_PORT";
constexpr wchar_t kOutVariable[] = L"HM_LINK_TEST_OUT";

struct Winsock {
  Winsock() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() { ::WSACleanup(); }
};

// A message-only window whose socket messages go to the link.
class LinkWindow {
 public:
  LinkWindow() {
    WNDCLASSW c = {};
    c.lpfnWndProc = Proc;
    c.hInstance = ::GetModuleHandleW(nullptr);
    c.lpszClassName = L"HmLinkTest";
    ::RegisterClassW(&c);
    window_ = ::CreateWindowW(L"HmLinkTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, c.hInstance, nullptr);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~LinkWindow() { ::DestroyWindow(window_); }
  HWND get() const { return window_; }

  SocketLink* link = nullptr;
  std::vector<GameInstance*> instances;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<LinkWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == kSocketMessage && self != nullptr && self->link != nullptr) {
      self->link->OnSocketMessage(wParam, lParam, self->instances);
      return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  HWND window_ = nullptr;
};

// Handles this thread's messages until `done` or `timeoutMs`.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    if (done()) return true;
    if (::GetTickCount() - start >= timeoutMs) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

SOCKET Connect(int port) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<u_short>(port));
  if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// Whether the other side closed `s` (nothing else having arrived) within
// `timeoutMs`, pumping meanwhile; `got` receives what did arrive.
bool ClosedByPeer(SOCKET s, DWORD timeoutMs, std::string* got, const std::function<void()>& pump) {
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  const DWORD start = ::GetTickCount();
  for (;;) {
    char buffer[512];
    int n = ::recv(s, buffer, sizeof buffer, 0);
    if (n == 0) return true;
    if (n > 0) got->append(buffer, static_cast<size_t>(n));
    if (n < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK) return true;  // reset: closed too
    if (::GetTickCount() - start >= timeoutMs) return false;
    pump();
    ::Sleep(10);
  }
}

// Bytes that arrive on `s` within `timeoutMs` (until the peer closes).
std::string Received(SOCKET s, DWORD timeoutMs, const std::function<void()>& pump) {
  std::string got;
  ClosedByPeer(s, timeoutMs, &got, pump);
  return got;
}

void PumpOnce() { PumpUntil([] { return true; }, 0); }

// Run only as the second process: the game client. Connects, writes what it
// receives to the file it is given, and ends when the link closes (at most 30 s).
TEST(SocketLink, HelperGameClient) {
  wchar_t port[16] = L"", out[MAX_PATH] = L"";
  if (::GetEnvironmentVariableW(kPortVariable, port, 16) == 0) GTEST_SKIP() << "helper of the tests below";
  ::GetEnvironmentVariableW(kOutVariable, out, MAX_PATH);
  Winsock winsock;
  SOCKET s = Connect(static_cast<int>(std::wcstol(port, nullptr, 10)));
  ASSERT_NE(s, INVALID_SOCKET);
  DWORD timeout = 30000;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  std::string got;
  char buffer[512];
  for (int n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;) {
    got.append(buffer, static_cast<size_t>(n));
    if (got.find("end;") != std::string::npos) break;
  }
  HANDLE f = ::CreateFileW(out, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  ::WriteFile(f, got.data(), static_cast<DWORD>(got.size()), &written, nullptr);
  ::CloseHandle(f);
  ::closesocket(s);
}

// A stranger (this program) connecting before and after the game client (a
// second process) is closed at once and never becomes the instance's
// connection: the replies still reach the client.
TEST(SocketLink, OnlyTheStartedClientIsKept) {
  Winsock winsock;
  LinkWindow window;
  SocketLink link(window.get(), kSocketMessage);
  window.link = &link;
  ASSERT_EQ(link.Start(), SocketLink::StartResult::kListening);
  GameInstance instance;
  window.instances = {&instance};

  SOCKET before = Connect(link.Port());
  ASSERT_NE(before, INVALID_SOCKET);
  std::string got;
  EXPECT_TRUE(ClosedByPeer(before, 10000, &got, PumpOnce)) << "a stranger while no client runs";
  ::closesocket(before);
  EXPECT_EQ(link.ClientCount(), 0u);

  wchar_t self[MAX_PATH], temp[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  ::GetTempPathW(MAX_PATH, temp);
  std::wstring out = std::wstring(temp) + L"hm_link_" + std::to_wstring(::GetCurrentProcessId()) + L".txt";
  ::DeleteFileW(out.c_str());
  std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=SocketLink.HelperGameClient";
  ::SetEnvironmentVariableW(kPortVariable, std::to_wstring(link.Port()).c_str());
  ::SetEnvironmentVariableW(kOutVariable, out.c_str());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION client = {};
  ASSERT_TRUE(::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &client));
  ::SetEnvironmentVariableW(kPortVariable, nullptr);
  ::SetEnvironmentVariableW(kOutVariable, nullptr);
  instance.process = client.hProcess;
  ASSERT_TRUE(PumpUntil([&] { return link.ClientCount() == 1; }, 20000));

  SOCKET after = Connect(link.Port());
  ASSERT_NE(after, INVALID_SOCKET);
  got.clear();
  EXPECT_TRUE(ClosedByPeer(after, 10000, &got, PumpOnce)) << "a stranger while the client runs";
  EXPECT_EQ(link.ClientCount(), 1u);
  EXPECT_TRUE(link.SendToInstance(DualString(u"idandkey,p1,k1;"), &instance));
  link.SendToClients(DualString(u"end"), window.instances);
  EXPECT_EQ(got, "") << "nothing reached the stranger";
  ::closesocket(after);

  ASSERT_EQ(::WaitForSingleObject(client.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 1;
  ::GetExitCodeProcess(client.hProcess, &code);
  EXPECT_EQ(code, 0u);
  HANDLE f = ::CreateFileW(out.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  char buffer[256] = {};
  DWORD n = 0;
  ::ReadFile(f, buffer, sizeof buffer - 1, &n, nullptr);
  ::CloseHandle(f);
  ::DeleteFileW(out.c_str());
  EXPECT_EQ(std::string(buffer, n), "idandkey,p1,k1;end;");
  // The client's end closed its connection: it leaves the list.
  EXPECT_TRUE(PumpUntil([&] { return link.ClientCount() == 0; }, 10000));
  link.Shutdown(2000);
  ::CloseHandle(client.hThread);
  ::CloseHandle(client.hProcess);
}

// This program as the game client: at most kMaxClients connections are kept
// (the others are closed at once), one its peer closes leaves the list, the
// newest gets the replies, and the drain of idle connections that never close
// ends within its one time-out, not one per connection.
TEST(SocketLink, ConnectionsAreCappedClosedAndDrainedWithinOneBound) {
  Winsock winsock;
  LinkWindow window;
  SocketLink link(window.get(), kSocketMessage);
  window.link = &link;
  ASSERT_EQ(link.Start(), SocketLink::StartResult::kListening);
  GameInstance instance;
  instance.process = ::GetCurrentProcess();
  window.instances = {&instance};

  std::vector<SOCKET> sockets;
  for (size_t i = 0; i < SocketLink::kMaxClients; ++i) {
    sockets.push_back(Connect(link.Port()));
    ASSERT_NE(sockets.back(), INVALID_SOCKET);
    ASSERT_TRUE(PumpUntil([&] { return link.ClientCount() == i + 1; }, 10000)) << i;
  }
  for (int extra = 0; extra < 4; ++extra) {
    SOCKET s = Connect(link.Port());
    ASSERT_NE(s, INVALID_SOCKET);
    std::string got;
    EXPECT_TRUE(ClosedByPeer(s, 10000, &got, PumpOnce)) << "over the cap";
    ::closesocket(s);
  }
  EXPECT_EQ(link.ClientCount(), SocketLink::kMaxClients);

  // A peer closes: its connection goes, at once, and a new one fits again.
  ::closesocket(sockets.front());
  sockets.erase(sockets.begin());
  EXPECT_TRUE(PumpUntil([&] { return link.ClientCount() == SocketLink::kMaxClients - 1; }, 10000));
  sockets.push_back(Connect(link.Port()));
  EXPECT_TRUE(PumpUntil([&] { return link.ClientCount() == SocketLink::kMaxClients; }, 10000));

  // A peer that keeps sending is read a bounded amount per event: the
  // window's messages keep flowing and the replies still go out.
  std::string flood(1 << 20, 'x');
  ::send(sockets[3], flood.data(), static_cast<int>(flood.size()), 0);
  EXPECT_TRUE(link.SendToInstance(DualString(u"webhide,1;"), &instance));
  EXPECT_EQ(Received(sockets.back(), 500, PumpOnce), "webhide,1;") << "the newest connection gets the replies";
  EXPECT_EQ(Received(sockets.front(), 100, PumpOnce), "");

  const DWORD start = ::GetTickCount();
  link.Shutdown(2000);
  const DWORD took = ::GetTickCount() - start;
  std::printf("drain of %zu idle connections: %lu ms\n", sockets.size(), static_cast<unsigned long>(took));
  EXPECT_LT(took, 8000u) << "bounded in total (per connection it would be 32 s)";
  EXPECT_EQ(link.ClientCount(), 0u);
  for (SOCKET s : sockets) {
    std::string got;
    EXPECT_TRUE(ClosedByPeer(s, 5000, &got, [] {})) << "closed by the shutdown";
    ::closesocket(s);
  }
}

}  // namespace
}  // namespace hm
