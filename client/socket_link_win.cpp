#include "client/socket_link_win.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <string>

#include "client/connection_owner_win.h"
#include "common/time_record.h"
#include "common/unique_handle_win.h"

namespace hm {
namespace {

constexpr wchar_t kSocketErrorText[] = L"连接客户端的数据出错！";

void SendBytes(SOCKET s, const DualString& text) {
  DualString copy(text);
  const char* bytes = copy.Narrow();
  int size = static_cast<int>(std::char_traits<char>::length(bytes));
  if (size > 0) ::send(s, bytes, size, 0);  // replies are fire-and-forget
}

}  // namespace

CSocketClient::~CSocketClient() {
  if (socket != INVALID_SOCKET) ::closesocket(socket);
}

SocketLink::~SocketLink() {
  if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
  for (CSocketClient* client : clients_) delete client;
}

SocketLink::StartResult SocketLink::Start() {
  for (port_ = kFirstPort; port_ <= 65535; ++port_) {
    UniqueSocket s(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!s) continue;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port_));
    // Busy (10048, or 10013 under some stacks): the next port.
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) continue;
    if (::WSAAsyncSelect(s.get(), owner_, notifyMessage_,
                         FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE) != 0 ||
        ::listen(s.get(), 5) != 0) {
      return StartResult::kListenFailed;
    }
    listener_ = s.release();
    return StartResult::kListening;
  }
  return StartResult::kNoPort;
}

void SocketLink::OnSocketMessage(WPARAM wParam, LPARAM lParam, const std::vector<GameInstance*>& instances) {
  SOCKET s = static_cast<SOCKET>(wParam);
  int event = WSAGETSELECTEVENT(lParam);
  int error = WSAGETSELECTERROR(lParam);
  if (s == listener_) {
    if (event != FD_ACCEPT) return;
    if (error != 0) {
      ::MessageBoxW(owner_, kSocketErrorText, nullptr, MB_ICONERROR);
      return;
    }
    Accept(instances);
    return;
  }
  // A message may still come for a connection already closed here.
  auto found = std::find_if(clients_.begin(), clients_.end(), [s](CSocketClient* c) { return c->socket == s; });
  if (found == clients_.end()) return;
  if (event == FD_CLOSE) {
    Remove(s);
  } else if (event == FD_READ) {
    if (error != 0) {
      ::MessageBoxW(owner_, kSocketErrorText, nullptr, MB_ICONERROR);
      return;
    }
    // Nothing is taken from this connection; what arrives is discarded.
    DiscardIncoming(s);
  }
}

void SocketLink::Accept(const std::vector<GameInstance*>& instances) {
  sockaddr_in peer = {};
  int peerSize = sizeof peer;
  UniqueSocket s(::accept(listener_, reinterpret_cast<sockaddr*>(&peer), &peerSize));
  if (!s) return;  // the instances keep their sockets
  // It inherits the listener's selection: none until it is kept. From here
  // on a refused connection is closed when `s` goes.
  ::WSAAsyncSelect(s.get(), owner_, 0, 0);
  if (clients_.size() >= kMaxClients) {
    DualString line(u"connection refused: open connections ");
    line += static_cast<int32_t>(clients_.size());
    RecordTime(line);
    return;
  }
  // The instances whose game clients run; the connection is kept only when
  // one of them (or a process it started) is its other end.
  std::vector<GameInstance*> running;
  std::vector<HANDLE> processes;
  for (GameInstance* instance : instances) {
    if (instance == nullptr || instance->process == nullptr) continue;
    running.push_back(instance);
    processes.push_back(static_cast<HANDLE>(instance->process));
  }
  sockaddr_in local = {};
  int localSize = sizeof local;
  DWORD pid = 0;
  int found = -1;
  const DWORD start = ::GetTickCount();
  if (!processes.empty() && peer.sin_family == AF_INET &&
      ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&local), &localSize) == 0) {
    found = FindConnectionOwner(s.get(), peer, local, processes, &pid);
  }
  const int32_t lookupMs = static_cast<int32_t>(::GetTickCount() - start);
  GameInstance* owner = found >= 0 ? running[static_cast<size_t>(found)] : nullptr;
  if (owner == nullptr) {
    DualString line(u"connection refused: not from a game client, process ");
    line += static_cast<int32_t>(pid);
    line += u", looked up in ";
    line += lookupMs;
    line += u" ms";
    RecordTime(line);
    return;
  }
  // Of a kept connection, reading and closing matter.
  ::WSAAsyncSelect(s.get(), owner_, notifyMessage_, FD_READ | FD_CLOSE);
  // The newest connection of an instance is the one its replies go to.
  if (CSocketClient* previous = ClientOf(owner)) previous->owner = nullptr;
  CSocketClient* client = new CSocketClient(s.release());
  client->owner = owner;
  clients_.push_back(client);
}

