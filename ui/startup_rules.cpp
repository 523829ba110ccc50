/*
 * Animates the start-up window: a text gaining up to three dots per tick, and a ten-frame strip's
 * source and draw rectangles.
 */
#include "ui/startup_rules.h"

namespace hm {
namespace ui {

const char16_t kStartingText[] = u"客户端启动中,请稍后！";

void DottedText::Set(const std::u16string& text) {
  shown_ = text;
  base_ = text;
}

void DottedText::Tick() {
  ++dots_;
  // A fourth tick wraps the count to 0, so the base text shows without dots.
  if (dots_ > 3) {
    dots_ = 0;
    shown_ = base_;
  }
  shown_ = base_ + std::u16string(static_cast<size_t>(dots_), u'.');
}

IntRect StripFrames::Source(int32_t stripWidth, int32_t stripHeight) const {
  // Integer division drops the remainder, so a strip 1225 wide gives frames 122 wide.
  int32_t frameWidth = stripWidth / kFrames;
  return {index_ * frameWidth, 0, frameWidth, stripHeight};
}

void StripFrames::Destination(int32_t stripWidth, int32_t stripHeight, float* x, float* y, float* width,
                              float* height) {
  *x = -5.0f;
  *y = -5.0f;
  *width = 0.8f * static_cast<float>(stripWidth / kFrames);
  *height = 0.8f * static_cast<float>(stripHeight);
}

}  // namespace ui
}  // namespace hm
