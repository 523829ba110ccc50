// The path every XML text of the engine takes: the shape check, then
// TinyXML (built from source with the sanitizers in this configuration) on
// whatever passes, walked as the engine walks its lists.
#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "download/xml_shape.h"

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
  }
  return 0;
}
