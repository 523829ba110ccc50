// The file edge of the decoder: DecodeFile over C stdio streams (narrow
// file names, binary mode).
#include <cstdio>

#include "compress/lzari.h"

namespace hm {
namespace {

class FileSource : public ByteSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  std::ptrdiff_t Read(uint8_t* buffer, size_t size) override {
    size_t n = std::fread(buffer, 1, size, file_);
    if (n == 0 && std::ferror(file_)) return -1;
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::FILE* file_;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  bool Write(const uint8_t* data, size_t size) override {
    return std::fwrite(data, 1, size, file_) == size;
  }

 private:
  std::FILE* file_;
};

}  // namespace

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
  FileSource reader(in);
  FileSink writer(out);
  Status status = Decode(reader, writer, maxLength);
  std::fclose(in);
  bool closed = std::fclose(out) == 0;
  return status == Status::kOk && closed;
}

}  // namespace hm
