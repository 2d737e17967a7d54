// The PJL job header of the print and fax variants, command by command.
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/misc-path.h"
#include "nx/pjl-job.h"
#include "nx/pjl-keywords.h"
#include "nx/pjl-text.h"
#include "nx/prnt-write.h"
#include "nx/profile.h"
#include "nx/spool.h"
#include "nx/strings.h"
#include "nx/sync.h"

namespace {

using nx::PjlCommand;
using nx::PjlTextKind;
using namespace nx::drv_feature;
namespace pf = nx::printer_feature;

// These are DuplexMode or BookletMode codes. 170 turns Duplex OFF; 171 to 174 add a DuplexType
// line (CALENDAR for 172, BOOKLET otherwise); 173 and 174 as booklet modes force LANDSCAPE.
constexpr WORD kDuplexManual = 170;
constexpr WORD kDuplexBooklet = 171;
constexpr WORD kDuplexCalendar = 172;
constexpr WORD kDuplexWithBooklet = 173;
constexpr WORD kDuplexWithBookletNoReduction = 174;
// The PrinterAttributes bit that turns BidiComm ON.
constexpr DWORD kAttributeBidi = 0x800;
// The character limits of the MAC and IP comments, applied through pjl_cut.
constexpr std::size_t kMacChars = 64;
constexpr std::size_t kIpChars = 49;
// The most recipient numbers that the fax header reads from the settings file.
constexpr std::size_t kMaxFaxRecipients = 100;

// The field may fill its whole capacity without a terminator, so the text stops at the first NUL
// or at capacity, whichever comes first.
std::string text_of(const char* field, std::size_t capacity) {
  return std::string(field, strnlen(field, capacity));
}

// The command's value kind decides whether the value is made safe as quoted or as bare text.
std::string line(PjlCommand id, std::string_view value) {
  const PjlTextKind kind =
      nx::pjl_command_info(id).value == nx::PjlValue::Quoted ? PjlTextKind::Quoted : PjlTextKind::Bare;
  return nx::pjl_line(id, nx::pjl_safe_text(value, kind));
}

std::string comment(std::string_view text) {
  return line(PjlCommand::Comment, text);
}

std::string on_off(bool on) {
  return on ? "ON" : "OFF";
}

// A 20-character pay-print code of capital letters and digits from the printer data.
bool read_pay_print_code(HANDLE hPrinter, const char16_t* name, std::string& out) {
  // One WCHAR is held back from the read so the last element stays zero and the value is always
  // terminated.
  WCHAR value[64] = {};
  DWORD type = 0, needed = 0;
  if (GetPrinterData(hPrinter, name, &type, reinterpret_cast<BYTE*>(value), sizeof value - sizeof(WCHAR),
                     &needed) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  out = nx::to_utf8(value);
  // The code must be exactly 20 characters, each A–Z or 0–9; 19 characters, or one lowercase
  // letter, gives false.
  if (out.size() != 20) return false;
  for (const char c : out)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Stores the reason when the caller asked for one and returns false, so callers can write `return
// fail(...)`.
bool fail(std::string* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
  return false;
}

// The job line of the print header.
std::string job_line(const PDEV* d) {
  const std::string tick =
      nx::pjl_safe_text(text_of(d->JobNameTick, sizeof d->JobNameTick), PjlTextKind::Quoted);
  // Printers that store jobs send secure jobs (SecLevel nonzero) as a store job without a name;
  // other jobs carry the name and the print type.
  if (d->PrinterFeature & pf::kStoresJobs) {
    if (d->SecLevel != 0) return nx::pjl_line(PjlCommand::Job, nx::kPjlJobTypeStore);
    return nx::pjl_line(PjlCommand::Job, "NAME=\"" + tick + "\" " + std::string(nx::kPjlJobTypePrint));
  }
  // Indexed copies carry the copy index in the name, and the last copy carries "END". Example:
  // with cCopies 3, indexes 0 and 1 give "-0" and "-1", and index 2 gives "-END".
  if (d->DriverFeature & kPJLCopyIndex) {
    const bool last = static_cast<DWORD>(d->cCopiesIndex) + 1 == d->cCopies;
    const std::string suffix = last ? std::string("END") : std::to_string(d->cCopiesIndex);
    return nx::pjl_line(PjlCommand::Job, "NAME=\"" + tick + "-" + suffix + "\"");
  }
  return nx::pjl_line(PjlCommand::Job, "NAME=\"" + tick + "\"");
}

// Pay-print commands; false when work type 2 or 3 has no configured codes.
bool pay_print_lines(const PDEV* d, std::string& s, std::string* why) {
  if (!(d->DriverFeature & kTolloATM)) return true;
  std::string auth, order;
  // Work type 1 takes its codes and endpoints from the device fields. Types 2 and 3 read the two
  // codes from the printer data. Any other type writes nothing and succeeds.
  if (d->TolloWorkType == 1) {
    auth = text_of(d->AtmAuthCode, sizeof d->AtmAuthCode);
    order = text_of(d->AtmOrderNo, sizeof d->AtmOrderNo);
    s += line(PjlCommand::FAuthCode, auth);
    s += line(PjlCommand::OrderNo, order);
    s += line(PjlCommand::AppIp, text_of(d->AtmAppIP, sizeof d->AtmAppIP));
    s += line(PjlCommand::AppPort, text_of(d->AtmAppPort, sizeof d->AtmAppPort));
    s += line(PjlCommand::NotifyUrl, text_of(d->AtmNotifyUrl, sizeof d->AtmNotifyUrl));
    s += line(PjlCommand::CheckAuthCodeUrl, text_of(d->AtmCheckUrl, sizeof d->AtmCheckUrl));
  } else if (d->TolloWorkType == 2 || d->TolloWorkType == 3) {
    const bool two = d->TolloWorkType == 2;
    if (!read_pay_print_code(d->hPrinter, two ? nx::kAtmAuthCode2 : nx::kAtmAuthCode3, auth) ||
        !read_pay_print_code(d->hPrinter, two ? nx::kAtmOrderCode2 : nx::kAtmOrderCode3, order)) {
      return fail(why, std::string("the pay-print codes of work type ") + (two ? "2" : "3") +
                           " are not configured: set the printer data values \"AtmAuthCode" +
                           (two ? "2" : "3") + "\" and \"AtmOrderCode" + (two ? "2" : "3") +
                           "\" to 20 capital letters or digits each");
    }
    s += line(PjlCommand::FAuthCode, auth);
    s += line(PjlCommand::OrderNo, order);
  } else {
    return true;
  }
  // For every work type that wrote codes, the auth code is repeated as the user name and the order
  // number as the account password.
  s += line(PjlCommand::UserName, auth);
  s += line(PjlCommand::AcctPass, order);
  return true;
}

// Accounting commands; false when a value cannot be converted.
bool accounting_lines(const PDEV* d, std::string& s, std::string* why) {
  if (!d->AccountingEnable) return true;
  std::string name, password;
  if (!nx::pjl_to_ansi(nx::u16view(d->ActName), name))
    return fail(why, "the accounting name cannot be written in the ANSI code page");
  if (!nx::pjl_to_ansi(nx::u16view(d->ActPWD), password))
    return fail(why, "the accounting password cannot be written in the ANSI code page");
  s += line(PjlCommand::UserName, name);
  s += line(PjlCommand::AcctPass, password);
  return true;
}

std::string orientation(const PDEV* d) {
  // A QuillChip printer without IMPR is always PORTRAIT, and booklet modes 173 and 174 are
  // LANDSCAPE. Otherwise 2-up swaps the first page's orientation: a portrait page at 2-up gives
  // LANDSCAPE, and a landscape page gives PORTRAIT.
  if ((d->DriverFeature & kQuillChip) && !(d->PrinterFeature & pf::kIMPR)) return "PORTRAIT";
  if (d->BookletMode == kDuplexWithBooklet || d->BookletMode == kDuplexWithBookletNoReduction)
    return "LANDSCAPE";
  const bool landscape = d->FirstPageOri == DMORIENT_LANDSCAPE;
  return (landscape != (d->NUP == 2)) ? "LANDSCAPE" : "PORTRAIT";
}

bool write_header(PDEV* lpDevice, const std::string& text, bool count, const char* function) {
  const std::span<const BYTE> bytes(reinterpret_cast<const BYTE*>(text.data()), text.size());
  // Empty text counts as a failed write; `count` is passed on to write_job_bytes. Only written
  // bytes are logged.
  if (text.empty() || !nx::write_job_bytes(lpDevice, bytes, count, nullptr)) {
    Dbg_LogError(function, "write start job pjl error!");
    return false;
  }
  nx::log_tail_hex(function, bytes);
  return true;
}

}  // namespace

nx::PjlJobIdentity nx::read_job_identity(const PDEV* lpDevice) {
  PjlJobIdentity id;
  GetLocalTime(&id.now);
  DWORD needed = 0;
  // The first call with no buffer only learns the size; the second call fills a buffer of that
  // size. If the size is too small or the call fails, the three names stay empty.
  GetJob(lpDevice->hPrinter, lpDevice->JobId, 1, nullptr, 0, &needed);
  if (needed >= sizeof(JOB_INFO_1)) {
    std::vector<BYTE> buffer(needed);
    if (GetJob(lpDevice->hPrinter, lpDevice->JobId, 1, buffer.data(), needed, &needed)) {
      JOB_INFO_1 info;
      std::memcpy(&info, buffer.data(), sizeof info);
      // The names are copied into strings while `buffer` is still alive.
      id.document = std::u16string(u16view(info.pDocument));
      id.user = std::u16string(u16view(info.pUserName));
      id.machine = std::u16string(u16view(info.pMachineName));
    }
  }
  // Without the spooler's name the comment and job name still name the document.
  if (id.document.empty()) id.document = std::u16string(u16view(lpDevice->pwDocName));
  return id;
}

// The text is built in a local string and reaches `out` only on success. On failure `out` stays
// empty and `why` gives the reason.
bool nx::build_print_job_header(const PDEV* d, const PjlJobIdentity& id, std::string& out, std::string* why) {
  out.clear();
  std::string s;
  const DEVMODEW& dm = d->dm.dm;
  // A pending job in the printer is cleared first (only by the first job of indexed copies).
  if (!((d->DriverFeature & kPJLCopyIndex) && d->cCopiesIndex != 0)) s += pjl_cancel_sequence();
  s += kUel;
  s += pjl_line(PjlCommand::Pjl);
  s += job_line(d);
  // How long the printer waits for the rest of the job, in seconds.
  s += pjl_line(PjlCommand::Timeout, static_cast<long long>(d->dm.pdm.PJLTimeOut));
  // Who printed what, and where to.
  s += comment(kDriverVersion);
  const std::u16string document = pjl_print_document_name(id.document);
  s += comment(pjl_ansi_or_empty(document));
  s += comment(pjl_ansi_or_empty(id.user));
  s += comment(pjl_ansi_or_empty(id.machine));
  // The buffer is one element longer than the device name, so a name that fills dmDeviceName is
  // still terminated.
  WCHAR device[CCHDEVICENAME + 1] = {};
  std::memcpy(device, dm.dmDeviceName, sizeof dm.dmDeviceName);
  s += comment(pjl_ansi_or_empty(u16view(device)));
  s += comment(pjl_ansi_or_empty(pjl_cut(u16view(d->PrinterMAC), kMacChars)));
  s += comment(pjl_ansi_or_empty(pjl_cut(u16view(d->pwPrinterIP), kIpChars)));
  // When.
  char when[64];
  // Writes the date as YYYY/MM/DD and the time with milliseconds as a fourth field, e.g.
  // 09:05:03:07.
  std::snprintf(when, sizeof when, "%04d/%02d/%02d", id.now.wYear, id.now.wMonth, id.now.wDay);
  s += comment(when);
  std::snprintf(when, sizeof when, "%02d:%02d:%02d:%02d", id.now.wHour, id.now.wMinute, id.now.wSecond,
                id.now.wMilliseconds);
  s += comment(when);
  // How the pages are compressed, and how many copies the driver makes.
  s += comment(pjl_comment_jbig(d->JBig_order, d->JBig_options));
  s += comment(pjl_comment_copies(static_cast<int>(d->cCopies)));
  // Pay-print.
  if (!pay_print_lines(d, s, why)) return false;
  // Secure print names the job by its identifier; other jobs by user and document.
  std::u16string job_name;
  // Level 2 is PRIVATE and adds the password as the hold key and SecRemoveFile as the hold limit;
  // any other nonzero level is PUBLIC. Either conversion failing abandons the whole header.
  if (d->SecLevel != 0) {
    std::string id_text, password;
    if (!pjl_to_ansi(u16view(d->SecID), id_text))
      return fail(why, "the secure-print identifier cannot be written in the ANSI code page");
    if (!pjl_to_ansi(u16view(d->SecPassWord), password))
      return fail(why, "the secure-print password cannot be written in the ANSI code page");
    s += line(PjlCommand::HoldType, d->SecLevel == 2 ? "PRIVATE" : "PUBLIC");
    s += line(PjlCommand::Hold, "STORE");
    if (d->SecLevel == 2) {
      s += line(PjlCommand::HoldKey, password);
      s += pjl_line(PjlCommand::HoldLimit, static_cast<long long>(d->SecRemoveFile));
    }
    job_name = std::u16string(u16view(d->SecID));
  } else {
    job_name = pjl_print_job_name(id.user, document);
  }
  // Indexed copies carry their name in the job line only.
  if (!(d->DriverFeature & kPJLCopyIndex)) s += line(PjlCommand::JobName, pjl_utf8_or_empty(job_name));
  // Accounting.
  if (!accounting_lines(d, s, why)) return false;
  // The printing itself: toner, density, tray, duplex, resolution and bits per pixel.
  const bool simulated = (d->PrinterFeature & pf::kTonerSaveSim) != 0;
  // EconoMode is ON only when toner saving is asked for and the printer does not simulate toner
  // saving itself.
  s += line(PjlCommand::EconoMode, on_off(!simulated && d->TonerSaving));
  s += pjl_line(PjlCommand::Density, static_cast<long long>(d->density));
  s += line(PjlCommand::AutoSelect, on_off(d->PrinterTray == static_cast<WORD>(TRAY_AUTO)));
  s += line(PjlCommand::Duplex, on_off(d->DuplexEnable && d->DuplexMode != kDuplexManual));
  if (d->DuplexMode >= kDuplexBooklet && d->DuplexMode <= kDuplexWithBookletNoReduction)
    s += line(PjlCommand::DuplexType, d->DuplexMode == kDuplexCalendar ? "CALENDAR" : "BOOKLET");
  // With Print1200As600 the resolution is always 600. RET and 2 bits per pixel also require a
  // 1200-dpi devmode and the matching printer feature.
  s += pjl_line(PjlCommand::Resolution, d->Print1200As600 ? 600LL : static_cast<long long>(d->resolutionID));
  const bool as600 = dm.dmPrintQuality == 1200 && d->Print1200As600;
  s += line(PjlCommand::Ret, on_off((d->PrinterFeature & pf::k1200As600RET) && as600));
  s += pjl_line(PjlCommand::BitsPerPixel, ((d->PrinterFeature & pf::k1200As600Bits2) && as600) ? 2LL : 1LL);
  // Copies, encryption and the fixed page settings.
  if (d->epPageCollate && (d->PrinterFeature & pf::kMakesCopies))
    s += pjl_line(PjlCommand::Qty, static_cast<long long>(dm.dmCopies));
  if (d->PrinterFeature & pf::kAES) s += line(PjlCommand::Encryption, kPjlEncryptionSsl);
  s += pjl_line(PjlCommand::Copies, d->epPageCollate ? 1LL : static_cast<long long>(dm.dmCopies));
  s += line(PjlCommand::MediaSource, "TRAY1");
  s += line(PjlCommand::Justified, "LEFT");
  s += line(PjlCommand::Mirror, "OFF");
  s += line(PjlCommand::Margins, "NORMAL");
  if (d->PrinterFeature & pf::kIMPR) s += pjl_line(PjlCommand::Impr, 1LL);
  // Status talk, orientation, and the switch into the page language.
  s += line(PjlCommand::BidiComm, on_off((d->PrinterAttributes & kAttributeBidi) != 0));
  s += line(PjlCommand::Orientation, orientation(d));
  s += pjl_line(PjlCommand::EnterLanguage);
  out = std::move(s);
  return true;
}

bool nx::build_fax_job_header(const PDEV* d, std::string& out, std::string* why) {
  out.clear();
  std::string s = pjl_cancel_sequence();
  s += kUel;
  s += pjl_line(PjlCommand::Pjl);
  s += pjl_line(PjlCommand::FaxJob);
  s += line(PjlCommand::JobName, pjl_utf8_or_empty(pjl_fax_job_name(u16view(d->pwDocName))));
  s += pjl_line(PjlCommand::FaxDelay, static_cast<long long>(d->DelayTime));
  // A FirstPageOri of 0 falls back to the devmode's orientation; the resolutions swap with it, 203
  // × 196 for portrait and 196 × 203 for landscape.
  const SHORT ori = d->FirstPageOri != 0 ? d->FirstPageOri : d->dm.dm.dmOrientation;
  const bool portrait = ori != DMORIENT_LANDSCAPE;
  s += pjl_line(PjlCommand::FaxResX, portrait ? 203LL : 196LL);
  s += pjl_line(PjlCommand::FaxResY, portrait ? 196LL : 203LL);
  WCHAR ini[MAX_PATH] = {};
  // Recipients come from the settings file: Number gives the count, and each "Edit Recipient<i>"
  // section, from i = 0, gives a FaxNum. A missing FaxNum reads as the default "nothing".
  if (FAX_GetPathName(ini, MAX_PATH, 0)) {
    UINT count = GetPrivateProfileInt(u"Edit Number", u"Number", 0, ini);
    // The fax pages keep at most 100 recipients; a damaged file must not make the header endless.
    if (count > kMaxFaxRecipients) {
      Dbg_LogError("PJL_WriteStartJobCmdType3", "%u recipients, only the first %zu are sent", count,
                   kMaxFaxRecipients);
      // Clamping keeps the first 100 sections; the rest are ignored.
      count = kMaxFaxRecipients;
    }
    for (UINT i = 0; i < count; ++i) {
      // Example: i = 3 names the section "Edit Recipient3".
      const std::u16string section = u"Edit Recipient" + to_utf16(std::to_string(i));
      WCHAR number[256] = {};
      GetPrivateProfileString(section.c_str(), u"FaxNum", u"nothing", number, 256, ini);
      s += line(PjlCommand::FaxPhone, pjl_ansi_or_empty(u16view(number)));
    }
  } else {
    Dbg_LogError("PJL_WriteStartJobCmdType3", "no fax settings file, no recipients");
  }
  s += line(PjlCommand::BidiComm, "OFF");
  if (!accounting_lines(d, s, why)) return false;
  s += pjl_line(PjlCommand::EnterLanguage);
  out = std::move(s);
  return true;
}

BOOL PJL_WriteStartJobCmdType2(PDEV* lpDevice) {
  DbgScope scope("PJL_WriteStartJobCmdType2");
  std::string text, why;
  bool built = false;
  // Only allocation failure is caught and turned into a reason; any other exception leaves the
  // function.
  try {
    built = nx::build_print_job_header(lpDevice, nx::read_job_identity(lpDevice), text, &why);
  } catch (const std::bad_alloc&) {
    why = "out of memory";
  }
  if (!built) {
    Dbg_LogError("PJL_WriteStartJobCmdType2", "%s", why.c_str());
    return FALSE;
  }
  // The print header is counted, and it goes to the pay-print dump only after it was written.
  if (!write_header(lpDevice, text, true, "PJL_WriteStartJobCmdType2")) return FALSE;
  nx::write_pay_print_dump(lpDevice, "-header",
                           std::span(reinterpret_cast<const BYTE*>(text.data()), text.size()));
  return TRUE;
}

// Unlike the print header, a fax header that cannot be written fails the page start: page records
// without their header would reach the printer as a job it cannot read, while the job was
// reported sent.
BOOL PJL_WriteStartJobCmdType3(PDEV* lpDevice) {
  DbgScope scope("PJL_WriteStartJobCmdType3");
  std::string text, why;
  bool built = false;
  try {
    built = nx::build_fax_job_header(lpDevice, text, &why);
  } catch (const std::bad_alloc&) {
    why = "out of memory";
  }
  if (!built) {
    Dbg_LogError("PJL_WriteStartJobCmdType3", "%s", why.c_str());
    return FALSE;
  }
  // The fax header always goes to the printer, never to the dispatch file, and is not counted.
  const std::span<const BYTE> bytes(reinterpret_cast<const BYTE*>(text.data()), text.size());
  DWORD written = 0;
  // A write shorter than the header counts as failure, just as a failed call does.
  if (!ENGWRITEPRINTER(lpDevice->hEngPrinter, bytes.data(), static_cast<DWORD>(bytes.size()), &written) ||
      written != bytes.size()) {
    Dbg_LogError("PJL_WriteStartJobCmdType3", "write start job pjl error!");
    return FALSE;
  }
  nx::log_tail_hex("PJL_WriteStartJobCmdType3", bytes);
  return TRUE;
}
