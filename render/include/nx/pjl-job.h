// The PJL job header and trailer of the print and fax variants: built as text from the driver
// context, then written where the job's bytes go (nx/prnt-write.h).
#pragma once

#include <string>

#include "nx/pdev.h"
#include "nx/wintypes.h"

// Print job header: builds, writes (dispatch file or printer), counts into JobSize/JobChecksum.
BOOL PJL_WriteStartJobCmdType2(PDEV* lpDevice);
// Fax job header: builds and writes to the printer (not counted in the job totals).
BOOL PJL_WriteStartJobCmdType3(PDEV* lpDevice);
// The trailer of the job's variant; nothing while a job is collected for job build.
BOOL PJL_WriteCloseJobCmd(PDEV* lpDevice);
BOOL PJL_WriteCloseJobCmdType2(PDEV* lpDevice);
BOOL PJL_WriteCloseJobCmdType3(PDEV* lpDevice);

namespace nx {

// What the print header takes from the spooler and the clock.
struct PjlJobIdentity {
  std::u16string document;  // the spooler's document name (folder part included)
  std::u16string user;
  std::u16string machine;
  SYSTEMTIME now{};  // local time
};

// Reads the job's document, user and machine names (level-1 job information of JobId) and the local
// time. A job that cannot be read leaves the names empty, except the document, which falls back to
// the name the document was started with.
PjlJobIdentity read_job_identity(const PDEV* lpDevice);

// The print header text. False (and `out` empty) when a value that must be sent cannot be converted
// to the ANSI code page (secure-print identifier or password, accounting name or password) or a
// pay-print code is not configured; `why` then says which.
[[nodiscard]] bool build_print_job_header(const PDEV* lpDevice, const PjlJobIdentity& id, std::string& out,
                                          std::string* why);
// The fax header text; reads the recipients from the fax settings file. False as above for the
// accounting values.
[[nodiscard]] bool build_fax_job_header(const PDEV* lpDevice, std::string& out, std::string* why);
// The print trailer text for a job whose bytes so far are `jobSize`.
std::string build_print_job_trailer(const PDEV* lpDevice, std::u16string_view document, DWORD jobSize);
std::string build_fax_job_trailer();

// Printer data values holding the pay-print codes of work types 2 and 3 (20 capital letters or
// digits each).
inline constexpr char16_t kAtmAuthCode2[] = u"AtmAuthCode2";
inline constexpr char16_t kAtmOrderCode2[] = u"AtmOrderCode2";
inline constexpr char16_t kAtmAuthCode3[] = u"AtmAuthCode3";
inline constexpr char16_t kAtmOrderCode3[] = u"AtmOrderCode3";

// The driver version the header reports.
inline constexpr char kDriverVersion[] = "20.21.05.19";

}  // namespace nx
