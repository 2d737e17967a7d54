// Reading and writing a printer's watermark lists in its watermark ini file.
#include "nx/wm-store.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/misc-native.h"
#include "nx/misc-profile-struct.h"
#include "nx/profile.h"
#include "nx/strings.h"

namespace {

// The section that holds NumberOfItems for the list.
constexpr const WCHAR* section_of_list(int kind) {
  return kind == WM_KIND_IMAGE ? u"OverlayFiles" : u"Watermarks";
}

// For example, item 3 is "OverlayItem3" for images and "Item3" for text.
std::u16string item_section(int kind, int k) {
  return (kind == WM_KIND_IMAGE ? u"OverlayItem" : u"Item") + nx::to_utf16(std::to_string(k));
}

// The key that holds the Base64 form of the whole item inside its section.
constexpr const WCHAR* item_key(int kind) {
  return kind == WM_KIND_IMAGE ? u"FullPathName" : u"Watermark";
}

// Fails when the stored text does not decode into a whole item; the decoder's reason is collected
// and then discarded.
bool read_item(int kind, int k, WMITEM& out, LPCWSTR iniPath) {
  // Room for the Base64 text and one character more, so that a longer value is seen as wrong.
  std::array<WCHAR, MISC_B64Length(sizeof(WMITEM)) + 2> text{};
  const std::u16string section = item_section(kind, k);
  const DWORD n = GetPrivateProfileString(section.c_str(), item_key(kind), u"", text.data(),
                                          static_cast<DWORD>(text.size()), iniPath);
  std::string why;
  return nx::wm::decode_item(std::u16string_view(text.data(), n), out, &why);
}

// A two-character buffer is enough to tell whether Name is non-empty.
bool has_name(int kind, int k, LPCWSTR iniPath) {
  WCHAR name[2] = {};
  const std::u16string section = item_section(kind, k);
  return GetPrivateProfileString(section.c_str(), u"Name", u"", name, 2, iniPath) > 0;
}

}  // namespace

namespace nx::wm {

// Returns true for an existing file without opening it. Otherwise it creates the parent
// directories, with any error showing up as the stream failing, and writes the UTF-16
// little-endian byte-order mark FF FE.
bool ensure_unicode_ini(LPCWSTR iniPath) {
  const std::filesystem::path path = nx::misc::native_path(nx::u16view(iniPath));
  std::error_code ec;
  if (path.empty()) return false;
  if (std::filesystem::exists(path, ec)) return true;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream f(path, std::ios::binary);
  f.write("\xFF\xFE", 2);
  return static_cast<bool>(f);
}

}  // namespace nx::wm

// Fills the list from slot 1 onward, packing the kept items together. Slot 0 is left as the caller
// set it. An item is skipped when it has no Name, fails the text checks, has an empty string or
// duplicates a kept item. A decode failure ends the whole read.
void WM_ReadWaterMark_New(int kind, std::span<WMITEM> list, int* count, LPCWSTR printerName, int resolution,
                          DWORD DriverFeature, LPCWSTR appPath, LPCWSTR iniPath) {
  constexpr const char* kFn = "WM_ReadWaterMark_New";
  DbgScope scope(kFn);
  const int max_entries = static_cast<int>(list.size());
  const int stored =
      static_cast<int>(GetPrivateProfileInt(section_of_list(kind), u"NumberOfItems", 0, iniPath));
  // NumberOfItems is one more than the highest stored index, as WM_SaveWM writes it. A stored
  // value of 12 with a 10-slot list reads Item1 to Item9.
  const int n = std::min(std::max(stored, 0), max_entries);
  Dbg_Log(kFn, "read from file %s", nx::to_utf8(iniPath).c_str());
  Dbg_Log(kFn, "DriverFeature %x", static_cast<unsigned>(DriverFeature));
  Dbg_Log(kFn, "wmIniFile %s", nx::to_utf8(iniPath).c_str());
  Dbg_Log(kFn, "read %d items", n);

  const bool remake = (DriverFeature & (nx::drv_feature::kXL | nx::drv_feature::kPS)) != 0;
  int next = 1;
  for (int k = 1; k < n && next < max_entries; ++k) {
    if (!has_name(kind, k, iniPath)) continue;
    WMITEM item{};
    if (!read_item(kind, k, item, iniPath)) {
      Dbg_LogError(kFn, kind == WM_KIND_IMAGE ? "read DEVMODE setting fail!" : "read wmIniFile %s fail!",
                   nx::to_utf8(iniPath).c_str());
      // Unlike a failed check, which skips only that item, a decode failure stops reading the rest
      // of the list.
      break;
    }
    if (kind == WM_KIND_TEXT) {
      if (!MISC_ParseWMStr64(item, kind)) {
        Dbg_LogError(kFn, "MISC_ParseWMStr64 fail!");
        continue;
      }
      if (item.szString[0] == 0) continue;
      std::error_code ec;
      // The bitmap is remade when it has no file name or its file is gone; the new name and size
      // live only in the listed copy, not in the ini file.
      if (remake && (item.tcFileName[0] == 0 ||
                     !std::filesystem::exists(std::filesystem::path(nx::to_utf8(item.tcFileName)), ec))) {
        Dbg_Log(kFn, "create item DeviceName is %s", nx::to_utf8(printerName).c_str());
        Dbg_Log(kFn, "create item resolution is %d", resolution);
        (void)WM_CreateMtiWM(printerName, &item, resolution, DriverFeature, appPath);
        Dbg_Log(kFn, "create item finish");
      }
      Dbg_Log(kFn, "szName = %s, found!", nx::to_utf8(item.szName).c_str());
    } else {
      (void)MISC_ParseWMStr64(item, kind);  // what is wrong is logged; the item stays listed
    }
    // Every kept item is marked used, whatever Used value was stored.
    item.Used = 1;
    bool same = false;
    // Compared against the items kept so far (name and string, ignoring case), so the first
    // occurrence wins.
    for (int j = 1; j < next && !same; ++j)
      same = list[static_cast<std::size_t>(j)].Used &&
             WM_IsTheSameTextWM(list[static_cast<std::size_t>(j)], item);
    if (same) {
      Dbg_LogError(kFn, "ERROR found same WM item!");
      continue;
    }
    list[static_cast<std::size_t>(next++)] = item;
  }
  // next counts slot 0 plus the kept items.
  if (count) *count = std::min(next, max_entries);
  Dbg_Log(kFn, "nItemCount = %d", count ? *count : next);
}

