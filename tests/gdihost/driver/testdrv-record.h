// The test driver's private part of the job settings record (after the 220-byte public part):
// how the driver presents its device and which failures it simulates. Shared by the driver module
// and the tests that build records for it.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "nx/devmode.h"
#include "nx/wintypes.h"

#pragma pack(push, 1)
struct TestDrvPrivate {
  char signature[4];  // "TDRV"
  DWORD banding;      // 1: banding surface (EngMarkBandingSurface), 0: whole-page surface
  DWORD band_height;  // lines per band when banding
  DWORD width;        // printable area, pixels, portrait (swapped for landscape)
  DWORD height;
  LONG offset_x;  // printable area from the paper's corner, pixels
  LONG offset_y;
  DWORD dpi;             // resolution when dmPrintQuality is not positive
  DWORD format;          // BMF_1BPP, BMF_8BPP or BMF_24BPP
  DWORD hooks;           // flHooks asked for; 0 = every drawing hook
  DWORD fail_start_doc;  // 1: DrvStartDoc answers FALSE
  DWORD fail_next_band;  // n > 0: the n-th DrvNextBand of the job answers FALSE
  DWORD fail_reset;      // 1: DrvResetPDEV answers FALSE
  DWORD draw;            // 1: hooks draw through the engine's services; 0: they only log
  char log_path[256];    // calls are appended here, one line each (empty: no log)
  char dump_dir[256];    // finished pages are written here as page-NNN.pbm/pgm/ppm (empty: none)
};
#pragma pack(pop)
static_assert(sizeof(TestDrvPrivate) == 568);
static_assert(offsetof(TestDrvPrivate, banding) == 4);
static_assert(offsetof(TestDrvPrivate, band_height) == 8);
static_assert(offsetof(TestDrvPrivate, width) == 12);
static_assert(offsetof(TestDrvPrivate, height) == 16);
static_assert(offsetof(TestDrvPrivate, offset_x) == 20);
static_assert(offsetof(TestDrvPrivate, offset_y) == 24);
static_assert(offsetof(TestDrvPrivate, dpi) == 28);
static_assert(offsetof(TestDrvPrivate, format) == 32);
static_assert(offsetof(TestDrvPrivate, hooks) == 36);
static_assert(offsetof(TestDrvPrivate, fail_start_doc) == 40);
static_assert(offsetof(TestDrvPrivate, fail_next_band) == 44);
static_assert(offsetof(TestDrvPrivate, fail_reset) == 48);
static_assert(offsetof(TestDrvPrivate, draw) == 52);
static_assert(offsetof(TestDrvPrivate, log_path) == 56);
static_assert(offsetof(TestDrvPrivate, dump_dir) == 312);

// A whole settings record for the test driver: public part (A4-like defaults) + private part.
inline std::vector<BYTE> testdrv_record(const TestDrvPrivate& p) {
  DEVMODEW dm{};
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmSize = DM_SIZE_0x401;
  dm.dmDriverExtra = sizeof(TestDrvPrivate);
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = DMPAPER_A4;
  dm.dmCopies = 1;
  std::vector<BYTE> out(sizeof dm + sizeof p);
  std::memcpy(out.data(), &dm, sizeof dm);
  std::memcpy(out.data() + sizeof dm, &p, sizeof p);
  return out;
}
