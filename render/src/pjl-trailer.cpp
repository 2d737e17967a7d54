// The PJL job trailer of the print and fax variants, with the rule that keeps a job's length off
// multiples of 512 bytes.
#include <new>
#include <span>

#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/pjl-job.h"
#include "nx/pjl-keywords.h"
#include "nx/pjl-text.h"
#include "nx/prnt-write.h"

namespace {

using nx::PjlCommand;
using namespace nx::drv_feature;
namespace pf = nx::printer_feature;

std::span<const BYTE> bytes_of(const std::string& text) {
  return {reinterpret_cast<const BYTE*>(text.data()), text.size()};
}

}  // namespace

std::string nx::build_print_job_trailer(const PDEV* d, std::u16string_view document, DWORD jobSize) {
  std::string head(kEscE);
  head += kUel;
  head += pjl_line(PjlCommand::Pjl);
  head += pjl_line(PjlCommand::Comment,
                   pjl_safe_text(pjl_ansi_or_empty(pjl_print_document_name(document)), PjlTextKind::Bare));
  const DWORD nup = d->NUP != 0 ? d->NUP : 1;
  head += pjl_line(PjlCommand::Comment, pjl_comment_total(static_cast<int>(d->epPageCount / nup)));
  std::string tail = pjl_line(PjlCommand::Timeout, 5LL);
  if ((d->DriverFeature & kQuillChip) || !(d->PrinterFeature & pf::kStoresJobs))
    tail += pjl_line(PjlCommand::Eoj);
  else
    tail += pjl_line(PjlCommand::EojTyped, d->SecLevel != 0 ? kPjlEojTypeStore : kPjlEojTypePrint);
  tail += kUel;
  // Some printers take a job that ends on a 512-byte boundary as unfinished; the comment moves the
  // end off the boundary (its own length is not a multiple of 512).
  const std::size_t total = static_cast<std::size_t>(jobSize) + head.size() + tail.size();
  if (total % kPjlJobAlignment == 0) head += pjl_line(PjlCommand::Comment, kPjlAlignmentComment);
  return head + tail;
}

std::string nx::build_fax_job_trailer() {
  std::string s(kEscE);
  s += kUel;
  s += pjl_line(PjlCommand::Pjl);
  s += pjl_line(PjlCommand::FaxEoj);
  s += kUel;
  return s;
}

BOOL PJL_WriteCloseJobCmd(PDEV* lpDevice) {
  DbgScope scope("PJL_WriteCloseJobCmd");
  if (lpDevice->JobBuildEnable && !lpDevice->FlushJobBuildData) return TRUE;
  if (lpDevice->DriverFeature & kFAX) return PJL_WriteCloseJobCmdType3(lpDevice);
  return PJL_WriteCloseJobCmdType2(lpDevice);
}

BOOL PJL_WriteCloseJobCmdType2(PDEV* lpDevice) {
  DbgScope scope("PJL_WriteCloseJobCmdType2");
  std::string text;
  try {
    // The header's document comment is rebuilt from the same source, so both name the same text.
    text = nx::build_print_job_trailer(lpDevice, nx::read_job_identity(lpDevice).document, lpDevice->JobSize);
  } catch (const std::bad_alloc&) {
    text.clear();
  }
  if (text.empty() || !nx::write_job_bytes(lpDevice, bytes_of(text), true, nullptr)) {
    Dbg_LogError("PJL_WriteCloseJobCmdType2", "write close job pjl error!");
    return FALSE;
  }
  nx::log_tail_hex("PJL_WriteCloseJobCmdType2", bytes_of(text));
  nx::write_pay_print_dump(lpDevice, "-end", bytes_of(text));
  return TRUE;
}

BOOL PJL_WriteCloseJobCmdType3(PDEV* lpDevice) {
  DbgScope scope("PJL_WriteCloseJobCmdType3");
  const std::string text = nx::build_fax_job_trailer();
  DWORD written = 0;
  if (!ENGWRITEPRINTER(lpDevice->hEngPrinter, bytes_of(text).data(), static_cast<DWORD>(text.size()),
                       &written) ||
      written != text.size()) {
    Dbg_LogError("PJL_WriteCloseJobCmdType3", "write close job pjl error!");
    return FALSE;
  }
  return TRUE;
}
