// A processed page becomes its page record: toner saving, data pattern, black dots, 2-bit
// expansion, compression, header removal, checksum and encryption, in that order, behind the
// 34-byte header.
#include "nx/prnt-page.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/misc-printerdata.h"
#include "nx/page.h"
#include "nx/prnt-encrypt.h"
#include "nx/prnt-observer.h"
#include "nx/prnt-output.h"
#include "nx/prnt-pagedata.h"
#include "nx/sp.h"

namespace {

using namespace nx::drv_feature;
namespace pf = nx::printer_feature;

constexpr BYTE kLongPaperCode = 0x25;
constexpr SIZE_T kRecordSlack = 2048;  // room for JBIG's worst case over the raw size

// Modes 3 and 4 are the modes whose record ends in a 4-byte checksum.
bool has_checksum(DWORD mode) {
  return mode == 3 || mode == 4;
}

// The developer's data-pattern marking, switched on by printer data "DummyPattern".
bool dummy_pattern_wanted(const PageJob* lpJob) {
  // The printer data is read last, so it is fetched only when the other conditions already hold.
  return (lpJob->DriverFeature & kQuillChip) && has_checksum(lpJob->compressMode) && Dbg_IsOn() &&
         MISC_GetPrinterDataDWORD(lpJob->hPrinter, u"DummyPattern", 0) != 0;
}

// Rows wider than their pixels are packed to whole bytes per row, as the compressor expects.
void pack_rows(BYTE* bits, LONG height, LONG from, LONG to) {
  // Moves rows forward in place, from a stride of `from` bytes to `to` bytes. This needs `to` <=
  // `from`, so each destination starts at or before its source; row 0 is already in place.
  // Example: with from 104 and to 100, row 1 moves from offset 104 to offset 100.
  for (LONG y = 1; y < height; ++y)
    std::memmove(bits + static_cast<SIZE_T>(y) * static_cast<SIZE_T>(to),
                 bits + static_cast<SIZE_T>(y) * static_cast<SIZE_T>(from), static_cast<SIZE_T>(to));
}

// Reads the key material again for every page. A read or encryption failure returns false, and the
// caller then drops the page instead of sending it.
bool encrypt_in_place(const PageJob* lpJob, nx::RecordBuffer& rec) {
  nx::AesKeyMaterial key;
  std::string error;
  if (!nx::read_aes_key_material(lpJob->hPrinter, key, &error)) {
    Dbg_LogError("Prnt_WriteOneBandData", "the page cannot be encrypted: %s", error.c_str());
    return false;
  }
  BYTE* out = nullptr;
  DWORD out_length = 0;
  const int rc =
      EncryptionAES(rec.data + nx::kPageHeaderSize, static_cast<DWORD>(rec.length - nx::kPageHeaderSize),
                    key.key.data(), key.iv.data(), &out, &out_length);
  if (rc != kEncryptOk) {
    Dbg_LogError("Prnt_WriteOneBandData", "EncryptionAES fail, rc = %d", rc);
    return false;
  }
  // The ciphertext may differ in length from the plain data: the record is cut back to its header
  // room and the ciphertext appended, growing the buffer if needed. The encryptor's buffer is
  // freed whether or not the append succeeded.
  rec.length = nx::kPageHeaderSize;
  const bool ok = rec.append(out, out_length);
  MemFree(out);
  return ok;
}

}  // namespace

nx::RecordBuffer::~RecordBuffer() {
  MemFree(data);
}

// Only grows the buffer. Once an allocation has failed, `failed` stays set and every later reserve
// or append is refused. The existing `length` bytes are carried over.
bool nx::RecordBuffer::reserve(SIZE_T bytes) {
  if (failed) return false;
  if (bytes <= capacity) return true;
  auto* bigger = static_cast<BYTE*>(MemAlloc(bytes));
  if (bigger == nullptr) {
    failed = true;
    return false;
  }
  if (length != 0) std::memcpy(bigger, data, length);
  MemFree(data);
  data = bigger;
  capacity = bytes;
  return true;
}

bool nx::RecordBuffer::append(const BYTE* bytes, SIZE_T count) {
  // An empty append reports whether the buffer is still usable.
  if (count == 0) return !failed;
  // Grows to the larger of the needed size and one and a half times the capacity. Example:
  // capacity 1000, length 990, append 20 gives max(1010, 1500) = 1500.
  if (length + count > capacity && !reserve(std::max(length + count, capacity + capacity / 2))) return false;
  std::memcpy(data + length, bytes, count);
  length += count;
  return true;
}

