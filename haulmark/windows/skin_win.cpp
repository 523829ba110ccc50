/*
 * Loads the PNG resources of the running program into GDI+ images, once per identifier, and picks
 * the caption face from the installed fonts. Each failed load is recorded with its reason and
 * leaves a null picture.
 */
#include "haulmark/windows/skin_win.h"

#include <shlwapi.h>

#include <string>

#include "common/time_record.h"
#include "ui/frame_rules.h"

namespace hm {
namespace {

void TraceMissing(int id, const char16_t* why) {
  DualString line(u"skin picture ");
  line += static_cast<int32_t>(id);
  line += u" ";
  line += why;
  RecordTime(line);
}

int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FaceInstalled(const std::u16string& face) {
  LOGFONTW wanted = {};
  wanted.lfCharSet = DEFAULT_CHARSET;
  // At most LF_FACESIZE - 1 characters go into the zeroed name, so it stays terminated;
  // DEFAULT_CHARSET matches the face in any character set.
  wcsncpy(wanted.lfFaceName, reinterpret_cast<const wchar_t*>(face.c_str()), LF_FACESIZE - 1);
  bool found = false;
  HDC screen = ::GetDC(nullptr);
  ::EnumFontFamiliesExW(screen, &wanted, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
  ::ReleaseDC(nullptr, screen);
  return found;
}

}  // namespace

PngPicture::PngPicture(int id) {
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
  if (found == nullptr) {
    TraceMissing(id, u"missing");
    return;
  }
  HGLOBAL loaded = ::LoadResource(module, found);
  const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  DWORD size = ::SizeofResource(module, found);
  stream = bytes != nullptr ? ::SHCreateMemStream(static_cast<const BYTE*>(bytes), size) : nullptr;
  if (stream == nullptr) {
    TraceMissing(id, u"unreadable");
    return;
  }
  // GDI+ reads the stream for as long as the image lives, so the stream is kept and released only
  // after the image, in the destructor.
  image.reset(Gdiplus::Image::FromStream(stream));
  if (!image || image->GetLastStatus() != Gdiplus::Ok) {
    image.reset();
    TraceMissing(id, u"undecodable");
  }
}

PngPicture::~PngPicture() {
  image.reset();
  if (stream != nullptr) stream->Release();
}

Gdiplus::Image* Skin::Picture(int id) {
  auto at = pictures_.find(id);
  // A failed picture is cached too, so its miss is recorded only once and later calls return null
  // at once.
  if (at == pictures_.end()) at = pictures_.emplace(id, std::unique_ptr<PngPicture>(new PngPicture(id))).first;
  return at->second->image.get();
}

void Skin::ChooseFace() {
  LOGFONTW iconTitle = {};
  ::SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof iconTitle, &iconTitle, 0);
  // The icon-title font's face is passed along as the fallback.
  std::u16string face = ui::ChooseFontFace(FaceInstalled, reinterpret_cast<const char16_t*>(iconTitle.lfFaceName));
  face_.assign(face.begin(), face.end());
}

}  // namespace hm
