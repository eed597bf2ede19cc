#include "app/win32/window_fonts.h"

#include <cwchar>

namespace vornak::win32 {
namespace {

int CALLBACK NoteFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;  // one is enough
}

bool FaceInstalled(const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &wanted, NoteFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

}  // namespace

HFONT CreateNamedFont(const wchar_t* face, int height, BYTE charset, bool underline) {
  LOGFONTW font{};
  font.lfHeight = height;
  font.lfWeight = FW_NORMAL;
  font.lfUnderline = underline ? TRUE : FALSE;
  font.lfCharSet = charset;
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  // A missing face is left to the font mapper, which picks a sans serif face of the character
  // set; asking by the missing name could give a face without the set's glyphs.
  if (FaceInstalled(face)) wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectW(&font);
}

HFONT CreateWindowFont(bool korean, int dpi) {
  if (korean) return CreateNamedFont(L"\uAD74\uB9BC", -MulDiv(12, dpi, 96), HANGUL_CHARSET);
  return CreateNamedFont(L"MS Sans Serif", -MulDiv(8, dpi, 72), DEFAULT_CHARSET);
}

}  // namespace vornak::win32
