// The skin as Haulmark.exe carries it: every picture is a "PNG" resource of
// the program under its identifier, decodes with GDI+ at its fixed size and
// keeps its alpha where the windows rely on it; and the font faces the
// windows ask for draw Chinese text on this system.
#include <windows.h>
#include <algorithm>
using std::max;
using std::min;
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <type_traits>

#include "skin_ids.h"

namespace {

class GdiplusSession {
 public:
  GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    ok_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
  }
  ~GdiplusSession() {
    if (ok_) Gdiplus::GdiplusShutdown(token_);
  }
  bool ok() const { return ok_; }

 private:
  ULONG_PTR token_ = 0;
  bool ok_ = false;
};

struct ModuleCloser {
  void operator()(HMODULE m) const { FreeLibrary(m); }
};
using ModulePtr = std::unique_ptr<std::remove_pointer<HMODULE>::type, ModuleCloser>;

// The program beside the test (both are built into the same folder).
ModulePtr LoadProgram() {
  return ModulePtr(LoadLibraryExW(L"Haulmark.exe", nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

// Decodes one "PNG" resource of the module, or returns null.
std::unique_ptr<Gdiplus::Bitmap> LoadPicture(HMODULE module, int id) {
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
  if (!info) return nullptr;
  HGLOBAL loaded = LoadResource(module, info);
  DWORD size = SizeofResource(module, info);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes || size == 0) return nullptr;
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!copy) return nullptr;
  memcpy(GlobalLock(copy), bytes, size);
  GlobalUnlock(copy);
  IStream* stream = nullptr;
  if (CreateStreamOnHGlobal(copy, TRUE, &stream) != S_OK) {
    GlobalFree(copy);
    return nullptr;
  }
  // The bitmap reads the stream lazily: clone it into memory of its own.
  std::unique_ptr<Gdiplus::Bitmap> picture;
  {
    Gdiplus::Bitmap decoded(stream);
    if (decoded.GetLastStatus() == Gdiplus::Ok) {
      Gdiplus::Rect all(0, 0, static_cast<INT>(decoded.GetWidth()), static_cast<INT>(decoded.GetHeight()));
      picture.reset(decoded.Clone(all, PixelFormat32bppARGB));
    }
  }
  stream->Release();
  return picture;
}

int AlphaAt(Gdiplus::Bitmap& picture, int x, int y) {
  Gdiplus::Color c;
  if (picture.GetPixel(x, y, &c) != Gdiplus::Ok) return -1;
  return c.GetAlpha();
}

struct PictureCase {
  const char* role;
  int id;
  int states;  // 1, or 3 for buttons: normal, hover, pressed at id, id + 1, id + 2
  int width;
  int height;
};

const PictureCase kPictures[] = {
    {"launcher background", IDP_LAUNCHER_BACKGROUND, 1, 1142, 794},
    {"platform logo 0", IDP_PLATFORM_LOGO_0, 1, 114, 42},
    {"platform logo 1", IDP_PLATFORM_LOGO_1, 1, 114, 42},
    {"platform logo 2", IDP_PLATFORM_LOGO_2, 1, 114, 42},
    {"progress track", IDP_PROGRESS_TRACK, 1, 653, 14},
    {"progress fill", IDP_PROGRESS_FILL, 1, 665, 48},
    {"progress head", IDP_PROGRESS_HEAD, 1, 195, 48},
    {"animation marker", IDP_PROGRESS_MARKER, 1, 90, 25},
    {"LaunchMin", IDP_LAUNCH_MIN, 3, 45, 52},
    {"LaunchClose", IDP_LAUNCH_CLOSE, 3, 52, 58},
    {"caption texture", IDP_CAPTION_TEXTURE, 1, 130, 39},
    {"caption logo", IDP_CAPTION_LOGO, 1, 78, 22},
    {"index", IDP_CAPTION_INDEX, 3, 86, 24},
    {"pay", IDP_CAPTION_PAY, 3, 86, 24},
    {"QAService", IDP_CAPTION_QASERVICE, 3, 86, 24},
    {"yxlt", IDP_CAPTION_YXLT, 3, 86, 24},
    {"close", IDP_CAPTION_CLOSE, 3, 41, 22},
    {"max", IDP_CAPTION_MAX, 3, 32, 22},
    {"min", IDP_CAPTION_MIN, 3, 32, 22},
    {"restore", IDP_CAPTION_RESTORE, 3, 32, 22},
    {"start-up background", IDP_STARTUP_BACKGROUND, 1, 370, 104},
    {"start-up strip", IDP_STARTUP_STRIP, 1, 1225, 130},
    {"service chat close", IDP_GSIM_CLOSE, 3, 41, 22},
    {"service chat min", IDP_GSIM_MIN, 3, 41, 22},
    {"service chat icon", IDP_GSIM_ICON, 1, 20, 20},
};

TEST(SkinPictures, EveryPictureIsInTheProgramAtItsSize) {
  GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.ok());
  ModulePtr program = LoadProgram();
  ASSERT_TRUE(program) << "Haulmark.exe not loadable, error " << GetLastError();
  for (const PictureCase& c : kPictures) {
    for (int state = 0; state < c.states; ++state) {
      SCOPED_TRACE(std::string(c.role) + ", resource " + std::to_string(c.id + state));
      std::unique_ptr<Gdiplus::Bitmap> picture = LoadPicture(program.get(), c.id + state);
      ASSERT_TRUE(picture);
      EXPECT_EQ(static_cast<int>(picture->GetWidth()), c.width);
      EXPECT_EQ(static_cast<int>(picture->GetHeight()), c.height);
    }
  }
  // The states are different pictures: the hovered close button is lit
  // where the normal one is clear.
  std::unique_ptr<Gdiplus::Bitmap> normal = LoadPicture(program.get(), IDP_CAPTION_CLOSE);
  std::unique_ptr<Gdiplus::Bitmap> hover = LoadPicture(program.get(), IDP_CAPTION_CLOSE + 1);
  ASSERT_TRUE(normal && hover);
  EXPECT_EQ(AlphaAt(*normal, 3, 11), 0);
  EXPECT_EQ(AlphaAt(*hover, 3, 11), 255);
}

