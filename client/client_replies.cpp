/*
 * Builds the reply texts the micro-client sends for its windows. Account texts from a pay address
 * or page title are split at the first ":" and then the first "_" into an AccountKey, which
 * AccountKeyReply formats. Page keys and back navigation map directly to fixed replies.
 */
#include "client/client_replies.h"

#include <string>

namespace hm {
namespace {

// The text after the first ":"; false without one.
bool AfterColon(const DualString& text, std::u16string* out) {
  // Only the first ":" counts, so "pfkey:ABC:1" keeps "ABC:1".
  std::u16string_view view = text.View();
  size_t colon = view.find(u':');
  if (colon == std::u16string_view::npos) return false;
  out->assign(view.substr(colon + 1));
  return true;
}

// Never fails: with no "_" the whole text is the id and the key is empty. "10001_a_b" gives id
// "10001" and key "a_b".
bool SplitAccount(const std::u16string& text, AccountKey* out) {
  size_t underscore = text.find(u'_');
  if (underscore == std::u16string::npos) {
    out->id = DualString(text.c_str());
    out->key = DualString(u"");
  } else {
    out->id = DualString(text.substr(0, underscore).c_str());
    out->key = DualString(text.substr(underscore + 1).c_str());
  }
  return true;
}

}  // namespace


DualString ExitRequestReply() { return DualString(u"e,0"); }

bool AccountKeyFromPayAddress(const DualString& address, AccountKey* out) {
  std::u16string rest;
  // The marker may appear anywhere, but the split still uses the first ":" of the whole address.
  if (address.View().find(u"pram:") == std::u16string_view::npos || !AfterColon(address, &rest)) return false;
  return SplitAccount(rest, out);
}

bool AccountKeyFromPageTitle(const DualString& title, AccountKey* out) {
  std::u16string rest;
  if (title.View().find(u"setuserinfo") == std::u16string_view::npos || !AfterColon(title, &rest)) return false;
  // "10001|k|x" becomes "10001_k_x", so the first "|" splits it into id "10001" and key "k_x".
  for (char16_t& c : rest) {
    if (c == u'|') c = u'_';
  }
  return SplitAccount(rest, out);
}

DualString AccountKeyReply(const AccountKey& account) {
  DualString reply(u"idandkey,");
  // An id or key with no text is written as empty, keeping the "|" in place.
  reply += account.id.HasText() ? account.id : DualString(u"");
  reply += u"|";
  reply += account.key.HasText() ? account.key : DualString(u"");
  return reply;
}

DualString PageKeyReply(const DualString& address) {
  std::u16string rest;
  if (address.View().substr(0, 5) != u"pfkey" || !AfterColon(address, &rest)) return DualString();
  DualString reply(u"b,");
  reply += rest.c_str();
  return reply;
}

DualString BackReply(const DualString& openingCommand) {
  if (openingCommand == u"cmd_paybox:" || openingCommand == u"cmd_buygoodspay:") return DualString(u"gm,0");
  if (openingCommand == u"cmd_openvip:") return DualString(u"brushlz,0");
  // A command with no text gives no reply rather than ",0".
  if (openingCommand.View().empty()) return DualString();
  DualString reply(openingCommand);
  reply += u",0";
  return reply;
}

}  // namespace hm
