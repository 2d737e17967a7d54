// Output of one stored page (or of a blank side) as a page record in the job stream.
#include <array>
#include <cstring>
#include <span>
#include <string>

#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/page.h"
#include "nx/prnt-encrypt.h"
#include "nx/prnt-output.h"
#include "nx/sp.h"
#include "nx/thread.h"

namespace {

namespace pf = nx::printer_feature;

bool is_replay(const PDEV* lpDevice) {
  return lpDevice->JobBuildEnable && lpDevice->FlushJobBuildData;
}

// Reads stored page `index` from the store (job build) or the page files.
bool read_header(const PDEV* lpDevice, LPCWSTR storeFile, DWORD index, SpoolPageHeader* h) {
  return storeFile != nullptr ? MISC_SP_GetPageData(storeFile, index, h, nullptr, 0) != FALSE
                              : SP_ReadPageFile(lpDevice->SavePath, index, h, nullptr, 0) != FALSE;
}

LPCWSTR store_of(const PDEV* lpDevice) {
  return lpDevice->JobBuildEnable ? lpDevice->SpoolFile : nullptr;
}

// The page record fields of a stored page.
void take_stored_header(PageJob& rec, const SpoolPageHeader& h) {
  rec.fmWidth = static_cast<LONG>(h.width);
  rec.fmHeight = static_cast<LONG>(h.height);
  rec.fmWidthBytes = (rec.fmWidth + 7) / 8;
  rec.BlackDots = h.BlackDotCount;
  rec.CompressedSize = h.compressedSize;
  rec.PrinterPaper = static_cast<SHORT>(h.fwPaper);
}

// Writes header + data (data starts at kPageHeaderSize in `record`) as one page record.
bool write_record(PDEV* lpDevice, PageJob& rec, BYTE* record, SIZE_T length, const char* function) {
  if (!Prnt_StartPage(lpDevice)) {
    Dbg_LogError(function, "Prnt_StartPage fail");
    return false;
  }
  DWORD header_length = 0;
  PJL_WritePageHeaderType2(&rec, record, &header_length);
  if (!Prnt_EndPage(&rec)) {
    Dbg_LogError(function, "Prnt_EndPage fail");
    return false;
  }
  const std::span<const BYTE> bytes(record, length);
  DWORD written = 0;
  if (!nx::write_job_bytes(lpDevice, bytes, true, &written)) {
    Dbg_LogError(function, "write JBIG data fail");
    return false;
  }
  nx::write_pay_print_record(lpDevice, bytes);
  return true;
}

// Common start of an output: the job header, CollateType and the record from the context.
void prepare_record(PDEV* lpDevice, PageJob& rec) {
  Prnt_OpenJob(lpDevice);
  lpDevice->CollateType = nx::collate_type_for_output(lpDevice);
  Page_GetPageSetting(lpDevice, &rec);
}

bool cancelled(PDEV* lpDevice) {
  if (!Page_IsJobCancel(lpDevice, lpDevice->JobId)) return false;
  lpDevice->m_JobData.ExitAllThread = 1;
  Dbg_Log("SP_OutputOnePage", "Job cancel!");
  return true;
}

}  // namespace

namespace nx {

SHORT collate_type_for_output(const PDEV* lpDevice) {
  const SHORT sorting = lpDevice->dm.pdm.Sorting;
  if (lpDevice->dm.pdm.Collate && sorting == 1) {
    const bool same_parity = (static_cast<DWORD>(lpDevice->dm.dm.dmCopies) & 1) == (lpDevice->cCopies & 1);
    return same_parity ? COLLATE_TYPE_SAME_PARITY : COLLATE_TYPE_OTHER_PARITY;
  }
  return sorting;
}

}  // namespace nx

