// The replies the micro-client sends to the game client on behalf of its
// windows: the texts, and the rules that make them from what a web page or
// a window did. The program sends them (SendToClients appends ";",
// SendToCurrentClient sends the text as it is).
#pragma once

#include "common/dual_string.h"

namespace hm {

// The close button asks the game client to exit ("e,0").
DualString ExitRequestReply();

// An account and key a web page supplied: the account before the first "_",
// the key after it.
struct AccountKey {
  DualString id;
  DualString key;
};
// From the pay pop-up: the text after the first ":" of an address holding
// "pram:", "ID_key". From the server choice page: the text after the first
// ":" of a title holding "setuserinfo", "ID|key", every "|" read as "_".
// False when the address or title holds no such text.
bool AccountKeyFromPayAddress(const DualString& address, AccountKey* out);
bool AccountKeyFromPageTitle(const DualString& title, AccountKey* out);
// "idandkey," + id + "|" + key.
DualString AccountKeyReply(const AccountKey& account);

// The pay pop-up's page navigates to an address starting with "pfkey":
// "b," + the text after its first ":"; no text for other addresses.
DualString PageKeyReply(const DualString& address);

// The pay pop-up's page navigates to "tcommand:back": "gm,0" when it was
// opened for "cmd_paybox:" or "cmd_buygoodspay:", "brushlz,0" for
// "cmd_openvip:", else the opening command + ",0"; no text when the pop-up
// was opened without a command.
DualString BackReply(const DualString& openingCommand);

}  // namespace hm
