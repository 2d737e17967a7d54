// A graphics driver for the engine host's tests: every entry point, every drawing hook, each call
// logged with the arguments that show how the engine drives a driver (contexts, band origins,
// clip rectangles, brush origins), drawing through the engine's services into its own band
// memory and, on request, writing the finished pages as PNM files.
//
// Its settings come from the private part of the job settings record (testdrv-record.h).
// Contexts are numbered 1, 2, ... in the order they are enabled; log lines carry "#n".
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nx/gdi-services.h"
#include "nx/gdi-types.h"
#include "testdrv-record.h"

namespace {

// The engine calls one context at a time and the tests run one job at a time.
int g_next_context = 1;
// DrvDisableDriver gets no context, so the log path of the most recently enabled context is kept
// here and cleared once DisableDriver has been written.
std::string g_last_log;  // DrvDisableDriver comes after the last context is gone

// The job's state; created by DrvStartDoc and handed to a new context by DrvResetPDEV, as a real
// driver hands over its job buffers.
struct Job {
  // Incremented by DrvStartPage before a page is drawn, so the first dumped page is page-001.
  int pages = 0;
  // Counts DrvNextBand calls over the whole job, not per page, for `fail_next_band`.
  int next_band_calls = 0;
};

// One per enabled device; the DHPDEV the engine hands back to every hook is this object's address.
struct Context {
  int id = 0;
  // Either the record's private part or the defaults set in DrvEnablePDEV.
  TestDrvPrivate cfg{};
  HDEV hdev = nullptr;
  HANDLE printer = nullptr;  // the spooler handle the engine enabled us with
  HPALETTE palette = nullptr;
  // Printable size after the landscape swap, and the resolution actually used.
  LONG width = 0, height = 0, dpi = 0;
  ULONG format = BMF_1BPP;
  // Derived from `format`: 8, 24, or 1 for anything else.
  int bpp = 1;
  // Lines per band; the whole page height when not banding.
  LONG band_height = 0;
  // Bytes per band row, padded to a multiple of 4.
  std::size_t stride = 0;
  // Handed to EngCreateBitmap as the band bitmap's bits, so it must not be resized while
  // `band_bitmap` exists, or the surface would point at freed storage.
  std::vector<BYTE> band_memory;
  HBITMAP band_bitmap = nullptr;
  SURFOBJ* band = nullptr;  // the band plane the hooks draw on
  HSURF device_surface = nullptr;
  // Page coordinates of the current band's top-left corner; (-1, -1) after the last band of a
  // page.
  POINTL origin{};
  std::vector<BYTE> page;  // the assembled page (only with a dump folder)
  Job* job = nullptr;      // owned; moved to the new context by DrvResetPDEV
  GDIINFO gdiinfo{};
};

// 4 x 4 ordered-dither thresholds (1..255) for the engine's halftoning.
BYTE g_threshold[16] = {16, 144, 48, 176, 208, 80, 240, 112, 64, 192, 32, 160, 255, 128, 224, 96};

// The format attribute lets the compiler check the arguments against `fmt` as it does for printf.
void log_line(const Context* c, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Opens, appends one line and closes each time, so every line is on disk as soon as it is logged
// and each context can write to its own path; a null context, an empty path or a failed open drops
// the line.
void log_line(const Context* c, const char* fmt, ...) {
  if (c == nullptr || c->cfg.log_path[0] == '\0') return;
  std::FILE* f = std::fopen(c->cfg.log_path, "a");
  if (f == nullptr) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(f, fmt, ap);
  va_end(ap);
  std::fputc('\n', f);
  std::fclose(f);
}

// Valid only for the handle returned by DrvEnablePDEV.
Context* from(DHPDEV d) {
  return reinterpret_cast<Context*>(d);
}
Context* from(SURFOBJ* pso) {
  // The surface's owning device handle; a null surface gives a null context.
  return pso != nullptr ? from(pso->dhpdev) : nullptr;
}

std::string rect(const RECTL* r) {
  // "-" in a log line marks an argument that was not passed.
  if (r == nullptr) return "-";
  return std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
         std::to_string(r->bottom);
}
std::string point(const POINTL* p) {
  if (p == nullptr) return "-";
  return std::to_string(p->x) + "," + std::to_string(p->y);
}

// T(bounds) trivial, R(bounds) one rectangle, C(r1)(r2)... complex (every rectangle).
std::string clip(CLIPOBJ* pco) {
  if (pco == nullptr) return "none";
  if (pco->iDComplexity == DC_TRIVIAL) return "T(" + rect(&pco->rclBounds) + ")";
  if (pco->iDComplexity == DC_RECT) return "R(" + rect(&pco->rclBounds) + ")";
  std::string out = "C";
  // Asks for every rectangle of the clip region (FALSE: not only those inside the bounds), in any
  // order, with no limit on the count.
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
  // The buffer layout CLIPOBJ_bEnum fills: a count followed by up to 8 rectangles.
  struct {
    ULONG c;
    RECTL r[8];
  } batch;
  BOOL more;
  do {
    // Each call fills at most 8 rectangles and returns TRUE while more remain, so the last partial
    // batch is still appended after it returns FALSE.
    more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
    for (ULONG i = 0; i < batch.c; ++i) out += "(" + rect(&batch.r[i]) + ")";
  } while (more);
  return out;
}

void fill_white(Context* c) {
  // 0xFF bytes are white in every format: palette index 1 in the black-and-white palette, 255 in 8
  // bits and FF FF FF in 24 bits.
  std::memset(c->band_memory.data(), 0xFF, c->band_memory.size());
}

// Copies the band's rows into the page at `origin.y`, stopping at the page bottom. For a 480-line
// page with 100-line bands and origin.y 400, rows 400 to 479 are copied and the remaining 20 band
// rows are dropped; without a dump folder `page` is empty and nothing happens.
void save_band(Context* c, LONG rows) {
  if (c->page.empty()) return;
  for (LONG y = 0; y < rows && c->origin.y + y < c->height; ++y) {
    std::memcpy(c->page.data() + static_cast<std::size_t>(c->origin.y + y) * c->stride,
                c->band_memory.data() + static_cast<std::size_t>(y) * c->stride, c->stride);
  }
}

void dump_page(Context* c) {
  // The job supplies the page number for the file name, so no file is written outside a job.
  if (c->page.empty() || c->job == nullptr) return;
  const char* ext = c->bpp == 1 ? "pbm" : c->bpp == 8 ? "pgm" : "ppm";
  char name[400];
  std::snprintf(name, sizeof name, "%s/page-%03d.%s", c->cfg.dump_dir, c->job->pages, ext);
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) return;
  // Binary PNM: P4 for 1 bit, P5 for 8 bits, P6 for 24 bits; only the gray and colour forms carry
  // the maximum value 255.
  std::fprintf(f, "P%d\n%ld %ld\n%s",
               c->bpp == 1   ? 4
               : c->bpp == 8 ? 5
                             : 6,
               static_cast<long>(c->width), static_cast<long>(c->height), c->bpp == 1 ? "" : "255\n");
  // Unpadded output row: a 641-pixel 1-bit row is (641 + 7) / 8 = 81 bytes, a 24-bit row width * 3
  // bytes.
  const std::size_t row_bytes = (static_cast<std::size_t>(c->width) * c->bpp + 7) / 8;
  std::vector<BYTE> row(row_bytes);
  for (LONG y = 0; y < c->height; ++y) {
    const BYTE* s = c->page.data() + static_cast<std::size_t>(y) * c->stride;
    for (std::size_t i = 0; i < row_bytes; ++i) {
      if (c->bpp == 1) {
        row[i] = static_cast<BYTE>(~s[i]);  // our planes: 1 = white; PBM: 1 = black
      } else if (c->bpp == 24 && i % 3 == 0) {
        row[i] = s[i + 2];
        row[i + 1] = s[i + 1];
        row[i + 2] = s[i];
      } else if (c->bpp == 8) {
        row[i] = s[i];
      }
    }
    // After the inversion the padding bits beyond the width would read as black, so they are
    // cleared: width 641 leaves 1 bit, mask 0xFF << 7 truncated to a byte is 0x80.
    if (c->bpp == 1 && c->width % 8 != 0) row[row_bytes - 1] &= static_cast<BYTE>(0xFF << (8 - c->width % 8));
    std::fwrite(row.data(), 1, row_bytes, f);
  }
  std::fclose(f);
}

// ---- driver and context --------------------------------------------------------------------------

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps, GDIINFO* pgi,
                     ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR, HANDLE hPrinter) {
  // Owned through the returned handle until DrvDisablePDEV deletes it.
  auto* c = new Context();
  c->id = g_next_context++;
  c->hdev = hdev;
  c->printer = hPrinter;
  // Defaults: a small whole-page 1-bit device.
  TestDrvPrivate& cfg = c->cfg;
  // These defaults stand unless a record with a matching private part is passed.
  std::memcpy(cfg.signature, "TDRV", 4);
  cfg.width = 640;
  cfg.height = 480;
  cfg.dpi = 300;
  cfg.format = BMF_1BPP;
  cfg.draw = 1;
  SHORT orientation = DMORIENT_PORTRAIT, quality = 0;
  if (pdm != nullptr) {
    DEVMODEW dm{};
    // Only the public part is copied into the local; the private part is read straight from `pdm`.
    std::memcpy(&dm, pdm, sizeof dm);
    orientation = dm.dmOrientation;
    quality = dm.dmPrintQuality;
    // The private part starts dmSize bytes into the record and is taken only when dmDriverExtra is
    // large enough and the signature matches.
    if (dm.dmDriverExtra >= sizeof(TestDrvPrivate)) {
      TestDrvPrivate p;
      std::memcpy(&p, reinterpret_cast<const BYTE*>(pdm) + dm.dmSize, sizeof p);
      if (std::memcmp(p.signature, "TDRV", 4) == 0) cfg = p;
    }
  }
  // The record's strings are forced to end inside their arrays before fopen and snprintf read
  // them.
  cfg.log_path[sizeof cfg.log_path - 1] = '\0';
  cfg.dump_dir[sizeof cfg.dump_dir - 1] = '\0';
  g_last_log = cfg.log_path;
  c->width = static_cast<LONG>(cfg.width);
  c->height = static_cast<LONG>(cfg.height);
  // Landscape swaps the printable area, e.g. 640 x 480 becomes 480 x 640.
  if (orientation == DMORIENT_LANDSCAPE) std::swap(c->width, c->height);
  // A positive dmPrintQuality overrides the configured dpi.
  c->dpi = quality > 0 ? quality : static_cast<LONG>(cfg.dpi);
  c->format = cfg.format;
  c->bpp = c->format == BMF_8BPP ? 8 : c->format == BMF_24BPP ? 24 : 1;
  // The band is clamped to the page: a band_height of 1000 on a 480-line page gives 480.
  c->band_height = cfg.banding ? std::min<LONG>(static_cast<LONG>(cfg.band_height), c->height) : c->height;
  // A band height of 0 means the whole page.
  if (c->band_height <= 0) c->band_height = c->height;

  // The driver supplies no pattern surfaces; every slot is set to null.
  for (ULONG i = 0; i < cPat && phsurfPatterns != nullptr; ++i) phsurfPatterns[i] = nullptr;
  GDIINFO& g = c->gdiinfo;
  g.ulVersion = 0x500;
  g.ulTechnology = DT_RASPRINTER;
  // Millimetres from pixels: 640 pixels at 300 dpi give 162560 / 3000 = 54 after integer division.
  g.ulHorzSize = static_cast<ULONG>(c->width * 254 / (c->dpi * 10));
  g.ulVertSize = static_cast<ULONG>(c->height * 254 / (c->dpi * 10));
  g.ulHorzRes = static_cast<ULONG>(c->width);
  g.ulVertRes = static_cast<ULONG>(c->height);
  // 24 bits per pixel is reported whatever the band plane's format.
  g.cBitsPixel = 24;
  g.cPlanes = 1;
  g.ulNumColors = static_cast<ULONG>(-1);
  g.ulLogPixelsX = g.ulLogPixelsY = static_cast<ULONG>(c->dpi);
  g.ulDACRed = g.ulDACGreen = g.ulDACBlue = 8;
  g.ulAspectX = g.ulAspectY = static_cast<ULONG>(c->dpi);
  // At 300 dpi: 300 * 1415 / 1000 = 424, plus 1 gives 425.
  g.ulAspectXY = static_cast<ULONG>(c->dpi * 1415 / 1000 + 1);
  g.xStyleStep = g.yStyleStep = 1;
  // 300 dpi gives 12.
  g.denStyleStep = c->dpi / 25;
  g.ptlPhysOffset = POINTL{cfg.offset_x, cfg.offset_y};
  // The offsets turn with the printable area in landscape.
  if (orientation == DMORIENT_LANDSCAPE) std::swap(g.ptlPhysOffset.x, g.ptlPhysOffset.y);
  // The paper is the printable area plus the offset on both sides, e.g. 640 + 2 * offset_x wide.
  g.szlPhysSize = SIZEL{c->width + 2 * g.ptlPhysOffset.x, c->height + 2 * g.ptlPhysOffset.y};
  g.ulNumPalReg = static_cast<ULONG>(-1);
  g.ulDevicePelsDPI = static_cast<ULONG>(c->dpi);
  g.ulHTPatternSize = HT_PATSIZE_USER;
  g.ulHTOutputFormat = c->bpp == 1 ? HT_FORMAT_1BPP : c->bpp == 8 ? HT_FORMAT_8BPP : HT_FORMAT_24BPP;
  g.flHTFlags = HT_FLAG_PRINT_DRAFT_MODE;
  g.cxHTPat = g.cyHTPat = 4;
  // All three channels share the one 16-entry threshold table.
  g.pHTPatA = g.pHTPatB = g.pHTPatC = g_threshold;
  // At most cjCaps bytes are written, so a smaller buffer from the engine is not overrun; DEVINFO
  // below is copied the same way.
  if (pgi != nullptr) std::memcpy(pgi, &g, std::min<std::size_t>(cjCaps, sizeof g));

  if (c->bpp == 1) {
    // Index 0 is black and index 1 white, which is why fill_white's set bits are white and
    // dump_page inverts them for PBM.
    ULONG bw[2] = {0x000000, 0xFFFFFF};
    c->palette = EngCreatePalette(PAL_INDEXED, 2, bw, 0, 0, 0);
  } else {
    // The BGR palette matches the byte order that dump_page reverses for PPM.
    c->palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  }
  DEVINFO di{};
  di.flGraphicsCaps = GCAPS_HALFTONE | GCAPS_MONO_DITHER | GCAPS_COLOR_DITHER | GCAPS_DONTJOURNAL |
                      GCAPS_FONT_RASTERIZER | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL | GCAPS_BEZIERS;
  di.iDitherFormat = c->format;
  di.cxDither = di.cyDither = 4;
  di.hpalDefault = c->palette;
  if (pdi != nullptr) std::memcpy(pdi, &di, std::min<std::size_t>(cjDevInfo, sizeof di));
  log_line(c, "EnablePDEV#%d %ldx%ld dpi=%ld bpp=%d %s", c->id, static_cast<long>(c->width),
           static_cast<long>(c->height), static_cast<long>(c->dpi), c->bpp,
           cfg.banding ? "banding" : "whole");
  // The context pointer itself is the device handle; from() undoes this cast.
  return reinterpret_cast<DHPDEV>(c);
}

