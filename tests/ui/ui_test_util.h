// Helpers of the window-layer tests: a module with dialog templates, a recorder of the messages a
// dialog procedure sees, and a headless front end per test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nx/commctrl.h"
#include "nx/lasterror.h"
#include "nx/prsht.h"
#include "nx/strings.h"
#include "nx/ui-frontend.h"
#include "nx/ui-headless.h"
#include "nx/ui-resources.h"

namespace uitest {

// What a dialog procedure saw: the message and, for WM_COMMAND and WM_NOTIFY, the control and
// the notification code.
struct Seen {
  UINT msg;
  int id;
  int code;
  bool operator==(const Seen&) const = default;
};

inline std::vector<Seen>& journal() {
  static std::vector<Seen> j;
  return j;
}

inline void record(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COMMAND) {
    journal().push_back({msg, LOWORD(static_cast<DWORD>(wparam)), HIWORD(static_cast<DWORD>(wparam))});
  } else if (msg == WM_NOTIFY) {
    const auto* h = reinterpret_cast<const NMHDR*>(lparam);
    journal().push_back({msg, static_cast<int>(h->idFrom), static_cast<int>(h->code)});
  } else if (msg == WM_INITDIALOG || msg == WM_PAINT || msg == WM_TIMER || msg == WM_DRAWITEM ||
             msg == WM_CLOSE || msg == WM_DESTROY) {
    journal().push_back({msg, 0, 0});
  }
}

inline std::size_t index_of(UINT msg) {
  for (std::size_t i = 0; i < journal().size(); ++i)
    if (journal()[i].msg == msg) return i;
  return std::string::npos;
}

inline HINSTANCE module() {
  return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x5150));
}

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    nx::ui::use_front_end(nx::ui::FrontEndKind::Headless);
    journal().clear();
  }
  void TearDown() override { nx::ui::headless::on_modal(nullptr); }
};

}  // namespace uitest
