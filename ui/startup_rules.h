// The start-up window's moving parts: the text whose dots grow once a second
// and the ten-frame strip that turns every 77 ms.
//
// Threading: plain values; the window uses them on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "ui/frame_rules.h"

namespace hm {
namespace ui {

class DottedText {
 public:
  // Both texts become `text` (the dots start again from the counter's place).
  void Set(const std::u16string& text);
  // One second: one dot more, after three none.
  void Tick();
  const std::u16string& Shown() const { return shown_; }
  const std::u16string& Base() const { return base_; }

 private:
  std::u16string shown_;
  std::u16string base_;
  int32_t dots_ = 0;
};

class StripFrames {
 public:
  static constexpr int32_t kFrames = 10;
  void Tick() { index_ = index_ >= kFrames - 1 ? 0 : index_ + 1; }
  int32_t Index() const { return index_; }
  // The current frame within a strip of `width` x `height`, and where it is
  // drawn (shrunk to 0.8, a little up and left).
  IntRect Source(int32_t stripWidth, int32_t stripHeight) const;
  static void Destination(int32_t stripWidth, int32_t stripHeight, float* x, float* y, float* width, float* height);

 private:
  int32_t index_ = 0;
};

// The start-up window's first text.
extern const char16_t kStartingText[];

}  // namespace ui
}  // namespace hm
