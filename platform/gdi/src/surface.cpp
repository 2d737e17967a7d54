// Bitmap and device surfaces.
//
// A bitmap's pixels live exactly in the memory the caller gave (the driver fills and reads its
// band planes itself) or in zero-filled engine memory. A device surface has no memory of its own:
// it reads as a bitmap surface over the memory of the first bitmap the driver associated with the
// same device, which is the band the driver draws into; a driver that checks iType in its banding
// calls therefore sees STYPE_BITMAP.
#include "gdi-private.h"
#include "nx/alloc.h"

namespace nx::gdi::detail {

// A handle counts only when it is registered as a surface object.
Surface* surface_from(HSURF hsurf) {
  return is_object(hsurf, Kind::surface) ? reinterpret_cast<Surface*>(hsurf) : nullptr;
}

// The SURFOBJ must also be the one embedded in that surface; a copy that carries the same handle
// yields nullptr.
Surface* surface_from(SURFOBJ* pso) {
  if (pso == nullptr) return nullptr;
  Surface* s = surface_from(pso->hsurf);
  return s != nullptr && &s->so == pso ? s : nullptr;
}

// Rejects planes without memory, with unknown formats, or with a pitch too small for a row: cx =
// 10 at 1 bpp needs |lDelta| >= 2. The palette comes from the surface's own, else from an indexed
// device palette that fits the depth, else from the format's default.
bool raster_of(SURFOBJ* pso, Raster& out) {
  if (pso == nullptr || pso->pvScan0 == nullptr || pso->sizlBitmap.cx <= 0 || pso->sizlBitmap.cy <= 0)
    return false;
  out.bits = format_bits(pso->iBitmapFormat);
  if (out.bits == 0) return false;
  const LONG min_pitch = static_cast<LONG>((static_cast<long long>(pso->sizlBitmap.cx) * out.bits + 7) / 8);
  if ((pso->lDelta < 0 ? -pso->lDelta : pso->lDelta) < min_pitch) return false;
  out.scan0 = static_cast<BYTE*>(pso->pvScan0);
  out.delta = pso->lDelta;
  out.cx = pso->sizlBitmap.cx;
  out.cy = pso->sizlBitmap.cy;
  out.format = pso->iBitmapFormat;
  out.device = device_from(pso->hdev);
  Surface* s = surface_from(pso);
  if (s != nullptr && s->has_palette) {
    out.palette = s->palette;
  } else if (out.device != nullptr && out.device->has_palette && out.device->palette.mode == PAL_INDEXED &&
             out.bits <= 8 && out.device->palette.colors.size() <= (std::size_t{1} << out.bits)) {
    // An indexed device palette names the plane's colours; an 8-8-8 one does not apply to 8-bpp
    // planes, which hold gray.
    out.palette = out.device->palette;
  } else {
    out.palette = default_palette(out.format);
  }
  return true;
}

namespace {

// Upper bound on pitch times height for a new bitmap.
constexpr std::size_t kMaxBitmapBytes = 0x7FFFFFFF;

// Only the pointers and size are shared; the band keeps ownership of the memory.
void borrow_band_memory(Surface& dev_surface, const Surface& band) {
  // The device surface shows the band only when both describe the same plane.
  if (band.so.iBitmapFormat != dev_surface.so.iBitmapFormat ||
      band.so.sizlBitmap.cx < dev_surface.so.sizlBitmap.cx ||
      band.so.sizlBitmap.cy < dev_surface.so.sizlBitmap.cy)
    return;
  dev_surface.so.pvBits = band.so.pvBits;
  dev_surface.so.pvScan0 = band.so.pvScan0;
  dev_surface.so.lDelta = band.so.lDelta;
  dev_surface.so.cjBits = band.so.cjBits;
}

// Afterwards pvScan0 is null, so raster_of rejects the device surface until a band is borrowed
// again.
void forget_band_memory(Surface& dev_surface) {
  dev_surface.so.pvBits = nullptr;
  dev_surface.so.pvScan0 = nullptr;
  dev_surface.so.lDelta = 0;
  dev_surface.so.cjBits = 0;
}

}  // namespace
}  // namespace nx::gdi::detail

using namespace nx::gdi::detail;

