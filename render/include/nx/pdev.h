// The driver context: one per enabled device context, created by DrvEnablePDEV, zero-filled at
// creation and checked by its identity words (BeginID, size, EndID) at every entry point.
// Variable name `lpDevice`.
//
// Threads: the engine calls one context from one thread at a time (the printing thread). The
// worker threads read their page job copies, not the context, except the page ring and the
// counters of m_JobData, which are atomics.
#pragma once

#include <array>

#include "nx/atomic-word.h"
#include "nx/gdi-types.h"
#include "nx/pagejob.h"
#include "nx/paper-tables.h"
#include "nx/settings-record.h"
#include "nx/wintypes.h"
#include "nx/wm-store.h"

namespace nx {
struct ImagingContext;
}

// ---- identity ----
inline constexpr DWORD PDEV_BEGIN_ID = 0x73745044;  // bytes "DPts"
inline constexpr DWORD PDEV_END_ID = 0x656e5044;    // bytes "DPne"

// ---- surface type codes (epType): upper 16 bits the surface format, low byte the orientation ----
inline constexpr DWORD DEV_1BPP = 0x01010000;
inline constexpr DWORD DEV_4BPP = 0x01040000;
inline constexpr DWORD DEV_8BPP = 0x01080000;
inline constexpr DWORD DEV_16BPP = 0x01100000;
inline constexpr DWORD DEV_24BPP_RGB = 0x01180000;
inline constexpr DWORD DEV_ORI_LANDSCAPE = 0x22;
inline constexpr DWORD DEV_ORI_PORTRAIT = 0x11;

// A surface is 1-bit when epType minus 0x01010000 is below 0x10000.
constexpr bool is_1bit_surface(DWORD epType) {
  return epType - DEV_1BPP < 0x10000;
}
// The surface format (BMF_*) of a type code.
constexpr ULONG surface_format(DWORD epType) {
  switch (epType & 0xFFFF0000u) {
    case DEV_1BPP:
      return BMF_1BPP;
    case DEV_4BPP:
      return BMF_4BPP;
    case DEV_8BPP:
      return BMF_8BPP;
    case DEV_16BPP:
      return BMF_16BPP;
    default:
      return BMF_24BPP;
  }
}

// ---- job flag word (flags) ----
inline constexpr DWORD PDEV_QUICK2PAGE_DONE_ONE = 0x40000000;  // hardware duplex built its sheet order
inline constexpr DWORD PDEV_QUICK2PAGE_ONECOPY = 0x20000000;   // first copy output while drawing
inline constexpr DWORD PDEV_WM_IMAGE = 0x10000000;             // an image watermark is active
inline constexpr DWORD PDEV_WM_TEXT = 0x02000000;              // a text watermark is active
inline constexpr DWORD PDEV_JOB_STARTED = 0x01000000;          // DrvStartDoc done, until Page_ResourceFree
inline constexpr DWORD PDEV_HEADER_WRITTEN = 0x00000100;       // the PJL job header has been written

// ---- duplex mode codes (DuplexMode, the settings' DuplexEx) ----
inline constexpr WORD DUPLEX_OFF = 0;
inline constexpr WORD DUPLEX_UNSPECIFIED = 1;  // duplex asked for, neither edge set

inline constexpr DWORD DEF_SCALE_UNIT = 1000;         // imgScale of 100 %
inline constexpr DWORD PAGE_MARGIN_DEFAULT = 43;      // 0.1 mm
inline constexpr DWORD PAGE_SLOTS = 30;               // page ring entries
inline constexpr DWORD NUP_RING_ENTRIES = 30;         // N-up sheet ring and twin ring entries
inline constexpr SIZE_T OUT_CMD_BUF_SIZE = 18000000;  // bytes of the output command buffer

// Text of the pay-print exchange (8-bit, 512 bytes each).
inline constexpr std::size_t ATM_TEXT_BYTES = 512;
// Watermark item record of the watermark store (stored format, bytes).

