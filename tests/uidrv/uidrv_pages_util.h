// Driving the Basic, Paper and Layout pages of a document sheet under the headless front end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "nx/feature.h"
#include "nx/settings.h"
#include "nx/strings.h"
#include "nx/ui-frontend.h"
#include "nx/ui-headless.h"
#include "nx/uidrv-pages.h"
#include "uidrv_test_util.h"

extern "C" LONG DrvDocumentProperties(HWND, HANDLE, LPWSTR, DEVMODEW*, DEVMODEW*, DWORD);

namespace uidrvtest {

namespace headless = nx::ui::headless;

inline constexpr int kBasicTab = 0, kPaperTab = 1, kLayoutTab = 2;

// The page of tab `index`, shown.
inline HWND show_page(HWND sheet, int index) {
  EXPECT_TRUE(headless::choose_page(sheet, index));
  return headless::current_page(sheet);
}

// Index of the list item with this text; -1 when none.
inline int item_index(HWND page, int id, std::u16string_view text) {
  const auto items = headless::state(page, id).items;
  const auto it = std::find(items.begin(), items.end(), text);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// Chooses a list item by its text; fails the test when it is not offered.
inline void choose(HWND page, int id, std::u16string_view text) {
  const int index = item_index(page, id, text);
  ASSERT_GE(index, 0) << "no item \"" << nx::to_utf8(std::u16string(text)) << "\" in list " << id;
  EXPECT_TRUE(headless::select(page, id, index));
}

// Opens the sheet on `in`, lets `drive` work on it, presses OK (unless `drive` ended it) and
// returns the saved record.
inline ENVIRONMENT run_sheet(HANDLE printer, const ENVIRONMENT& in, const std::function<void(HWND)>& drive,
                             bool ok = true) {
  ENVIRONMENT out{};
  ENVIRONMENT copy = in;
  headless::on_modal([&](HWND sheet) {
    drive(sheet);
    headless::press(sheet, ok ? IDOK : IDCANCEL);
  });
  DrvDocumentProperties(nullptr, printer, nullptr, &out.dm, &copy.dm, DM_PROMPT | DM_COPY);
  headless::on_modal(nullptr);
  return out;
}

// The byte offsets at which two records differ, for the failure message.
inline std::string differing_offsets(const ENVIRONMENT& a, const ENVIRONMENT& b) {
  std::string out;
  const auto* pa = reinterpret_cast<const unsigned char*>(&a);
  const auto* pb = reinterpret_cast<const unsigned char*>(&b);
  for (std::size_t i = 0; i < sizeof(ENVIRONMENT); ++i) {
    if (pa[i] == pb[i]) continue;
    out += std::to_string(i) + (i >= 220 ? "(private " + std::to_string(i - 220) + ")" : "") + " ";
  }
  return out;
}

}  // namespace uidrvtest
