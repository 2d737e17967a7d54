// Recognition of the job stream's elements at the start of the buffer, and the job header scan.
//
// The buffer is read as a zero-terminated text from its first byte, as the render driver's stream
// allows: the PJL parts carry no zero byte, and a page record's first zero is the one after its
// "GDI" tag. A search never looks past the buffered bytes (what lies behind them is stale data of
// earlier blocks, not part of the stream).
#include <algorithm>
#include <cstring>
#include <string_view>

#include "lm-private.h"
#include "nx/dbglog.h"
#include "nx/le-bytes.h"
#include "nx/pagerecord-header.h"
#include "nx/pjl-keywords.h"
#include "nx/prnt-encrypt.h"
#include "nx/strings.h"

namespace {

using nx::page_header_field_info;
using nx::PageHeaderField;
using nx::pjl_command_info;
using nx::PjlCommand;

constexpr std::size_t npos = std::string_view::npos;

// "@PJL ENTER LANGUAGE=NXGDI" and its line end: the last line of every job header.
constexpr std::string_view kHeaderMarker = "@PJL ENTER LANGUAGE=NXGDI\r\n";
static_assert(kHeaderMarker.size() == 27 &&
              kHeaderMarker.starts_with(pjl_command_info(PjlCommand::EnterLanguage).prefix) &&
              kHeaderMarker.ends_with(nx::kPjlLineEnd));

// UEL "@PJL" "@PJL INFO CONFIG" UEL: a program asks for the printer's capabilities.
constexpr std::string_view kCapabilityCommand = "\x1b%-12345X@PJL\r\n@PJL INFO CONFIG\r\n\x1b%-12345X";
static_assert(kCapabilityCommand.size() == 42 && kCapabilityCommand.starts_with(nx::kUel) &&
              kCapabilityCommand.ends_with(nx::kUel));

constexpr std::string_view kEndOfJob = "@PJL EOJ";
static_assert(kEndOfJob == pjl_command_info(PjlCommand::Eoj).prefix);
constexpr std::string_view kUel = nx::kUel;
static_assert(kUel.size() == 9);

// The page record header: ESC "E", then the tag "GDI" and a zero byte. Offsets below are counted
// from the "G" of the tag, as the stream's readers have always counted them.
constexpr std::string_view kPageStart =
    "\x1b"
    "EGDI";
constexpr DWORD kTagOffset = page_header_field_info(PageHeaderField::Tag).offset;
constexpr DWORD kTagDataSize = page_header_field_info(PageHeaderField::DataSize).offset - kTagOffset;
constexpr DWORD kTagWidth = page_header_field_info(PageHeaderField::Width).offset - kTagOffset;
constexpr DWORD kTagPaper = page_header_field_info(PageHeaderField::PaperCode).offset - kTagOffset;
constexpr DWORD kTagTray = page_header_field_info(PageHeaderField::TrayCode).offset - kTagOffset;
constexpr DWORD kTagHeaderEnd = nx::kPageHeaderSize - kTagOffset;
static_assert(kTagOffset == 2 && kTagDataSize == 16 && kTagPaper == 24 && kTagTray == 26 &&
              kTagHeaderEnd == 32);

// Job header options.
constexpr std::string_view kDuplexOn = "DUPLEX=ON";
constexpr std::string_view kAutoSelectOn = "@PJL SET AUTOSELECT=ON";
static_assert(kAutoSelectOn.starts_with(pjl_command_info(PjlCommand::AutoSelect).prefix));
constexpr std::string_view kStoreJob = nx::kPjlJobTypeStore;
static_assert(kStoreJob == "TYPE=STOREPRN");
constexpr std::string_view kJobNameKey = "JOBNAME=";
constexpr std::string_view kEncryptionOn = "@PJL SET ENCRYPTION = SSL";
static_assert(kEncryptionOn.starts_with(pjl_command_info(PjlCommand::Encryption).prefix) &&
              kEncryptionOn.ends_with(nx::kPjlEncryptionSsl));
constexpr std::string_view kFaxJob = pjl_command_info(PjlCommand::FaxJob).prefix;
static_assert(kFaxJob == "@PJL JOB TYPE =PCFAX");
constexpr DWORD kMaxJobNameBytes = 259;

// Bytes kept back when a full buffer is forwarded although nothing in it was recognised: the start
// of any marker (the longest is the capability command) may lie in them.
constexpr DWORD kKeptTail = static_cast<DWORD>(kCapabilityCommand.size() - 1);

std::size_t find(const BYTE* text, std::size_t length, std::string_view needle, std::size_t from = 0) {
  if (from > length) return npos;
  std::string_view hay(reinterpret_cast<const char*>(text), length);
  return hay.find(needle, from);
}

using nx::le32;

DWORD be32(const BYTE* p) {
  return static_cast<DWORD>(p[3]) | static_cast<DWORD>(p[2]) << 8 | static_cast<DWORD>(p[1]) << 16 |
         static_cast<DWORD>(p[0]) << 24;
}

// How many bytes of page data follow the header of the record whose tag is at `d`; false when more
// bytes must arrive before that can be told.
//
// The header's size field gives the data size before encryption. An encrypted record carries a
// 4-byte ciphertext length N and N bytes instead (N is the size padded to whole AES blocks, always
// larger), so framing it by the size field would leave the rest of the ciphertext in front of the
// next element. An encrypted record is therefore framed by N:
// - in a print job whose header announces encryption ("@PJL SET ENCRYPTION = SSL"), whenever N is
//   a whole number of blocks no larger than the padded size (else the size field is kept, as the
//   record then cannot be ciphertext of this page);
// - in a fax job, whose header never announces it although its pages are encrypted on the same
//   printers, when N is exactly the padded size. Four bytes of plain page data equal that by
//   chance only for one value in 2^32, except a JBIG header (00 00 01 00, the same bytes as the
//   length 65536): that is told apart by its width field, which repeats the page header's width.
// Print jobs without the announcement are never encrypted and are framed by the size field.
bool page_data_length(const LmJobState& s, const BYTE* b, DWORD n, DWORD d, std::uint64_t& length) {
  const DWORD plain = le32(b + d + kTagDataSize);
  length = plain;
  if (!s.encrypted_pages && !s.fax_job) return true;
  if (n < d + kTagHeaderEnd + 4) return false;
  const DWORD cipher = le32(b + d + kTagHeaderEnd);
  const std::uint64_t padded = nx::aes_ciphertext_size(plain);
  if (s.encrypted_pages) {
    if (cipher % nx::kAesBlock == 0 && cipher <= padded) {
      length = 4 + static_cast<std::uint64_t>(cipher);
    } else {
      Dbg_LogError("LM_ParseCommandEx",
                   "encrypted page length %u does not fit the page size %u; framed by the size", cipher,
                   plain);
    }
    return true;
  }
  if (cipher != padded) return true;
  if (cipher == 0x00010000) {
    if (n < d + kTagHeaderEnd + 8) return false;
    const DWORD width = le32(b + d + kTagWidth);
    const DWORD jbig_width = be32(b + d + kTagHeaderEnd + 4);
    if (jbig_width == width || jbig_width == 2 * static_cast<std::uint64_t>(width)) return true;
  }
  length = 4 + static_cast<std::uint64_t>(cipher);
  return true;
}

// `count` without a UTF-8 sequence cut off at its end.
int complete_utf8_length(const char* p, int count) {
  int i = count;
  int continuation = 0;
  while (i > 0 && continuation < 3 && (static_cast<unsigned char>(p[i - 1]) & 0xC0) == 0x80) {
    --i;
    ++continuation;
  }
  if (i == 0) return count;
  const unsigned char lead = static_cast<unsigned char>(p[i - 1]);
  const int need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  return need > continuation ? i - 1 : count;
}

}  // namespace

