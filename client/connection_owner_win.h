// Who is at the other end of a loopback TCP connection, among the processes
// this program started (the game clients) and the processes they started.
//
// The system's TCP table with owner ids names the process of the peer's
// socket. Where the table does not name the owner, and always under Wine
// (whose table gives 0 for a socket its process has not used itself since
// connecting, and is slow to build), the candidates' own handles are looked
// at instead: each handle of a candidate of the same object type as a socket
// is duplicated into this process and asked for its addresses. (On Windows
// the table is used: asking arbitrary file handles there could block.)
// Either way only the candidates can be named; any other process is nobody.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <vector>

namespace hm {

// The process id owning the loopback socket bound to `peer` and connected to
// `local` (as the connection's accepting side sees the two addresses), from
// the system's TCP table; 0 when the table has no such row or names no owner.
DWORD LoopbackPeerProcess(const sockaddr_in& peer, const sockaddr_in& local);
// The same; false when the table has no such row (`pid` 0 then).
bool FindPeerRow(const sockaddr_in& peer, const sockaddr_in& local, DWORD* pid);

// True when `pid` is one of `started` (processes this program started), or
// a process whose parent is one of them and that was created after it (a
// parent id alone could be a reused number).
bool IsStartedOrChildOf(DWORD pid, const std::vector<HANDLE>& started);

// Whether `process` (opened with PROCESS_DUP_HANDLE) holds the socket of the
// connection's other end: `accepted` is this process's end of it, whose
// addresses are `local` and `peer`.
bool ProcessHoldsPeerSocket(HANDLE process, SOCKET accepted, const sockaddr_in& peer, const sockaddr_in& local);

// The index in `started` of the process whose connection `accepted` is, the
// process itself or one it started; -1 when none of them. `ownerPid`
// receives the id found (0 when none).
int FindConnectionOwner(SOCKET accepted, const sockaddr_in& peer, const sockaddr_in& local,
                        const std::vector<HANDLE>& started, DWORD* ownerPid);

}  // namespace hm
