// Message boxes: a dialog made at run time from the text, the caption and the buttons asked for.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "nx/strings.h"
#include "nx/ui-frontend.h"
#include "ui-private.h"

namespace nx::ui::detail {
namespace {

// The control id given to the label that holds the text.
constexpr int kTextId = 0xFFFF;

struct BoxButtons {
  std::vector<std::pair<int, const char16_t*>> buttons;
};

// The low four bits of type choose the buttons, and any other value gets OK alone. The first entry
// becomes the default button.
BoxButtons buttons_of(UINT type) {
  switch (type & 0xF) {
    case MB_OKCANCEL:
      return {{{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}}};
    case MB_YESNOCANCEL:
      return {{{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}}};
    case MB_YESNO:
      return {{{IDYES, u"&Yes"}, {IDNO, u"&No"}}};
    default:
      return {{{IDOK, u"OK"}}};
  }
}

INT_PTR box_proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM) {
  // Only WM_COMMAND is handled. The answer is TRUE for WM_INITDIALOG and FALSE for every other
  // message.
  if (msg != WM_COMMAND) return msg == WM_INITDIALOG;
  // A Yes/No box has no Cancel, so Escape and the close box map to 0 below and the box stays open.
  int id = LOWORD(static_cast<DWORD>(wparam));
  // A box with OK alone answers OK to Escape and to its close box.
  if (id == IDCANCEL && GetDlgItem(dlg, IDCANCEL) == nullptr)
    id = GetDlgItem(dlg, IDNO) != nullptr ? 0 : IDOK;
  // The pressed button's id becomes the dialog's result, which MessageBox returns.
  if (id != 0) EndDialog(dlg, id);
  return TRUE;
}

}  // namespace
}  // namespace nx::ui::detail

using namespace nx::ui::detail;

int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  const std::u16string body = text != nullptr ? text : u"";
  const std::u16string title = caption != nullptr ? caption : u"Error";
  const BoxButtons b = buttons_of(type);
  // Without a front end that can answer, the text goes to stderr. The answer is IDOK for a
  // one-button box and IDCANCEL otherwise.
  if (!nx::ui::front_end().can_answer) {
    std::fprintf(stderr, "%s: %s\n", nx::to_utf8(title).c_str(), nx::to_utf8(body).c_str());
    return b.buttons.size() == 1 ? IDOK : IDCANCEL;
  }
  // The text's size in dialog units: about 4 units per character, 8 per line.
  int lines = 1, longest = 0, run = 0;
  // For example, "Hello\nWorld!" gives 2 lines with the longest run 6.
  for (char16_t c : body) {
    if (c == u'\n') {
      ++lines;
      run = 0;
    } else {
      longest = std::max(longest, ++run);
    }
  }
  const int button_row = static_cast<int>(b.buttons.size()) * 56;
  // Width covers the longest line or the button row, whichever is wider, within 120..400. For
  // example, a longest line of 50 gives 220, and two buttons need 126.
  const short cx = static_cast<short>(std::clamp(std::max(longest * 4 + 20, button_row + 14), 120, 400));
  const short text_cy = static_cast<short>(std::min(lines, 30) * 9);
  // Height is the text (at most 30 lines counted) plus margins and a 14-unit button row.
  const short cy = static_cast<short>(text_cy + 14 + 14 + 7 + 7);
  std::vector<nx::ui::ControlTemplate> controls;
  controls.push_back(
      {kTextId, nx::ui::Kind::Label, body.c_str(), 10, 7, static_cast<short>(cx - 20), text_cy});
  // Buttons are centred, each 50 wide on a 56-unit step.
  short x = static_cast<short>((cx - button_row) / 2 + 3);
  for (std::size_t i = 0; i < b.buttons.size(); ++i) {
    controls.push_back({b.buttons[i].first, i == 0 ? nx::ui::Kind::DefButton : nx::ui::Kind::Button,
                        b.buttons[i].second, x, static_cast<short>(cy - 21), 50, 14, i == 0 ? WS_GROUP : 0u});
    x = static_cast<short>(x + 56);
  }
  const DWORD ex = (type & MB_TOPMOST) ? WS_EX_TOPMOST : 0;
  const nx::ui::DialogTemplate t{0,
                                 title.c_str(),
                                 0,
                                 0,
                                 cx,
                                 cy,
                                 u"MS Shell Dlg",
                                 8,
                                 WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
                                 ex,
                                 controls};
  // Returns the id the box ended with through EndDialog.
  return static_cast<int>(modal_dialog(t, nullptr, owner, box_proc, 0));
}
