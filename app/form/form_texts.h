// The window's two text sets, Korean and English, and its title. The texts are shown as they are
// written here (UTF-8); the pass's own log texts are not among them.
#pragma once

#include <string>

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

// The question before updating a folder that does not look like the add-on (`folder` in UTF-8).
inline std::string FolderCheckText(const std::string& folder, bool korean) {
  if (korean) {
    return "업데이터는 자신이 있는 폴더에 애드온을 씁니다:\n\n" + folder +
           "\n\n이 폴더에는 images 폴더, vornak 폴더, vornakupd.ini가 없어 애드온 폴더로 "
           "보이지 않습니다 (예: 다운로드 폴더나 압축을 푼 폴더). 애드온 폴더에서 업데이트하려면 "
           "업데이터를 그 폴더로 옮기거나 지금 폴더를 선택하십시오.";
  }
  return "The updater writes the add-on into the folder it sits in:\n\n" + folder +
         "\n\nThis folder holds no images or vornak folder and no vornakupd.ini, so it does not "
         "look like the add-on folder (a downloads folder, or the folder an archive was unpacked "
         "into?). To update the add-on where it is, move the updater into that folder, or choose "
         "the folder now.";
}

// The three answers to FolderCheckText, on the faces that can name their buttons.
inline const char* UpdateThisFolderText(bool korean) {
  return korean ? "이 폴더 업데이트" : "Update this folder";
}
inline const char* ChooseOtherFolderText(bool korean) {
  return korean ? "폴더 선택..." : "Choose folder...";
}

// The add-on folder cannot be written (`folder` in UTF-8, `reason` the system's): what a face
// that cannot start the program as administrator shows, and the question of one that can.
inline std::string FolderNotWritableNote(const std::string& folder, const std::string& reason,
                                         bool korean) {
  if (korean) {
    return "업데이터가 애드온 폴더에 쓸 수 없습니다:\n\n" + folder + "\n\n(" + reason +
           ")\n\n이 폴더에 쓸 수 있는 사용자로 업데이터를 시작하거나 애드온을 쓸 수 있는 폴더로 "
           "옮기십시오.";
  }
  return "The updater cannot write to the add-on folder:\n\n" + folder + "\n\n(" + reason +
         ")\n\nStart it as a user who may write there, or move the add-on to a folder you may "
         "write.";
}
inline std::string FolderNotWritableQuestion(const std::string& folder, const std::string& reason,
                                             bool korean) {
  if (korean) {
    return "업데이터가 애드온 폴더에 쓸 수 없습니다:\n\n" + folder + "\n\n(" + reason +
           ")\n\n관리자 권한으로 다시 시작하시겠습니까?";
  }
  return "The updater cannot write to the add-on folder:\n\n" + folder + "\n\n(" + reason +
         ")\n\nStart it again as administrator?";
}

// The tip of the button and the log: which folder a pass updates.
inline std::string FolderTipText(const std::string& folder, bool korean) {
  return (korean ? "업데이트할 애드온 폴더: " : "Updates the add-on folder ") + folder;
}

// The server dialog's question, asked once when the program names no map data server of its own.
inline const char* ServerPromptText(bool korean) {
  return korean ? "이 업데이터에는 아직 지도 데이터 서버가 없습니다. 애드온 배포자가 알려 준 서버 "
                  "주소(extrafile_list.xml이 있는 폴더, 예: http://maps.example.org/POI_files/)를 "
                  "입력하십시오. 주소는 vornakupd.ini에 저장됩니다."
                : "This updater has no map data server yet. Enter the server address the add-on's "
                  "publisher gives (the folder that holds extrafile_list.xml, for example "
                  "http://maps.example.org/POI_files/). It is stored in vornakupd.ini.";
}

// What the server dialog says of an address that is no web address.
inline const char* ServerNotWebAddressText(bool korean) {
  return korean ? "주소는 http:// 또는 https://로 시작해야 합니다."
                : "The address must begin with http:// or https://.";
}

}  // namespace vornak
