#include "client/socket_link_win.h"

#include <ws2tcpip.h>

#include <string>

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

void SocketLink::OnSocketMessage(WPARAM wParam, LPARAM lParam, GameInstance* current) {
  SOCKET s = static_cast<SOCKET>(wParam);
  int event = WSAGETSELECTEVENT(lParam);
  int error = WSAGETSELECTERROR(lParam);
  if (s == listener_) {
    if (event != FD_ACCEPT) return;
    if (error != 0) {
      ::MessageBoxW(owner_, kSocketErrorText, nullptr, MB_ICONERROR);
      return;
    }
    Accept(current);
    return;
  }
  if (event == FD_READ) {
    if (error != 0) {
      ::MessageBoxW(owner_, kSocketErrorText, nullptr, MB_ICONERROR);
      return;
    }
    // Nothing is taken from this connection; what arrives is discarded.
    DiscardIncoming(s);
  }
}

void SocketLink::Accept(GameInstance* current) {
  SOCKET s = ::accept(listener_, nullptr, nullptr);
  if (s == INVALID_SOCKET) return;  // the current instance keeps its socket
  // Accepted sockets inherit the listener's selection; read and close matter.
  ::WSAAsyncSelect(s, owner_, notifyMessage_, FD_READ | FD_CLOSE);
  CSocketClient* client = new CSocketClient(s);
  if (current != nullptr) {
    // The newest connection of an instance is the one its replies go to.
    if (CSocketClient* previous = ClientOf(current)) previous->owner = nullptr;
    client->owner = current;
  }
  clients_.push_back(client);
}

CSocketClient* SocketLink::ClientOf(const GameInstance* instance) const {
  if (instance == nullptr) return nullptr;
  for (CSocketClient* client : clients_) {
    if (client->owner == instance) return client;
  }
  return nullptr;
}

void SocketLink::DiscardIncoming(SOCKET s) {
  char buffer[260];
  int n = ::recv(s, buffer, sizeof buffer, 0);
  while (n > 0) n = ::recv(s, buffer, 50, 0);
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
  for (CSocketClient* client : clients_) {
    client->closed = true;
    SOCKET s = client->socket;
    // Back to a blocking socket with a receive time-out, so the drain waits
    // for the peer's close but never for ever.
    ::WSAAsyncSelect(s, owner_, 0, 0);
    u_long blocking = 0;
    ::ioctlsocket(s, FIONBIO, &blocking);
    DWORD timeout = static_cast<DWORD>(drainTimeoutMs);
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    ::shutdown(s, SD_SEND);
    char buffer[50];
    DWORD start = ::GetTickCount();
    while (::recv(s, buffer, sizeof buffer, 0) > 0 &&
           ::GetTickCount() - start < static_cast<DWORD>(drainTimeoutMs)) {
    }
    delete client;
  }
  clients_.clear();
}

}  // namespace hm
