// Replies of the operator's small XML web services: the value of the root
// `string` element, found after the xmlns attribute of the service.
#pragma once

#include <string>

#include "common/dual_string.h"

namespace hm {

// The marker that ends the `string` start tag: "\"" + namespace + "\">".
DualString ServiceMarker(const DualString& namespaceUri);

// Text between the marker and "</string>"; empty when either is missing.
DualString ReadServiceString(const DualString& reply, const DualString& marker);

// The reply bytes (UTF-8) as text, spaces, CR and LF trimmed at both ends.
DualString ReplyText(const std::string& utf8);

// The page-check verdict on a reply: true only when it is not blank and its
// value is exactly "true".
bool ReplyAllows(const std::string& utf8, const DualString& marker);

}  // namespace hm
