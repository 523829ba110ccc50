// The drawn buttons of the main window. PicButton keeps what every button
// is (ui::ButtonCore: name, rectangle, visibility, label, state) and its
// three pictures; the derived classes differ in how a new state is shown:
// CTitleButton repaints the caption, CVipButton the caption and the service
// chat window's caption, ClientPicBtn its rectangle of the launcher view.
// ButtonList keeps buttons in creation order, each name at most once.
//
// Threading: the user-interface thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "haulmark/windows/skin_win.h"
#include "ui/frame_rules.h"

namespace hm {

class PicButton : public ui::ButtonCore {
 public:
  PicButton() = default;
  virtual ~PicButton() = default;
  PicButton(const PicButton&) = delete;
  PicButton& operator=(const PicButton&) = delete;

  // Nothing when hidden or already in `wanted`; else the state and a repaint.
  virtual void SetState(int32_t wanted);
  virtual void SetRect(float x, float y, float width, float height) { Place(x, y, width, height); }
  virtual void Show(bool shown) { visible = shown; }

  // The picture of the current state (normal when the state has none).
  Gdiplus::Image* PictureOfState() const;

  Gdiplus::Image* normal = nullptr;
  Gdiplus::Image* hover = nullptr;
  Gdiplus::Image* pressed = nullptr;
  // A text button drawn framed whatever its state (the current instance's tab).
  bool marked = false;

 protected:
  virtual void Repaint() = 0;
};

class CTitleButton : public PicButton {
 public:
  explicit CTitleButton(HWND main) : main_(main) {}

 protected:
  void Repaint() override;
  HWND main_;
};

class CVipButton : public CTitleButton {
 public:
  CVipButton(HWND main, std::function<HWND()> chatWindow) : CTitleButton(main), chatWindow_(std::move(chatWindow)) {}

 protected:
  void Repaint() override;

 private:
  std::function<HWND()> chatWindow_;
};

class ClientPicBtn : public PicButton {
 public:
  explicit ClientPicBtn(HWND main) : main_(main) {}

 protected:
  void Repaint() override;

 private:
  HWND main_;
};

template <typename Button>
class ButtonList {
 public:
  // A new button named `name`; null when the list has one of that name.
  // `Kind` may be a class derived from Button.
  template <typename Kind = Button, typename... Args>
  Button* Create(const std::u16string& name, Args&&... args) {
    if (Find(name) != nullptr) return nullptr;
    buttons_.emplace_back(new Kind(std::forward<Args>(args)...));
    buttons_.back()->name = name;
    return buttons_.back().get();
  }
  Button* Find(const std::u16string& name) const {
    for (const auto& b : buttons_)
      if (b->name == name) return b.get();
    return nullptr;
  }
  const std::vector<std::unique_ptr<Button>>& All() const { return buttons_; }

 private:
  std::vector<std::unique_ptr<Button>> buttons_;
};

}  // namespace hm
