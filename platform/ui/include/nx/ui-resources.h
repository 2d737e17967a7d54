// A module's user-interface resources: dialog templates as constexpr tables in dialog units, string
// tables and bitmaps, registered under the module's instance handle so that DialogBoxParam,
// CreateDialogParam, LoadString and LoadBitmap find them by number as on Windows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "nx/winuser.h"

namespace nx::ui {

// What a template control is; its Windows class and base style follow from the kind.
enum class Kind : std::uint8_t {
  Label,      // static text (SS_LEFT unless the style says otherwise)
  Group,      // group box
  Check,      // auto check box
  Radio,      // auto radio button
  Button,     // push button
  DefButton,  // default push button
  Edit,       // single-line edit (ES_* styles add password, number, read-only, multi-line)
  UpDown,     // up-down, buddy of the control before it (UDS_AUTOBUDDY | UDS_SETBUDDYINT)
  DropDown,   // drop-down list combo box
  List,       // list box
  Scroll,     // scroll bar (SBS_HORZ unless SBS_VERT)
  TrackBar,   // track bar
  ListView,   // report-style list view
  Picture,    // bitmap static
  Owner,      // owner-drawn static (WM_DRAWITEM to the dialog)
  Link,       // notify static drawn as a link
};

struct ControlTemplate {
  int id;
  Kind kind;
  const char16_t* text;  // may be nullptr
  short x, y, cx, cy;    // dialog units
  DWORD style = 0;       // added to the kind's base style (WS_CHILD | WS_VISIBLE always)
  int limit = 0;         // edit: characters (EM_LIMITTEXT) when non-zero
};

struct DialogTemplate {
  int id;
  const char16_t* title;
  short x, y, cx, cy;  // dialog units
  const char16_t* font_face;
  short font_points;
  DWORD style;  // WS_* | DS_*
  DWORD ex_style;
  std::span<const ControlTemplate> controls;
};

struct StringEntry {
  UINT id;
  const char16_t* text;
};

struct BitmapEntry {
  UINT id;
  std::span<const std::uint8_t> bmp;  // a whole BMP file
};

struct ModuleResources {
  std::span<const DialogTemplate> dialogs;
  std::span<const StringEntry> strings;
  std::span<const BitmapEntry> bitmaps;
};

// Registers (or replaces) the resources of a module; the tables must outlive the registration.
void register_resources(HINSTANCE module, const ModuleResources& resources);
void unregister_resources(HINSTANCE module);
const DialogTemplate* find_dialog(HINSTANCE module, LPCWSTR name);
const BitmapEntry* find_bitmap(HINSTANCE module, LPCWSTR name);

}  // namespace nx::ui

// Copies string id of the module into the buffer (cut to fit, always terminated); the length
// copied, 0 when there is no such string. nBufferMax 0: *lpBuffer receives a pointer to the
// read-only text and the result is its length.
int LoadString(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
// A colour bitmap made from the module's BMP resource (1, 4, 8, 24 or 32 bpp); nullptr with
// ERROR_RESOURCE_NAME_NOT_FOUND or ERROR_INVALID_DATA for a damaged file.
HBITMAP LoadBitmap(HINSTANCE hInstance, LPCWSTR lpBitmapName);
