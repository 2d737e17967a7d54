// The demonstration dialog: every control kind the window layer offers, with a procedure that
// fills them and remembers what the person answered.
#pragma once

#include <string>

#include "nx/winuser.h"

namespace nx::uidemo {

// Control ids of the demonstration dialog.
enum : int {
  kGroup = 100,
  kNameLabel = 101,
  kName = 102,
  kPasswordLabel = 103,
  kPassword = 104,
  kCopiesLabel = 105,
  kCopies = 106,
  kCopiesSpin = 107,
  kCollate = 108,
  kPortrait = 109,
  kLandscape = 110,
  kPaperLabel = 111,
  kPaper = 112,
  kTrays = 113,
  kScale = 114,
  kDarkness = 115,
  kRecipients = 116,
  kPicture = 117,
  kPreview = 118,
  kLink = 119,
  kNotes = 120,
  kReadOnly = 121,
  kApply = 122,
};
inline constexpr int kDialogId = 300;
inline constexpr int kSecretDialogId = 301;  // a small question: identifier, password, OK/Cancel
inline constexpr int kSecretId = 10, kSecretPassword = 11, kSecretKeep = 12;

// What the dialog ended with.
struct Answers {
  INT_PTR result = 0;
  std::u16string name, password, copies, paper;
  bool collate = false, landscape = false;
  int scale = 0, darkness = 0, clicks_on_apply = 0, timer_ticks = 0;
};

// The resources of the demonstration module (registered under `module`).
void register_demo(HINSTANCE module);
// Runs the dialog modally with the active front end.
Answers run_demo(HINSTANCE module, HWND owner = nullptr);
// Runs the small secret question (as the secure-print dialog is asked).
Answers run_secret(HINSTANCE module);
// The demonstration dialog's procedure, for tests that open it themselves; lParam of
// WM_INITDIALOG is an Answers* that receives the answers.
INT_PTR demo_proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam);

}  // namespace nx::uidemo
