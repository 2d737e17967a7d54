// The job settings record: the platform's 220-byte device mode followed by the driver's 1081-byte
// private part. The spooler stores it and hands it between the user-interface driver and the
// render driver, so the byte layout below is a stored format shared by both and must not move.
//
// Code names a record `pdm`, its public part `pdm->dm` and its private part `pdm->pdm`; a bare
// pointer to the private part is `noxpdm`. Records are created, merged and checked only by the
// operations of nx/settings.h.
//
// Several text members start at odd offsets (ActName, ActPWD, SecID, SecPassWord): never take a
// WCHAR pointer into a member; use read_text_field / write_text_field with the TextField
// constants below, which copy code unit by code unit through bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "nx/devmode.h"
#include "nx/wintypes.h"

// dwPrivDATA values: "PRIV" for an ordinary record, "QRIV" for a record that the user-interface
// driver marks as coming from a printer with an unknown signature or a fake printer.
inline constexpr DWORD PRIVDATA_SIGNATURE = 0x56495250;          // bytes 'P' 'R' 'I' 'V'
inline constexpr DWORD PRIVDATA_SIGNATURE_UNKNOWN = 0x56495251;  // bytes 'Q' 'R' 'I' 'V'

// DuplexEx variants stored in the record, and the two the render side derives but never stores.
inline constexpr SHORT DMDUP_MANUAL = 170;
inline constexpr SHORT DMDUP_DUPLEX_BOOKLET = 171;   // derived: long-edge duplex
inline constexpr SHORT DMDUP_DUPLEX_CALENDER = 172;  // derived: short-edge duplex
inline constexpr SHORT DMDUP_DUPLEX_WITH_BOOKLET = 173;
inline constexpr SHORT DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION = 174;

namespace nx {
// Whether a DuplexEx or duplex mode value asks for a booklet (with or without reduction).
constexpr bool is_booklet(int mode) {
  return mode == DMDUP_DUPLEX_WITH_BOOKLET || mode == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION;
}
}  // namespace nx

// SecuryMode values.
inline constexpr SHORT SECURITY_STORAGE = 1;   // store the job in the printer
inline constexpr SHORT SECURITY_SECURITY = 2;  // print after the password is given at the printer

#pragma pack(push, 1)
struct PRIVDEVMODE {
  // identity
  DWORD dwPrivDATA;    // PRIVDATA_SIGNATURE or PRIVDATA_SIGNATURE_UNKNOWN
  DWORD ReverseOrder;  // 0/1: output pages in reverse order
  BYTE reserved1[12];  // zero; never taken from an outside record
  // watermark
  DWORD WMBGApply;      // 1 all pages, 2 first page only
  DWORD WMBGEnable;     // 0 text watermark ("TEXT"), 1 bitmap watermark ("BMP")
  WCHAR wmName[64];     // selected watermark item, at most 63 characters; empty = none
  WCHAR wmString[260];  // text (text watermark) or file (bitmap watermark), at most 259 characters
  // layout
  DWORD NUP;             // pages per sheet: 1, 2, 4, 6, 9 or 16
  DWORD NUPLayoutStyle;  // page order on the sheet, 1..4
  DWORD TonerSaving;     // 0/1
  DWORD Negative;        // 0/1: print negative
  DWORD NUPBorder;       // border round N-up pages, 0..2
  DWORD Density;         // print density 1..7 (3 default; an invalid outside value gives 4)
  SHORT ScaleRatio;      // zoom in percent, 25..400
  SHORT ScaleOption;     // 0 none, 1 fit to ScaleToPage, 2 zoom by ScaleRatio
  SHORT ScaleToPage;     // paper code to fit to
  SHORT DuplexEnable;    // 0/1, recomputed from dmDuplex after every merge
  SHORT DuplexEx;        // 0 plain, 170 manual, 173 booklet, 174 booklet without reduction
  SHORT Feeding;         // paper feed direction chosen in the UI, 1 or 2
  SHORT Collate;         // 0/1: collate copies
  SHORT Copies;          // copies, 1..999
  SHORT Orientation;     // 1 portrait, 2 landscape
  SHORT QualityMode;     // 0..2: non-zero draws zoom-downs and twin colour in 24-bit colour
  // fax
  DWORD Faxdpi;           // fax resolution in dpi; a merge accepts only 600
  DWORD enableCoverPage;  // 0 none, 1..3 cover page mode
  DWORD enableDelayTime;  // 0/1: delayed transmission
  LONG DelayTime;         // delay value in seconds, >= 0
  LONG DelayTimeHour;     // 0..23
  LONG DelayTimeMin;      // 0..59
  // placement and secure print
  SHORT CenterImage;       // 0/1: centre the image on the paper
  SHORT SecuryEnable;      // 0/1: secure/stored print
  SHORT SecuryMode;        // SECURITY_STORAGE 1, SECURITY_SECURITY 2
  SHORT Rotate180;         // 0/1: turn pages by 180 degrees; set only by the settings exchange
  WCHAR ReservedText[32];  // carried, used by no operation; at most 31 characters
  SHORT DummyPaperScale;   // 0/1: dummy paper with user zoom fitted onto A4 (settings exchange only)
  SHORT BookletSheets;     // sheets per folded booklet set, 1..20
  BYTE TextAsBlack;        // 0/1: print all text black
  BYTE TwinColorEnable;    // 0/1: red and black printing
  // accounting
  BYTE AccountingEnable;  // 0/1: send accounting user and password
  WCHAR ActName[29];      // accounting user name, at most 28 characters (odd offset)
  WCHAR ActPWD[29];       // accounting password, at most 28 characters (odd offset)
  WORD PJLTimeOut;        // job wait time-out in seconds, 60..1800
  BYTE reserved2[4];      // zero; the "XL" and "PS" builds write 0xAA01 (u32) here
  BYTE FixedPaperSize;    // 0/1: paper-size lock of the page pipeline
  BYTE JobBuildEnable;    // 0/1: job build mode
  WCHAR SecID[34];        // secure-print job identifier, at most 33 characters (odd offset)
  WCHAR SecPassWord[17];  // secure-print password, at most 16 characters (odd offset)
  DWORD SecRemoveFile;    // 0/1: the stored job is removed after printing
  // paper and output
  SHORT SavedPaperSize;    // copy of dmPaperSize written when the UI saves settings
  BYTE BookletBinding;     // 0 left binding, 1 right binding
  BYTE BookletDivideMode;  // 0 sets of BookletSheets sheets, 1 all pages at once
  SHORT Sorting;           // 0 normal, 1 sorting
  BYTE TwinColorDiff;      // twin-colour separation threshold 0..255
  SHORT InchPaperWidth;    // paper width in 0.01 inch
  SHORT InchPaperLength;   // paper length in 0.01 inch
  SHORT MonoType;          // 0/1; low byte sent in page headers
  DWORD fwDriverCompare;   // firmware/driver comparison word from the printer's default settings
  BYTE ComponentID;        // driver component identifier, always 5
  BYTE CustomFeature;      // custom feature byte from the printer's default settings
  BYTE WMRed;              // 0/1: watermark in red (twin colour)
  BYTE reserved3[8];       // zero
};