// Reads the whole list and looks for an exact, case-sensitive match of both name and string. out
// receives the match, or a default item when there is none.
BOOL WM_ReadWMFromName(LPCWSTR name, LPCWSTR string, int kind, WMITEM* out, LPCWSTR printerName,
                       int resolution, DWORD DriverFeature, LPCWSTR appPath, LPCWSTR iniPath) {
  constexpr const char* kFn = "WM_ReadWMFromName";
  DbgScope scope(kFn);
  Dbg_Log(kFn, "Name = %s", nx::to_utf8(name).c_str());
  Dbg_Log(kFn, "Str = %s", nx::to_utf8(string).c_str());
  std::array<WMITEM, WM_TEXT_ENTRIES> list{};
  const std::size_t entries = kind == WM_KIND_IMAGE ? WM_IMAGE_ENTRIES : WM_TEXT_ENTRIES;
  // Slots that the read does not fill keep this unnamed default, with Used at 0, so the Used test
  // below skips them.
  std::fill_n(list.begin(), entries, WM_DefaultItem(kind));
  int count = 0;
  WM_ReadWaterMark_New(kind, std::span<WMITEM>(list.data(), entries), &count, printerName, resolution,
                       DriverFeature, appPath, iniPath);
  BOOL found = FALSE;
  WMITEM result = WM_DefaultItem(kind);
  for (std::size_t i = 1; i < entries && !found; ++i) {
    Dbg_Log(kFn, "wm[%d].szName = %s", static_cast<int>(i), nx::to_utf8(list[i].szName).c_str());
    Dbg_Log(kFn, "wm[%d].szString = %s", static_cast<int>(i), nx::to_utf8(list[i].szString).c_str());
    if (list[i].Used && nx::u16view(list[i].szName) == nx::u16view(name) &&
        nx::u16view(list[i].szString) == nx::u16view(string)) {
      result = list[i];
      found = TRUE;
    }
  }
  if (out) *out = result;
  Dbg_Log(kFn, "ret = %d", found);
  return found;
}

// Puts the "none" item into slot 0, reads the list after it and returns the index of the item
// matching wmName and wmString exactly, or 0. Every slot after 0 is compared, including slots past
// *count that the read left as the caller passed them.
int WM_ReadWM(LPCWSTR wmName, LPCWSTR wmString, std::span<WMITEM> list, int kind, int* count,
              LPCWSTR noneName, LPCWSTR printerName, int resolution, DWORD DriverFeature, LPCWSTR appPath,
              LPCWSTR iniPath) {
  constexpr const char* kFn = "WM_ReadWM";
  DbgScope scope(kFn);
  if (list.empty()) return 0;
  list[0] = WM_DefaultItem(kind, nx::u16view(noneName));
  WM_ReadWaterMark_New(kind, list, count, printerName, resolution, DriverFeature, appPath, iniPath);
  if (wmName && wmString && wmName[0] && wmString[0]) {
    for (std::size_t i = 1; i < list.size(); ++i) {
      if (nx::u16view(list[i].szName) == nx::u16view(wmName) &&
          nx::u16view(list[i].szString) == nx::u16view(wmString)) {
        Dbg_Log(kFn, "same with DEVMODE, exit loop");
        return static_cast<int>(i);
      }
    }
  }
  Dbg_Log(kFn, "Set default select to item %d", 0);
  return 0;
}

