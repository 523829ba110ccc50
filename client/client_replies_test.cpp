#include "client/client_replies.h"
#include "common/test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace hm {
namespace {

TEST(ClientReplies, AccountAndKeyFromThePages) {
  struct Case {
    const char16_t* text;
    bool title;  // a page title (else a pay pop-up address)
    // A null reply means the extraction must return false and no reply is checked.
    const char* reply;  // nullptr: not an account text
  } cases[] = {
      {u"pram:10001_abc", false, "idandkey,10001|abc"},
      {u"pram:10001_a_b", false, "idandkey,10001|a_b"},
      {u"pram:10001", false, "idandkey,10001|"},
      {u"http://pay/other", false, nullptr},
      {u"setuserinfo:10001|k|x", true, "idandkey,10001|k_x"},
      {u"setuserinfo:10001_k", true, "idandkey,10001|k"},
      {u"setuserinfo", true, nullptr},
      {u"welcome:10001|k", true, nullptr},
  };
  for (const Case& c : cases) {
    AccountKey account;
    bool found = c.title ? AccountKeyFromPageTitle(DualString(c.text), &account)
                         : AccountKeyFromPayAddress(DualString(c.text), &account);
    // The failure message names the input text.
    EXPECT_EQ(found, c.reply != nullptr) << NarrowOrNone(DualString(c.text));
    if (found) {
      EXPECT_EQ(NarrowOrNone(AccountKeyReply(account)), c.reply);
    }
  }
}

TEST(ClientReplies, PayPopUpAndWindowReplies) {
  EXPECT_EQ(NarrowOrNone(PageKeyReply(DualString(u"pfkey:ABC:1"))), "b,ABC:1");
  EXPECT_EQ(NarrowOrNone(PageKeyReply(DualString(u"pfkey"))), "<none>");
  // "pfkey" in the middle of an address does not count; it must lead.
  EXPECT_EQ(NarrowOrNone(PageKeyReply(DualString(u"http://pfkey:1"))), "<none>");
  struct Case {
    const char16_t* command;
    const char* reply;
  } back[] = {{u"cmd_paybox:", "gm,0"},         {u"cmd_buygoodspay:", "gm,0"}, {u"cmd_openvip:", "brushlz,0"},
              {u"cmd_lanzuan:", "cmd_lanzuan:,0"}, {u"", "<none>"}};
  for (const Case& c : back) EXPECT_EQ(NarrowOrNone(BackReply(DualString(c.command))), c.reply) << c.reply;
  // A back command with no text at all behaves like an empty one.
  EXPECT_EQ(NarrowOrNone(BackReply(DualString())), "<none>");
  EXPECT_EQ(NarrowOrNone(ExitRequestReply()), "e,0");
}

}  // namespace
}  // namespace hm
