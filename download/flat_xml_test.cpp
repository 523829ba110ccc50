/*
 * Checks that the flat reader gives the same result as TinyXML's tree, whichever path reads a
 * text. Children turns each visited element into a "name a=v" string, so the direct and tree
 * results compare as plain vectors. The case table also records which texts should take the direct
 * path. The later tests check decoded values, a fault late in a long text, and the child count
 * known at Open.
 */
#include "download/flat_xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hm {
namespace {

// Every child as "name a=v ..." in document order, the attributes asked
// for by name as the engine asks for them.
std::vector<std::string> Children(const std::string& text, bool utf8, FlatXmlPath path, bool* read) {
  // Filled only by the visitor; when ReadFlatXml returns false nothing is visited, so the vector
  // stays empty.
  std::vector<std::string> out;
  *read = ReadFlatXml(
      text, utf8, "Files",
      [&](const FlatElement& e) {
        std::string line = e.Name();
        for (const char* name : {"file", "ctime", "md5", "x"}) {
          // A null from Attribute means the attribute is absent; an empty value still shows as
          // "name=".
          if (const char* value = e.Attribute(name)) line += std::string(" ") + name + "=" + value;
        }
        out.push_back(line);
      },
      path);
  return out;
}

struct Case {
  const char* what;
  std::string text;
  // The expected plain() after Open on the default kAuto path.
  bool plain;  // read directly, without TinyXML's tree
};

// Whatever the path, the reader gives TinyXML's result: the same children,
// and no children at all for a text TinyXML refuses.
TEST(FlatXml, GivesWhatTinyXmlGives) {
  // Double quotes and plain ASCII only, the form the direct reader's declaration check accepts.
  const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
  const Case cases[] = {
      {"our own lists", decl + "<Files>\n    <file file=\"a\\b.txt\" ctime=\"5\" md5=\"M\" />\n</Files>\n", true},
      {"no declaration, no white space", "<Files><file file=\"a\"/><file file=\"b\"></file></Files>", true},
      {"single quotes, no space between attributes", "<Files><file file='a'ctime=\"1\"/></Files>", true},
      {"named entities", "<Files><file file=\"a&amp;b&lt;&gt;&quot;&apos;\" /></Files>", true},
      {"UTF-8 names", "<Files><file file=\"\xe6\xbc\x94\xe7\xa4\xba.ini\" /></Files>", true},
      {"other elements are children too", "<Files><other x=\"1\"/><file file=\"a\"/></Files>", true},
      {"an empty root", decl + "<Files />", true},
      {"declaration with single quotes", "<?xml version='1.0'?><Files><file file=\"a\"/></Files>", false},
      {"character references", "<Files><file file=\"&#x41;&#66;\" /></Files>", false},
      {"a bare ampersand (dropped by TinyXML)", "<Files><file file=\"a&b\" /></Files>", false},
      {"a comment", "<Files><!-- c --><file file=\"a\"/></Files>", false},
      {"text between entries", "<Files>t<file file=\"a\"/></Files>", false},
      {"nested elements", "<Files><file file=\"a\"><in file=\"b\"/></file><file file=\"c\"/></Files>", false},
      {"a form feed as white space", "<Files>\f<file file=\"a\"/></Files>", false},
      {"a byte-order mark", "\xef\xbb\xbf<Files><file file=\"a\"/></Files>", false},
      {"another root first", "<Other/><Files><file file=\"a\"/></Files>", false},
      {"trailing text", "<Files><file file=\"a\"/></Files> tail", false},
      {"an unquoted value", "<Files><file file=a /></Files>", false},
      {"a name above ASCII", "<Files><file fil\xc3\xa9=\"a\" /></Files>", false},
      {"twice the same attribute", "<Files><file file=\"a\" file=\"b\"/></Files>", false},
      {"a wrong end tag", "<Files><file file=\"a\"></fil></Files>", false},
      {"no end tag", "<Files><file file=\"a\"/>", false},
      {"no root", decl, false},
      {"nothing", "", false},
  };
  for (const Case& c : cases) {
    // Each text is read both ways; the flag changes how value bytes above 0x7f are stepped over.
    for (bool utf8 : {true, false}) {
      bool direct = false, tree = false;
      std::vector<std::string> a = Children(c.text, utf8, FlatXmlPath::kAuto, &direct);
      std::vector<std::string> b = Children(c.text, utf8, FlatXmlPath::kTreeOnly, &tree);
      EXPECT_EQ(direct, tree) << c.what;
      EXPECT_EQ(a, b) << c.what;
      // Open's default kAuto path; only which path it chose is checked here.
      FlatXmlList list;
      list.Open(c.text, utf8, "Files");
      EXPECT_EQ(list.plain(), c.plain) << c.what;
    }
  }
}

TEST(FlatXml, ReadsValuesAndSkipsNothing) {
  bool read = false;
  std::vector<std::string> got = Children(
      "<Files><file file=\"x&amp;y\" ctime=\"-3\"/><other x='1'/><file md5=\"\"/></Files>", true,
      FlatXmlPath::kAuto, &read);
  EXPECT_TRUE(read);
  // "other x=1" shows that elements not named file are visited, and "file md5=" shows that an
  // empty value is kept.
  EXPECT_EQ(got, (std::vector<std::string>{"file file=x&y ctime=-3", "other x=1", "file md5="}));
}

// A text TinyXML refuses late (after many good entries) yields nothing.
TEST(FlatXml, AFaultAtTheEndVisitsNothing) {
  std::string text = "<Files>";
  for (int i = 0; i < 100; ++i) text += "<file file=\"f" + std::to_string(i) + "\"/>";
  // The wrong end tag comes after 100 good entries, so the direct walk fails only at the end;
  // TinyXML refuses the text too.
  text += "<file file=\"last\"></other></Files>";
  // Starts true so that the check below shows ReadFlatXml set it to false.
  bool read = true;
  // Empty because Open's first walk fails before ForEachChild visits any of the 100 entries.
  EXPECT_TRUE(Children(text, true, FlatXmlPath::kAuto, &read).empty());
  EXPECT_FALSE(read);
}

// The root's children are counted when the list is opened, before any is
// read, whichever way the text is read; a list that does not open has none.
TEST(FlatXml, CountsTheChildrenOnOpening) {
  struct Case {
    const char* text;
    FlatXmlPath path;
    bool opens;
    size_t children;
  } cases[] = {
      {"<Files><file a='1'/><other/><file></file></Files>", FlatXmlPath::kAuto, true, 3},
      {"<Files><file a='1'/><!-- a comment --><other/><file></file></Files>", FlatXmlPath::kAuto, true, 3},
      {"<Files><file a='1'/><other><inner/><inner/></other></Files>", FlatXmlPath::kTreeOnly, true, 2},
      {"<Files/>", FlatXmlPath::kAuto, true, 0},
      {"<Other><file/></Other>", FlatXmlPath::kAuto, false, 0},
  };
  for (const Case& c : cases) {
    FlatXmlList list;
    EXPECT_EQ(list.Open(c.text, true, "Files", c.path), c.opens) << c.text;
    // The comment case falls back to the tree, where the comment is not an element, so it counts
    // 3. The kTreeOnly case counts only the root's own children, giving 2 and not the inner ones.
    // The failed Open leaves the count at the 0 it reset.
    EXPECT_EQ(list.ChildCount(), c.children) << c.text;
  }
}

}  // namespace
}  // namespace hm
