#include "compress/lzari.h"
#include "compress/lzari_divide.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace hm {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Decodes with the decode loop for this processor and with the generic
// one, which must agree on the bytes and the status.
Bytes Decode(const Bytes& stream, LZARI::Status* status = nullptr) {
  Bytes out, generic;
  LZARI::Status s = DecodeBuffer(stream.data(), stream.size(), &out);
  LZARI::Status genericStatus = DecodeBuffer(stream.data(), stream.size(), &generic, LZARI::Path::kGeneric);
  EXPECT_EQ(s, genericStatus);
  EXPECT_TRUE(out == generic) << "the two decode loops differ";
  if (status) *status = s;
  return out;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(LzariDecode, KnownStreams) {
  EXPECT_EQ(Text(Decode({0x03, 0, 0, 0, 0xB0, 0xA8, 0xC2, 0x00})), "abc");
  EXPECT_EQ(Text(Decode({0x14, 0, 0, 0, 0xB0, 0x35, 0xCC, 0x40})), std::string(20, 'a'));
  LZARI::Status status;
  EXPECT_TRUE(Decode({0, 0, 0, 0}, &status).empty());
  EXPECT_EQ(status, LZARI::Status::kOk);
}

TEST(LzariDecode, BytesAfterTheStreamDoNotMatter) {
  for (Bytes tail : {Bytes{0x00}, Bytes{0xFF, 0xFF, 0xFF}, Bytes{0x12, 0x34, 0x56, 0x78, 0x9A}}) {
    Bytes stream{0x03, 0, 0, 0, 0xB0, 0xA8, 0xC2, 0x00};
    stream.insert(stream.end(), tail.begin(), tail.end());
    EXPECT_EQ(Text(Decode(stream)), "abc");
  }
}

TEST(LzariDecode, ShortHeaderFails) {
  for (size_t n = 0; n < 4; ++n) {
    Bytes stream(n, 0);
    LZARI::Status status;
    EXPECT_TRUE(Decode(stream, &status).empty());
    EXPECT_EQ(status, LZARI::Status::kShortHeader) << n;
  }
}

// A declared length the data cannot support still yields that many bytes
// (a final match is copied whole, so at most 59 more), and garbage never
// makes the decoder read or write out of bounds (checked under ASan).
// Garbage never turns into a long file: the input runs out and the decode
// fails within one output block, whatever length the header declares.
TEST(LzariDecode, TruncatedAndGarbageStreams) {
  std::mt19937 rng(1234);
  int truncated = 0;
  for (int round = 0; round < 200; ++round) {
    uint32_t declared = round % 2 ? rng() % 5000 : 0x40000000u + rng() % 0x40000000u;
    Bytes stream{uint8_t(declared), uint8_t(declared >> 8), uint8_t(declared >> 16), uint8_t(declared >> 24)};
    size_t body = rng() % 64;
    for (size_t i = 0; i < body; ++i) stream.push_back(uint8_t(rng()));
    LZARI::Status status;
    Bytes out = Decode(stream, &status);
    if (status == LZARI::Status::kOk) {
      EXPECT_GE(out.size(), declared);
      EXPECT_LE(out.size(), declared + lzari::kMaxMatch - 1);
    } else {
      EXPECT_EQ(status, LZARI::Status::kTruncated) << round;
      EXPECT_LE(out.size(), 2 * 32768u + lzari::kMaxMatch) << round;
      ++truncated;
    }
    if (declared > 1000000) {
      EXPECT_EQ(status, LZARI::Status::kTruncated) << round;
    }
  }
  EXPECT_GT(truncated, 100);
}

// An HTML error page where a stream was expected: "<htm" declares about
// 1.7 GB; the caller's limit refuses it before a byte is written.
TEST(LzariDecode, DeclaredLengthsOverTheLimitAreRefusedFirst) {
  const char page[] = "<html><body>502 Bad Gateway</body></html>";
  Bytes stream(page, page + sizeof page - 1);
  Bytes out;
  MemorySource source(stream.data(), stream.size());
  VectorSink sink(&out);
  LZARI decoder;
  EXPECT_EQ(decoder.Decode(source, sink, 1 << 20), LZARI::Status::kTooLong);
  EXPECT_EQ(decoder.DeclaredLength(), 0x6d74683cu);
  EXPECT_TRUE(out.empty());
  MemorySource again(stream.data(), stream.size());
  EXPECT_EQ(decoder.Decode(again, sink), LZARI::Status::kTruncated) << "without a limit the input runs out";
  EXPECT_LE(out.size(), 2 * 32768u + lzari::kMaxMatch);
}

TEST(LzariDecode, HugeDeclaredLengthStopsWhenTheSinkRefuses) {
  // Enough input that the sink's limit comes first.
  Bytes stream{0xFF, 0xFF, 0xFF, 0xFF};
  std::mt19937 rng(5);
  for (int i = 0; i < 4000; ++i) stream.push_back(uint8_t(rng()));
  Bytes out;
  MemorySource source(stream.data(), stream.size());
  VectorSink sink(&out, 10000);
  LZARI decoder;
  EXPECT_EQ(decoder.Decode(source, sink), LZARI::Status::kWriteError);
  EXPECT_EQ(decoder.DeclaredLength(), 0xFFFFFFFFu);
  EXPECT_EQ(out.size(), 10000u);
}

class FailingSource : public ByteSource {
 public:
  std::ptrdiff_t Read(uint8_t* buffer, size_t size) override {
    if (calls_++ == 0 && size >= 6) {
      const uint8_t start[6] = {0x00, 0x00, 0x01, 0x00, 0xB0, 0xA8};
      std::copy(start, start + 6, buffer);
      return 6;
    }
    return -1;
  }

 private:
  int calls_ = 0;
};

TEST(LzariDecode, ReadErrorIsReported) {
  FailingSource source;
  Bytes out;
  VectorSink sink(&out);
  LZARI decoder;
  EXPECT_EQ(decoder.Decode(source, sink), LZARI::Status::kReadError);
}

class LzariDecodeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("hm_lzari_" + std::to_string(std::random_device{}()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  void WriteFile(const char* name, const Bytes& data) const {
    std::ofstream f(dir_ / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  Bytes ReadFile(const char* name) const {
    std::ifstream f(dir_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  fs::path dir_;
};

TEST_F(LzariDecodeFile, DecodesAndOverwrites) {
  WriteFile("in.zip", {0x14, 0, 0, 0, 0xB0, 0x35, 0xCC, 0x40});
  WriteFile("out", Bytes(100, 'x'));
  EXPECT_TRUE(LZARI().DecodeFile(Path("out").c_str(), Path("in.zip").c_str()));
  EXPECT_EQ(Text(ReadFile("out")), std::string(20, 'a'));
}

TEST_F(LzariDecodeFile, EmptyStreamGivesEmptyFile) {
  WriteFile("in.zip", {0, 0, 0, 0});
  EXPECT_TRUE(LZARI().DecodeFile(Path("out").c_str(), Path("in.zip").c_str()));
  ASSERT_TRUE(fs::exists(dir_ / "out"));
  EXPECT_EQ(fs::file_size(dir_ / "out"), 0u);
}

TEST_F(LzariDecodeFile, ShortSourceFailsAndLeavesEmptyDestination) {
  for (size_t n = 0; n < 4; ++n) {
    WriteFile("in.zip", Bytes(n, 0x14));
    WriteFile("out", Bytes(10, 'x'));
    EXPECT_FALSE(LZARI().DecodeFile(Path("out").c_str(), Path("in.zip").c_str())) << n;
    ASSERT_TRUE(fs::exists(dir_ / "out"));
    EXPECT_EQ(fs::file_size(dir_ / "out"), 0u) << n;
  }
}

TEST_F(LzariDecodeFile, MissingSourceLeavesDestinationAlone) {
  WriteFile("out", Bytes(10, 'x'));
  EXPECT_FALSE(LZARI().DecodeFile(Path("out").c_str(), Path("missing.zip").c_str()));
  EXPECT_EQ(fs::file_size(dir_ / "out"), 10u);
  EXPECT_FALSE(LZARI().DecodeFile(Path("new").c_str(), Path("missing.zip").c_str()));
  EXPECT_FALSE(fs::exists(dir_ / "new"));
}

TEST_F(LzariDecodeFile, UnwritableDestinationFails) {
  WriteFile("in.zip", {0x03, 0, 0, 0, 0xB0, 0xA8, 0xC2, 0x00});
  EXPECT_FALSE(LZARI().DecodeFile(Path("no/such/dir/out").c_str(), Path("in.zip").c_str()));
  // A destination that is a directory cannot be opened either.
  fs::create_directories(dir_ / "adir");
  EXPECT_FALSE(LZARI().DecodeFile(Path("adir").c_str(), Path("in.zip").c_str()));
}

}  // namespace
}  // namespace hm

namespace hm {
namespace {

// The decoder's multiplies by reciprocals give exactly what a division
// gives, at the edges of their ranges (divisors 1 and powers of two,
// numbers that are multiples of the divisor or just below one, the
// largest numbers) and at random points between.
TEST(LzariDivide, MultipliesDivideExactly) {
  std::mt19937 rng(7);
  std::vector<uint32_t> divisors{1, 2, 3, 7, 255, 1u << 15, 28568, 65535, 1u << 16, (1u << 17) - 1,
                                 1u << 17, 1u << 31, 0xFFFFFFFFu};
  for (int i = 0; i < 200; ++i) divisors.push_back(1 + rng() % 0x40000);
  for (uint32_t d : divisors) {
    lzari::Divisor by(d);
    std::vector<uint32_t> numbers{0, 1, d - 1, d, d + 1, 0xFFFFFFFFu, 0xFFFFFFFEu, (0xFFFFFFFFu / d) * d,
                                  (0xFFFFFFFFu / d) * d - 1};
    for (int i = 0; i < 200; ++i) numbers.push_back(rng());
    for (int i = 0; i < 50; ++i) numbers.push_back(uint32_t((rng() % (0xFFFFFFFFu / d) + 1) * d - 1));
    for (uint32_t n : numbers) ASSERT_EQ(by.Divide(n), n / d) << n << " / " << d;
  }
  // Shares: totals of the symbol model and the distance model's, widths
  // after renormalising and the narrow widths between.
  std::vector<uint32_t> totals{2, 3, 314, 1000, 4096, 28568, 0x7FFE, 0x7FFF};
  for (int i = 0; i < 100; ++i) totals.push_back(2 + rng() % 0x7FFE);
  std::vector<uint32_t> widths{1, 2, 0x8001, 0xFFFF, 0x10000, 0x1FFFF, 0x20000};
  for (int i = 0; i < 20; ++i) widths.push_back(1 + rng() % 0x20000);
  for (uint32_t d : totals) {
    for (uint32_t r : widths) {
      lzari::Share share(r, d);
      std::vector<uint32_t> parts{0, 1, d - 1, d, d / 2};
      for (int i = 0; i < 40; ++i) parts.push_back(rng() % (d + 1));
      for (uint32_t a : parts) ASSERT_EQ(share.Of(a), uint64_t{a} * r / d) << a << " * " << r << " / " << d;
    }
  }
  // Every total, at the widest width and at widths that make some shares
  // whole numbers (where a reciprocal a hair too small shows).
  for (uint32_t d = 2; d < 0x8000; ++d) {
    for (uint32_t r : {0x20000u, 0x1FFFFu, d, 2 * d, 0x10000u + d}) {
      lzari::Share share(r, d);
      for (uint32_t a : {1u, d / 2, d - 1, d}) ASSERT_EQ(share.Of(a), uint64_t{a} * r / d) << a << " * " << r << " / " << d;
    }
  }
}

// The quick position search agrees with a plain binary search everywhere,
// including code values at and past the total.
TEST(LzariModel, PositionSearchMatchesBinarySearch) {
  for (uint32_t x = 0; x < 30000; ++x)
    ASSERT_EQ(lzari::FindPosition(x), lzari::SearchPosition(lzari::kDistance, x)) << x;
  EXPECT_EQ(lzari::FindPosition(0xFFFFFFFFu), 0u);
}

// The decoder's models (the wide one, and the generic one's vector and
// plain forms) give every code value the same rank, interval and character
// as the encoder's, through many halvings, with code values spread over the
// whole range and bunched on a few symbols in turn, and values at and past
// the total.
template <class Model>
void CheckRankModel() {
  lzari::SymbolModel expected;
  Model model;
  expected.Reset();
  model.Reset();
  std::mt19937 rng(42);
  for (int step = 0; step < 300000; ++step) {
    uint32_t total = expected.Total();
    ASSERT_EQ(model.Total(), total) << step;
    uint32_t x;
    switch ((step / 5000) % 3) {
      case 0: x = rng() % total; break;                        // spread
      case 1: x = total - 1 - rng() % (1 + total / 50); break;  // the top ranks
      default:
        // The low ranks, and values past the total (a damaged stream's),
        // up to the largest a 32-bit code value can give.
        x = rng() % 16 == 0 ? (rng() % 2 ? total + rng() % 3 : 0xFFFFFFFFu - rng() % 0x10000)
                            : rng() % (1 + total / 3);
        break;
    }
    uint32_t above;
    uint32_t rank = expected.FindRank(x, &above);
    uint32_t below, gotAbove;
    uint32_t slot = model.Find(x, &below, &gotAbove);
    ASSERT_EQ(slot + 1, rank) << step;
    ASSERT_EQ(gotAbove, above) << step;
    ASSERT_EQ(below, above - expected.Freq(rank)) << step;
    ASSERT_EQ(model.CharAt(slot), expected.CharOf(rank)) << step;
    expected.Update(rank);
    model.Update(slot);
  }
}

TEST(LzariModel, DecoderModelMatchesTheEncoderModel) {
  CheckRankModel<lzari::RankModelT<true>>();
  CheckRankModel<lzari::RankModelT<false>>();
}

TEST(LzariModel, WideModelMatchesTheEncoderModel) {
#if HM_LZARI_WIDE
  if (!LzariWideSupported()) GTEST_SKIP() << "this processor lacks AVX2, BMI or LZCNT";
  CheckRankModel<lzari::WideRankModel>();
#else
  GTEST_SKIP() << "no wide decode loop in this build";
#endif
}

}  // namespace
}  // namespace hm
