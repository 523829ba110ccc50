// Arbitrary received texts through the command router (every command with
// every argument, "cmd_lighticon:" buffers included) and through the page
// hand-over (address decoding, query values, server texts).
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/page_addresses.h"
#include "client/command_router.h"

namespace {

// Answers every call of both interfaces with no effect, so the router's and the operations'
// branches all run without touching windows or processes; `loading` alone is kept, so MapLoading
// reports what SetMapLoading last set.
class Sink : public hm::CommandContext, public hm::GameOperations {
 public:
  void SendToPlugin(const hm::DualString&) override {}
  void SendToClients(const hm::DualString&) override {}
  void ShowStatus(const hm::DualString&) override {}
  // Every key reads as "0", so each server-info check takes the same branch on every input.
  hm::DualString ServerInfo(const char16_t*) override { return hm::DualString(u"0"); }
  void ReportStage(int32_t) override {}
  void RequestDownload(const hm::DualString&) override {}
  void BeginMapLoading() override {}
  void EndMapLoading() override {}
  void SetMapLoading(bool on) override { loading = on; }
  bool MapLoading() override { return loading; }
  void MarkRoleCreated() override {}
  void EndProgram(int32_t) override {}
  hm::DualString ProgramDirectory() override { return hm::DualString(u"C:\\p\\"); }
  bool FirstRun() override { return true; }
  void Trace(const hm::DualString&) override {}
  // Narrows copies of the address and title, so whatever the "cmd_lighticon:" buffers hold also
  // goes through the narrow conversion.
  void OpenShopWindow(bool, int32_t, int32_t, const hm::DualString& url, const hm::DualString&,
                      const hm::DualString& title) override {
    hm::DualString a(url), b(title);
    a.Narrow();
    b.Narrow();
  }
  void OpenInviteWindow() override {}
  void OpenParameterPage() override {}
  bool LaunchProcess(const hm::DualString&, const hm::DualString&, hm::GameInstance*) override { return true; }
  void KillProcessByName(const hm::DualString&) override {}
  void ShowGameView(bool, bool) override {}
  void BringClientToFront() override {}
  void ReturnToServerChoice() override {}
  void ShowStartupWindow() override {}
  void LayoutClient() override {}
  void ShowServerChoice(const hm::DualString&) override {}
  void OpenWithShell(const hm::DualString&) override {}
  bool loading = false;
};

}  // namespace

// Reads the bytes as little-endian UTF-16 pairs; an odd last byte is dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    // NUL becomes a blank because Route stops at the first NUL, so every unit reaches the router.
    if (unit == 0) unit = u' ';
    text.push_back(unit);
  }
  static const char16_t* const kPrefixes[] = {u"", u"cmd_lighticon:", u"cmd_msg:", u"cmd_paybox:",
                                              u"http://h/client.html?", u"serverinfo:http"};
  // The size picks the prefix: 7 bytes gives 7 % 6 = 1, "cmd_lighticon:" followed by three units.
  const char16_t* prefix = kPrefixes[size % 6];
  std::u16string whole = std::u16string(prefix) + text;
  hm::DualString message(whole.c_str());

  // Static, so the flags, the light-icon buffers and the loading flag carry from one input to the
  // next, as successive commands do in one run.
  static Sink sink;
  static hm::ProtocolState state;
  static hm::CommandRouter router(sink, sink, state);
  router.Route(message);

  hm::GameInstance instance;
  hm::ServerEntry server;
  hm::HandOverInputs in;
  hm::HandOver handOver = hm::DecideHandOver(message, in);
  // Hands the decided server text over when there is one, else the raw message.
  hm::ApplyServerText(handOver.serverText.HasText() ? handOver.serverText : message, instance, server);
  hm::GetUrlParam(u"ip=", message);
  return 0;
}
