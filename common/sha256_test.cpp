#include "common/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace hm {
namespace {

// The published test vectors, and lengths around the 56- and 64-byte block
// edges where the padding changes shape.
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Both ways of computing: the processor's instructions where it has
  // them, and the portable code.
  for (bool processor : {true, false}) {
    Sha256ProcessorInstructions(processor);
    for (const Case& c : cases) {
      EXPECT_EQ(HexText(Sha256Of(c.input)), c.hex) << c.input.size() << (processor ? " processor" : " portable");
    }
  }
  Sha256ProcessorInstructions(true);
}

// The processor's instructions and the portable code agree on every length
// up to several blocks, fed whole and in uneven pieces.
TEST(Sha256, ProcessorAndPortableCodeAgree) {
  std::string bytes;
  uint32_t seed = 12345;
  for (int i = 0; i < 1100; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes += static_cast<char>(seed >> 24);
  }
  for (size_t length = 0; length <= bytes.size(); length += length < 200 ? 1 : 37) {
    Sha256ProcessorInstructions(false);
    const std::string portable = Sha256Of(bytes.data(), length);
    Sha256ProcessorInstructions(true);
    Sha256 pieces;
    for (size_t at = 0; at < length; at += 97) pieces.Update(bytes.data() + at, std::min<size_t>(97, length - at));
    EXPECT_EQ(Sha256Of(bytes.data(), length), portable) << length;
    EXPECT_EQ(pieces.Finish(), portable) << length;
  }
}

// Fed in pieces of every size, the digest is the one of the whole.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 7 + 3);
  for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 300u}) {
    const std::string whole = Sha256Of(bytes.substr(0, length));
    for (size_t piece = 1; piece <= 70; piece += 3) {
      Sha256 hash;
      for (size_t at = 0; at < length; at += piece) hash.Update(bytes.data() + at, std::min(piece, length - at));
      EXPECT_EQ(hash.Finish(), whole) << length << "/" << piece;
    }
  }
}

TEST(Sha256, HexRoundTripAndRefusals) {
  std::string bytes;
  EXPECT_TRUE(HexBytes("00ff7A", &bytes));
  EXPECT_EQ(bytes, std::string("\x00\xff\x7a", 3));
  EXPECT_EQ(HexText(bytes), "00ff7a");
  for (const char* bad : {"0", "0g", "zz", "0 "}) EXPECT_FALSE(HexBytes(bad, &bytes)) << bad;
}

// A manifest's digest text: exactly 64 digits, either case; anything else
// is no digest at all, never a digest of what was there.
TEST(Sha256Digest, ReadsOnlyWholeDigestTexts) {
  const std::string abc = Sha256Of(std::string("abc"));
  const std::string hex = HexText(abc);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string text;
    bool read;
  } cases[] = {{hex, true},
               {upper, true},
               {"", false},
               {hex.substr(0, 62), false},
               {hex + "00", false},
               {" " + hex.substr(1), false},
               {hex.substr(0, 63) + "g", false}};
  for (const Case& c : cases) {
    Sha256Digest digest;
    EXPECT_EQ(Sha256Digest::FromHex(c.text.c_str(), &digest), c.read) << c.text;
    EXPECT_EQ(digest.HasValue(), c.read);
    EXPECT_EQ(digest.Same(abc), c.read);
    if (c.read) {
      EXPECT_EQ(digest.Hex(), hex);
    }
  }
  Sha256Digest none;
  EXPECT_FALSE(Sha256Digest::FromHex(nullptr, &none));
  EXPECT_FALSE(Sha256Digest().Same(std::string(32, '\0')));
  EXPECT_FALSE(Sha256Digest::FromBytes("short").HasValue());
}

}  // namespace
}  // namespace hm
