// The page job record: a self-contained copy of everything one page needs, so that the page can
// be processed (on the printing thread or on a worker) while the application draws the next one.
//
// The record is filled from the driver context by Page_GetPageSetting and Page_GetMemPage when the
// last band of a page is done, handed to the page processing by Page_PrintOneBand and released
// when its record has been written. Variable name `lpJob`.
#pragma once

#include <array>

#include "nx/atomic-word.h"
#include "nx/paper-tables.h"
#include "nx/wintypes.h"

// Flag word of a page job (and of the page slot that holds it).
inline constexpr DWORD PAGEJOB_IMAGE_RUNNING = 0x80;  // image processing started
inline constexpr DWORD PAGEJOB_IMAGE_DONE = 0x01;     // image processing done
inline constexpr DWORD PAGEJOB_RECORD_READY = 0x02;   // page record assembled (ready to be written)
// The output thread is still at the page (its record may be marked ready already): the page is
// not written, and its slot not released, before this bit goes.
inline constexpr DWORD PAGEJOB_OUTPUT_RUNNING = 0x40;

// Watermark kind of one page.
inline constexpr DWORD PAGEJOB_WM_NONE = 0;
inline constexpr DWORD PAGEJOB_WM_TEXT = 1;
inline constexpr DWORD PAGEJOB_WM_IMAGE = 2;

// Entries of the paper list copied into every context and page job (24 papers, the terminating
// record and one spare).
inline constexpr std::size_t PAPER_LIST_ENTRIES = 26;
using PaperList = std::array<PAPERFORMAT, PAPER_LIST_ENTRIES>;

// One entry of the N-up sheet ring: the sheet being composed from several logical pages.
struct NUPSheet {
  BYTE* hBuf = nullptr;  // the sheet's 1-bit buffer (MemAlloc), nullptr while no sheet is open
  DWORD LineBytes = 0;   // bytes per sheet line
  DWORD Height = 0;      // sheet height in lines
  nx::AtomicWord State;  // logical pages composed into the sheet so far (image threads add to it)
  DWORD reserved = 0;    // 0
  // The sheet's own paper and orientation, set when it is prepared: its pages may come from
  // contexts of another paper or orientation, which the sheet does not follow.
  SHORT Orientation = 0;  // DMORIENT_PORTRAIT / DMORIENT_LANDSCAPE
  SHORT PaperSize = 0;    // paper code of the sheet (the work paper)
};

// One entry of the twin-colour ring: the buffer that receives both colour planes of a page pair,
// the main page above the second-colour page.
struct TwinBuf {
  BYTE* hBuf = nullptr;  // MemAlloc block of 2 x Height lines of LineBytes bytes
  DWORD LineBytes = 0;   // bytes per line of one plane
  DWORD Height = 0;      // lines of one plane
  DWORD InUse = 0;       // 1 while a pair is being merged into it
  DWORD reserved = 0;    // 0
};

struct PageJob {
  // ---- job and flags ----
  HANDLE hPrinter = nullptr;  // the driver's spooler handle of the printer
  DWORD JobId = 0;            // spooler job id
  nx::AtomicWord flag;        // PAGEJOB_* bits; booklet pages get 0x3 at once

  // ---- paper and page settings ----
  SHORT dmPaperSize = 0;     // work paper code (the context's WorkPaperSize)
  SHORT PaperWidth = 0;      // custom paper width in 0.1 mm (codes 0 and 256)
  SHORT PaperLength = 0;     // custom paper length in 0.1 mm (codes 0 and 256)
  DWORD negative = 0;        // 0/1: print negative; 0 for the second page of a twin pair
  DWORD DriverFeature = 0;   // printer data "DriverFeature" bits
  DWORD DriverClass = 0;     // driver class word: 257, 513 (fax), 2050 (XL), 4098 (PS)
  SHORT feeding = 0;         // feed direction: 1 short edge leads, 2 long edge leads
  DWORD TonerSaving = 0;     // 0/1: toner-save switch
  DWORD WMLayout = 0;        // watermark layout word (the item's position word)
  SHORT PrintQuality = 0;    // dmPrintQuality of the settings, dpi
  SHORT YResolution = 0;     // dmYResolution of the settings, dpi
  WORD DuplexMode = 0;       // the context's duplex mode code, 1 when duplex is off
  WORD TwinColorEnable = 0;  // 0/1: twin-colour printing
  DWORD TwinIndex = 0;       // page index within a twin pair: 0 main, 1 second colour
  BYTE TwinColorDiff = 0;    // twin-colour separation threshold 0..255
  SHORT MonoType = 0;        // settings' MonoType, sent in the page header
  BYTE WMRed = 0;            // twin page that carries the watermark: 0 main, 1 second colour

  // ---- halftone and paper list ----
  const BYTE* Halftone_tbl = nullptr;  // threshold table of HalftoneType (owned by the context)
  DWORD ClusterWidth = 0;              // threshold table width in pixels
  DWORD ClusterHeight = 0;             // threshold table height in lines
  DWORD Print1200As600 = 0;            // 0/1: the printer has no true 1200 dpi engine
  PaperList PaperFormat{};             // copy of the context's paper list

  // ---- spooling ----
  DWORD fMySpool = 0;                     // 1: the page goes through the spool page files
  WCHAR SpoolFile[MAX_PATH] = {};         // job-build store or replayed job name
  WCHAR SpoolBookletFile[MAX_PATH] = {};  // booklet page store of this job
  BYTE JobBuildEnable = 0;                // 0/1: job build mode
  WCHAR DispatchFile[MAX_PATH] = {};      // file that receives the job instead of the printer
  SHORT CollateType = 0;                  // settings' Sorting (or 51/52 set by the spool output)
  WCHAR wmAppName[MAX_PATH] = {};         // status monitor program path