bool nx::RecordBuffer::shrink_to_fit() {
  // Records wait in the page ring until their turn to be written: sized for the whole bitmap, 30 of
  // them hold some 130 MB for pages whose data is a few hundred kilobytes.
  constexpr SIZE_T kSlack = 64 * 1024;
  // Shrinks only when more than 64 KiB is unused. A failed allocation leaves the buffer as it was.
  // An empty record gets a 1-byte allocation.
  if (failed || data == nullptr || capacity - length <= kSlack) return true;
  auto* fitted = static_cast<BYTE*>(MemAlloc(length == 0 ? 1 : length));
  if (fitted == nullptr) return false;
  std::memcpy(fitted, data, length);
  MemFree(data);
  data = fitted;
  capacity = length == 0 ? 1 : length;
  return true;
}

// Hands the buffer to the caller, who frees it with MemFree. The object is left empty.
BYTE* nx::RecordBuffer::release() {
  BYTE* p = data;
  data = nullptr;
  capacity = length = 0;
  return p;
}

bool nx::page_is_two_bit(const PageJob* lpJob) {
  return (lpJob->PrinterFeature & pf::k1200As600Bits2) && lpJob->PrintQuality == 1200 &&
         lpJob->Print1200As600;
}

nx::PageRecordHeader nx::page_record_header_of(const PageJob* lpJob) {
  PageRecordHeader h;
  const bool two_bit = page_is_two_bit(lpJob);
  // `rawSize` uses the 2-bit line width when the page is coded at 2 bits per sample.
  const LONG line = two_bit ? two_bit_line_bytes(lpJob->fmWidth) : line_bytes_for_width(lpJob->fmWidth);
  h.width = static_cast<DWORD>(lpJob->fmWidth);
  h.height = static_cast<DWORD>(lpJob->fmHeight);
  h.rawSize = static_cast<DWORD>(line) * static_cast<DWORD>(lpJob->fmHeight);
  h.dataSize = lpJob->CompressedSize;
  h.blackDots = lpJob->BlackDots;
  h.paperCode =
      (lpJob->DriverFeature & kHeronLongPaper) ? kLongPaperCode : static_cast<BYTE>(lpJob->PrinterPaper);
  h.mediaCode = static_cast<BYTE>(lpJob->PrinterMedia);
  h.trayCode = static_cast<BYTE>(lpJob->PrinterTray);
  // Collate types 0 and 1 are both written as 0.
  h.collateType = lpJob->CollateType >= 2 ? static_cast<BYTE>(lpJob->CollateType) : 0;
  h.bitsPerSample = two_bit ? 2 : 1;
  h.colourMode = lpJob->TwinColorEnable ? 2 : 1;
  h.monoType = static_cast<BYTE>(lpJob->MonoType & 0xFF);
  h.compressMode = static_cast<BYTE>(lpJob->compressMode);
  return h;
}

SIZE_T Prnt_OutputCompression(const PageJob* lpJob, const BYTE* bits, LONG width, LONG height, LONG lineBytes,
                              nx::RecordBuffer& out, float* jbigTimer) {
  DbgScope scope("Prnt_OutputCompression");
  const auto start = std::chrono::steady_clock::now();
  SIZE_T produced = 0;
  // Mode 0 copies the raw lines; every other mode goes through the JBIG encoder.
  if (lpJob->compressMode == 0) {
    Dbg_Log("Prnt_OutputCompression", "COMPRESS_NONE");
    const SIZE_T bytes = static_cast<SIZE_T>(lineBytes) * static_cast<SIZE_T>(height);
    if (out.append(bits, bytes)) produced = bytes;
  } else {
    Dbg_Log("Prnt_OutputCompression", "COMPRESS_JBIG");
    const SIZE_T before = out.length;
    const std::size_t n =
        nx::jbig_encode_page(bits, static_cast<ULONG>(width), static_cast<ULONG>(height), lpJob->JBig_order,
                             lpJob->JBig_options, [&out](std::span<const std::byte> chunk) {
                               // A failed append ends the encoding by throwing std::bad_alloc from
                               // the chunk callback.
                               if (!out.append(reinterpret_cast<const BYTE*>(chunk.data()), chunk.size()))
                                 throw std::bad_alloc();
                             });
    // `produced` counts the bytes appended since `before`. It is 0 if the encoder returned 0 or
    // any append failed.
    produced = (n != 0 && !out.failed) ? out.length - before : 0;
  }
  const std::chrono::duration<float> took = std::chrono::steady_clock::now() - start;
  // The timer accumulates seconds across calls; it is never reset here.
  if (jbigTimer != nullptr) *jbigTimer += took.count();
  return produced;
}

