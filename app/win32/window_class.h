// The window class of a kind of window and its window procedure, written once for the window and
// its controls: the procedure finds the C++ object behind each window and hands it every message
// from WM_NCCREATE on, through its Handle(message, wParam, lParam).
//
// Who owns the object:
//   TWindowOwns::Yes  the window: the object is made as T(HWND) on WM_NCCREATE and deleted on
//                     WM_NCDESTROY (the controls, made by CreateWindowEx from a dialog's side);
//   TWindowOwns::No   the caller, who passes it as CreateWindowEx's last parameter; it is told
//                     Attached(window) on WM_NCCREATE and Attached(nullptr) on WM_NCDESTROY.
//
// UI thread only.
#pragma once

#include <windows.h>

namespace vornak::win32 {

enum class TWindowOwns { Yes, No };

template <class T, TWindowOwns Owns>
class TWindowClass {
 public:
  // Registers the class once per process. `windowClass` gives the name and the looks (cursor,
  // style, background, icons); the procedure and the instance are filled in here.
  static void Register(HINSTANCE instance, WNDCLASSEXW windowClass) {
    windowClass.cbSize = sizeof windowClass;
    WNDCLASSEXW known{};
    known.cbSize = sizeof known;
    if (GetClassInfoExW(instance, windowClass.lpszClassName, &known)) return;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = instance;
    RegisterClassExW(&windowClass);
  }

  // The object behind a window of the class, or nullptr.
  static T* From(HWND window) {
    return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      T* object = nullptr;
      if constexpr (Owns == TWindowOwns::Yes) {
        object = new T(window);
      } else {
        object = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        object->Attached(window);
      }
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
    }
    T* object = From(window);
    if (object == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      if constexpr (Owns == TWindowOwns::Yes) {
        delete object;
      } else {
        object->Attached(nullptr);
      }
      return DefWindowProcW(window, message, wParam, lParam);
    }
    return object->Handle(message, wParam, lParam);
  }
};

}  // namespace vornak::win32
