// Encodes arbitrary bytes and checks that the decoder gives them back, through
// the decode loop for this processor and the generic one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compress/lzari_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hm::LzariEncoder::Options options;
  options.optimalParse = size % 2 == 0;
  std::vector<uint8_t> stream = hm::EncodeBuffer(data, size, options);
  for (hm::LZARI::Path path : {hm::LZARI::Path::kFastest, hm::LZARI::Path::kGeneric}) {
    std::vector<uint8_t> back;
    if (hm::DecodeBuffer(stream.data(), stream.size(), &back, path) != hm::LZARI::Status::kOk) std::abort();
    if (back.size() != size || (size != 0 && !std::equal(back.begin(), back.end(), data))) std::abort();
  }
  return 0;
}