struct ENVIRONMENT {
  DEVMODEW dm;      // public part, 220 bytes
  PRIVDEVMODE pdm;  // private part, 1081 bytes, begins at byte dm.dmSize = 220
};
#pragma pack(pop)

static_assert(sizeof(PRIVDEVMODE) == 1081);
static_assert(sizeof(ENVIRONMENT) == 1301);
static_assert(offsetof(ENVIRONMENT, pdm) == 220);
static_assert(offsetof(PRIVDEVMODE, dwPrivDATA) == 0);
static_assert(offsetof(PRIVDEVMODE, ReverseOrder) == 4);
static_assert(offsetof(PRIVDEVMODE, reserved1) == 8);
static_assert(offsetof(PRIVDEVMODE, WMBGApply) == 20);
static_assert(offsetof(PRIVDEVMODE, WMBGEnable) == 24);
static_assert(offsetof(PRIVDEVMODE, wmName) == 28);
static_assert(offsetof(PRIVDEVMODE, wmString) == 156);
static_assert(offsetof(PRIVDEVMODE, NUP) == 676);
static_assert(offsetof(PRIVDEVMODE, NUPLayoutStyle) == 680);
static_assert(offsetof(PRIVDEVMODE, TonerSaving) == 684);
static_assert(offsetof(PRIVDEVMODE, Negative) == 688);
static_assert(offsetof(PRIVDEVMODE, NUPBorder) == 692);
static_assert(offsetof(PRIVDEVMODE, Density) == 696);
static_assert(offsetof(PRIVDEVMODE, ScaleRatio) == 700);
static_assert(offsetof(PRIVDEVMODE, ScaleOption) == 702);
static_assert(offsetof(PRIVDEVMODE, ScaleToPage) == 704);
static_assert(offsetof(PRIVDEVMODE, DuplexEnable) == 706);
static_assert(offsetof(PRIVDEVMODE, DuplexEx) == 708);
static_assert(offsetof(PRIVDEVMODE, Feeding) == 710);
static_assert(offsetof(PRIVDEVMODE, Collate) == 712);
static_assert(offsetof(PRIVDEVMODE, Copies) == 714);
static_assert(offsetof(PRIVDEVMODE, Orientation) == 716);
static_assert(offsetof(PRIVDEVMODE, QualityMode) == 718);
static_assert(offsetof(PRIVDEVMODE, Faxdpi) == 720);
static_assert(offsetof(PRIVDEVMODE, enableCoverPage) == 724);
static_assert(offsetof(PRIVDEVMODE, enableDelayTime) == 728);
static_assert(offsetof(PRIVDEVMODE, DelayTime) == 732);
static_assert(offsetof(PRIVDEVMODE, DelayTimeHour) == 736);
static_assert(offsetof(PRIVDEVMODE, DelayTimeMin) == 740);
static_assert(offsetof(PRIVDEVMODE, CenterImage) == 744);
static_assert(offsetof(PRIVDEVMODE, SecuryEnable) == 746);
static_assert(offsetof(PRIVDEVMODE, SecuryMode) == 748);
static_assert(offsetof(PRIVDEVMODE, Rotate180) == 750);
static_assert(offsetof(PRIVDEVMODE, ReservedText) == 752);
static_assert(offsetof(PRIVDEVMODE, DummyPaperScale) == 816);
static_assert(offsetof(PRIVDEVMODE, BookletSheets) == 818);
static_assert(offsetof(PRIVDEVMODE, TextAsBlack) == 820);
static_assert(offsetof(PRIVDEVMODE, TwinColorEnable) == 821);
static_assert(offsetof(PRIVDEVMODE, AccountingEnable) == 822);
static_assert(offsetof(PRIVDEVMODE, ActName) == 823);
static_assert(offsetof(PRIVDEVMODE, ActPWD) == 881);
static_assert(offsetof(PRIVDEVMODE, PJLTimeOut) == 939);
static_assert(offsetof(PRIVDEVMODE, reserved2) == 941);
static_assert(offsetof(PRIVDEVMODE, FixedPaperSize) == 945);
static_assert(offsetof(PRIVDEVMODE, JobBuildEnable) == 946);
static_assert(offsetof(PRIVDEVMODE, SecID) == 947);
static_assert(offsetof(PRIVDEVMODE, SecPassWord) == 1015);
static_assert(offsetof(PRIVDEVMODE, SecRemoveFile) == 1049);
static_assert(offsetof(PRIVDEVMODE, SavedPaperSize) == 1053);
static_assert(offsetof(PRIVDEVMODE, BookletBinding) == 1055);
static_assert(offsetof(PRIVDEVMODE, BookletDivideMode) == 1056);
static_assert(offsetof(PRIVDEVMODE, Sorting) == 1057);
static_assert(offsetof(PRIVDEVMODE, TwinColorDiff) == 1059);
static_assert(offsetof(PRIVDEVMODE, InchPaperWidth) == 1060);
static_assert(offsetof(PRIVDEVMODE, InchPaperLength) == 1062);
static_assert(offsetof(PRIVDEVMODE, MonoType) == 1064);
static_assert(offsetof(PRIVDEVMODE, fwDriverCompare) == 1066);
static_assert(offsetof(PRIVDEVMODE, ComponentID) == 1070);
static_assert(offsetof(PRIVDEVMODE, CustomFeature) == 1071);
static_assert(offsetof(PRIVDEVMODE, WMRed) == 1072);
static_assert(offsetof(PRIVDEVMODE, reserved3) == 1073);

