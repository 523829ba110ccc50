#include "compress/lzari_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compress/lzari.h"
#include "compress/lzari_plain_decoder.h"

namespace hm {
namespace {

using Bytes = std::vector<uint8_t>;

// The fast decoder must agree with the plain one on every stream, damaged
// ones included.
Bytes ReferenceDecode(const Bytes& in) { return lzari::PlainDecode(in); }

// Decodes with the decode loop for this processor and with the generic one,
// which must give the same bytes and status; the first's result.
LZARI::Status DecodeBothWays(const Bytes& stream, Bytes* out) {
  Bytes generic;
  LZARI::Status genericStatus = DecodeBuffer(stream.data(), stream.size(), &generic, LZARI::Path::kGeneric);
  LZARI::Status status = DecodeBuffer(stream.data(), stream.size(), out);
  EXPECT_EQ(status, genericStatus);
  EXPECT_TRUE(*out == generic) << "the two decode loops differ on a stream of " << stream.size() << " bytes";
  return status;
}

Bytes Decode(const Bytes& stream) {
  Bytes out;
  EXPECT_EQ(DecodeBothWays(stream, &out), LZARI::Status::kOk);
  return out;
}

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Random(size_t n, uint32_t seed, uint32_t alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng() % alphabet);
  return b;
}

// Text-like data with repeats at every distance up to the window and beyond.
Bytes Wordy(size_t n, uint32_t seed) {
  static const char* words[] = {"texture", "mesh", "<file ", "ctime=\"", "scene", " ", "\n",
                                "0.5", "1", "player", "data/", "vertex", "=", "\"", "/>"};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 15];
    b.insert(b.end(), w, w + std::char_traits<char>::length(w));
    if (rng() % 50 == 0) b.push_back(uint8_t(rng()));
  }
  b.resize(n);
  return b;
}

struct Input {
  const char* name;
  Bytes data;
};

std::vector<Input> Inputs() {
  Bytes allBytes(256);
  for (int i = 0; i < 256; ++i) allBytes[i] = uint8_t(i);
  Bytes allTwice = allBytes;
  allTwice.insert(allTwice.end(), allBytes.rbegin(), allBytes.rend());
  Bytes sawtooth;
  for (int i = 0; i < 20000; ++i) sawtooth.push_back(uint8_t(i % 61));
  Bytes runs;
  for (int i = 0; i < 300; ++i) runs.insert(runs.end(), 1 + i % 97, uint8_t(i % 5 == 0 ? ' ' : i));
  Bytes far;  // a block repeated just inside and just outside the window
  Bytes block = Random(300, 7);
  far = block;
  Bytes gap = Random(4096 - 300 - 1, 8);
  far.insert(far.end(), gap.begin(), gap.end());
  far.insert(far.end(), block.begin(), block.end());
  far.insert(far.end(), 2, 'x');
  far.insert(far.end(), block.begin(), block.end());
  return {
      {"empty", {}},
      {"one byte", {'a'}},
      {"two bytes", {0, 255}},
      {"three bytes", FromText("abc")},
      {"three equal", FromText("aaa")},
      {"spaces only", Bytes(100, ' ')},
      {"starts with spaces", FromText("        leading spaces match the start window")},
      {"long zero run", Bytes(100000, 0)},
      {"long space run", Bytes(70000, ' ')},
      {"all byte values", allBytes},
      {"all values twice", allTwice},
      {"runs", runs},
      {"sawtooth", sawtooth},
      {"random", Random(50000, 1)},
      {"random small alphabet", Random(60000, 2, 4)},
      {"wordy, model halves", Wordy(400000, 3)},
      {"far repeats", far},
  };
}

TEST(LzariEncoder, RoundTripsAndMatchesTheReferenceDecoder) {
  for (const Input& in : Inputs()) {
    for (bool optimal : {true, false}) {
      LzariEncoder::Options options;
      options.optimalParse = optimal;
      Bytes stream = EncodeBuffer(in.data.data(), in.data.size(), options);
      ASSERT_GE(stream.size(), 4u) << in.name;
      Bytes out = Decode(stream);
      EXPECT_TRUE(out == in.data) << in.name << (optimal ? " optimal" : " greedy");
      EXPECT_TRUE(ReferenceDecode(stream) == in.data) << in.name;
    }
  }
}