void DrvCompletePDEV(DHPDEV d, HDEV hdev) {
  // The handle given at completion replaces the one from enabling; EnableSurface uses it to
  // associate its surfaces.
  from(d)->hdev = hdev;
  log_line(from(d), "CompletePDEV#%d", from(d)->id);
}

BOOL DrvResetPDEV(DHPDEV old_pdev, DHPDEV new_pdev) {
  Context* o = from(old_pdev);
  Context* n = from(new_pdev);
  // Logged with the new context's settings, so the line lands in the new log path.
  log_line(n, "ResetPDEV#%d->#%d", o->id, n->id);
  // On failure the job stays with the old context, which frees it when disabled.
  if (n->cfg.fail_reset) return FALSE;
  n->job = o->job;  // the job moves; the old context must not free it
  o->job = nullptr;
  return TRUE;
}

void DrvDisablePDEV(DHPDEV d) {
  Context* c = from(d);
  log_line(c, "DisablePDEV#%d", c->id);
  if (c->palette != nullptr) EngDeletePalette(c->palette);
  // Frees a job that was never ended by DrvEndDoc; deleting a null job does nothing.
  delete c->job;
  delete c;
}

HSURF DrvEnableSurface(DHPDEV d) {
  Context* c = from(d);
  // 640 pixels at 1 bit give (640 + 31) / 32 * 4 = 80 bytes; at 24 bits (15360 + 31) / 32 * 4 =
  // 1920 bytes.
  c->stride = ((static_cast<std::size_t>(c->width) * c->bpp + 31) / 32) * 4;
  c->band_memory.assign(c->stride * static_cast<std::size_t>(c->band_height), 0xFF);
  // Top-down rows over `band_memory`; no zero fill is asked for because the memory was just filled
  // white.
  c->band_bitmap = EngCreateBitmap(SIZEL{c->width, c->band_height}, static_cast<LONG>(c->stride), c->format,
                                   BMF_TOPDOWN | BMF_NOZEROINIT, c->band_memory.data());
  if (c->band_bitmap == nullptr) return nullptr;
  // The band bitmap is associated with no hooks, so the engine's own services draw on it when the
  // hooks forward to them.
  EngAssociateSurface(reinterpret_cast<HSURF>(c->band_bitmap), c->hdev, 0);
  c->band = EngLockSurface(reinterpret_cast<HSURF>(c->band_bitmap));
  // The device surface carries the context as its driver handle and is the surface the engine
  // calls the hooks for; it is only as tall as one band.
  c->device_surface =
      EngCreateDeviceSurface(reinterpret_cast<DHSURF>(c), SIZEL{c->width, c->band_height}, c->format);
  if (c->band == nullptr || c->device_surface == nullptr) return nullptr;
  if (c->cfg.banding) EngMarkBandingSurface(c->device_surface);
  // A `hooks` value of 0 in the record means every drawing hook listed here.
  const FLONG hooks = c->cfg.hooks != 0
                          ? c->cfg.hooks
                          : HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_PLGBLT | HOOK_TEXTOUT | HOOK_PAINT |
                                HOOK_STROKEPATH | HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_LINETO |
                                HOOK_COPYBITS | HOOK_TRANSPARENTBLT | HOOK_ALPHABLEND | HOOK_GRADIENTFILL;
  EngAssociateSurface(c->device_surface, c->hdev, hooks);
  log_line(c, "EnableSurface#%d band=%ldx%ld", c->id, static_cast<long>(c->width),
           static_cast<long>(c->band_height));
  return c->device_surface;
}

