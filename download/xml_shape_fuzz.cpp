// The path every XML text of the engine takes: the shape check, then
// TinyXML (built from source with the sanitizers in this configuration) on
// whatever passes, walked as the engine walks its lists; and the flat-list
// reader, whose direct reading must give what TinyXML's tree gives.
#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "download/flat_xml.h"
#include "download/xml_shape.h"

namespace {

// Every child of "Files" as "name a=v b=w ...", and whether the text was read.
std::vector<std::string> Children(const std::string& text, bool utf8, hm::FlatXmlPath path, bool* read) {
  std::vector<std::string> out;
  *read = hm::ReadFlatXml(
      text, utf8, "Files",
      [&](const hm::FlatElement& e) {
        std::string line = e.Name();
        for (const char* name : {"file", "ctime", "md5", "needcompress", "size", "idx", "x"}) {
          const char* value = e.Attribute(name);
          line += std::string(" ") + name + (value != nullptr ? "=" + std::string(value) : "-");
        }
        out.push_back(line);
      },
      path);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const hm::XmlShapeLimits& limits : {hm::kManifestShape, hm::kLocalListShape}) {
    if (!hm::CheckXmlShape(text.data(), text.size(), limits, nullptr)) continue;
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, limits.utf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY);
    if (TiXmlElement* files = document.FirstChildElement("Files")) {
      for (TiXmlElement* e = files->FirstChildElement("file"); e != nullptr; e = e->NextSiblingElement("file")) {
        const char* name = e->Attribute("file");
        if (name != nullptr) (void)std::string(name);
      }
    }
    bool direct = false, tree = false;
    std::vector<std::string> a = Children(text, limits.utf8, hm::FlatXmlPath::kAuto, &direct);
    std::vector<std::string> b = Children(text, limits.utf8, hm::FlatXmlPath::kTreeOnly, &tree);
    if (direct != tree || a != b) {
      std::fprintf(stderr, "the flat reader differs from TinyXML's tree\n");
      std::abort();
    }
  }
  return 0;
}