TEST(LzariEncoder, EmptyInputIsFourZeroBytes) {
  EXPECT_EQ(EncodeBuffer(nullptr, 0), (Bytes{0, 0, 0, 0}));
}

TEST(LzariEncoder, RepetitiveInputShrinks) {
  // 1667 matches of 60 at distance 1, about 9.2 bits each for the distance.
  Bytes zeros(100000, 0);
  EXPECT_LT(EncodeBuffer(zeros.data(), zeros.size()).size(), 2150u);
  Bytes spaces(60, ' ');  // one match into the start window
  EXPECT_LE(EncodeBuffer(spaces.data(), spaces.size()).size(), 8u);
}

// The parse must never be worse than plain greedy longest-match.
TEST(LzariEncoder, CostedParseBeatsGreedy) {
  LzariEncoder::Options greedy;
  greedy.optimalParse = false;
  for (const Bytes& data : {Wordy(200000, 11), Random(30000, 12, 8), Wordy(20000, 13)}) {
    size_t costed = EncodeBuffer(data.data(), data.size()).size();
    size_t plain = EncodeBuffer(data.data(), data.size(), greedy).size();
    EXPECT_LT(costed, plain);
  }
}

// Complete streams of every small length and of every kind end within the
// decoder's allowance for reading past the end, in both parse modes, and
// bytes after a complete stream change nothing.
TEST(LzariEncoder, CompleteAndPaddedStreamsDecodeExactly) {
  LzariEncoder::Options greedy;
  greedy.optimalParse = false;
  for (size_t n = 0; n < 400; n += (n < 80 ? 1 : 7)) {
    for (uint32_t seed = 0; seed < 3; ++seed) {
      Bytes data = seed == 0 ? Bytes(n, uint8_t('a')) : seed == 1 ? Random(n, seed) : Wordy(n, seed);
      for (bool costed : {true, false}) {
        Bytes stream = costed ? EncodeBuffer(data.data(), data.size()) : EncodeBuffer(data.data(), data.size(), greedy);
        Bytes out;
        ASSERT_EQ(DecodeBothWays(stream, &out), LZARI::Status::kOk) << n << " " << seed;
        ASSERT_TRUE(out == data) << n << " " << seed;
        Bytes padded = stream;
        padded.insert(padded.end(), 64, uint8_t(seed * 85));
        ASSERT_EQ(DecodeBothWays(padded, &out), LZARI::Status::kOk) << n;
        ASSERT_TRUE(out == data) << n << " padded";
      }
    }
  }
}

// A damaged stream decodes like the reference decoder as far as it goes:
// whole when its input lasts (the file's MD5 catches flipped bits), cut off
// with kTruncated when the input runs out long before the declared length.
void ExpectLikeTheReference(const Bytes& damaged, const Bytes& out, LZARI::Status status, int round) {
  Bytes reference = ReferenceDecode(damaged);
  if (status == LZARI::Status::kOk) {
    EXPECT_TRUE(out == reference) << round;
  } else {
    EXPECT_EQ(status, LZARI::Status::kTruncated) << round;
    EXPECT_LT(out.size(), reference.size()) << round;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), reference.begin())) << round;
  }
}

TEST(LzariEncoder, DamagedStreamsDecodeLikeTheReference) {
  std::mt19937 rng(99);
  Bytes good = Wordy(5000, 21);
  Bytes stream = EncodeBuffer(good.data(), good.size());
  for (int round = 0; round < 300; ++round) {
    Bytes damaged;
    switch (round % 3) {
      case 0:  // cut short
        damaged.assign(stream.begin(), stream.begin() + 4 + rng() % (stream.size() - 4));
        break;
      case 1:  // flipped bits
        damaged = stream;
        for (int k = 0; k < 3; ++k) damaged[4 + rng() % (damaged.size() - 4)] ^= uint8_t(1 << (rng() % 8));
        break;
      default:  // noise with a plausible length
        damaged = Random(4 + rng() % 200, rng());
        damaged[2] = damaged[3] = 0;
        break;
    }
    Bytes out;
    LZARI::Status status = DecodeBothWays(damaged, &out);
    ExpectLikeTheReference(damaged, out, status, round);
    // Cut by more than the decoder's allowance for the end: refused.
    if (round % 3 == 0 && damaged.size() + 40 < stream.size()) {
      EXPECT_EQ(status, LZARI::Status::kTruncated) << round;
    }
  }
}

