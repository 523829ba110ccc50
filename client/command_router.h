// The game command protocol: one WM_COPYDATA text from the game client or the
// plug-in, matched against the command table and acted on through the main
// dialog (CommandContext) and the window / game-launch operations
// (GameOperations). Also the parsing of "cmd_lighticon:".
//
// Outside input: no length or content of a text reads or writes past a buffer.
// Threading: the user-interface thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "client/game_operations.h"
#include "common/dual_string.h"

namespace hm {

// What the router needs of the main dialog.
class CommandContext {
 public:
  virtual ~CommandContext() = default;
  virtual void SendToPlugin(const DualString& text) = 0;
  virtual void SendToClients(const DualString& text) = 0;
  virtual void ShowStatus(const DualString& text) = 0;
  virtual DualString ServerInfo(const char16_t* key) = 0;
  // Stage report to the "systeminfourl" address.
  virtual void ReportStage(int32_t stage) = 0;
  // Priority download of one file; map loading begins / ends (the scheduler).
  virtual void RequestDownload(const DualString& relativePath) = 0;
  virtual void BeginMapLoading() = 0;
  virtual void EndMapLoading() = 0;
  virtual void SetMapLoading(bool loading) = 0;
  virtual bool MapLoading() = 0;
  // Sets roleCreated (the scheduler keeps a copy).
  virtual void MarkRoleCreated() = 0;
  // Ends the program's message loop with `exitCode`.
  virtual void EndProgram(int32_t exitCode) = 0;
  virtual DualString ProgramDirectory() = 0;
  virtual bool FirstRun() = 0;
  virtual void Trace(const DualString& text) = 0;
};

// Protocol flags kept by the main dialog.
struct ProtocolState {
  bool hiddenStart = false;
  bool roleCreated = false;
  bool gamePlaying = false;
  bool exitViaClient = false;
  bool playChangeReported = false;
  int32_t statusMessageCount = 0;
};

// The "cmd_lighticon:" buffers; they keep their content between commands
// (the address keeps its previous value when no new one was parsed).
struct LightIconBuffers {
  static constexpr size_t kUrlSize = 200;
  static constexpr size_t kNumberSize = 50;
  static constexpr size_t kTitleSize = 250;
  std::string url;           // at most kUrlSize - 1 bytes
  std::string width;         // kNumberSize - 1 bytes, blanks after a reset
  std::string height;
  std::u16string title;      // at most kTitleSize - 1 units, blanks after a reset
};

enum class LightIconOutcome {
  kTooLong,     // 550 units or more: nothing opened
  kBadFormat,   // not exactly four "|": opened with the buffers as they are
  kParsed,
};

// Steps 1 to 4 of "cmd_lighticon:"; the caller opens the pop-up unless kTooLong.
LightIconOutcome ParseLightIcon(const DualString& arguments, LightIconBuffers* buffers);
// The integer value of a width or height buffer (blanks read as 0).
int32_t BufferNumber(const std::string& buffer);

// True for an address that the shell may open for "cmd_paybox:": http or
// https only, so a command can never make the shell run a program.
bool ShellOpenAllowed(const DualString& target);

class CommandRouter {
 public:
  CommandRouter(CommandContext& context, GameOperations& operations, ProtocolState& state)
      : context_(context), operations_(operations), state_(state) {}

  // One received text, up to its first NUL.
  void Route(const DualString& text);

  // The name of a text: up to and including its first ":", empty without one.
  static DualString CommandName(const DualString& text);

 private:
  void StatusMessage(const DualString& arguments);
  void SendCreateRole();
  void LightIcon(const DualString& arguments);
  void Stages(std::initializer_list<int32_t> stages);

  CommandContext& context_;
  GameOperations& operations_;
  ProtocolState& state_;
  LightIconBuffers lightIcon_;
};

}  // namespace hm
