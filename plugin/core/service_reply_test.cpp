/*
 * Checks the page-check verdict against replies that differ by case, spaces, namespace, missing
 * attribute or missing end tag, and reads a non-ASCII value out of a reply.
 */
#include "plugin/core/service_reply.h"

#include <gtest/gtest.h>

namespace hm {
namespace {

// Ends in CRLF, like the head of the service's replies.
const char kHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// Builds a reply whose root string element carries the given namespace.
std::string Reply(const std::string& value, const char* ns = "http://tempuri.org") {
  return std::string(kHead) + "<string xmlns=\"" + ns + "\">" + value + "</string>";
}

TEST(ServiceReply, CheckReplyTable) {
  DualString marker = ServiceMarker("http://tempuri.org");
  struct Case {
    std::string reply;
    bool allows;
  } cases[] = {
      {Reply("true"), true},
      {"\r\n\r\n  " + Reply("true") + "\r\n\n ", true},  // blank lines around
      {Reply("True"), false},
      {Reply("true "), false},
      {Reply(" true"), false},
      {Reply("false"), false},
      {Reply(""), false},
      {Reply("true", "http://other.example"), false},  // no marker of this service
      {Reply("true", "http://tempuri.org/"), false},   // the statistics service's namespace
      {std::string(kHead) + "<string>true</string>", false},
      {std::string(kHead) + "<string xmlns=\"http://tempuri.org\">true", false},  // no end tag
      {"", false},
      {"  \r\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplyAllows(c.reply, marker), c.allows) << c.reply;
}

TEST(ServiceReply, ValueOfTheStringElement) {
  DualString marker = ServiceMarker("http://tempuri.org/");
  // The three UTF-8 bytes must widen to the single character in the expected text, and the space
  // after them is kept.
  DualString value = ReadServiceString(ReplyText(Reply("\xE4\xB8\xAD ok", "http://tempuri.org/")), marker);
  EXPECT_TRUE(value == u"\u4e2d ok");
  EXPECT_TRUE(ReadServiceString("no marker", marker) == u"");
}

}  // namespace
}  // namespace hm
