// Fuzzes the plug-in's parsers of outside input: client messages, service
// replies and page-check answers, the page's file arguments, page addresses
// and origins and argument texts, URL parts, package manifests and
// registration scripts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugin/core/client_messages.h"
#include "plugin/core/package_manifest.h"
#include "plugin/core/package_paths.h"
#include "plugin/core/page_check.h"
#include "plugin/core/page_rules.h"
#include "plugin/core/registry_script.h"
#include "plugin/core/service_reply.h"
#include "common/url_text.h"

namespace {

// Every callback does nothing, so OnClientMessage runs only its parsing. No client window is
// found, and a plug-in window is always reported as present.
class NoActions : public hm::ClientMessageActions {
 public:
  void PageMessage(const hm::DualString&) override {}
  void PagePercent(float) override {}
  void CloseClient(intptr_t) override {}
  intptr_t FindClientWindow(const hm::DualString&) override { return 0; }
  bool HasPluginWindow() override { return true; }
  void ShowBox(const char16_t*) override {}
  void StartTimer(int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  // Pairs bytes little-endian into UTF-16 units, so bytes 41 00 42 00 give "AB". An odd last byte
  // is dropped, and zero units are skipped so the c_str() conversion keeps the whole text.
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c != 0) text += c;
  }
  hm::DualString message(text.c_str());
  hm::ClientLink link;
  NoActions actions;
  hm::OnClientMessage(message, &link, &actions);
  hm::IsSafeFileArgument(message);
  hm::HostOfUrl(message);
  hm::PathOfUrl(message);
  hm::UrlEncode(message);
  hm::HostOfPageAddress(message);
  hm::OriginOfAddress(message);
  hm::IsDriveRootFolder(message);
  hm::ClientArguments(message, "1");
  hm::IsInstallableName(message);
  // The raw bytes go unconverted to the byte-oriented parsers: the manifest, the service reply and
  // the page-check answer.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string signedPart, signature;
  hm::PackageManifest manifest;
  // ManifestNamesFile runs only on a manifest that both split and parsed.
  if (hm::SplitSignedManifest(bytes, &signedPart, &signature) && hm::ParseManifest(signedPart, &manifest)) {
    hm::ManifestNamesFile(manifest, message);
  }
  hm::ReplyAllows(std::string(reinterpret_cast<const char*>(data), size), hm::ServiceMarker("http://tempuri.org"));
  // This check accepts any one-byte signature, so fuzzed input can get past the signature step and
  // reach the line parsing.
  hm::ReadPageCheckAnswer(bytes, hm::ServiceMarker("http://tempuri.org"), u"http://127.0.0.1:80",
                          "00112233445566778899aabbccddeeff",
                          [](const std::string&, const std::string& signature) { return signature.size() == 1; });
  hm::RegistryScript script;
  std::string error;
  // MODULE maps to "m", so %MODULE% expands. Any other %NAME% ends the parse with an error.
  hm::ParseRegistryScript(text, {{u"MODULE", u"m"}}, &script, &error);
  return 0;
}
