/*
 * Checks CheckXmlShape against a table of texts, each with the limits it is judged by and the
 * verdict expected. Small builders make texts of a chosen nesting depth or attribute count.
 */
#include "download/xml_shape.h"

#include <gtest/gtest.h>

#include <string>

namespace hm {
namespace {

std::string Nested(int depth) {
  std::string text = "<Files>";
  // Files wraps the run, so Nested(6) is 7 levels, within the limit of 8. Nested(20000) is 20001
  // levels and is refused.
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text + "</Files>";
}

std::string ManyAttributes(int count) {
  std::string text = "<Files><file";
  // Each attribute adds one '='. ManyAttributes(32) sits exactly at the limit and passes, because
  // the check only refuses more than the limit.
  for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"x\"";
  return text + " /></Files>";
}

TEST(XmlShape, TextsTinyXmlMustNeverSee) {
  // The text holds a '>' inside a comment, another inside a quoted value, and "<<" inside CDATA.
  // The scan must skip each of these rather than read it as a tag.
  const std::string good =
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<Files>\n<!-- a > comment -->\n"
      "<file file=\"data/\xE6\xBC\x94.ini\" ctime=\"1\" md5=\"x>y\" needcompress=\"0\" size=\"3\" "
      "NeedFirstDownLoad=\"1\" isres=\"1\" idx=\"2\" />\n<![CDATA[<<]]></Files>\n";
  struct Case {
    const char* name;
    std::string text;
    const XmlShapeLimits* limits;
    bool ok;
  } cases[] = {
      {"a manifest", good, &kManifestShape, true},
      {"nesting within the limit", Nested(6), &kManifestShape, true},
      {"20,000 nested elements", Nested(20000), &kManifestShape, false},
      {"100,000 attributes", ManyAttributes(100000), &kManifestShape, false},
      {"attributes within the limit", ManyAttributes(32), &kManifestShape, true},
      {"cut inside a UTF-8 lead byte", "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<Files><file file=\"\xe4",
       &kManifestShape, false},
      {"code-page bytes where UTF-8 is required", "<Files><file file=\"\xD1\xDD\" /></Files>", &kManifestShape,
       false},
      {"code-page bytes of an old local list", "<Files><file file=\"\xD1\xDD\" /></Files>", &kLocalListShape, true},
      {"cut inside a tag", "<Files><file file=\"a\"", &kManifestShape, false},
      {"cut inside a quoted value", "<Files><file file=\"a>", &kManifestShape, false},
      {"an unclosed comment", "<Files><!-- x", &kManifestShape, false},
      {"a document type", "<!DOCTYPE x [<!ENTITY a \"b\">]><Files/>", &kManifestShape, false},
      {"a NUL byte", std::string("<Files>\0</Files>", 16), &kManifestShape, false},
  };
  // The NUL case is built with an explicit length of 16; a plain C-string constructor would stop
  // at the NUL and drop it.
  for (const Case& c : cases) {
    std::string why;
    // The case name and the refusal reason are printed together, so a failure shows which text
    // failed and why.
    EXPECT_EQ(CheckXmlShape(c.text.data(), c.text.size(), *c.limits, &why), c.ok) << c.name << ": " << why;
  }
  XmlShapeLimits small = kManifestShape;
  // Ten bytes refuses the good manifest on size alone, before any scanning.
  small.maxBytes = 10;
  EXPECT_FALSE(CheckXmlShape(good.data(), good.size(), small, nullptr));
}

}  // namespace
}  // namespace hm