// Long damaged streams: the decoders agree through frequency halvings too.
TEST(LzariEncoder, LongDamagedStreamsDecodeLikeTheReference) {
  Bytes good = Wordy(120000, 31);
  Bytes stream = EncodeBuffer(good.data(), good.size());
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    Bytes damaged = stream;
    damaged[4 + rng() % 2000] ^= 0x40;
    if (round % 2) damaged.resize(damaged.size() / 2);
    Bytes out;
    LZARI::Status status = DecodeBothWays(damaged, &out);
    ExpectLikeTheReference(damaged, out, status, round);
    if (round % 2) {
      EXPECT_EQ(status, LZARI::Status::kTruncated) << round;
      EXPECT_LT(out.size(), good.size()) << round;
    }
  }
}

class ChunkedSource : public ByteSource {
 public:
  ChunkedSource(const Bytes& data, size_t chunk) : data_(data), chunk_(chunk) {}
  std::ptrdiff_t Read(uint8_t* buffer, size_t size) override {
    size_t n = std::min({size, chunk_, data_.size() - pos_});
    std::copy(data_.begin() + pos_, data_.begin() + pos_ + n, buffer);
    pos_ += n;
    return std::ptrdiff_t(n);
  }

 private:
  const Bytes& data_;
  size_t chunk_;
  size_t pos_ = 0;
};

// Streams arrive in whatever pieces the source hands out.
TEST(LzariEncoder, SmallReadsGiveTheSameStream) {
  Bytes data = Wordy(30000, 5);
  Bytes whole = EncodeBuffer(data.data(), data.size());
  for (size_t chunk : {1, 7, 4096}) {
    ChunkedSource source(data, chunk);
    Bytes out;
    VectorSink sink(&out);
    EXPECT_EQ(LzariEncoder().Encode(source, data.size(), sink), LzariEncoder::Status::kOk);
    EXPECT_TRUE(out == whole) << chunk;
    for (LZARI::Path path : {LZARI::Path::kFastest, LZARI::Path::kGeneric}) {
      ChunkedSource coded(whole, chunk);
      Bytes back;
      VectorSink backSink(&back);
      LZARI decoder;
      decoder.SetPath(path);
      EXPECT_EQ(decoder.Decode(coded, backSink), LZARI::Status::kOk);
      EXPECT_TRUE(back == data) << chunk;
    }
  }
}

TEST(LzariEncoder, LengthMismatchAndSinkFailure) {
  Bytes data = Wordy(10000, 6);
  Bytes out;
  {
    MemorySource source(data.data(), data.size());
    VectorSink sink(&out);
    EXPECT_EQ(LzariEncoder().Encode(source, data.size() + 1, sink), LzariEncoder::Status::kLengthMismatch);
  }
  {
    MemorySource source(data.data(), data.size());
    VectorSink sink(&out);
    EXPECT_EQ(LzariEncoder().Encode(source, data.size() - 1, sink), LzariEncoder::Status::kLengthMismatch);
  }
  {
    MemorySource source(data.data(), data.size());
    VectorSink sink(&out, 10);
    EXPECT_EQ(LzariEncoder().Encode(source, data.size(), sink), LzariEncoder::Status::kWriteError);
  }
  {
    MemorySource source(data.data(), data.size());
    VectorSink sink(&out);
    EXPECT_EQ(LzariEncoder().Encode(source, uint64_t(1) << 32, sink), LzariEncoder::Status::kTooLarge);
  }
}

}  // namespace
}  // namespace hm
