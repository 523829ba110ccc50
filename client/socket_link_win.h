// The TCP link to the game clients: a listener on the loopback address from
// port 15151 upwards, the accepted connections bound to the game instance
// that is current when they are accepted, the two send operations and the
// drain at shutdown. Socket events arrive as window messages of the owner
// window (WSAAsyncSelect), so everything runs on the user-interface thread.
//
// The listener binds 127.0.0.1 only: game clients run on this machine, and
// the replies carry the account key ("idandkey,"). Being local is not
// enough: a connection is kept only when the system names a game client this
// program started (or a child of one) as the owner of its other end, and it
// belongs to that client's instance. Everything else is closed at once.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "app/launch_records.h"
#include "common/dual_string.h"

namespace hm {

// One accepted game-client connection.
class CSocketClient {
 public:
  explicit CSocketClient(SOCKET s) : socket(s) {}
  ~CSocketClient();
  CSocketClient(const CSocketClient&) = delete;
  CSocketClient& operator=(const CSocketClient&) = delete;

  SOCKET socket = INVALID_SOCKET;
  GameInstance* owner = nullptr;  // the instance whose replies go here; not owned
  int32_t messageIndex = 0;
  bool closed = false;
};

class SocketLink {
 public:
  static constexpr int32_t kFirstPort = 15151;
  // Connections kept at once; more are refused.
  static constexpr size_t kMaxClients = 16;
  // Bytes taken from one connection per read event; the system posts another
  // event while more is waiting.
  static constexpr int kReadBytesPerEvent = 4096;

  enum class StartResult { kListening, kNoPort, kListenFailed };

  // `notifyMessage` is the owner window's message for socket events.
  SocketLink(HWND owner, UINT notifyMessage) : owner_(owner), notifyMessage_(notifyMessage) {}
  ~SocketLink();

  // Binds the first free port from kFirstPort on and listens (backlog 5).
  StartResult Start();
  int32_t Port() const { return port_; }

  // The owner window's socket message. A new connection goes to the
  // instance of `instances` whose game client (or a child of it) connected.
  void OnSocketMessage(WPARAM wParam, LPARAM lParam, const std::vector<GameInstance*>& instances);

  // ";" appended, OEM code page, one send to every instance with a socket.
  void SendToClients(const DualString& text, const std::vector<GameInstance*>& instances);
  // As is, to `current`'s socket; false, with a trace line, when it has none.
  bool SendToCurrentClient(const DualString& text, GameInstance* current);
  // As is, to the instance's socket; false when it has none.
  bool SendToInstance(const DualString& text, GameInstance* instance);

  // Closes the listener; then every connection: marked closed, sending side
  // shut down, read until the peer closes, deleted. The whole drain ends
  // after `drainTimeoutMs`, however many connections there are.
  void Shutdown(int32_t drainTimeoutMs);

  size_t ClientCount() const { return clients_.size(); }

 private:
  void Accept(const std::vector<GameInstance*>& instances);
  // Deletes the connection of `s` (the peer closed it).
  void Remove(SOCKET s);
  // The connection the instance's replies go to: its newest; null when none.
  CSocketClient* ClientOf(const GameInstance* instance) const;
  void DiscardIncoming(SOCKET s);

  HWND owner_;
  UINT notifyMessage_;
  SOCKET listener_ = INVALID_SOCKET;
  int32_t port_ = kFirstPort;
  std::vector<CSocketClient*> clients_;
};

}  // namespace hm