  // ---- N-up and twin colour ----
  DWORD NUP = 1;                  // logical pages per sheet: 1, 2, 4, 6, 9, 16
  NUPSheet* pNUPSheet = nullptr;  // the sheet of the context's N-up ring this page goes to
  DWORD NUPBorder = 0;            // border style: 0 none, 1 solid, 2 dashed
  DWORD NUPLayoutStyle = 1;       // page order on the sheet, 1..4
  DWORD NUPWidth = 0;             // N-up cell width in pixels
  DWORD NUPHeight = 0;            // N-up cell height in lines
  TwinBuf* pTwinBuf = nullptr;    // the context's twin ring entry of this page pair

  // ---- watermark and dumps ----
  DWORD SaveBmp = 0;               // debug dump level of intermediate pages (0 = none)
  const BYTE* pWMImage = nullptr;  // the job's watermark image (owned by the context)
  SIZE_T WMImageSize = 0;          // bytes of pWMImage
  DWORD WMMode = PAGEJOB_WM_NONE;  // PAGEJOB_WM_*; fax cover pages always 2
  DWORD WMOption = 0;              // watermark page selection of the settings (WMBGApply)

  // ---- printer codes and output ----
  WORD BookletMode = 0;      // 0, 173 or 174
  SHORT CurrentOri = 0;      // orientation of the page: 1 portrait, 2 landscape
  SHORT dmOrientation = 0;   // settings' dmOrientation
  DWORD resolutionID = 600;  // 600 or 1200
  WORD PrinterTray = 0;      // printer tray code
  WORD PrinterMedia = 0;     // printer media code
  SHORT PrinterPaper = 0;    // printer paper code of the work paper (paper_type)
  DWORD compressMode = 0;    // 0 none, 1..4 JBIG variants
  WORD JBig_order = 0;       // JBIG order byte
  WORD JBig_options = 0;     // JBIG option byte
  DWORD HalftoneType = 0;    // halftone table type 0..8
  WORD PrinterFeature = 0;   // device feature bits from the printer's FEATURE list

  // ---- page geometry and processing ----
  DWORD epPageIndex = 0;       // the context's epPageCount for this page (1 = first page)
  WORD imgScale = 1000;        // scale in 1/1000 (1000 = 100 %)
  LONG XPhys = 0;              // physical page width in pixels
  LONG YPhys = 0;              // physical page height in lines
  LONG outXPhys = 0;           // output width in pixels
  LONG outYPhys = 0;           // output height in lines
  DWORD epType = 0;            // surface type code of the page (0x0101xxxx 1 bit, 0x0108 gray, 0x0118 RGB)
  DWORD density = 0;           // print density 1..7
  DWORD ScaleOption = 0;       // 0 none, 1 fit to page, 2 custom scale
  DWORD FitToPage = 0;         // 0/1
  DWORD PageMargin = 0;        // page margin in 0.1 mm (default 43)
  DWORD DrvBlank = 0;          // developer switch: send every page as blank data
  WORD TextAsBlack = 0;        // 0/1
  BYTE ImageProcType = 0;      // 0 1-bit page, 1 gray halftoned directly, 2 colour with quality path
  DWORD IsPrinterTestApp = 0;  // 1 when the host program is the printer test program
  SHORT FirstPageOri = 0;      // orientation of the first page of the job
  DWORD CoverMode = 0;         // fax cover mode: the context's enableCoverPage (0..3)
  DWORD Faxdpi = 0;            // fax resolution in dpi
  WORD CenterImage = 0;        // 0/1: settings' CenterImage, centre the page on the paper
  WORD Rotate180 = 0;          // 0/1: settings' Rotate180, turn every page by 180 degrees
  DWORD epNband = 0;           // band of the page the record was made at; TotalBand for whole pages
  DWORD TotalBand = 0;         // bands of the page

  // ---- the page bitmap ----
  BYTE* fmBits = nullptr;    // MemAlloc block: fmHeight rows of fmWidthBytes bytes
  LONG fmWidth = 0;          // pixels
  LONG fmHeight = 0;         // lines
  LONG fmWidthBytes = 0;     // bytes per row: (fmWidth + 7) / 8 at 1 bit, fmWidth at 8 bits
  SIZE_T fmSize = 0;         // bytes of fmBits
  DWORD ContinueProc = 0;    // 1: the page is to be sent now (1-up); 0: N-up cell, booklet or held
  DWORD DataPresent = 0;     // 1: fmBits holds the finished page record instead of the bitmap
  DWORD CompressedSize = 0;  // page data bytes before encryption
  DWORD BlackDots = 0;       // set pixels of the processed page
  DWORD CurPageDataLen = 0;  // bytes of the finished page record

  // ---- spool page file and worker timing ----
  WCHAR SavePath[MAX_PATH] = {};  // the job's folder of spool page files (with a trailing separator)
  float ImageProcSeconds = 0;     // s, image steps of this page (summed into the job by the output step)
  float JbigSeconds = 0;          // s, compression of this page done with its image steps
  DWORD RecordBuilt = 0;          // 1: fmBits holds the page data already built (header room in front)
};

// One element of the page ring: the image thread working on the page and the page's record.
struct PageSlot {
  nx::AtomicHandle hImgProcThread;  // image thread of this page, nullptr when none (set by the
                                    // printing thread, joined and cleared by the output thread)
  PageJob Job;
};
