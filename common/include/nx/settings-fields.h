// Access to the members of a job settings record by name, for the command-line host
// ("dmCopies=3", "ScaleRatio=1500", "dmFormName=A4").
//
// One constexpr table lists every member of both parts with its offset in the 1301-byte record,
// its size and its kind. Setting a member checks only that the value fits the member's type and
// size; whether the value makes sense is decided by the merge (ValidateSetDevMode), which the
// host runs afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "nx/settings-record.h"

namespace nx {

enum class FieldKind {
  Signed,    // little-endian signed integer of `size` bytes (1, 2 or 4)
  Unsigned,  // little-endian unsigned integer of `size` bytes (1, 2 or 4)
  Text,      // UTF-16 text of size / 2 code units, terminator included
  Bytes,     // raw bytes, shown and set as hexadecimal digits
};

struct SettingsField {
  std::string_view name;  // member name as the record declares it
  std::size_t offset;     // in the whole record (private members: 220 + offset in the part)
  std::size_t size;       // bytes
  FieldKind kind;
};

template <typename T>
constexpr FieldKind field_kind() {
  if constexpr (std::is_array_v<T>) {
    return std::is_same_v<std::remove_extent_t<T>, WCHAR> ? FieldKind::Text : FieldKind::Bytes;
  } else {
    return std::is_signed_v<T> ? FieldKind::Signed : FieldKind::Unsigned;
  }
}
template <typename T>
constexpr SettingsField dm_field(std::string_view name, std::size_t offset) {
  return {name, offset, sizeof(T), field_kind<T>()};
}
template <typename T>
constexpr SettingsField pdm_field(std::string_view name, std::size_t offset) {
  return {name, offsetof(ENVIRONMENT, pdm) + offset, sizeof(T), field_kind<T>()};
}

// Every member of both parts, in record order.
inline constexpr std::array kSettingsFields{
    dm_field<decltype(DEVMODEW::dmDeviceName)>("dmDeviceName", offsetof(DEVMODEW, dmDeviceName)),
    dm_field<decltype(DEVMODEW::dmSpecVersion)>("dmSpecVersion", offsetof(DEVMODEW, dmSpecVersion)),
    dm_field<decltype(DEVMODEW::dmDriverVersion)>("dmDriverVersion", offsetof(DEVMODEW, dmDriverVersion)),
    dm_field<decltype(DEVMODEW::dmSize)>("dmSize", offsetof(DEVMODEW, dmSize)),
    dm_field<decltype(DEVMODEW::dmDriverExtra)>("dmDriverExtra", offsetof(DEVMODEW, dmDriverExtra)),
    dm_field<decltype(DEVMODEW::dmFields)>("dmFields", offsetof(DEVMODEW, dmFields)),
    dm_field<decltype(DEVMODEW::dmOrientation)>("dmOrientation", offsetof(DEVMODEW, dmOrientation)),
    dm_field<decltype(DEVMODEW::dmPaperSize)>("dmPaperSize", offsetof(DEVMODEW, dmPaperSize)),
    dm_field<decltype(DEVMODEW::dmPaperLength)>("dmPaperLength", offsetof(DEVMODEW, dmPaperLength)),
    dm_field<decltype(DEVMODEW::dmPaperWidth)>("dmPaperWidth", offsetof(DEVMODEW, dmPaperWidth)),
    dm_field<decltype(DEVMODEW::dmScale)>("dmScale", offsetof(DEVMODEW, dmScale)),
    dm_field<decltype(DEVMODEW::dmCopies)>("dmCopies", offsetof(DEVMODEW, dmCopies)),
    dm_field<decltype(DEVMODEW::dmDefaultSource)>("dmDefaultSource", offsetof(DEVMODEW, dmDefaultSource)),
    dm_field<decltype(DEVMODEW::dmPrintQuality)>("dmPrintQuality", offsetof(DEVMODEW, dmPrintQuality)),
    dm_field<decltype(DEVMODEW::dmColor)>("dmColor", offsetof(DEVMODEW, dmColor)),
    dm_field<decltype(DEVMODEW::dmDuplex)>("dmDuplex", offsetof(DEVMODEW, dmDuplex)),
    dm_field<decltype(DEVMODEW::dmYResolution)>("dmYResolution", offsetof(DEVMODEW, dmYResolution)),
    dm_field<decltype(DEVMODEW::dmTTOption)>("dmTTOption", offsetof(DEVMODEW, dmTTOption)),
    dm_field<decltype(DEVMODEW::dmCollate)>("dmCollate", offsetof(DEVMODEW, dmCollate)),
    dm_field<decltype(DEVMODEW::dmFormName)>("dmFormName", offsetof(DEVMODEW, dmFormName)),
    dm_field<decltype(DEVMODEW::dmLogPixels)>("dmLogPixels", offsetof(DEVMODEW, dmLogPixels)),
    dm_field<decltype(DEVMODEW::dmBitsPerPel)>("dmBitsPerPel", offsetof(DEVMODEW, dmBitsPerPel)),
    dm_field<decltype(DEVMODEW::dmPelsWidth)>("dmPelsWidth", offsetof(DEVMODEW, dmPelsWidth)),
    dm_field<decltype(DEVMODEW::dmPelsHeight)>("dmPelsHeight", offsetof(DEVMODEW, dmPelsHeight)),
    dm_field<decltype(DEVMODEW::dmNup)>("dmNup", offsetof(DEVMODEW, dmNup)),
    dm_field<decltype(DEVMODEW::dmDisplayFrequency)>("dmDisplayFrequency",
                                                     offsetof(DEVMODEW, dmDisplayFrequency)),
    dm_field<decltype(DEVMODEW::dmICMMethod)>("dmICMMethod", offsetof(DEVMODEW, dmICMMethod)),
    dm_field<decltype(DEVMODEW::dmICMIntent)>("dmICMIntent", offsetof(DEVMODEW, dmICMIntent)),
    dm_field<decltype(DEVMODEW::dmMediaType)>("dmMediaType", offsetof(DEVMODEW, dmMediaType)),
    dm_field<decltype(DEVMODEW::dmDitherType)>("dmDitherType", offsetof(DEVMODEW, dmDitherType)),
    dm_field<decltype(DEVMODEW::dmReserved1)>("dmReserved1", offsetof(DEVMODEW, dmReserved1)),
    dm_field<decltype(DEVMODEW::dmReserved2)>("dmReserved2", offsetof(DEVMODEW, dmReserved2)),
    dm_field<decltype(DEVMODEW::dmPanningWidth)>("dmPanningWidth", offsetof(DEVMODEW, dmPanningWidth)),
    dm_field<decltype(DEVMODEW::dmPanningHeight)>("dmPanningHeight", offsetof(DEVMODEW, dmPanningHeight)),
    pdm_field<decltype(PRIVDEVMODE::dwPrivDATA)>("dwPrivDATA", offsetof(PRIVDEVMODE, dwPrivDATA)),
    pdm_field<decltype(PRIVDEVMODE::ReverseOrder)>("ReverseOrder", offsetof(PRIVDEVMODE, ReverseOrder)),
    pdm_field<decltype(PRIVDEVMODE::reserved1)>("reserved1", offsetof(PRIVDEVMODE, reserved1)),
    pdm_field<decltype(PRIVDEVMODE::WMBGApply)>("WMBGApply", offsetof(PRIVDEVMODE, WMBGApply)),
    pdm_field<decltype(PRIVDEVMODE::WMBGEnable)>("WMBGEnable", offsetof(PRIVDEVMODE, WMBGEnable)),
    pdm_field<decltype(PRIVDEVMODE::wmName)>("wmName", offsetof(PRIVDEVMODE, wmName)),
    pdm_field<decltype(PRIVDEVMODE::wmString)>("wmString", offsetof(PRIVDEVMODE, wmString)),
    pdm_field<decltype(PRIVDEVMODE::NUP)>("NUP", offsetof(PRIVDEVMODE, NUP)),
    pdm_field<decltype(PRIVDEVMODE::NUPLayoutStyle)>("NUPLayoutStyle", offsetof(PRIVDEVMODE, NUPLayoutStyle)),
    pdm_field<decltype(PRIVDEVMODE::TonerSaving)>("TonerSaving", offsetof(PRIVDEVMODE, TonerSaving)),
    pdm_field<decltype(PRIVDEVMODE::Negative)>("Negative", offsetof(PRIVDEVMODE, Negative)),
    pdm_field<decltype(PRIVDEVMODE::NUPBorder)>("NUPBorder", offsetof(PRIVDEVMODE, NUPBorder)),
    pdm_field<decltype(PRIVDEVMODE::Density)>("Density", offsetof(PRIVDEVMODE, Density)),
    pdm_field<decltype(PRIVDEVMODE::ScaleRatio)>("ScaleRatio", offsetof(PRIVDEVMODE, ScaleRatio)),
    pdm_field<decltype(PRIVDEVMODE::ScaleOption)>("ScaleOption", offsetof(PRIVDEVMODE, ScaleOption)),
    pdm_field<decltype(PRIVDEVMODE::ScaleToPage)>("ScaleToPage", offsetof(PRIVDEVMODE, ScaleToPage)),
    pdm_field<decltype(PRIVDEVMODE::DuplexEnable)>("DuplexEnable", offsetof(PRIVDEVMODE, DuplexEnable)),
    pdm_field<decltype(PRIVDEVMODE::DuplexEx)>("DuplexEx", offsetof(PRIVDEVMODE, DuplexEx)),
    pdm_field<decltype(PRIVDEVMODE::Feeding)>("Feeding", offsetof(PRIVDEVMODE, Feeding)),
    pdm_field<decltype(PRIVDEVMODE::Collate)>("Collate", offsetof(PRIVDEVMODE, Collate)),
    pdm_field<decltype(PRIVDEVMODE::Copies)>("Copies", offsetof(PRIVDEVMODE, Copies)),
    pdm_field<decltype(PRIVDEVMODE::Orientation)>("Orientation", offsetof(PRIVDEVMODE, Orientation)),
    pdm_field<decltype(PRIVDEVMODE::QualityMode)>("QualityMode", offsetof(PRIVDEVMODE, QualityMode)),
    pdm_field<decltype(PRIVDEVMODE::Faxdpi)>("Faxdpi", offsetof(PRIVDEVMODE, Faxdpi)),
    pdm_field<decltype(PRIVDEVMODE::enableCoverPage)>("enableCoverPage",
                                                      offsetof(PRIVDEVMODE, enableCoverPage)),
    pdm_field<decltype(PRIVDEVMODE::enableDelayTime)>("enableDelayTime",
                                                      offsetof(PRIVDEVMODE, enableDelayTime)),
    pdm_field<decltype(PRIVDEVMODE::DelayTime)>("DelayTime", offsetof(PRIVDEVMODE, DelayTime)),
    pdm_field<decltype(PRIVDEVMODE::DelayTimeHour)>("DelayTimeHour", offsetof(PRIVDEVMODE, DelayTimeHour)),
    pdm_field<decltype(PRIVDEVMODE::DelayTimeMin)>("DelayTimeMin", offsetof(PRIVDEVMODE, DelayTimeMin)),
    pdm_field<decltype(PRIVDEVMODE::CenterImage)>("CenterImage", offsetof(PRIVDEVMODE, CenterImage)),
    pdm_field<decltype(PRIVDEVMODE::SecuryEnable)>("SecuryEnable", offsetof(PRIVDEVMODE, SecuryEnable)),
    pdm_field<decltype(PRIVDEVMODE::SecuryMode)>("SecuryMode", offsetof(PRIVDEVMODE, SecuryMode)),
    pdm_field<decltype(PRIVDEVMODE::Rotate180)>("Rotate180", offsetof(PRIVDEVMODE, Rotate180)),
    pdm_field<decltype(PRIVDEVMODE::ReservedText)>("ReservedText", offsetof(PRIVDEVMODE, ReservedText)),
    pdm_field<decltype(PRIVDEVMODE::DummyPaperScale)>("DummyPaperScale",
                                                      offsetof(PRIVDEVMODE, DummyPaperScale)),
    pdm_field<decltype(PRIVDEVMODE::BookletSheets)>("BookletSheets", offsetof(PRIVDEVMODE, BookletSheets)),
    pdm_field<decltype(PRIVDEVMODE::TextAsBlack)>("TextAsBlack", offsetof(PRIVDEVMODE, TextAsBlack)),
    pdm_field<decltype(PRIVDEVMODE::TwinColorEnable)>("TwinColorEnable",
                                                      offsetof(PRIVDEVMODE, TwinColorEnable)),
    pdm_field<decltype(PRIVDEVMODE::AccountingEnable)>("AccountingEnable",
                                                       offsetof(PRIVDEVMODE, AccountingEnable)),
    pdm_field<decltype(PRIVDEVMODE::ActName)>("ActName", offsetof(PRIVDEVMODE, ActName)),
    pdm_field<decltype(PRIVDEVMODE::ActPWD)>("ActPWD", offsetof(PRIVDEVMODE, ActPWD)),
    pdm_field<decltype(PRIVDEVMODE::PJLTimeOut)>("PJLTimeOut", offsetof(PRIVDEVMODE, PJLTimeOut)),
    pdm_field<decltype(PRIVDEVMODE::reserved2)>("reserved2", offsetof(PRIVDEVMODE, reserved2)),
    pdm_field<decltype(PRIVDEVMODE::FixedPaperSize)>("FixedPaperSize", offsetof(PRIVDEVMODE, FixedPaperSize)),
    pdm_field<decltype(PRIVDEVMODE::JobBuildEnable)>("JobBuildEnable", offsetof(PRIVDEVMODE, JobBuildEnable)),
    pdm_field<decltype(PRIVDEVMODE::SecID)>("SecID", offsetof(PRIVDEVMODE, SecID)),
    pdm_field<decltype(PRIVDEVMODE::SecPassWord)>("SecPassWord", offsetof(PRIVDEVMODE, SecPassWord)),
    pdm_field<decltype(PRIVDEVMODE::SecRemoveFile)>("SecRemoveFile", offsetof(PRIVDEVMODE, SecRemoveFile)),
    pdm_field<decltype(PRIVDEVMODE::SavedPaperSize)>("SavedPaperSize", offsetof(PRIVDEVMODE, SavedPaperSize)),
    pdm_field<decltype(PRIVDEVMODE::BookletBinding)>("BookletBinding", offsetof(PRIVDEVMODE, BookletBinding)),
    pdm_field<decltype(PRIVDEVMODE::BookletDivideMode)>("BookletDivideMode",
                                                        offsetof(PRIVDEVMODE, BookletDivideMode)),
    pdm_field<decltype(PRIVDEVMODE::Sorting)>("Sorting", offsetof(PRIVDEVMODE, Sorting)),
    pdm_field<decltype(PRIVDEVMODE::TwinColorDiff)>("TwinColorDiff", offsetof(PRIVDEVMODE, TwinColorDiff)),
    pdm_field<decltype(PRIVDEVMODE::InchPaperWidth)>("InchPaperWidth", offsetof(PRIVDEVMODE, InchPaperWidth)),
    pdm_field<decltype(PRIVDEVMODE::InchPaperLength)>("InchPaperLength",
                                                      offsetof(PRIVDEVMODE, InchPaperLength)),
    pdm_field<decltype(PRIVDEVMODE::MonoType)>("MonoType", offsetof(PRIVDEVMODE, MonoType)),
    pdm_field<decltype(PRIVDEVMODE::fwDriverCompare)>("fwDriverCompare",
                                                      offsetof(PRIVDEVMODE, fwDriverCompare)),
    pdm_field<decltype(PRIVDEVMODE::ComponentID)>("ComponentID", offsetof(PRIVDEVMODE, ComponentID)),
    pdm_field<decltype(PRIVDEVMODE::CustomFeature)>("CustomFeature", offsetof(PRIVDEVMODE, CustomFeature)),
    pdm_field<decltype(PRIVDEVMODE::WMRed)>("WMRed", offsetof(PRIVDEVMODE, WMRed)),
    pdm_field<decltype(PRIVDEVMODE::reserved3)>("reserved3", offsetof(PRIVDEVMODE, reserved3)),
};

// The table covers all 1301 bytes exactly, in order, without gaps or overlaps.
constexpr bool settings_fields_cover_record() {
  std::size_t next = 0;
  for (const SettingsField& f : kSettingsFields) {
    if (f.offset != next) return false;
    next += f.size;
  }
  return next == sizeof(ENVIRONMENT);
}
static_assert(settings_fields_cover_record());

// The member with this name (exact; ASCII case ignored when no exact match); nullptr when none.
[[nodiscard]] const SettingsField* find_settings_field(std::string_view name);

// The member's value as text: integers in decimal, texts as UTF-8, bytes as hexadecimal digits.
// False with a message in `error` for an unknown name.
[[nodiscard]] bool get_settings_field(const ENVIRONMENT& pdm, std::string_view name, std::string& value,
                                      std::string& error);

// Sets a member from text: integers in decimal or 0x-hexadecimal within the member's range, texts
// in UTF-8 shorter than the member's capacity, bytes as an even number of hexadecimal digits (at
// most the member's size; the rest is zero-filled). False with a message in `error` (and the
// record unchanged) for an unknown name or a value that does not fit.
[[nodiscard]] bool set_settings_field(ENVIRONMENT& pdm, std::string_view name, std::string_view value,
                                      std::string& error);

// The same for an assignment "name=value".
[[nodiscard]] bool set_settings_field(ENVIRONMENT& pdm, std::string_view assignment, std::string& error);

}  // namespace nx
