/*
 * Pulls the value out of a one-element XML service reply by plain text search rather than XML
 * parsing. ReplyText widens and trims the bytes, ServiceMarker builds the text that ends the start
 * tag, ReadServiceString takes what lies between that marker and the next "</string>", and
 * ReplyAllows compares the value exactly with "true".
 */
#include "plugin/core/service_reply.h"

#include "common/utf8.h"

namespace hm {

DualString ServiceMarker(const DualString& namespaceUri) {
  DualString marker(u"\"");
  marker += namespaceUri;
  marker += u"\">";
  return marker;
}

DualString ReadServiceString(const DualString& reply, const DualString& marker) {
  DualString copy = reply;
  DualString markerCopy = marker;
  // Find gives the match's position plus one, or a negative value, so p - 1 + length below is the
  // index just past the marker.
  int32_t p = copy.Find(markerCopy.Wide());
  if (p < 0) return DualString(u"");
  std::u16string rest(copy.Wide() + (p - 1 + markerCopy.length),
                      static_cast<size_t>(copy.length - (p - 1 + markerCopy.length)));
  // The first "</string>" after the marker ends the value; anything after it is ignored.
  size_t end = rest.find(u"</string>");
  if (end == std::u16string::npos) return DualString(u"");
  return DualString(rest.substr(0, end).c_str());
}

DualString ReplyText(const std::string& utf8) {
  DualString text(WidenUtf8(utf8.data(), utf8.size()).c_str());
  text.Trim();
  return text;
}

bool ReplyAllows(const std::string& utf8, const DualString& marker) {
  DualString text = ReplyText(utf8);
  // A blank reply is refused here before any search for the marker is made.
  if (text.IsEmpty()) return false;
  return ReadServiceString(text, marker) == u"true";
}

}  // namespace hm
