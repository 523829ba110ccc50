// The platform's page addresses and the server hand-over: the login page
// address of the server choice window, the values of a "client.html?"
// hand-over address or a "serverinfo" text, and the in-game view address.
// Plain functions of their inputs; the main dialog supplies the values and
// carries out the effects. Outside input: every read stays inside the text.
#pragma once

#include <cstdint>

#include "app/launch_records.h"
#include "common/dual_string.h"

namespace hm {

// The value after the first occurrence of `key` (with its "=") up to the
// next "&" or the end; "-1" when the key does not occur. A plain substring
// search.
DualString GetUrlParam(const char16_t* key, const DualString& address);

// Stores the fifteen "|"-separated fields of a server text into the records
// (servername, ip, rectid, pf, key, pwd, os, wb, isIE, copyurl, resourceurl,
// cdnurl, version, port, sign); missing fields leave theirs unchanged.
void ApplyServerText(const DualString& text, GameInstance& instance, ServerEntry& server);

struct LoginPageInputs {
  DualString platformCode;     // the GameInstance PT
  int32_t platformType = 0;
  DualString loginUrl;         // "loginurl"
  DualString partnerLoginUrl;  // "wanloginurl"
  bool channelFlag = false;
  DualString loginType;        // currentServer login type
  DualString positionCode;
  DualString channel;          // "qudao"
  DualString machineCode;
  bool firstRun = false;
};
DualString LoginPageAddress(const LoginPageInputs& in);

// The origin of an http or https address: "scheme://host:port", scheme and
// host in ASCII lower case, the port always written (80 and 443 when the
// address gives none). A user part ("name@") is not the host; the host ends
// at the first "/", "\\", "?" or "#". Empty for any other scheme, an empty
// host, a host of other characters than letters, digits, "-" and "." (or a
// bracketed IPv6 address) and a port that is not a number from 1 to 65535:
// such an address has no origin that could be the login page's.
DualString AddressOrigin(const DualString& address);

struct HandOverInputs {
  // The login page the server choice window was sent to: only a
  // "client.html?" navigation with its origin (AddressOrigin) hands over.
  DualString loginPageAddress;
  bool firstRun = false;
  uint8_t clientStarted = 0;
  DualString pictureVersion;   // news "picver"
};

struct HandOver {
  enum Action {
    kNavigate,        // not ours: the navigation goes on
    kClientPage,      // "client.html?": cancel, apply serverText, go to viewAddress
    kServerInfo,      // "serverinfo...": cancel, apply serverText
    kForeignHandOver, // "client.html?" of another origin than the login page's: cancel, take nothing
  };
  Action action = kNavigate;
  DualString decodedAddress;   // kClientPage: the percent-decoded address
  DualString serverText;
  DualString platformSid;      // kClientPage: "platformSid=" for the GameInstance
  DualString viewAddress;      // kClientPage
};

// What a navigation of the server choice window to `address` means.
HandOver DecideHandOver(const DualString& address, const HandOverInputs& in);

// The executable's name without path and extension -> the partner title
// code: the text between its first "_" and its first "(" (to the end without
// one), "0" without "_".
DualString PartnerTitleCode(const DualString& applicationName);

}  // namespace hm