BOOL SP_OutputOnePage(PDEV* lpDevice, DWORD index) {
  DbgScope scope("SP_OutputOnePage");
  if (lpDevice == nullptr) return FALSE;
  PageJob rec;
  prepare_record(lpDevice, rec);
  if (cancelled(lpDevice)) return FALSE;
  const LPCWSTR store = store_of(lpDevice);
  SpoolPageHeader h{};
  if (!read_header(lpDevice, store, index, &h) || h.dataLen == 0 || h.dataLen > 0x7FFFFFFFu) {
    Dbg_LogError("SP_OutputOnePage", "buffer size error!");
    return FALSE;
  }
  // A blank page collected for job build is dropped from a simplex replay.
  if (is_replay(lpDevice) && !lpDevice->DuplexEnable && h.dataLen == 2) {
    Dbg_Log("SP_OutputOnePage", "remove blank page");
    return TRUE;
  }
  // The record is built in one block, the header in front of the data.
  const SIZE_T length = nx::kPageHeaderSize + h.dataLen;
  auto* record = static_cast<BYTE*>(MemAlloc(length));
  if (record == nullptr) {
    Dbg_LogError("SP_OutputOnePage", "no memory for a stored page of %u bytes",
                 static_cast<unsigned>(h.dataLen));
    return FALSE;
  }
  SpoolPageHeader again{};
  const bool read =
      store != nullptr
          ? MISC_SP_GetPageData(store, index, &again, record + nx::kPageHeaderSize, h.dataLen)
          : SP_ReadPageFile(lpDevice->SavePath, index, &again, record + nx::kPageHeaderSize, h.dataLen);
  if (!read || again.dataLen != h.dataLen) {
    Dbg_LogError("SP_OutputOnePage", "ReadOnePage fail!");
    MemFree(record);
    return FALSE;
  }
  take_stored_header(rec, h);
  const bool ok = write_record(lpDevice, rec, record, length, "SP_OutputOnePage");
  MemFree(record);
  return ok ? TRUE : FALSE;
}

BOOL SP_AddBlankPage(PDEV* lpDevice, LPCWSTR storeFile, DWORD index) {
  DbgScope scope("SP_AddBlankPage");
  if (lpDevice == nullptr) return FALSE;
  PageJob rec;
  prepare_record(lpDevice, rec);
  if (cancelled(lpDevice)) return FALSE;
  SpoolPageHeader h{};
  if (!read_header(lpDevice, storeFile, index, &h)) {
    Dbg_LogError("SP_AddBlankPage", "ReadOnePage fail!");
    return FALSE;
  }
  take_stored_header(rec, h);
  rec.BlackDots = 0;
  const bool checksum = lpDevice->compressMode == 3 || lpDevice->compressMode == 4;
  std::array<BYTE, 6> payload{0xFF, 0x02, 0, 0, 0, 0};
  const DWORD plain = checksum ? 6 : 2;
  rec.CompressedSize = plain;
  std::span<const BYTE> data(payload.data(), plain);
  // A printer that takes only encrypted pages gets the blank side encrypted too; in clear it would
  // be refused as a damaged page.
  BYTE* cipher = nullptr;
  DWORD cipher_length = 0;
  if (lpDevice->PrinterFeature & pf::kAES) {
    nx::AesKeyMaterial key;
    std::string error;
    if (!nx::read_aes_key_material(lpDevice->hPrinter, key, &error) ||
        EncryptionAES(payload.data(), plain, key.key.data(), key.iv.data(), &cipher, &cipher_length) !=
            kEncryptOk) {
      Dbg_LogError("SP_AddBlankPage", "the blank page cannot be encrypted: %s", error.c_str());
      return FALSE;
    }
    data = std::span<const BYTE>(cipher, cipher_length);
  }
  const SIZE_T length = nx::kPageHeaderSize + data.size();
  auto* record = static_cast<BYTE*>(MemAlloc(length));
  if (record == nullptr) {
    MemFree(cipher);
    Dbg_LogError("SP_AddBlankPage", "MEMALLOC fail!");
    return FALSE;
  }
  std::memcpy(record + nx::kPageHeaderSize, data.data(), data.size());
  MemFree(cipher);
  const bool ok = write_record(lpDevice, rec, record, length, "SP_AddBlankPage");
  MemFree(record);
  return ok ? TRUE : FALSE;
}