inline constexpr WORD ENVIRONMENT_DM_SIZE = sizeof(DEVMODEW);          // 220
inline constexpr WORD ENVIRONMENT_DRIVER_EXTRA = sizeof(PRIVDEVMODE);  // 1081

namespace nx {

// A text member of a record: byte offset from the start of the record that contains it (the
// private part for the kPdm* constants, the public part for the kDm* ones) and capacity in UTF-16
// code units, terminator included.
struct TextField {
  std::size_t offset;
  std::size_t chars;
};

inline constexpr TextField kDmDeviceName{offsetof(DEVMODEW, dmDeviceName), CCHDEVICENAME};
inline constexpr TextField kDmFormName{offsetof(DEVMODEW, dmFormName), CCHFORMNAME};
inline constexpr TextField kPdmWmName{offsetof(PRIVDEVMODE, wmName), sizeof(PRIVDEVMODE::wmName) / 2};
inline constexpr TextField kPdmWmString{offsetof(PRIVDEVMODE, wmString), sizeof(PRIVDEVMODE::wmString) / 2};
inline constexpr TextField kPdmReservedText{offsetof(PRIVDEVMODE, ReservedText),
                                            sizeof(PRIVDEVMODE::ReservedText) / 2};
inline constexpr TextField kPdmActName{offsetof(PRIVDEVMODE, ActName), sizeof(PRIVDEVMODE::ActName) / 2};
inline constexpr TextField kPdmActPWD{offsetof(PRIVDEVMODE, ActPWD), sizeof(PRIVDEVMODE::ActPWD) / 2};
inline constexpr TextField kPdmSecID{offsetof(PRIVDEVMODE, SecID), sizeof(PRIVDEVMODE::SecID) / 2};
inline constexpr TextField kPdmSecPassWord{offsetof(PRIVDEVMODE, SecPassWord),
                                           sizeof(PRIVDEVMODE::SecPassWord) / 2};

// Code units before the first terminator of the member; `f.chars` when the member holds none
// (an overlong text from outside).
std::size_t text_field_length(const void* record, TextField f);
// The member's text up to its terminator or its capacity.
std::u16string read_text_field(const void* record, TextField f);
// Stores `text` cut to `f.chars - 1` code units, terminated, the rest of the member zero-filled
// (so that no stale characters of a longer earlier value, such as a password, stay behind).
void write_text_field(void* record, TextField f, std::u16string_view text);
// The member's text as UTF-8 for logs and the command line; characters that cannot be
// converted show as U+FFFD.
std::string text_field_utf8(const void* record, TextField f);

}  // namespace nx