// The worker state of a job: the page ring and the counters the printing thread, the output thread
// and the image threads share.
struct JobData {
  std::array<PageSlot, PAGE_SLOTS> Slot{};  // page n uses Slot[n % ThreadJBIGMax]
  nx::AtomicWord ExitAllThread;             // 1: stop every worker and every wait (cancel or end of job)
  HANDLE hJBIGThread = nullptr;             // the output thread, nullptr when none
  HANDLE hReserved = nullptr;               // nullptr
  DWORD m_CurPage = 0;                      // pages handed to image threads
  nx::AtomicWord PageCount;                 // pages whose records were written (the next page to write)
  DWORD reserved1 = 0;                      // 0
  nx::AtomicWord WrittenPages;              // written-page index used for record assembly and spool files
  DWORD LastDuplexOut = 0;                  // sheets already flushed early from the spool files
  nx::AtomicWord DumpNumber;                // pay-print record copies written ("%s-%d"), from 0 per job
  DWORD reserved2 = 0;                      // 0
  DWORD SlotCount = 0;                      // slots in use for this job (= ThreadJBIGMax)
  float fJBIGTime = 0;                      // s, compression time of the job
  float fImageCreateTime = 0;               // s, page creation (band accumulation) time of the job
  float fImageProcTime = 0;                 // s, page processing time of the job
  DWORD PageStartTick = 0;                  // ms tick when the current page started
  // 1: a page record could not be written to the spooler after its retries (a full disk, a failed
  // spool file): the job ends as failed instead of waiting for a write that cannot succeed.
  nx::AtomicWord WriteFailed;
};

struct PDEV {
  // ---- identity and handles ----
  DWORD BeginID = 0;                // PDEV_BEGIN_ID
  DWORD CurrentID = 0;              // ms tick when the context was enabled; carried over by DrvResetPDEV
  DWORD PDEVSize = 0;               // sizeof(PDEV)
  DWORD epType = 0;                 // surface type code: DEV_* | orientation bits
  DWORD flags = 0;                  // PDEV_* job flags
  HANDLE hPrinter = nullptr;        // the driver's own spooler handle of the printer (printer data, jobs)
  HANDLE hEngPrinter = nullptr;     // the engine's printer handle: only for EngWritePrinter
  WCHAR pwDocName[MAX_PATH] = {};   // document name without any folder
  BYTE ImageProcType = 0;           // 0 1-bit, 1 gray halftoned directly, 2 colour quality path
  char JobNameTick[MAX_PATH] = {};  // decimal ms tick taken at DrvStartDoc (PJL job name)
  WORD cCopiesIndex = 0;            // index of the copy being produced
  DWORD TolloWorkType = 0;          // pay-print work type, printer data "AtmMode"
  WORD NetPortKind = 0;             // network port kind (0 = not a network port)
  WCHAR PrinterMAC[64] = {};        // printer MAC address text
  WCHAR pwPrinterIP[64] = {};       // printer IP address text

  // ---- printer-wide configuration ----
  DWORD DriverFeature = 0;         // printer data "DriverFeature"
  DWORD DriverClass = 0;           // 2050 XL, 4098 PS, 513 fax, else 257
  WCHAR wmINIFile[MAX_PATH] = {};  // watermark ini file, printer data "wmINIFile"
  DWORD Language = 0;              // printer data "Language"
  DWORD LocalPrinter = 0;          // 1: XL/PS class or a port whose name starts with "usb"
  WCHAR PortName[MAX_PATH] = {};   // port of the printer (level-2 information)
  DWORD PrinterAttributes = 0;     // attribute bits of the printer (level-2 information)