void LM_ParsePJL(LmJobState& job, const BYTE* text, DWORD length) {
  DbgScope scope("LM_ParsePJL");
  if (find(text, length, kDuplexOn) != npos) {
    job.g_IsDuplexJob = TRUE;
    Dbg_Log("LM_ParsePJL", "is duplex job");
  }
  if (find(text, length, kAutoSelectOn) != npos) {
    job.g_IsAutoSelect = TRUE;
    Dbg_Log("LM_ParsePJL", "Auto select tray on");
  }
  if (find(text, length, kStoreJob) != npos) {
    job.g_IsSecurityJob = TRUE;
    Dbg_Log("LM_ParsePJL", "security job on");
  }
  job.encrypted_pages = find(text, length, kEncryptionOn) != npos;
  job.fax_job = find(text, length, kFaxJob) != npos;

  const std::size_t key = find(text, length, kJobNameKey);
  if (key == npos) return;
  std::size_t start = key + kJobNameKey.size();
  if (start >= length || text[start] != '"') return;
  ++start;
  std::size_t end = start;
  while (end < length && end - start < kMaxJobNameBytes && text[end] != '"') ++end;
  // The render driver writes the name in UTF-8; a name that is not valid UTF-8 comes from another
  // writer and is read in the system's ANSI code page. A name cut at the byte limit loses the
  // incomplete character at its end.
  const char* bytes = reinterpret_cast<const char*>(text + start);
  int count = static_cast<int>(end - start);
  if (end - start == kMaxJobNameBytes) count = complete_utf8_length(bytes, count);
  int made = 0;
  if (count > 0) made = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, count, job.g_JobName, 259);
  if (made <= 0 && end > start)
    made = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(end - start), job.g_JobName, 259);
  job.g_JobName[made > 0 ? made : 0] = 0;
  Dbg_Log("LM_ParsePJL", "job name is %s", nx::to_utf8(job.g_JobName).c_str());
}

