// The skin: the PNG pictures of the resource type "PNG" as GDI+ images, and
// the face of the window's texts. A picture that is missing or cannot be
// decoded stays null (its layer or button is not drawn) and is named once in
// the time record.
//
// Threading: the user-interface thread only (GDI+ is started by the
// application before any window exists).
#pragma once

#include <windows.h>
#include <objidl.h>

#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include <map>
#include <memory>
#include <string>

namespace hm {

// One PNG resource of this module, decoded through a memory stream that
// lives as long as the image (GDI+ may read from it until then). `image` is
// null (and one trace line written) when the resource is absent or
// undecodable.
struct PngPicture {
  explicit PngPicture(int id);
  ~PngPicture();
  PngPicture(const PngPicture&) = delete;
  PngPicture& operator=(const PngPicture&) = delete;
  IStream* stream = nullptr;
  std::unique_ptr<Gdiplus::Image> image;
};

class Skin {
 public:
  Skin() = default;
  Skin(const Skin&) = delete;
  Skin& operator=(const Skin&) = delete;

  // The picture of resource `id`, loaded on first use; null when absent.
  Gdiplus::Image* Picture(int id);
  // The face of the window's texts: "黑体" until ChooseFace runs.
  const std::wstring& Face() const { return face_; }
  void ChooseFace();

 private:
  std::map<int, std::unique_ptr<PngPicture>> pictures_;
  std::wstring face_ = L"黑体";
};


}  // namespace hm
