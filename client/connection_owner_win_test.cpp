// The owner of a loopback connection as the system reports it, and the
// started-or-child rule, with this test program as the accepting side and a
// second copy of it as the connecting process.
#include "client/connection_owner_win.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace hm {
namespace {

constexpr wchar_t kPortVariable[] = L"HM_OWNER_TEST_PORT";

struct Winsock {
  Winsock() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() { ::WSACleanup(); }
};

// Accepts one connection within `timeoutMs`; the two addresses as the
// accepting side sees them.
SOCKET AcceptOne(SOCKET listener, int timeoutMs, sockaddr_in* peer, sockaddr_in* local) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(listener, &readable);
  timeval wait = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  if (::select(0, &readable, nullptr, nullptr, &wait) != 1) return INVALID_SOCKET;
  int size = sizeof *peer;
  SOCKET s = ::accept(listener, reinterpret_cast<sockaddr*>(peer), &size);
  size = sizeof *local;
  ::getsockname(s, reinterpret_cast<sockaddr*>(local), &size);
  return s;
}

// Run only as the second process: connects to the port it is given and
// waits (bounded) until the other side closes.
TEST(ConnectionOwner, HelperConnects) {
  wchar_t port[16] = L"";
  if (::GetEnvironmentVariableW(kPortVariable, port, 16) == 0) GTEST_SKIP() << "helper of the test below";
  Winsock winsock;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<u_short>(std::wcstol(port, nullptr, 10)));
  ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  DWORD timeout = 20000;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  char byte;
  ::recv(s, &byte, 1, 0);
  ::closesocket(s);
}

TEST(ConnectionOwner, NamesTheStartedProcessOrItsChildAndNobodyElse) {
  Winsock winsock;
  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);  // port chosen by the system
  ASSERT_EQ(::listen(listener, 5), 0);
  int size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);

  // This process connecting to itself: the table has the row (whether it
  // names owners is the system's affair: Wine names none).
  SOCKET own = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_EQ(::connect(own, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  sockaddr_in ownPeer = {}, ownLocal = {};
  SOCKET ownAccepted = AcceptOne(listener, 10000, &ownPeer, &ownLocal);
  ASSERT_NE(ownAccepted, INVALID_SOCKET);
  DWORD listed = 1;
  EXPECT_TRUE(FindPeerRow(ownPeer, ownLocal, &listed));
  EXPECT_TRUE(listed == 0 || listed == ::GetCurrentProcessId()) << listed;
  std::printf("the TCP table names the owner: %s\n", listed != 0 ? "yes" : "no (0)");
  sockaddr_in elsewhere = ownPeer;
  elsewhere.sin_port = htons(static_cast<u_short>(ntohs(ownPeer.sin_port) ^ 1));
  EXPECT_FALSE(FindPeerRow(elsewhere, ownLocal, &listed));

  // A second process (this program again, running only the helper above).
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=ConnectionOwner.HelperConnects";
  ::SetEnvironmentVariableW(kPortVariable, std::to_wstring(ntohs(address.sin_port)).c_str());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  ASSERT_TRUE(::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
  ::SetEnvironmentVariableW(kPortVariable, nullptr);
  sockaddr_in peer = {}, local = {};
  SOCKET accepted = AcceptOne(listener, 20000, &peer, &local);
  ASSERT_NE(accepted, INVALID_SOCKET);

  // Started: the child itself; or this process, which started the child.
  // Not started: nobody, or a process that is not the connection's end.
  struct Case {
    SOCKET socket;
    const sockaddr_in* peer;
    const sockaddr_in* local;
    std::vector<HANDLE> started;
    int owner;
    DWORD pid;
  } cases[] = {
      {accepted, &peer, &local, {child.hProcess}, 0, child.dwProcessId},
      {accepted, &peer, &local, {::GetCurrentProcess()}, 0, child.dwProcessId},
      {accepted, &peer, &local, {}, -1, 0},
      {ownAccepted, &ownPeer, &ownLocal, {child.hProcess}, -1, 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    DWORD pid = 12345;
    EXPECT_EQ(FindConnectionOwner(c.socket, *c.peer, *c.local, c.started, &pid), c.owner) << i;
    if (c.owner >= 0) {
      EXPECT_EQ(pid, c.pid) << i;
    }
  }
  EXPECT_TRUE(ProcessHoldsPeerSocket(child.hProcess, accepted, peer, local));
  EXPECT_FALSE(ProcessHoldsPeerSocket(child.hProcess, ownAccepted, ownPeer, ownLocal));
  EXPECT_TRUE(IsStartedOrChildOf(child.dwProcessId, {child.hProcess}));
  EXPECT_TRUE(IsStartedOrChildOf(child.dwProcessId, {::GetCurrentProcess()}));
  EXPECT_FALSE(IsStartedOrChildOf(::GetCurrentProcessId(), {child.hProcess}));
  EXPECT_FALSE(IsStartedOrChildOf(0, {child.hProcess}));

  ::closesocket(accepted);
  ::closesocket(ownAccepted);
  ::closesocket(own);
  ::closesocket(listener);
  EXPECT_EQ(::WaitForSingleObject(child.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 1;
  ::GetExitCodeProcess(child.hProcess, &code);
  EXPECT_EQ(code, 0u);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
}

}  // namespace
}  // namespace hm
