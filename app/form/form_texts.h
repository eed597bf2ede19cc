// The window's two text sets, Korean and English, and its title. The texts are shown as they are
// written here (UTF-8); the pass's own log texts are not among them.
#pragma once

namespace vornak {

inline constexpr const char* kWindowTitle = "VORNAK Updater  1.0 beta 17";

// The captions that differ between the two sets. The initial counter captions ("0 Bytes",
// "0 of 0") are the same in both.
struct TWindowTexts {
  const char* idleCaption;     // dxButton1 while no pass runs
  const char* runningCaption;  // dxButton1 while a pass runs
  const char* protectCaption;  // Checkbox1
  const char* autoCaption;     // Label2
  const char* byteSuffix;      // after the byte count in Label1
};

inline constexpr TWindowTexts kKoreanTexts{
    "업데이트",
    "중단",
    "\"eq2ui_mainhud_map.xml\"을 수정하지 않음 (/FETISH)",
    "/AUTO : 자동업데이트",
    " 바이트",
};

inline constexpr TWindowTexts kEnglishTexts{
    "Update",
    "Stop",
    "Prevent updating \"eq2ui_mainhud_map.xml\" (/FETISH)",
    "/AUTO : Automatic update",
    " Bytes",
};

inline constexpr const char* kInitialByteCaption = "0 Bytes";
inline constexpr const char* kInitialCounterCaption = "0 of 0";

inline const TWindowTexts& WindowTexts(bool korean) {
  return korean ? kKoreanTexts : kEnglishTexts;
}

// The title of the folder chooser that asks for the add-on folder before the window opens.
inline const char* ChooseFolderTitle(bool korean) {
  return korean ? "VORNAK 업데이터: 애드온 폴더 선택" : "VORNAK Updater: choose the add-on folder";
}

}  // namespace vornak
