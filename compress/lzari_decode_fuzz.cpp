// Feeds arbitrary bytes to the decoder, through the decode loop for this
// processor and the generic one, which must give the same bytes and status.
// The output is capped so that a huge declared length ends the run early
// (as a failed write).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compress/lzari.h"

namespace {

hm::LZARI::Status DecodeCapped(const uint8_t* data, size_t size, hm::LZARI::Path path,
                               std::vector<uint8_t>* out) {
  hm::MemorySource source(data, size);
  hm::VectorSink sink(out, 1 << 12);
  hm::LZARI decoder;
  decoder.SetPath(path);
  return decoder.Decode(source, sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> fastest, generic;
  hm::LZARI::Status a = DecodeCapped(data, size, hm::LZARI::Path::kFastest, &fastest);
  hm::LZARI::Status b = DecodeCapped(data, size, hm::LZARI::Path::kGeneric, &generic);
  if (a != b || fastest != generic) std::abort();
  return 0;
}