  // ---- surfaces ----
  BYTE* pBandBufMem = nullptr;                   // main band plane: bandBufSz bytes (MemAlloc)
  HBITMAP hsurf = nullptr;                       // engine bitmap over pBandBufMem
  HSURF hsurf1 = nullptr;                        // the device surface handed to the engine
  SURFOBJ* psurf = nullptr;                      // locked hsurf
  HDEV hdev = nullptr;                           // the engine's device (DrvCompletePDEV)
  BYTE* pTwinBufMem = nullptr;                   // second-colour band plane (twin colour)
  HBITMAP hTwinBitmap = nullptr;                 // engine bitmap over pTwinBufMem
  SURFOBJ* pTwinSurf = nullptr;                  // locked hTwinBitmap
  BYTE* pBitBltBufMem = nullptr;                 // 24-bit drawing plane (twin colour with quality mode)
  HBITMAP hBitBltBitmap = nullptr;               // engine bitmap over pBitBltBufMem
  SURFOBJ* pBitBltSurf = nullptr;                // locked hBitBltBitmap
  HPALETTE hpal = nullptr;                       // the device palette (Enable_FillDevInfo)
  DWORD BrushOrgModX = 0;                        // halftone cluster width, brush origin modulus in pixels
  DWORD BrushOrgModY = 0;                        // halftone cluster height, brush origin modulus in lines
  DWORD ulHorzRes = 0;                           // pixels reported to the engine
  DWORD ulVertRes = 0;                           // lines reported to the engine
  DWORD IsPrinterTestApp = 0;                    // 1: the host program's name starts with "PrinterTest"
  nx::ImagingContext* GraphSurf = nullptr;       // scale context of the main plane, per page
  nx::ImagingContext* GraphSurf_Twin = nullptr;  // scale context of the twin plane, per page
  BYTE* pHTPattern = nullptr;  // gamma-mapped thresholds handed to the engine (MemAlloc, table size)
  // Rectangles of the last complex clip a pattern fill enumerated (Pat_EnumClipLines), reused while
  // the clip keeps its unique number; freed by DrvDisableSurface.
  RECTL* pClipRects = nullptr;  // MemAlloc, cClipRects entries
  ULONG cClipRects = 0;         // rectangles in pClipRects
  ULONG ClipRectsUniq = 0;      // unique number of the clip they came from

  // ---- band geometry ----
  DWORD NoBanding = 0;      // 1: the whole page is one band
  DWORD stripeBytes = 0;    // bytes per band line
  DWORD bandBufSz = 0;      // bytes of one band plane
  DWORD bandBufH = 0;       // band height in lines ("PG_Down")
  DWORD bandBufW = 0;       // band width in pixels, multiple of 32 ("PG_Cross")
  DWORD BandSizeW = 0;      // current band width reported to the engine, pixels
  DWORD BandSizeH = 0;      // current band height reported to the engine, lines
  DWORD reserved4[2] = {};  // 0
  LONG BandOrgX = 0;        // current band origin, pixels (-1 when the page is complete)
  LONG BandOrgY = 0;        // current band origin, lines (-1 when the page is complete)
  DWORD TotalBand = 0;      // bands per page
  DWORD epNband = 0;        // band counter within the page: 0 before the first band
  DWORD LastBandH = 0;      // lines of the last band of a page

  // ---- settings read at enable time ----
  DWORD PageMargin = 0;    // 0.1 mm, default 43
  DWORD DrvBlank = 0;      // developer switch: blank page data
  DWORD reserved5 = 0;     // 0
  DWORD SaveBmp = 0;       // debug page dump level
  float fTimeDraw = 0;     // s, drawing time of the current page
  float fTimeColor = 0;    // s, twin-colour split time of the current page
  float fTimeScale = 0;    // s, scaling time of the current page
  DWORD hInJBIGBuf = 0;    // bandBufH / 4
  DWORD compressMode = 0;  // 0 none, 1 JBIG without header, 2 with header, 3/4 with checksum
  WORD JBig_order = 0;     // JBIG order byte
  WORD JBig_options = 0;   // JBIG option byte
  WORD JBig_reserved = 0;  // 0

  // ---- the job settings record (validated) ----
  ENVIRONMENT dm{};

  // ---- page-to-page memory ----
  SHORT Last_dmPaperSize = 0;   // paper code of the previous page
  SHORT Last_orientation = 0;   // orientation of the previous page
  PAPERFORMAT Last_curPaper{};  // paper format of the previous page
  SHORT Last_feeding = 0;       // feed direction of the previous page
  SHORT FirstPageOri = 0;       // orientation of the first page of the job

  // ---- spooling ----
  DWORD fMySpool = 0;                     // 1: pages go through the spool page files
  WCHAR SpoolFile[MAX_PATH] = {};         // job-build store, or the stored job replayed
  BYTE JobBuildEnable = 0;                // 0/1
  BYTE FlushJobBuildData = 0;             // 1: this job replays the job-build store
  SHORT CollateType = 0;                  // settings' Sorting
  WCHAR DispatchFile[MAX_PATH] = {};      // file that receives the job instead of the printer
  DWORD JobSize = 0;                      // bytes written for the job
  DWORD JobChecksum = 0;                  // 32-bit wrapping sum of the bytes written
  WCHAR SpoolBookletFile[MAX_PATH] = {};  // booklet page store