void DrvDisableSurface(DHPDEV d) {
  Context* c = from(d);
  log_line(c, "DisableSurface#%d", c->id);
  // The band is unlocked before its bitmap is deleted; nulling the pointers afterwards makes a
  // second call skip the deletes.
  if (c->band != nullptr) EngUnlockSurface(c->band);
  if (c->band_bitmap != nullptr) EngDeleteSurface(reinterpret_cast<HSURF>(c->band_bitmap));
  if (c->device_surface != nullptr) EngDeleteSurface(c->device_surface);
  c->band = nullptr;
  c->band_bitmap = nullptr;
  c->device_surface = nullptr;
}

void DrvDisableDriver() {
  // Written to the most recently enabled context's log; with no log path nothing is written.
  if (g_last_log.empty()) return;
  if (std::FILE* f = std::fopen(g_last_log.c_str(), "a")) {
    std::fputs("DisableDriver\n", f);
    std::fclose(f);
  }
  g_last_log.clear();
}

// ---- document and pages ----------------------------------------------------------------------------

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR doc, DWORD job_id) {
  Context* c = from(pso);
  std::string name;
  // The document name is narrowed to ASCII for the log, with '?' for other characters; a null name
  // logs as empty.
  for (const WCHAR* p = doc; p != nullptr && *p != 0; ++p) name += *p < 0x80 ? static_cast<char>(*p) : '?';
  // A job already present (handed over by DrvResetPDEV) continues, keeping its page and band
  // counters.
  const bool continued = c->job != nullptr;
  log_line(c, "StartDoc#%d doc=\"%s\" job=%lu%s", c->id, name.c_str(), static_cast<unsigned long>(job_id),
           continued ? " continued" : "");
  // A simulated failure returns before any job is created.
  if (c->cfg.fail_start_doc) return FALSE;
  if (!continued) c->job = new Job();
  return TRUE;
}

BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl) {
  Context* c = from(pso);
  log_line(c, "EndDoc#%d fl=%lu", c->id, static_cast<unsigned long>(fl));
  // Pages after this, until the next StartDoc, neither count nor dump.
  delete c->job;
  c->job = nullptr;
  return TRUE;
}

BOOL DrvStartPage(SURFOBJ* pso) {
  Context* c = from(pso);
  log_line(c, "StartPage#%d", c->id);
  if (c->job != nullptr) ++c->job->pages;
  // With a dump folder each page gets a fresh white buffer; without one `page` stays empty, and
  // save_band and dump_page do nothing.
  if (c->cfg.dump_dir[0] != '\0') c->page.assign(c->stride * static_cast<std::size_t>(c->height), 0xFF);
  c->origin = POINTL{0, 0};
  fill_white(c);
  return TRUE;
}

BOOL DrvSendPage(SURFOBJ* pso) {
  Context* c = from(pso);
  log_line(c, "SendPage#%d", c->id);
  // Without banding the band plane holds the whole page, so all `height` rows are saved before the
  // dump.
  save_band(c, c->height);
  dump_page(c);
  fill_white(c);
  return TRUE;
}

BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl) {
  Context* c = from(pso);
  // Every page's banding starts at the top with a white band.
  c->origin = POINTL{0, 0};
  *pptl = c->origin;
  fill_white(c);
  log_line(c, "StartBanding#%d %s", c->id, point(pptl).c_str());
  return TRUE;
}