// With lWidth 0, the pitch is rounded up to 4 bytes: cx = 10 at 24 bpp needs 30 bytes and gets
// (240 + 31) / 32 * 4 = 32.
HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  const int bits = format_bits(iFormat);
  if (bits == 0 || sizl.cx <= 0 || sizl.cy <= 0 || lWidth < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const long long min_pitch = (static_cast<long long>(sizl.cx) * bits + 7) / 8;
  long long pitch = lWidth;
  if (pitch == 0) pitch = ((static_cast<long long>(sizl.cx) * bits + 31) / 32) * 4;
  if (pitch < min_pitch || pitch * sizl.cy > static_cast<long long>(kMaxBitmapBytes)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* s = new (std::nothrow) Surface;
  if (s == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const std::size_t bytes = static_cast<std::size_t>(pitch * sizl.cy);
  BYTE* mem = static_cast<BYTE*>(pvBits);
  // Caller memory is used in place and owned_bits stays null. Only engine memory is owned by the
  // surface.
  if (mem == nullptr) {
    // MemAlloc memory is zero-filled, which BMF_NOZEROINIT allows as well.
    s->owned_bits = MemAlloc(bytes);
    if (s->owned_bits == nullptr) {
      delete s;
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    mem = static_cast<BYTE*>(s->owned_bits);
  }
  SURFOBJ& so = s->so;
  so.hsurf = reinterpret_cast<HSURF>(s);
  so.sizlBitmap = sizl;
  so.cjBits = static_cast<ULONG>(bytes);
  so.pvBits = mem;
  if (fl & BMF_TOPDOWN) {
    so.pvScan0 = mem;
    so.lDelta = static_cast<LONG>(pitch);
  } else {
    // Bottom-up bitmaps start scan 0 at the last row in memory and step back by the pitch.
    so.pvScan0 = mem + static_cast<std::size_t>(pitch) * static_cast<std::size_t>(sizl.cy - 1);
    so.lDelta = -static_cast<LONG>(pitch);
  }
  so.iUniq = next_uniq();
  so.iBitmapFormat = iFormat;
  so.iType = STYPE_BITMAP;
  // Only these four creation flags are kept in fjBitmap.
  so.fjBitmap = static_cast<USHORT>(fl & (BMF_TOPDOWN | BMF_NOZEROINIT | BMF_DONTCACHE | BMF_USERMEM));
  register_object(s, Kind::surface);
  return reinterpret_cast<HBITMAP>(s);
}

// No memory is allocated here; pvScan0 stays null until EngAssociateSurface lends a band.
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (format_bits(iFormatCompat) == 0 || sizl.cx <= 0 || sizl.cy <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* s = new (std::nothrow) Surface;
  if (s == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  s->device_surface = true;
  s->so.dhsurf = dhsurf;
  s->so.hsurf = reinterpret_cast<HSURF>(s);
  s->so.sizlBitmap = sizl;
  s->so.iUniq = next_uniq();
  s->so.iBitmapFormat = iFormatCompat;
  s->so.iType = STYPE_BITMAP;
  s->so.fjBitmap = BMF_TOPDOWN;
  register_object(s, Kind::surface);
  return reinterpret_cast<HSURF>(s);
}

// Either order works: a device surface associated first borrows from an earlier first bitmap, and
// a first bitmap associated later lends to a device surface still without memory. Later bitmaps of
// the device are not recorded.
BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  Surface* s = surface_from(hsurf);
  Device* d = device_from(hdev);
  if (s == nullptr || d == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (flHooks & ~HOOK_FLAGS) return fail(ERROR_INVALID_PARAMETER);
  s->so.hdev = hdev;
  s->so.dhpdev = d->dhpdev;
  s->hooks = flHooks;
  if (s->device_surface) {
    d->device_surface = s;
    if (d->first_bitmap != nullptr) borrow_band_memory(*s, *d->first_bitmap);
  } else if (d->first_bitmap == nullptr) {
    d->first_bitmap = s;
    if (d->device_surface != nullptr && d->device_surface->so.pvScan0 == nullptr)
      borrow_band_memory(*d->device_surface, *s);
  }
  return TRUE;
}

BOOL EngMarkBandingSurface(HSURF hsurf) {
  Surface* s = surface_from(hsurf);
  if (s == nullptr) return fail(ERROR_INVALID_HANDLE);
  s->banding = true;
  return TRUE;
}

SURFOBJ* EngLockSurface(HSURF hsurf) {
  Surface* s = surface_from(hsurf);
  if (s == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Locks are only counted; the SURFOBJ returned is the one embedded in the surface.
  ++s->locks;
  return &s->so;
}

void EngUnlockSurface(SURFOBJ* pso) {
  if (Surface* s = surface_from(pso); s != nullptr && s->locks > 0) --s->locks;
}

// Clears the device's references before freeing. Deleting the lending bitmap also takes the memory
// back from the device surface, and the next bitmap associated becomes the first.
BOOL EngDeleteSurface(HSURF hsurf) {
  Surface* s = surface_from(hsurf);
  if (s == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (Device* d = device_from(s->so.hdev)) {
    if (d->device_surface == s) d->device_surface = nullptr;
    if (d->first_bitmap == s) {
      d->first_bitmap = nullptr;
      if (d->device_surface != nullptr && d->device_surface->so.pvBits == s->so.pvBits)
        forget_band_memory(*d->device_surface);
    }
  }
  unregister_object(s);
  MemFree(s->owned_bits);
  delete s;
  return TRUE;
}

namespace nx::gdi {

// Invalid handles report no hooks.
FLONG surface_hooks(HSURF hsurf) {
  Surface* s = surface_from(hsurf);
  return s ? s->hooks : 0;
}

bool surface_is_banding(HSURF hsurf) {
  Surface* s = surface_from(hsurf);
  return s != nullptr && s->banding;
}

// A null palette returns the surface to the device or default palette in raster_of. The copy of
// the palette data may throw bad_alloc, reported as out of memory.
bool surface_set_palette(HSURF hsurf, HPALETTE hpal) {
  Surface* s = surface_from(hsurf);
  if (s == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (hpal == nullptr) {
    s->has_palette = false;
    s->palette = PaletteData{};
    return true;
  }
  if (!is_object(hpal, Kind::palette)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  try {
    s->palette = reinterpret_cast<PaletteObj*>(hpal)->data;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  s->has_palette = true;
  return true;
}

}  // namespace nx::gdi
