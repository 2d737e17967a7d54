// The watermark item on its own: defaults, the checks a stored item must pass, comparison, and
// decoding the stored form.
#include <array>
#include <filesystem>
#include <system_error>

#include "nx/dbglog.h"
#include "nx/misc-native.h"
#include "nx/misc-profile-struct.h"
#include "nx/strings.h"
#include "nx/wm-store.h"

namespace {

// Writes a terminator into the last element whatever the field held, so a value that fills all N
// elements loses its last character.
template <std::size_t N>
void terminate_field(WCHAR (&field)[N]) {
  field[N - 1] = 0;
}

// Every reader relies on terminated text fields; a stored value longer than its field is cut to
// the field.
template <typename Record>
void terminate_item_fields(Record& r) {
  terminate_field(r.szName);
  terminate_field(r.szString);
  terminate_field(r.szFace);
  terminate_field(r.szThumbnail);
  terminate_field(r.tcFileName);
}

}  // namespace

// Starts from a zero-filled item, so every field not set below is 0; an empty name leaves Used at
// 0 and the item counts as unused.
WMITEM WM_DefaultItem(int kind, std::u16string_view name) {
  WMITEM item{};
  // Only the first 63 characters of the name are passed on to the field.
  if (!name.empty()) {
    (void)nx::copy_to_field(item.szName, name.substr(0, 63));
    item.Used = 1;
  }
  (void)nx::copy_to_field(item.szFace, u"Arial");
  item.wPosition = 0;
  // The text defaults (density 60, size 72, angle 45, placement 0) lie inside the ranges
  // MISC_ParseWMStr64 accepts for text; the image defaults lie inside its image ranges.
  if (kind == WM_KIND_IMAGE) {
    item.wDensity = 1;
    item.wResize = 0;
    item.wAngleDegree = 0;
    item.wPlacement = 100;
  } else {
    item.wDensity = 60;
    item.wResize = 72;
    item.wAngleDegree = 45;
    item.wPlacement = 0;
  }
  return item;
}

// Checks the item and does not parse anything: text items get a silent range test only, while
// image items need a non-empty szString that names an existing path and then pass five range
// tests, and the first failure is logged.
BOOL MISC_ParseWMStr64(const WMITEM& item, int kind) {
  constexpr const char* kFn = "MISC_ParseWMStr64";
  if (kind != WM_KIND_IMAGE) {
    return item.wDensity >= 20 && item.wDensity <= 100 && item.reserved652 == 0 && item.wResize >= 1 &&
           item.wResize <= 288 && item.wPosition < 4 && item.wAngleDegree <= 360 && item.wPlacement < 2;
  }
  if (item.szString[0] == 0) {
    Dbg_LogError(kFn, "ERROR szString is NULL!");
    return FALSE;
  }
  std::error_code ec;
  // exists with an error_code returns false when the check itself fails, so an unreadable path is
  // rejected like a missing one.
  if (!std::filesystem::exists(nx::misc::native_path(nx::u16view(item.szString)), ec)) {
    Dbg_LogError(kFn, "ERROR file not exist!");
    return FALSE;
  }
  // All five conditions are evaluated here, but the loop reports only the first one that fails, in
  // this order.
  const std::array<std::pair<bool, const char*>, 5> checks{{
      {item.wDensity <= 4, "ERROR wDensity out of range!"},
      {item.wResize <= 2, "ERROR wResize out of range!"},
      {item.wPosition <= 8, "ERROR wPosition out of range!"},
      {item.wThumbnailDensity <= 4, "ERROR wThumbnailDensity out of range!"},
      {item.wThumbnailResize < 3, "ERROR wThumbnailResize out of range!"},
  }};
  for (const auto& [ok, message] : checks) {
    if (!ok) {
      Dbg_LogError(kFn, "%s", message);
      return FALSE;
    }
  }
  return TRUE;
}

// Both name and string must match, ignoring case; matching only one of them gives 0.
int WM_IsTheSameTextWM(const WMITEM& a, const WMITEM& b) {
  return nx::u16eq_ci(nx::u16view(a.szName), nx::u16view(b.szName)) &&
                 nx::u16eq_ci(nx::u16view(a.szString), nx::u16view(b.szString))
             ? 1
             : 0;
}

// The array is static, so the returned span stays valid for the life of the program.
std::span<const std::u16string_view> WM_BuiltinTexts() {
  static constexpr std::array<std::u16string_view, 5> kTexts{u"CONFIDENTIAL", u"DRAFT", u"COPY", u"URGENT",
                                                             u"SAMPLE"};
  return kTexts;
}

namespace nx::wm {

// Decodes into a zeroed local item, so out is changed only after decoding succeeds.
bool decode_item(std::u16string_view base64, WMITEM& out, std::string* why) {
  WMITEM item{};
  if (!nx::decode_profile_struct(base64, std::span<BYTE>(reinterpret_cast<BYTE*>(&item), sizeof item), why))
    return false;
  terminate_item_fields(item);
  out = item;
  return true;
}

// Same as decode_item, and also terminates the request's own file name field.
bool decode_request(std::u16string_view base64, NOXWM& out, std::string* why) {
  NOXWM request{};
  if (!nx::decode_profile_struct(base64, std::span<BYTE>(reinterpret_cast<BYTE*>(&request), sizeof request),
                                 why))
    return false;
  terminate_item_fields(request.item);
  terminate_field(request.wmFileName);
  out = request;
  return true;
}

// Stops at the first 0 or at the end of the field, so an unterminated field yields all of its
// elements.
std::u16string field_text(std::span<const WCHAR> field) {
  std::size_t n = 0;
  while (n < field.size() && field[n] != 0) ++n;
  return std::u16string(field.data(), n);
}

}  // namespace nx::wm