ULONG DrvQueryPerBandInfo(SURFOBJ* pso, PERBANDINFO* pbi) {
  Context* c = from(pso);
  pbi->bRepeatThisBand = FALSE;
  // The last band may be shorter: a 480-line page with 200-line bands at origin.y 400 reports 80
  // lines.
  pbi->szlBand = SIZEL{c->width, std::min(c->band_height, c->height - c->origin.y)};
  pbi->ulHorzRes = static_cast<ULONG>(c->width);
  pbi->ulVertRes = static_cast<ULONG>(c->height);
  log_line(c, "QueryPerBandInfo#%d %ldx%ld", c->id, static_cast<long>(pbi->szlBand.cx),
           static_cast<long>(pbi->szlBand.cy));
  return TRUE;
}

BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl) {
  Context* c = from(pso);
  // Without a job the count is 0, which never equals a positive `fail_next_band`.
  const int n = c->job != nullptr ? ++c->job->next_band_calls : 0;
  if (c->cfg.fail_next_band != 0 && static_cast<DWORD>(n) == c->cfg.fail_next_band) {
    log_line(c, "NextBand#%d failed", c->id);
    return FALSE;
  }
  // A full band is saved; save_band itself stops at the page bottom.
  save_band(c, c->band_height);
  c->origin.y += c->band_height;
  if (c->origin.y >= c->height) {
    dump_page(c);
    // Past the bottom the page is complete; (-1, -1) returned through `pptl` tells the engine
    // there are no more bands on this page.
    c->origin = POINTL{-1, -1};
  }
  fill_white(c);
  *pptl = c->origin;
  log_line(c, "NextBand#%d %s", c->id, point(pptl).c_str());
  return TRUE;
}

ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  Context* c = from(pso);
  std::string hex;
  static const char kDigits[] = "0123456789ABCDEF";
  // The whole input is logged as upper-case hex, two digits per byte.
  for (ULONG i = 0; i < cjIn && pvIn != nullptr; ++i) {
    const BYTE b = static_cast<const BYTE*>(pvIn)[i];
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  log_line(c, "Escape#%d %lu in=%s out=%lu", c->id, static_cast<unsigned long>(iEsc), hex.c_str(),
           static_cast<unsigned long>(cjOut));
  if (iEsc == QUERYESCSUPPORT && cjIn >= 4) {
    DWORD q;
    std::memcpy(&q, pvIn, 4);
    // Nonzero answers that the queried escape is one of the three handled here.
    return q == QUERYESCSUPPORT || q == SETCOPYCOUNT || q == PASSTHROUGH;
  }
  if (iEsc == PASSTHROUGH) {
    // A 2-byte little-endian count, then the data, written to the spooler job as it is.
    if (cjIn < 2 || pvIn == nullptr) return 0;
    const BYTE* in = static_cast<const BYTE*>(pvIn);
    // The count comes from the 2-byte header but never exceeds the bytes present: 05 00 followed
    // by 3 bytes gives min(5, 3) = 3.
    const DWORD count = std::min<DWORD>(in[0] | (in[1] << 8), cjIn - 2);
    DWORD written = 0;
    // Without a spooler handle the data is dropped and the count is still returned.
    if (c->printer != nullptr && !EngWritePrinter(c->printer, const_cast<BYTE*>(in + 2), count, &written))
      return 0;
    return count;
  }
  // Any other escape fills the output buffer with 0xAB bytes and reports success, so a test can
  // see the buffer was reached.
  if (pvOut != nullptr) std::memset(pvOut, 0xAB, cjOut);
  return 1;
}