// Writes the header over the first kPageHeaderSize bytes of `buffer`, the room that
// build_page_record leaves at the front of the record. It always returns TRUE.
BOOL PJL_WritePageHeaderType2(const PageJob* lpJob, BYTE* buffer, DWORD* length) {
  nx::write_page_record_header(
      nx::page_record_header_of(lpJob),
      std::span<std::byte, nx::kPageHeaderSize>(reinterpret_cast<std::byte*>(buffer), nx::kPageHeaderSize));
  if (length != nullptr) *length = static_cast<DWORD>(nx::kPageHeaderSize);
  Dbg_Log("PJL_WritePageHeaderType2", "GDI header = %d", static_cast<int>(nx::kPageHeaderSize));
  return TRUE;
}

BOOL Prnt_EndPage(PageJob* lpJob) {
  (void)lpJob;
  return TRUE;
}

bool nx::build_page_record(PageJob* lpJob, float* jbigTimer) {
  if (lpJob == nullptr) return false;
  PageJob& j = *lpJob;
  // The 1-bit page.
  const LONG width = j.fmWidth, height = j.fmHeight;
  const LONG line = nx::line_bytes_for_width(width);
  // The page is refused when the stride is shorter than a packed line or the bitmap buffer is
  // smaller than stride times height.
  if (j.fmBits == nullptr || width <= 0 || height <= 0 || j.fmWidthBytes < line ||
      j.fmSize < static_cast<SIZE_T>(j.fmWidthBytes) * static_cast<SIZE_T>(height)) {
    Dbg_LogError("Prnt_WriteOneBandData", "no 1-bit page to send (%d x %d, %d bytes per line)",
                 static_cast<int>(width), static_cast<int>(height), static_cast<int>(j.fmWidthBytes));
    return FALSE;
  }
  if (j.fmWidthBytes != line) {
    pack_rows(j.fmBits, height, j.fmWidthBytes, line);
    j.fmWidthBytes = line;
  }
  BYTE* bits = j.fmBits;
  const SIZE_T raw = static_cast<SIZE_T>(line) * static_cast<SIZE_T>(height);
  // Toner saving and the data pattern change the bitmap before its black dots are counted.
  if ((j.PrinterFeature & pf::kTonerSaveSim) && j.TonerSaving)
    Prnt_SimulateTonerSaving_new(bits, raw, j.resolutionID);
  if (dummy_pattern_wanted(lpJob)) Prnt_AddDataPattern(bits, width, height, line);
  j.BlackDots = Prnt_CountBlackDots(bits, raw);
  nx::notify_record_bitmap(lpJob, bits, width, height, line);
  // The bitmap as it is coded: twice as wide in 2-bit mode.
  const bool two_bit = nx::page_is_two_bit(lpJob);
  const LONG coded_width = two_bit ? 2 * width : width;
  const LONG coded_line = two_bit ? nx::two_bit_line_bytes(width) : line;
  const SIZE_T coded_raw = static_cast<SIZE_T>(coded_line) * static_cast<SIZE_T>(height);
  nx::RecordBuffer rec;
  // Reserves header room, the coded raw size and kRecordSlack in one allocation, so most pages
  // never reallocate while the encoder appends.
  if (!rec.reserve(nx::kPageHeaderSize + coded_raw + kRecordSlack)) {
    Dbg_LogError("Prnt_WriteOneBandData", "lock outcmdBufHdl Fail!");
    return FALSE;
  }
  // The header bytes are left unset here; PJL_WritePageHeaderType2 fills them when the record is
  // sent directly.
  rec.length = nx::kPageHeaderSize;
  // A blank page carries just these 2 bytes, with no compression and no checksum.
  if (j.DrvBlank) {
    const BYTE blank[2] = {0xFF, 0x02};
    (void)rec.append(blank, sizeof blank);
  } else {
    BYTE* coded = bits;
    if (two_bit) {
      // The 2-bit bitmap is a separate buffer, freed once compression is done.
      coded = static_cast<BYTE*>(MemAlloc(coded_raw));
      if (coded == nullptr) {
        Dbg_LogError("Prnt_WriteOneBandData", "lock outcmdBufHdl Fail!");
        return FALSE;
      }
      nx::expand_to_two_bits(bits, width, height, line, coded);
    }
    DWORD checksum = 0;
    // The checksum is taken over the uncompressed coded bitmap. Mode 4 on a kQuillChip device uses
    // the newer sum; mode 3, or mode 4 without that feature, uses the old one.
    if (has_checksum(j.compressMode)) {
      checksum = (j.compressMode == 4 && (j.DriverFeature & kQuillChip))
                     ? Prnt_DataPatternChkSum(coded, coded_width, height, coded_line)
                     : Prnt_DataPatternChkSum_old(coded, coded_width, height, coded_line);
    }
    const SIZE_T produced =
        Prnt_OutputCompression(lpJob, coded, coded_width, height, coded_line, rec, jbigTimer);
    if (two_bit) MemFree(coded);
    // With no output the record holds only the header, so data_size becomes 0 and the page is
    // rejected below.
    if (produced == 0) {
      rec.length = nx::kPageHeaderSize;
    } else {
      // In modes 1 and 3 the JBIG header is stripped; drop_jbig_header returns the length that
      // remains.
      if (j.compressMode == 1 || j.compressMode == 3)
        rec.length = nx::kPageHeaderSize +
                     nx::drop_jbig_header(rec.data + nx::kPageHeaderSize, rec.length - nx::kPageHeaderSize);
      // The checksum follows the possibly stripped data and is added only when some data exists.
      if (has_checksum(j.compressMode) && rec.length > nx::kPageHeaderSize) {
        BYTE sum[4];
        nx::put_checksum(sum, checksum);
        (void)rec.append(sum, sizeof sum);
      }
    }
  }
  // Any failed append makes data_size 0, so a record that could be truncated is not sent.
  const SIZE_T data_size = rec.failed ? 0 : rec.length - nx::kPageHeaderSize;
  // A page for a printer that takes only encrypted data is never sent in clear.
  if (data_size == 0 || ((j.PrinterFeature & pf::kAES) && !encrypt_in_place(lpJob, rec))) {
    Dbg_LogError("Prnt_WriteOneBandData", "no data to send!");
    return FALSE;
  }
  // CompressedSize counts everything after the header, including the checksum and any encryption.
  j.CompressedSize = static_cast<DWORD>(data_size);
  // The record (header room and data) replaces the bitmap until it is stored or framed.
  (void)rec.shrink_to_fit();
  const SIZE_T record_length = rec.length;
  MemFree(j.fmBits);
  // From here fmBits holds the record, and fmSize and CurPageDataLen both give its full length
  // including the header.
  j.fmBits = rec.release();
  j.fmSize = record_length;
  j.CurPageDataLen = static_cast<DWORD>(record_length);
  // RecordBuilt tells Prnt_WriteOneBandData not to build this page again.
  j.RecordBuilt = 1;
  return true;
}

