// The file edge of the decoder: DecodeFile over C stdio streams (narrow
// file names, binary mode).
#include <cstdio>

#include "compress/lzari.h"

namespace hm {

std::ptrdiff_t FileByteSource::Read(uint8_t* buffer, size_t size) {
  size_t n = std::fread(buffer, 1, size, file_);
  if (n == 0 && std::ferror(file_)) return -1;
  return static_cast<std::ptrdiff_t>(n);
}

bool FileByteSink::Write(const uint8_t* data, size_t size) { return std::fwrite(data, 1, size, file_) == size; }

bool LZARI::DecodeFile(const char* destination, const char* source, uint64_t maxLength) {
  if (destination == nullptr || source == nullptr) return false;
  std::FILE* in = std::fopen(source, "rb");
  if (in == nullptr) return false;
  // The header first: a length over the limit never creates the destination.
  uint8_t header[4];
  if (std::fread(header, 1, 4, in) == 4) {
    uint32_t declared = uint32_t{header[0]} | uint32_t{header[1]} << 8 | uint32_t{header[2]} << 16 |
                        uint32_t{header[3]} << 24;
    if (declared > maxLength) {
      std::fclose(in);
      return false;
    }
  }
  std::rewind(in);
  std::FILE* out = std::fopen(destination, "wb");
  if (out == nullptr) {
    std::fclose(in);
    return false;
  }
  FileByteSource reader(in);
  FileByteSink writer(out);
  Status status = Decode(reader, writer, maxLength);
  std::fclose(in);
  bool closed = std::fclose(out) == 0;
  return status == Status::kOk && closed;
}

}  // namespace hm