  // ---- booklet ----
  WORD BookletSheets = 0;   // sheets per group, from BookletSheets ("%d of sheet to divide")
  BYTE BookletBinding = 0;  // 0 left, 1 right
  WORD BookletMode = 0;     // 0, 173 or 174

  // ---- halftone ----
  BYTE* Halftone_tbl = nullptr;  // threshold table of HalftoneType (MemAlloc)
  DWORD ClusterWidth = 0;        // table width in pixels
  DWORD ClusterHeight = 0;       // table height in lines

  // ---- worker state ----
  JobData m_JobData;

  // ---- N-up ----
  DWORD NUP = 1;                                     // pages per sheet: 1, 2, 4, 6, 9, 16
  DWORD NUPBorder = 0;                               // 0 none, 1 solid, 2 dashed
  DWORD NUPLayoutStyle = 1;                          // 1..4
  std::array<NUPSheet, NUP_RING_ENTRIES> NUPRing{};  // sheets being composed
  DWORD NUPWidth = 0;                                // cell width in pixels
  DWORD NUPHeight = 0;                               // cell height in lines
  LONG NUPIndex = -1;  // current sheet of NUPRing, advanced modulo 30; -1 before the first
  std::array<TwinBuf, NUP_RING_ENTRIES> TwinRing{};  // twin-colour pair buffers
  DWORD TwinBufIdx = 0;                              // current entry of TwinRing

  // ---- watermark ----
  SHORT MonoType = 0;               // settings' MonoType (0 in twin colour)
  WMITEM WM{};                      // the watermark item named by wmName
  BYTE* pWMImage = nullptr;         // watermark image (MemAlloc), also the fax cover bitmap
  SIZE_T WMImageSize = 0;           // bytes of pWMImage
  WCHAR wmFileName[MAX_PATH] = {};  // the job's watermark file

  // ---- page counters and page buffers ----
  DWORD epPageCount = 0;           // logical pages received in this job, blank pages included
  DWORD PageCountBak = 0;          // copy of epPageCount for the fax cover page
  DWORD PageStartCount = 0;        // page starts of the job
  BYTE* feedingBuf = nullptr;      // whole-page buffer (MemAlloc)
  BYTE* feedingBufTwin = nullptr;  // whole-page buffer of the second colour (MemAlloc)
  SIZE_T feedingBufSz = 0;         // bytes of each whole-page buffer
  DWORD FeedLines = 0;             // lines copied into feedingBuf
  DWORD FeedLinesTwin = 0;         // lines copied into feedingBufTwin

  // ---- derived page settings ----
  WORD DuplexMode = 0;        // 0, 1, 170..174
  WORD DuplexEnable = 0;      // 0/1
  WORD Accessory = 0;         // 1: the duplex unit may be used
  WORD ImageNumOfPage = 1;    // images per application page: 1, 2 with twin colour
  SHORT WorkPaperSize = 0;    // paper code of the sheet actually printed
  DWORD WorkPaperAttrib = 0;  // attribute word of that paper
  SHORT orientation = 0;      // 1 portrait, 2 landscape
  SHORT feeding = 0;          // 1 short edge leads, 2 long edge leads
  WORD imgScale = 1000;       // 1/1000 ("DEF_SCALE_UNIT" = 100 %)
  WORD TextAsBlack = 0;       // 0/1
  WORD TwinColorEnable = 0;   // 0/1
  BYTE TwinColorDiff = 0;     // twin-colour separation threshold 0..255
  BYTE FixedPaperSize = 0;    // settings' FixedPaperSize
  PAPERFORMAT curPaper{};     // paper format of the current page
  PaperList PaperFormat{};    // the printer's paper list