BOOL LM_ParseCommandEx(LmJobState& s) {
  DbgScope scope("LM_ParseCommandEx");
  s.g_pIndex = 0;
  const BYTE* b = s.data();
  const DWORD n = s.g_cpbIndex;
  BOOL got = FALSE;

  if (s.g_PageDataLen > 0) {
    // The rest of a page block that was larger than the buffer: it goes on as it arrives.
    s.g_pIndex = static_cast<DWORD>(std::min<std::uint64_t>(n, s.g_PageDataLen));
    s.g_JobState = RASTER_IMAGE_DATA_CMD;
    got = s.g_pIndex > 0;
  } else {
    const DWORD text = static_cast<DWORD>(std::find(b, b + n, BYTE{0}) - b);
    std::size_t at = npos;
    if ((at = find(b, text, kCapabilityCommand)) != npos) {
      s.g_JobState = Capability_CMD;
      s.g_pIndex = static_cast<DWORD>(at + kCapabilityCommand.size());
      Dbg_Log("LM_ParseCommandEx", "Capability_CMD got");
      got = TRUE;
    } else if ((s.g_StreamFlags & kStreamHeaderSeen) == 0 && (at = find(b, text, kHeaderMarker)) != npos) {
      s.g_StreamFlags |= kStreamHeaderSeen;
      s.g_JobState = START_JOB_CMD;
      s.g_pIndex = static_cast<DWORD>(at + kHeaderMarker.size());
      LM_ParsePJL(s, b, s.g_pIndex);
      s.g_PageDataLen = 0;
      Dbg_Log("LM_ParseCommandEx", "PJL header got");
      got = TRUE;
    }
    // A page header is recognised by its whole signature at the first zero byte, not by the first
    // "GDI" in the text: the job header line "@PJL ENTER LANGUAGE=NXGDI" of a later job, or a
    // document name in a comment, holds those letters too, and taking a length from there would
    // misframe the rest of the document.
    if (!got && (s.g_StreamFlags & kStreamHeaderSeen) != 0 && text < n && text >= kPageStart.size() &&
        find(b, text, kPageStart, text - kPageStart.size()) != npos) {
      const DWORD d = text - 3;
      std::uint64_t data = 0;
      if (n >= d + kTagHeaderEnd && page_data_length(s, b, n, d, data)) {
        const std::uint64_t end = d + kTagHeaderEnd + data;
        if (end <= n || end > s.buffer_size) {
          s.g_StreamFlags |= kStreamPageSeen;
          s.g_JobState = RASTER_IMAGE_CMD;
          s.g_PageDataLen = end;
          // A record larger than the whole buffer could never be complete in it: it is forwarded
          // in parts as it arrives, the first part now.
          s.g_pIndex = static_cast<DWORD>(std::min<std::uint64_t>(end, n));
          s.g_PaperId = b[d + kTagPaper];
          if (s.g_PageCount <= 0) s.g_CurTray = b[d + kTagTray];
          s.g_PageCount += 1;
          // A page of a later PJL job of the document reopens the job: its end must be seen again
          // before the document counts as done.
          s.g_JobDone = FALSE;
          Dbg_Log("LM_ParseCommandEx", "GDI header and whole page data got");
          Dbg_Log("LM_ParseCommandEx", "g_PageDataLen = %llu",
                  static_cast<unsigned long long>(s.g_PageDataLen));
          Dbg_Log("LM_ParseCommandEx", "g_PaperId = %d", s.g_PaperId);
          Dbg_Log("LM_ParseCommandEx", "g_CurTray = %d", s.g_CurTray);
          got = TRUE;
        } else {
          Dbg_Log("LM_ParseCommandEx", "GDI page data lenght deficient! current=%u need=%llu", n,
                  static_cast<unsigned long long>(end));
        }
      }
    }
    if (!got && (s.g_StreamFlags & kStreamHeaderSeen) != 0 && (at = find(b, text, kEndOfJob)) != npos) {
      if (std::size_t uel = find(b, text, kUel, at + kEndOfJob.size()); uel != npos) {
        s.g_StreamFlags |= kStreamEndSeen;
        s.g_JobState = END_JOB_CMD;
        s.g_pIndex = static_cast<DWORD>(uel + kUel.size());
        Dbg_Log("LM_ParseCommandEx", "END_JOB_CMD got");
        got = TRUE;
      }
    }
    // A full buffer in which nothing is recognisable can never become an element (every element
    // of the stream fits the buffer or is forwarded in parts): its bytes go out as they are, so
    // the spooler can hand over the rest instead of waiting for room forever.
    if (!got && n == s.buffer_size && n > kKeptTail) {
      s.g_pIndex = n - kKeptTail;
      Dbg_LogError("LM_ParseCommandEx",
                   "nothing recognisable in a full buffer: %u bytes forwarded as they are", s.g_pIndex);
      got = TRUE;
    }
  }
  Dbg_Log("LM_ParseCommandEx", "g_pIndex = %u wait write buffer.", s.g_pIndex);
  if (!got) nx::langmon::pause(50);
  return got;
}
