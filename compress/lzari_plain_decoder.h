// The LZARI decoder written out plainly, one bit and one table walk at a
// time, straight from the description of the format: the shape of the
// classic decoder. The tests hold the fast decoder to it on every stream,
// damaged ones included, and the benchmark times it beside the fast one.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace hm {
namespace lzari {

// Decodes an in-memory LZARI stream: a 4-byte little-endian length, then arithmetic-coded bits.
// Each step finds a symbol's rank by binary search over cum, narrows [low, high), renormalises and
// updates the adaptive model. Characters below 256 are literals; others are matches whose position
// is coded in the fixed dcum model and copied from the 4096-byte ring. The loop stops once count
// reaches length, so a final match can run up to 59 bytes past it.
inline std::vector<uint8_t> PlainDecode(const std::vector<uint8_t>& in) {
  if (in.size() < 4) return {};
  uint32_t length = in[0] | in[1] << 8 | in[2] << 16 | uint32_t(in[3]) << 24;
  size_t pos = 4;
  uint32_t buffer = 0, mask = 0;
  auto bit = [&]() -> uint32_t {
    if ((mask >>= 1) == 0) {
      // Past the end of the input every bit reads as 1, so a short stream still yields the
      // declared length.
      buffer = pos < in.size() ? in[pos++] : 0xFFFFFFFFu;
      mask = 0x80;
    }
    return (buffer & mask) != 0;
  };
  uint32_t low = 0, high = 0x20000, value = 0;
  uint32_t symToChar[315], charToSym[314], freq[315], cum[315], dcum[4097];
  std::vector<uint8_t> out;
  if (length == 0) return out;
  // 17 bits, matching the 0x20000 width of the starting interval.
  for (int i = 0; i < 17; ++i) value = 2 * value + bit();
  cum[314] = 0;
  for (uint32_t s = 314; s >= 1; --s) {
    charToSym[s - 1] = s;
    symToChar[s] = s - 1;
    freq[s] = 1;
    cum[s - 1] = cum[s] + 1;
  }
  freq[0] = 0;
  (void)charToSym;  // the decoder never looks a character up
  dcum[4096] = 0;
  for (uint32_t i = 4096; i >= 1; --i) dcum[i - 1] = dcum[i] + 10000 / (i + 200);
  auto renorm = [&]() {
    for (;;) {
      // Each pass shifts the interval down by a half or a quarter and doubles it, until it
      // straddles 0x10000 without lying inside the middle half.
      if (low >= 0x10000) {
        value -= 0x10000; low -= 0x10000; high -= 0x10000;
      } else if (low >= 0x8000 && high <= 0x18000) {
        value -= 0x8000; low -= 0x8000; high -= 0x8000;
      } else if (high > 0x10000) {
        break;
      }
      low *= 2; high *= 2; value = 2 * value + bit();
    }
  };
  uint8_t ring[4096];
  for (int i = 0; i < 4036; ++i) ring[i] = 0x20;
  for (int i = 4036; i < 4096; ++i) ring[i] = 0;
  uint32_t r = 4036, count = 0;
  while (count < length) {
    uint32_t range = high - low;
    // For example, at the start with value 0: x = 313 / 0x20000 = 0, and the search picks rank
    // 314, whose cum is 0.
    uint32_t x = ((value - low + 1) * cum[0] - 1) / range;
    uint32_t i = 1, j = 314;
    while (i < j) {
      uint32_t k = (i + j) / 2;
      if (cum[k] > x) i = k + 1; else j = k;
    }
    uint32_t sym = i;
    high = low + range * cum[sym - 1] / cum[0];
    low = low + range * cum[sym] / cum[0];
    renorm();
    uint32_t c = symToChar[sym];
    // (f + 1) / 2 keeps every frequency at least 1.
    if (cum[0] >= 0x7FFF) {
      uint32_t t = 0;
      for (uint32_t k = 314; k >= 1; --k) {
        cum[k] = t;
        freq[k] = (freq[k] + 1) / 2;
        t += freq[k];
      }
      cum[0] = t;
    }
    // freq[0] = 0 stops the walk at the first rank of the run.
    for (i = sym; freq[i] == freq[i - 1]; --i) {}
    if (i < sym) {
      std::swap(symToChar[i], symToChar[sym]);
      charToSym[symToChar[sym]] = sym;
      charToSym[symToChar[i]] = i;
    }
    ++freq[i];
    // Every rank above i gains one in its cum.
    for (uint32_t k = i; k-- > 0;) ++cum[k];
    if (c < 256) {
      out.push_back(uint8_t(c));
      ring[r] = uint8_t(c);
      r = (r + 1) & 0xFFF;
      ++count;
    } else {
      range = high - low;
      x = ((value - low + 1) * dcum[0] - 1) / range;
      i = 1; j = 4096;
      while (i < j) {
        uint32_t k = (i + j) / 2;
        if (dcum[k] > x) i = k + 1; else j = k;
      }
      uint32_t p = i - 1;
      high = low + range * dcum[p] / dcum[0];
      low = low + range * dcum[p + 1] / dcum[0];
      renorm();
      // The match starts p + 1 bytes behind r. It is copied a byte at a time, so overlapping
      // copies repeat fresh output. Its length is c - 253, so c = 256 gives 3.
      uint32_t start = (r - p - 1) & 0xFFF;
      for (uint32_t k = 0; k < c - 253; ++k) {
        uint8_t b = ring[(start + k) & 0xFFF];
        out.push_back(b);
        ring[r] = b;
        r = (r + 1) & 0xFFF;
        ++count;
      }
    }
  }
  return out;
}

}  // namespace lzari
}  // namespace hm