  // ---- output settings ----
  DWORD cCopies = 0;                       // copies the driver still produces in this document
  DWORD CopiesAsked = 0;                   // copies asked of every document (settings or escape), >= 1
  DWORD epPageCollate = 0;                 // 0/1
  DWORD epPageReverse = 0;                 // 0/1
  DWORD FitToPage = 0;                     // 0/1
  DWORD WMBGApply = 0;                     // watermark pages: 0 all but the first, 1 all, 2 first only
  BYTE WMRed = 0;                          // twin page carrying the watermark: 0 main, 1 second colour
  DWORD density = 0;                       // 1..7
  DWORD TonerSaving = 0;                   // 0/1
  DWORD negative = 0;                      // 0/1
  WORD PrinterTray = 0;                    // printer tray code
  WORD PrinterMedia = 0;                   // printer media code
  DWORD resolutionID = 600;                // 600 or 1200
  WORD PrinterFeature = 0;                 // device feature bits
  DWORD JobId = 0;                         // spooler job id
  DWORD ScaleOption = 0;                   // 0 none, 1 fit to page, 2 custom
  DWORD ScaleToPage = 0;                   // paper code to fit on
  DWORD HalftoneType = 0;                  // 0..8
  DWORD Print1200As600 = 0;                // 0/1
  DWORD Faxdpi = 0;                        // dpi
  DWORD enableCoverPage = 0;               // 0 none, 1 still to send, 3 sent, 2 sender line on every page
  LONG DelayTime = 0;                      // fax delay in seconds
  WCHAR SecID[34] = {};                    // secure-print identifier
  WCHAR SecPassWord[17] = {};              // secure-print password (clear text, never logged)
  DWORD SecRemoveFile = 0;                 // secure-print job limit (HOLDLIMIT)
  DWORD SecLevel = 0;                      // 0 none, 1 or 2
  DWORD JobStartTick = 0;                  // ms tick at DrvStartDoc
  DWORD AccountingEnable = 0;              // 0/1
  WCHAR ActName[29] = {};                  // accounting name
  WCHAR ActPWD[29] = {};                   // accounting password (clear text, never logged)
  char AtmAuthCode[ATM_TEXT_BYTES] = {};   // pay-print authorisation code
  char AtmOrderNo[ATM_TEXT_BYTES] = {};    // pay-print order number
  char AtmAppIP[ATM_TEXT_BYTES] = {};      // pay-print application IP
  char AtmAppPort[ATM_TEXT_BYTES] = {};    // pay-print application port
  char AtmNotifyUrl[ATM_TEXT_BYTES] = {};  // pay-print notify URL
  char AtmCheckUrl[ATM_TEXT_BYTES] = {};   // pay-print check-authorisation-code URL
  char AtmPrintType[ATM_TEXT_BYTES] = {};  // pay-print print type (number in text)
  char AtmDumpName[ATM_TEXT_BYTES] = {};   // pay-print dump name (PATHNAME)
  WORD AtmDuplex = 0;                      // pay-print duplex switch
  WORD AtmDuplexMode = 0;                  // pay-print duplex mode
  DWORD ATM_COPIES = 0;                    // pay-print copies, 0 = none
  ULONGLONG hEscapeDC = 0;                 // device context handle given by escape 6001
  BYTE* outCmdBuf = nullptr;               // output command buffer, OUT_CMD_BUF_SIZE bytes (MemAlloc)

  // ---- first page, threads, paths ----
  SHORT m_PaperID = 0;             // paper code of the first page, kept for the job
  SHORT m_PaperWidth = 0;          // custom width of the first page, 0.1 mm
  SHORT m_PaperLength = 0;         // custom length of the first page, 0.1 mm
  DWORD m_SurfaceSelect = 0;       // plane selection of the drawing hooks
  WORD EnableThreadJBIG = 0;       // 0/1: worker threads
  DWORD ThreadJBIGMax = 0;         // slots in the ring, 1..30
  WCHAR wmAppName[MAX_PATH] = {};  // status monitor program, printer data "wmAppName"
  WCHAR SavePath[MAX_PATH] = {};   // the job's temporary folder, with a trailing separator
  WCHAR BasePath[MAX_PATH] = {};   // base folder for temporary files (path selector 0)

  // ---- end marker ----
  DWORD EndID = 0;  // PDEV_END_ID, the last field
};
