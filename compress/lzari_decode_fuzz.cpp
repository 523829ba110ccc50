// Feeds arbitrary bytes to the decoder. The output is capped so that a huge
// declared length ends the run early (as a failed write).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress/lzari.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  hm::MemorySource source(data, size);
  hm::VectorSink sink(&out, 1 << 12);
  hm::LZARI decoder;
  decoder.Decode(source, sink);
  return 0;
}