ULONG DrvDitherColor(DHPDEV, ULONG, ULONG, ULONG*) {
  // Every colour is left to the engine's halftoning.
  return DCR_HALFTONE;
}
ULONG DrvGetGlyphMode(DHPDEV, FONTOBJ*) {
  // Glyphs are asked for as bitmaps.
  return FO_GLYPHBITS;
}

BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ*,
                     ULONG iHatch) {
  // A null target gives a null context, logged as context 0.
  Context* c = from(psoTarget);
  log_line(c, "RealizeBrush#%d hatch=%lu pattern=%ldx%ld", c != nullptr ? c->id : 0,
           static_cast<unsigned long>(iHatch), psoPattern ? static_cast<long>(psoPattern->sizlBitmap.cx) : 0L,
           psoPattern ? static_cast<long>(psoPattern->sizlBitmap.cy) : 0L);
  // The 16-byte realization holds nothing; success only means the allocation worked.
  return BRUSHOBJ_pvAllocRbrush(pbo, 16) != nullptr;
}

// ---- drawing hooks: log, then draw on the band plane through the engine -------------------------------

bool drawing(Context* c) {
  // With `draw` 0 the hooks only log and report success.
  return c != nullptr && c->cfg.draw != 0;
}

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4) {
  Context* c = from(psoTrg);
  log_line(c, "BitBlt#%d dest=%s src=%s clip=%s org=%s rop4=%04lX", c->id, rect(prclTrg).c_str(),
           point(pptlSrc).c_str(), clip(pco).c_str(), point(pptlBrush).c_str(),
           static_cast<unsigned long>(rop4));
  // Brush origins arrive in page coordinates; the band plane needs them relative to the band.
  POINTL org =
      pptlBrush != nullptr ? POINTL{pptlBrush->x - c->origin.x, pptlBrush->y - c->origin.y} : POINTL{};
  // When not drawing, the short-circuit returns TRUE without calling the engine; otherwise the
  // rebased origin is passed only if one was given.
  return !drawing(c) || EngBitBlt(c->band, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo,
                                  pptlBrush != nullptr ? &org : nullptr, rop4);
}

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
  Context* c = from(psoDest);
  log_line(c, "CopyBits#%d dest=%s src=%s srcbpp=%lu clip=%s", c->id, rect(prclDest).c_str(),
           point(pptlSrc).c_str(), static_cast<unsigned long>(psoSrc != nullptr ? psoSrc->iBitmapFormat : 0),
           clip(pco).c_str());
  // Not drawing: the call has been logged and reports success.
  if (!drawing(c)) return TRUE;
  // A gray or colour source on a 1-bit plane is halftoned, as a printer driver does, with the
  // screen anchored at the page's corner so that it continues from band to band.
  if (c->bpp == 1 && psoSrc != nullptr && psoSrc->iBitmapFormat != BMF_1BPP) {
    // The source rectangle has the destination's size, so the stretch only halftones and does not
    // scale.
    RECTL src{pptlSrc->x, pptlSrc->y, pptlSrc->x + (prclDest->right - prclDest->left),
              pptlSrc->y + (prclDest->bottom - prclDest->top)};
    // The halftone screen is placed at the page corner in band coordinates: with the band at page
    // row 200, (0, -200) makes band row 0 use the pattern row of page row 200.
    POINTL ht{-c->origin.x, -c->origin.y};
    return EngStretchBlt(c->band, psoSrc, nullptr, pco, pxlo, nullptr, &ht, prclDest, &src, nullptr,
                         HALFTONE);
  }
  return EngCopyBits(c->band, psoSrc, pco, pxlo, prclDest, pptlSrc);
}

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  Context* c = from(psoDest);
  log_line(c, "StretchBlt#%d dest=%s src=%s clip=%s org=%s mode=%lu", c->id, rect(prclDest).c_str(),
           rect(prclSrc).c_str(), clip(pco).c_str(), point(pptlHTOrg).c_str(),
           static_cast<unsigned long>(iMode));
  // Halftone origins are rebased to the band like brush origins; without one, (0, 0) is passed.
  POINTL org =
      pptlHTOrg != nullptr ? POINTL{pptlHTOrg->x - c->origin.x, pptlHTOrg->y - c->origin.y} : POINTL{};
  return !drawing(c) ||
         EngStretchBlt(c->band, psoSrc, psoMask, pco, pxlo, pca, &org, prclDest, prclSrc, pptlMask, iMode);
}