void SocketLink::Remove(SOCKET s) {
  for (auto it = clients_.begin(); it != clients_.end(); ++it) {
    if ((*it)->socket != s) continue;
    delete *it;
    clients_.erase(it);
    RecordTime(DualString(u"game client connection closed"));
    return;
  }
}

CSocketClient* SocketLink::ClientOf(const GameInstance* instance) const {
  if (instance == nullptr) return nullptr;
  for (CSocketClient* client : clients_) {
    if (client->owner == instance) return client;
  }
  return nullptr;
}

void SocketLink::DiscardIncoming(SOCKET s) {
  // One bounded read: a peer that keeps sending cannot hold this thread.
  char buffer[kReadBytesPerEvent];
  ::recv(s, buffer, sizeof buffer, 0);
}

void SocketLink::SendToClients(const DualString& text, const std::vector<GameInstance*>& instances) {
  DualString copy(text);
  if (copy.IsEmpty()) return;
  copy += u";";
  for (GameInstance* instance : instances) {
    if (CSocketClient* client = ClientOf(instance)) SendBytes(client->socket, copy);
  }
}

bool SocketLink::SendToInstance(const DualString& text, GameInstance* instance) {
  CSocketClient* client = ClientOf(instance);
  if (client == nullptr) return false;
  SendBytes(client->socket, text);
  return true;
}

bool SocketLink::SendToCurrentClient(const DualString& text, GameInstance* current) {
  if (SendToInstance(text, current)) return true;
  RecordTime(DualString(u"当前客户端网络链接为空"));
  return false;
}

void SocketLink::Shutdown(int32_t drainTimeoutMs) {
  if (listener_ != INVALID_SOCKET) {
    ::closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }
  // Every connection is told at once, then all are read together until
  // their peers close or the one deadline passes. The sockets stay
  // non-blocking (WSAAsyncSelect made them so); select waits.
  std::vector<SOCKET> open;
  for (CSocketClient* client : clients_) {
    client->closed = true;
    ::WSAAsyncSelect(client->socket, owner_, 0, 0);
    ::shutdown(client->socket, SD_SEND);
    open.push_back(client->socket);
  }
  const DWORD start = ::GetTickCount();
  const DWORD limit = static_cast<DWORD>(drainTimeoutMs > 0 ? drainTimeoutMs : 0);
  while (!open.empty()) {
    DWORD elapsed = ::GetTickCount() - start;
    if (elapsed >= limit) break;
    DWORD remaining = limit - elapsed;
    fd_set readable;
    FD_ZERO(&readable);
    for (size_t i = 0; i < open.size() && i < FD_SETSIZE; ++i) FD_SET(open[i], &readable);
    timeval wait = {static_cast<long>(remaining / 1000), static_cast<long>((remaining % 1000) * 1000)};
    if (::select(0, &readable, nullptr, nullptr, &wait) <= 0) break;
    for (auto it = open.begin(); it != open.end();) {
      if (FD_ISSET(*it, &readable)) {
        char buffer[kReadBytesPerEvent];
        int n = ::recv(*it, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK)) {
          it = open.erase(it);
          continue;
        }
      }
      ++it;
    }
  }
  for (CSocketClient* client : clients_) delete client;
  clients_.clear();
}

}  // namespace hm
