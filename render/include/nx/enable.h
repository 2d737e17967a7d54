// Enabling a device context: the context pool, the identity check, the job values derived from
// the settings, the capabilities handed to the engine and the band geometry.
#pragma once

#include "nx/gdi-types.h"
#include "nx/pdev.h"
#include "nx/wintypes.h"

// ---- context pool ----
// Contexts of the pool, used only under the driver test harness.
inline constexpr int PDEV_POOL_SLOTS = 32;

// Allocates the zero-filled pool of 32 contexts once ("Alloc cache memory fail!" when memory is
// short). TRUE when the pool exists afterwards.
BOOL Enable_InitCachedMem();
// The slot the calling thread owns, or the first free one claimed for it; nullptr when all 32 are
// taken or there is no pool ("Got cache memory fail!").
PDEV* Enable_GetCachedMem();
// Returns a pool slot: its owner becomes 0 and the context is zero-filled.
void Enable_FreeCachedMem(PDEV* lpDevice);

namespace nx {
// Frees the pool (DrvDisableDriver). Slots still in use are zero-filled first.
void release_context_pool();
// Whether the driver runs under the driver test harness: decided once per process from the host
// program's name; tests may set it.
bool under_test_harness();
void set_test_harness(bool on);
// A new context (pool slot under the harness, else its own zero-filled allocation), nullptr on
// failure; and its release ("free PDEV memory"). The release wipes the context first: it holds
// passwords in clear text.
PDEV* new_context();
void delete_context(PDEV* lpDevice);
}  // namespace nx

// ---- identity ----
// The context behind a surface object, or nullptr (see the messages and errors in the .cpp).
PDEV* ValidatePDEVFromSurfObj(SURFOBJ* pso);
namespace nx {
// The context behind a surface by its identity words only (no abort or cancel test); the messages
// name `caller`.
PDEV* pdev_from_surface(SURFOBJ* pso, const char* caller);
}  // namespace nx
// TRUE when the context's identity words are intact.
BOOL Enable_bValidatePDEV(const PDEV* lpDevice);

// ---- job values and capabilities ----
// Turns the settings record, the printer data and the capability lists into the context's job
// values. Always TRUE: missing values take their defaults.
BOOL Enable_FillDevData(HANDLE hPrinter, PDEV* lpDevice, const DEVMODEW* pdmIn, LPCWSTR printerName);
// Fills the engine's device capabilities (cjCaps bytes of pdevcaps are written at most).
void Enable_FillDevCaps(PDEV* lpDevice, ULONG cjCaps, GDIINFO* pdevcaps);
// Fills the engine's device information and creates the palette. FALSE when the palette cannot be
// made.
BOOL Enable_FillDevInfo(PDEV* lpDevice, ULONG cjDevInfo, DEVINFO* pdi);
// Band geometry from curPaper, epType and imgScale; adds the orientation bits to epType.
void Enable_CalBandSzInfo(PDEV* lpDevice);
// Adjusts curPaper to imgScale and the orientation.
void Enable_ResetPaperFormat(PDEV* lpDevice);
// fMySpool: 1 when pages must go through the spool page files.
DWORD Enable_SaveToFileCheck(PDEV* lpDevice);

namespace nx {
// curPaper for paper `paperCode` (custom sizes from the settings' width and length) at the job's
// resolution and margin (none for fax jobs and long paper), then Enable_ResetPaperFormat.
void compute_cur_paper(PDEV* lpDevice, SHORT paperCode);
// Whether the first copy is output from the spool page files while the job is still drawn
// (PDEV_QUICK2PAGE_ONECOPY): one rule for the enable, a settings change and every document start.
bool quick_first_copy(const PDEV* lpDevice);
// Frees what a context holds besides its surfaces (tables, palette, job buffers, rings) and closes
// the driver's own printer handle; pointers are cleared.
void release_context_resources(PDEV* lpDevice);
// The band height Enable_CalBandSzInfo chooses for a page of `pageLines` lines of `stripeBytes`
// bytes (the divisor search over the 16 MiB budget). `noBanding` is set when the page is one band.
DWORD band_height_for(DWORD pageLines, DWORD stripeBytes, bool* noBanding);
// The worker budget for `availableMB` MB of free memory: false (threads off) below 201 MB, else
// *threadMax = min(available - 200, 500) / page unit, limited to 1..30; the unit is 16 MB (600 dpi,
// 1 bit), 60 MB (600 dpi colour), 64 MB (1200 dpi, 1 bit) or 240 MB (1200 dpi colour).
bool thread_budget(DWORD availableMB, bool res1200, bool oneBit, DWORD* threadMax);
// The code read when the driver was enabled (read now when it was not).
DWORD driver_os_version();
// Windows 5.x (code 0x10000100) and the "old windows system" test (low 24 bits at most 0x100).
constexpr bool is_windows5(DWORD code) {
  return code == 0x10000100;
}
constexpr bool is_old_windows(DWORD code) {
  return (code & 0xFFFFFF) <= 0x100;
}
}  // namespace nx
