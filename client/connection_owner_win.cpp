#include "client/connection_owner_win.h"

#include <iphlpapi.h>
#include <tlhelp32.h>

#include <memory>

#include "common/unique_handle_win.h"

namespace hm {
namespace {

// The row's port fields hold the port in network order in their low 16 bits.
bool SamePort(DWORD field, u_short port) { return static_cast<u_short>(field & 0xFFFF) == port; }

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_family == AF_INET && b.sin_family == AF_INET && a.sin_addr.s_addr == b.sin_addr.s_addr &&
         a.sin_port == b.sin_port;
}

ULONGLONG CreationTime(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// NtQuerySystemInformation's SystemExtendedHandleInformation (64): every
// handle of every process, with its process id and object type.
struct HandleEntry {
  PVOID object;
  ULONG_PTR processId;
  ULONG_PTR handle;
  ULONG grantedAccess;
  USHORT creatorBackTraceIndex;
  USHORT objectTypeIndex;
  ULONG attributes;
  ULONG reserved;
};
struct HandleTable {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};
using QuerySystemInformationFn = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr ULONG kMaxHandleTableBytes = 64u << 20;

// The system's handle table; null when it cannot be read.
std::unique_ptr<char[]> ReadHandleTable() {
  auto query = reinterpret_cast<QuerySystemInformationFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return nullptr;
  for (ULONG size = 1u << 20; size <= kMaxHandleTableBytes; size *= 2) {
    std::unique_ptr<char[]> buffer(new char[size]);
    ULONG needed = 0;
    LONG status = query(kSystemExtendedHandleInformation, buffer.get(), size, &needed);
    if (status == 0) return buffer;
    if (status != kInfoLengthMismatch) return nullptr;
  }
  return nullptr;
}

// Wine's table names an owner only for a socket whose process holds its
// Unix descriptor (Wine's sockets live in its server process; a socket its
// process has not used since connecting says 0), and building it scans the
// descriptors of every process (0.6 s on a busy test machine): under Wine
// the candidates' handles are asked instead.
bool TableNamesOwners() {
  static const bool names =
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
  return names;
}

}  // namespace

DWORD LoopbackPeerProcess(const sockaddr_in& peer, const sockaddr_in& local) {
  DWORD pid = 0;
  FindPeerRow(peer, local, &pid);
  return pid;
}

bool FindPeerRow(const sockaddr_in& peer, const sockaddr_in& local, DWORD* pid) {
  *pid = 0;
  std::unique_ptr<char[]> buffer;
  DWORD size = 0;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  // The table may grow between the two calls: a few attempts.
  for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.reset(size > 0 ? new char[size] : nullptr);
    result = ::GetExtendedTcpTable(buffer.get(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
  }
  if (result != NO_ERROR || !buffer) return false;
  const MIB_TCPTABLE_OWNER_PID* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.get());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    // The peer's socket: its local end is our peer address, its remote end ours.
    if (row.dwLocalAddr == peer.sin_addr.s_addr && SamePort(row.dwLocalPort, peer.sin_port) &&
        row.dwRemoteAddr == local.sin_addr.s_addr && SamePort(row.dwRemotePort, local.sin_port)) {
      *pid = row.dwOwningPid;
      return true;
    }
  }
  return false;
}

bool IsStartedOrChildOf(DWORD pid, const std::vector<HANDLE>& started) {
  if (pid == 0) return false;
  for (HANDLE process : started) {
    if (::GetProcessId(process) == pid) return true;
  }
  UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == pid) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  if (parent == 0) return false;
  for (HANDLE process : started) {
    if (::GetProcessId(process) != parent) continue;
    UniqueHandle child(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!child) return false;
    ULONGLONG childCreated = CreationTime(child.get()), parentCreated = CreationTime(process);
    return childCreated != 0 && parentCreated != 0 && childCreated >= parentCreated;
  }
  return false;
}

bool ProcessHoldsPeerSocket(HANDLE process, SOCKET accepted, const sockaddr_in& peer, const sockaddr_in& local) {
  const DWORD pid = ::GetProcessId(process);
  std::unique_ptr<char[]> buffer = ReadHandleTable();
  if (pid == 0 || !buffer) return false;
  const HandleTable* table = reinterpret_cast<const HandleTable*>(buffer.get());
  // Only handles of a socket's object type are duplicated and asked: this
  // program's own end of the connection tells which type that is.
  const ULONG_PTR self = ::GetCurrentProcessId();
  int socketType = -1;
  for (ULONG_PTR i = 0; i < table->count && socketType < 0; ++i) {
    const HandleEntry& e = table->entries[i];
    if (e.processId == self && e.handle == static_cast<ULONG_PTR>(accepted)) socketType = e.objectTypeIndex;
  }
  if (socketType < 0) return false;
  for (ULONG_PTR i = 0; i < table->count; ++i) {
    const HandleEntry& e = table->entries[i];
    if (e.processId != pid || e.objectTypeIndex != socketType) continue;
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(process, reinterpret_cast<HANDLE>(e.handle), ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
      continue;
    }
    sockaddr_in own = {}, other = {};
    int ownSize = sizeof own, otherSize = sizeof other;
    SOCKET s = reinterpret_cast<SOCKET>(copy);
    // Bound to the peer's address (a port of the peer's own, which no other
    // socket of this machine has while the connection lasts) and, where
    // the system answers for a duplicate (Wine does not: WSAENOTSOCK),
    // connected to ours.
    bool match = ::getsockname(s, reinterpret_cast<sockaddr*>(&own), &ownSize) == 0 && SameAddress(own, peer);
    if (match && ::getpeername(s, reinterpret_cast<sockaddr*>(&other), &otherSize) == 0) {
      match = SameAddress(other, local);
    }
    ::CloseHandle(copy);  // a duplicate: the candidate's socket stays open
    if (match) return true;
  }
  return false;
}

int FindConnectionOwner(SOCKET accepted, const sockaddr_in& peer, const sockaddr_in& local,
                        const std::vector<HANDLE>& started, DWORD* ownerPid) {
  *ownerPid = 0;
  if (TableNamesOwners()) {
    DWORD pid = 0;
    // No row: the peer has gone already.
    if (!FindPeerRow(peer, local, &pid)) return -1;
    if (pid != 0) {
      *ownerPid = pid;
      for (size_t i = 0; i < started.size(); ++i) {
        if (IsStartedOrChildOf(pid, {started[i]})) return static_cast<int>(i);
      }
      return -1;
    }
  }
  // The candidates themselves, then the processes they started.
  for (size_t i = 0; i < started.size(); ++i) {
    if (ProcessHoldsPeerSocket(started[i], accepted, peer, local)) {
      *ownerPid = ::GetProcessId(started[i]);
      return static_cast<int>(i);
    }
  }
  UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return -1;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    for (size_t i = 0; i < started.size(); ++i) {
      if (entry.th32ParentProcessID != ::GetProcessId(started[i]) ||
          !IsStartedOrChildOf(entry.th32ProcessID, {started[i]})) {
        continue;
      }
      UniqueHandle child(::OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                       entry.th32ProcessID));
      if (child && ProcessHoldsPeerSocket(child.get(), accepted, peer, local)) {
        *ownerPid = entry.th32ProcessID;
        return static_cast<int>(i);
      }
    }
  }
  return -1;
}

}  // namespace hm