// An empty path counts as success with nothing written. Slot 0 is never saved, and a failed write
// does not stop the remaining slots.
BOOL WM_SaveWM(LPCWSTR iniPath, int kind, std::span<WMITEM> list) {
  constexpr const char* kFn = "WM_SaveWM";
  DbgScope scope(kFn);
  Dbg_Log(kFn, "WM_WriteWaterMark_New");
  if (!iniPath || iniPath[0] == 0) return TRUE;
  if (!nx::wm::ensure_unicode_ini(iniPath)) {
    Dbg_LogError(kFn, "cannot create %s", nx::to_utf8(iniPath).c_str());
    return FALSE;
  }
  BOOL ok = TRUE;
  for (std::size_t k = 1; k < list.size(); ++k) {
    WMITEM& item = list[k];
    // Clears the caller's slot itself, because item is a reference into the list.
    if (!item.Used || item.szName[0] == 0 || item.szString[0] == 0) std::memset(&item, 0, sizeof item);
    const std::u16string section = item_section(kind, static_cast<int>(k));
    (void)WritePrivateProfileString(section.c_str(), u"Name", item.szName, iniPath);
    if (MISC_WritePrivateProfileStruct(section.c_str(), item_key(kind), &item, sizeof item, iniPath)) {
      // Written after each successful item as k + 1, so the reader's loop k < n reaches this
      // index.
      const std::u16string number = nx::to_utf16(std::to_string(k + 1));
      (void)WritePrivateProfileString(section_of_list(kind), u"NumberOfItems", number.c_str(), iniPath);
    } else {
      Dbg_LogError(kFn, kind == WM_KIND_IMAGE ? "write BMP watermark to ini fail!"
                                              : "write TEXT watermark to ini fail!");
      ok = FALSE;
    }
    Dbg_Log(kFn, "save item name %s", nx::to_utf8(item.szName).c_str());
  }
  return ok;
}

// Adds at most five texts, each into the first unused slot from 1. A text already present (same
// name and string, ignoring case) is skipped. It returns how many were added; nothing is saved to
// the file here.
int CreateDefaultWMItem(std::span<WMITEM> list, std::span<const std::u16string_view> texts,
                        LPCWSTR printerName, DWORD DriverFeature, LPCWSTR appPath) {
  constexpr const char* kFn = "CreateDefaultWMItem";
  DbgScope scope(kFn);
  int added = 0;
  const bool bitmap_class = (DriverFeature & (nx::drv_feature::kXL | nx::drv_feature::kPS)) != 0;
  for (std::size_t t = 0; t < texts.size() && t < 5; ++t) {
    std::size_t slot = 1;
    while (slot < list.size() && list[slot].Used) ++slot;
    if (slot >= list.size()) break;
    Dbg_Log(kFn, "addr %d can use", static_cast<int>(slot));
    WMITEM item = WM_DefaultItem(WM_KIND_TEXT);
    (void)nx::copy_to_field(item.szName, texts[t].substr(0, 63));
    (void)nx::copy_to_field(item.szString, texts[t].substr(0, 259));
    // These override the text defaults; the size becomes 90 instead of 72.
    item.wDensity = 60;
    item.wResize = 90;
    item.wAngleDegree = 45;
    bool present = false;
    for (std::size_t j = 1; j < list.size() && !present; ++j)
      present = list[j].Used && WM_IsTheSameTextWM(list[j], item);
    if (present) {
      Dbg_LogError(kFn, "ERROR found same name %s !", nx::to_utf8(item.szName).c_str());
      continue;
    }
    Dbg_Log(kFn, "Add item name:%s", nx::to_utf8(item.szName).c_str());
    item.Used = 1;
    // Angle 45 + 360 = 405 at 600 dpi in gray 0x999999. The item is added whether or not the
    // bitmap is made, and tcFileName is set only when MakeWM returns 1.
    if (bitmap_class)
      (void)MakeWM(printerName, &item, WM_KIND_TEXT, 600, item.wAngleDegree + 360, 0x999999, u"",
                   DriverFeature, appPath);
    list[slot] = item;
    ++added;
  }
  return added;
}
