// Fuzzes the command-line decoder and parser with arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  hm::DecodeCommandLine(text);
  hm::GameInstance instance;
  hm::ServerEntry server;
  hm::ParseCommandLine(hm::DualString(text.c_str()), instance, server);
  return 0;
}