BOOL DrvPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
               COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
               ULONG iMode) {
  Context* c = from(psoTrg);
  // pptfx holds 28.4 fixed-point points, so the first corner is logged in sixteenths of a pixel.
  log_line(c, "PlgBlt#%d p0=%ld/16,%ld/16 src=%s clip=%s org=%s mode=%lu", c->id,
           static_cast<long>(pptfx[0].x), static_cast<long>(pptfx[0].y), rect(prcl).c_str(),
           clip(pco).c_str(), point(pptlBrushOrg).c_str(), static_cast<unsigned long>(iMode));
  // Rebased to the band like the other brush origins.
  POINTL org = pptlBrushOrg != nullptr ? POINTL{pptlBrushOrg->x - c->origin.x, pptlBrushOrg->y - c->origin.y}
                                       : POINTL{};
  return !drawing(c) || EngPlgBlt(c->band, psoSrc, psoMsk, pco, pxlo, pca, &org, pptfx, prcl, pptl, iMode);
}

BOOL DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                   RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  Context* c = from(psoDest);
  log_line(c, "AlphaBlend#%d dest=%s src=%s clip=%s alpha=%u", c->id, rect(prclDest).c_str(),
           rect(prclSrc).c_str(), clip(pco).c_str(),
           static_cast<unsigned>(pBlendObj->BlendFunction.SourceConstantAlpha));
  return !drawing(c) || EngAlphaBlend(c->band, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
}

BOOL DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                     PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
  Context* c = from(psoDest);
  log_line(c, "GradientFill#%d extents=%s clip=%s org=%s mode=%lu", c->id, rect(prclExtents).c_str(),
           clip(pco).c_str(), point(pptlDitherOrg).c_str(), static_cast<unsigned long>(ulMode));
  // The dither origin is rebased to the band like the brush origins.
  POINTL org = pptlDitherOrg != nullptr
                   ? POINTL{pptlDitherOrg->x - c->origin.x, pptlDitherOrg->y - c->origin.y}
                   : POINTL{};
  return !drawing(c) ||
         EngGradientFill(c->band, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, &org, ulMode);
}

BOOL DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) {
  Context* c = from(psoDst);
  log_line(c, "TransparentBlt#%d dest=%s src=%s clip=%s key=%06lX", c->id, rect(prclDst).c_str(),
           rect(prclSrc).c_str(), clip(pco).c_str(), static_cast<unsigned long>(iTransColor));
  return !drawing(c) ||
         EngTransparentBlt(c->band, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
}

// The path bounds are 28.4 fixed point; the "/16" suffix marks the unit in the log.
std::string bounds_of(PATHOBJ* ppo) {
  RECTFX r{};
  PATHOBJ_vGetBounds(ppo, &r);
  return std::to_string(r.xLeft) + "," + std::to_string(r.yTop) + "," + std::to_string(r.xRight) + "," +
         std::to_string(r.yBottom) + "/16";
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
  Context* c = from(pso);
  log_line(c, "FillPath#%d path=%s clip=%s org=%s mix=%04lX mode=%lu", c->id, bounds_of(ppo).c_str(),
           clip(pco).c_str(), point(pptlBrushOrg).c_str(), static_cast<unsigned long>(mix),
           static_cast<unsigned long>(flOptions));
  POINTL org = pptlBrushOrg != nullptr ? POINTL{pptlBrushOrg->x - c->origin.x, pptlBrushOrg->y - c->origin.y}
                                       : POINTL{};
  return !drawing(c) || EngFillPath(c->band, ppo, pco, pbo, &org, mix, flOptions);
}

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  Context* c = from(pso);
  log_line(c, "StrokePath#%d path=%s clip=%s org=%s fl=%lu mix=%04lX", c->id, bounds_of(ppo).c_str(),
           clip(pco).c_str(), point(pptlBrushOrg).c_str(), static_cast<unsigned long>(plineattrs->fl),
           static_cast<unsigned long>(mix));
  POINTL org = pptlBrushOrg != nullptr ? POINTL{pptlBrushOrg->x - c->origin.x, pptlBrushOrg->y - c->origin.y}
                                       : POINTL{};
  return !drawing(c) || EngStrokePath(c->band, ppo, pco, pxo, pbo, &org, plineattrs, mix);
}

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
  Context* c = from(pso);
  log_line(c, "StrokeAndFillPath#%d path=%s clip=%s org=%s mix=%04lX mode=%lu", c->id, bounds_of(ppo).c_str(),
           clip(pco).c_str(), point(pptlBrushOrg).c_str(), static_cast<unsigned long>(mixFill),
           static_cast<unsigned long>(flOptions));
  POINTL org = pptlBrushOrg != nullptr ? POINTL{pptlBrushOrg->x - c->origin.x, pptlBrushOrg->y - c->origin.y}
                                       : POINTL{};
  return !drawing(c) || EngStrokeAndFillPath(c->band, ppo, pco, pxo, pboStroke, plineattrs, pboFill, &org,
                                             mixFill, flOptions);
}

BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* prclBounds, MIX mix) {
  Context* c = from(pso);
  log_line(c, "LineTo#%d %ld,%ld-%ld,%ld bounds=%s clip=%s mix=%04lX", c->id, static_cast<long>(x1),
           static_cast<long>(y1), static_cast<long>(x2), static_cast<long>(y2), rect(prclBounds).c_str(),
           clip(pco).c_str(), static_cast<unsigned long>(mix));
  return !drawing(c) || EngLineTo(c->band, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}

BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  Context* c = from(pso);
  log_line(c, "Paint#%d clip=%s org=%s mix=%04lX", c->id, clip(pco).c_str(), point(pptlBrushOrg).c_str(),
           static_cast<unsigned long>(mix));
  POINTL org = pptlBrushOrg != nullptr ? POINTL{pptlBrushOrg->x - c->origin.x, pptlBrushOrg->y - c->origin.y}
                                       : POINTL{};
  return !drawing(c) || EngPaint(c->band, pco, pbo, &org, mix);
}

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  Context* c = from(pso);
  // Logs the glyph count and the string's background box as the engine passed them.
  log_line(c, "TextOut#%d glyphs=%lu box=%s opaque=%s extra=%s clip=%s", c->id,
           static_cast<unsigned long>(pstro->cGlyphs), rect(&pstro->rclBkGround).c_str(),
           rect(prclOpaque).c_str(), rect(prclExtra).c_str(), clip(pco).c_str());
  return !drawing(c) ||
         EngTextOut(c->band, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

// Casts each entry point to the generic function pointer type the table holds, deducing its real
// type.
template <typename F>
DRVFN entry(ULONG index, F* f) {
  return DRVFN{index, reinterpret_cast<PFN>(f)};
}

// Index and function pairs the engine looks up the driver's entry points by.
DRVFN g_table[] = {
    entry(INDEX_DrvEnablePDEV, DrvEnablePDEV),
    entry(INDEX_DrvCompletePDEV, DrvCompletePDEV),
    entry(INDEX_DrvResetPDEV, DrvResetPDEV),
    entry(INDEX_DrvDisablePDEV, DrvDisablePDEV),
    entry(INDEX_DrvEnableSurface, DrvEnableSurface),
    entry(INDEX_DrvDisableSurface, DrvDisableSurface),
    entry(INDEX_DrvDisableDriver, DrvDisableDriver),
    entry(INDEX_DrvStartDoc, DrvStartDoc),
    entry(INDEX_DrvEndDoc, DrvEndDoc),
    entry(INDEX_DrvStartPage, DrvStartPage),
    entry(INDEX_DrvSendPage, DrvSendPage),
    entry(INDEX_DrvStartBanding, DrvStartBanding),
    entry(INDEX_DrvNextBand, DrvNextBand),
    entry(INDEX_DrvQueryPerBandInfo, DrvQueryPerBandInfo),
    entry(INDEX_DrvEscape, DrvEscape),
    entry(INDEX_DrvDitherColor, DrvDitherColor),
    entry(INDEX_DrvGetGlyphMode, DrvGetGlyphMode),
    entry(INDEX_DrvRealizeBrush, DrvRealizeBrush),
    entry(INDEX_DrvBitBlt, DrvBitBlt),
    entry(INDEX_DrvCopyBits, DrvCopyBits),
    entry(INDEX_DrvStretchBlt, DrvStretchBlt),
    entry(INDEX_DrvPlgBlt, DrvPlgBlt),
    entry(INDEX_DrvAlphaBlend, DrvAlphaBlend),
    entry(INDEX_DrvGradientFill, DrvGradientFill),
    entry(INDEX_DrvTransparentBlt, DrvTransparentBlt),
    entry(INDEX_DrvFillPath, DrvFillPath),
    entry(INDEX_DrvStrokePath, DrvStrokePath),
    entry(INDEX_DrvStrokeAndFillPath, DrvStrokeAndFillPath),
    entry(INDEX_DrvLineTo, DrvLineTo),
    entry(INDEX_DrvPaint, DrvPaint),
    entry(INDEX_DrvTextOut, DrvTextOut),
};

}  // namespace

// The one exported symbol; it refuses an engine older than the NT4 interface, a buffer smaller
// than DRVENABLEDATA and a null buffer.
extern "C" __attribute__((visibility("default"))) BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj,
                                                                       DRVENABLEDATA* pded) {
  if (iEngineVersion < DDI_DRIVER_VERSION_NT4 || cj < sizeof(DRVENABLEDATA) || pded == nullptr) return FALSE;
  pded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
  // The entry count comes from the array itself, so adding a table row needs no other change.
  pded->c = sizeof g_table / sizeof g_table[0];
  pded->pdrvfn = g_table;
  return TRUE;
}