BOOL Prnt_WriteOneBandData(PageJob* lpJob, DWORD writtenIndex, float* jbigTimer) {
  DbgScope scope("Prnt_WriteOneBandData");
  if (lpJob == nullptr) return FALSE;
  PageJob& j = *lpJob;
  // 1 to 9, unless the page data was already built where the page was processed.
  if (!j.RecordBuilt && !nx::build_page_record(lpJob, jbigTimer)) return FALSE;
  // Cleared at once, so the next page placed in this job starts with a fresh build.
  j.RecordBuilt = 0;
  const SIZE_T record_length = j.CurPageDataLen;
  // A record must hold some data after its header.
  if (j.fmBits == nullptr || record_length <= nx::kPageHeaderSize) return FALSE;
  // Pages stored for a later output order.
  if (j.fMySpool) {
    SpoolPageHeader h{};
    h.width = static_cast<DWORD>(j.fmWidth);
    h.height = static_cast<DWORD>(j.fmHeight);
    h.BlackDotCount = j.BlackDots;
    h.compressedSize = j.CompressedSize;
    // `dataLen` excludes the header room. Only the data after it is stored; the spooled copy
    // carries its facts in SpoolPageHeader instead.
    h.dataLen = static_cast<DWORD>(record_length - nx::kPageHeaderSize);
    h.fwPaper = static_cast<DWORD>(static_cast<WORD>(j.PrinterPaper));
    h.FirstPageOri = static_cast<WORD>(j.FirstPageOri);
    const BYTE* data = j.fmBits + nx::kPageHeaderSize;
    const BOOL stored = j.JobBuildEnable ? MISC_SP_WritePageData(j.SpoolFile, &h, data)
                                         : SP_WritePageFile(j.SavePath, writtenIndex, &h, data);
    if (!stored) {
      Dbg_LogError("Prnt_WriteOneBandData", "write spool fail");
      return FALSE;
    }
    // The page lives in its spool file now; the bitmap is not needed any more.
    nx::free_page_bitmap(lpJob);
    j.DataPresent = 0;
    j.flag |= PAGEJOB_RECORD_READY;
    return TRUE;
  }
  // Only GDI and FAX jobs have a page header to write.
  if (!(j.DriverFeature & (kGDI | kFAX))) {
    Dbg_LogError("Prnt_WriteOneBandData", "PJL_WritePageHeader fail!");
    return FALSE;
  }
  DWORD header_length = 0;
  // The header goes into the record's own front bytes, and DataPresent marks the record for
  // Prnt_FlushPage to send.
  PJL_WritePageHeaderType2(lpJob, j.fmBits, &header_length);
  Prnt_EndPage(lpJob);
  j.DataPresent = 1;
  j.flag |= PAGEJOB_RECORD_READY;
  return TRUE;
}