// Where the windows depend on alpha: the layered windows show the desktop
// through clear margins and corners and are opaque inside; the caption slice
// that is stretched over the whole caption is opaque.
struct AlphaCase {
  const char* where;
  int id;
  int x;
  int y;
  int alpha;  // exact expected alpha
};

const AlphaCase kAlpha[] = {
    {"launcher, top-left corner", IDP_LAUNCHER_BACKGROUND, 0, 0, 0},
    {"launcher, bottom-right corner", IDP_LAUNCHER_BACKGROUND, 1141, 793, 0},
    {"launcher, above the frame", IDP_LAUNCHER_BACKGROUND, 40, 40, 0},
    {"launcher, scene", IDP_LAUNCHER_BACKGROUND, 560, 450, 255},
    {"launcher, under the status line", IDP_LAUNCHER_BACKGROUND, 210, 745, 255},
    {"launcher, under the buttons", IDP_LAUNCHER_BACKGROUND, 1075, 236, 255},
    {"start-up plate, corner", IDP_STARTUP_BACKGROUND, 0, 0, 0},
    {"start-up plate, below the window", IDP_STARTUP_BACKGROUND, 185, 102, 0},
    {"start-up plate, middle", IDP_STARTUP_BACKGROUND, 185, 50, 255},
    {"caption slice, top-left", IDP_CAPTION_TEXTURE, 80, 4, 255},
    {"caption slice, bottom-right", IDP_CAPTION_TEXTURE, 99, 23, 255},
    {"LaunchClose, corner", IDP_LAUNCH_CLOSE, 0, 0, 0},
};

TEST(SkinPictures, AlphaWhereTheWindowsRelyOnIt) {
  GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.ok());
  ModulePtr program = LoadProgram();
  ASSERT_TRUE(program);
  for (const AlphaCase& c : kAlpha) {
    SCOPED_TRACE(c.where);
    std::unique_ptr<Gdiplus::Bitmap> picture = LoadPicture(program.get(), c.id);
    ASSERT_TRUE(picture);
    EXPECT_EQ(AlphaAt(*picture, c.x, c.y), c.alpha);
  }
}

// The faces the windows ask for by name (the start-up window's "黑体", the
// preferred "微软雅黑" and the fallback "simhei") must exist and carry
// Chinese glyphs; a face that silently falls back to a Latin font would draw
// empty boxes.
TEST(SkinFonts, ChineseFacesDrawChineseGlyphs) {
  GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.ok());
  const wchar_t* const faces[] = {L"黑体", L"微软雅黑", L"simhei"};
  const wchar_t text[] = L"客户端启动中请稍后";
  const int length = static_cast<int>(wcslen(text));
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(dc);
  for (const wchar_t* face : faces) {
    SCOPED_TRACE(testing::Message() << "face " << face);
    Gdiplus::FontFamily family(face);
    EXPECT_EQ(family.GetLastStatus(), Gdiplus::Ok);
    EXPECT_TRUE(family.IsAvailable());

    HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH, face);
    ASSERT_TRUE(font);
    HGDIOBJ old = SelectObject(dc, font);
    WORD glyphs[32] = {};
    ASSERT_EQ(GetGlyphIndicesW(dc, text, length, glyphs, GGI_MARK_NONEXISTING_GLYPHS),
              static_cast<DWORD>(length));
    for (int i = 0; i < length; ++i) EXPECT_NE(glyphs[i], 0xFFFF) << "character " << i;
    SelectObject(dc, old);
    DeleteObject(font);
  }
  DeleteDC(dc);
}

}  // namespace
