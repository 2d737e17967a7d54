// The engine's device: what it knows of one driver context (its function table, capabilities,
// halftone pattern, palette, spooler job and surfaces).
#include <algorithm>

#include "raster.h"

namespace nx::gdi::detail {
namespace {

constexpr std::uint32_t kDeviceMagic = 0x56454458;  // "XDEV"

}  // namespace

// Searches the driver's function table in order, so the first entry with the requested index wins;
// it returns null when no entry matches, including before device_set_driver has been called.
PFN Device::function(ULONG index) const {
  for (const DRVFN& f : fns)
    if (f.iFunc == index) return f.pfn;
  return nullptr;
}

// A handle is accepted only when the object registry lists it as a device and its magic still
// matches; both checks must pass, otherwise the result is null.
Device* device_from(HDEV hdev) {
  if (!is_object(hdev, Kind::device)) return nullptr;
  auto* d = reinterpret_cast<Device*>(hdev);
  return d->magic == kDeviceMagic ? d : nullptr;
}

}  // namespace nx::gdi::detail

namespace nx::gdi {

using namespace detail;

HDEV create_device() {
  auto* d = new (std::nothrow) Device;
  if (d == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  d->magic = kDeviceMagic;
  // Until the driver names its own cell, the built-in ordered dither stands in.
  d->ht_cx = d->ht_cy = 8;
  // Copies 64 thresholds, one for each cell of the 8 by 8 pattern set just above.
  d->ht_pattern.assign(builtin_thresholds(), builtin_thresholds() + 64);
  register_object(d, Kind::device);
  return reinterpret_cast<HDEV>(d);
}

void delete_device(HDEV hdev) {
  Device* d = device_from(hdev);
  if (d == nullptr) return;
  // Surfaces still pointing at this device lose that link here, so they never refer to the device
  // after it is freed.
  if (d->device_surface) d->device_surface->so.hdev = nullptr;
  if (d->first_bitmap) d->first_bitmap->so.hdev = nullptr;
  unregister_object(d);
  // The magic is cleared before the memory is released.
  d->magic = 0;
  delete d;
}

bool device_set_driver(HDEV hdev, const DRVENABLEDATA& ded) {
  Device* d = device_from(hdev);
  // A count of zero with a null table is accepted and simply empties the function table.
  if (d == nullptr || (ded.c > 0 && ded.pdrvfn == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  try {
    d->fns.assign(ded.pdrvfn, ded.pdrvfn + ded.c);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

PFN device_function(HDEV hdev, ULONG index) {
  Device* d = device_from(hdev);
  return d ? d->function(index) : nullptr;
}

bool device_set_pdev(HDEV hdev, DHPDEV dhpdev, const GDIINFO& gdiinfo, const DEVINFO& devinfo) {
  Device* d = device_from(hdev);
  if (d == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  try {
    d->dhpdev = dhpdev;
    d->gdiinfo = gdiinfo;
    d->devinfo = devinfo;
    // Until this flag is set, device_gdiinfo and device_devinfo return null.
    d->has_caps = true;
    // Only the user pattern is the device's own; other sizes name the platform's built-in
    // screens, which this engine replaces by its ordered dither.
    if (gdiinfo.ulHTPatternSize == HT_PATSIZE_USER && gdiinfo.pHTPatA != nullptr && gdiinfo.cxHTPat > 0 &&
        gdiinfo.cyHTPat > 0 && gdiinfo.cxHTPat <= 256 && gdiinfo.cyHTPat <= 256) {
      d->ht_cx = gdiinfo.cxHTPat;
      d->ht_cy = gdiinfo.cyHTPat;
      // Copies cxHTPat times cyHTPat threshold bytes, e.g. 256 bytes for a 16 by 16 cell; the 256
      // limit on each side caps the copy at 65536 bytes.
      d->ht_pattern.assign(gdiinfo.pHTPatA, gdiinfo.pHTPatA + d->ht_cx * d->ht_cy);
    }
    // The stored GDIINFO keeps no pointers into the driver's pattern memory; only the copy in
    // ht_pattern is used afterwards.
    d->gdiinfo.pHTPatA = d->gdiinfo.pHTPatB = d->gdiinfo.pHTPatC = nullptr;
    // This is reset first, so a later call whose default palette is not a palette object leaves
    // the device without a palette instead of keeping the old one.
    d->has_palette = false;
    if (is_object(devinfo.hpalDefault, Kind::palette)) {
      d->palette = reinterpret_cast<PaletteObj*>(devinfo.hpalDefault)->data;
      d->has_palette = true;
    }
    // The stored DEVINFO keeps no palette handle; the palette's data was already copied above.
    d->devinfo.hpalDefault = nullptr;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  // Surfaces created before the driver's PDEV existed pick up its handle here.
  if (d->device_surface) d->device_surface->so.dhpdev = dhpdev;
  if (d->first_bitmap) d->first_bitmap->so.dhpdev = dhpdev;
  return true;
}

DHPDEV device_pdev(HDEV hdev) {
  Device* d = device_from(hdev);
  return d ? d->dhpdev : nullptr;
}

const GDIINFO* device_gdiinfo(HDEV hdev) {
  Device* d = device_from(hdev);
  return d && d->has_caps ? &d->gdiinfo : nullptr;
}

const DEVINFO* device_devinfo(HDEV hdev) {
  Device* d = device_from(hdev);
  return d && d->has_caps ? &d->devinfo : nullptr;
}

void device_set_job(HDEV hdev, HANDLE hPrinter, DWORD job_id) {
  Device* d = device_from(hdev);
  if (d == nullptr) return;
  d->printer = hPrinter;
  d->job_id = job_id;
  // A new job starts out not aborted; the flag is atomic and is only set again by device_abort.
  d->aborted.store(false);
}

void device_abort(HDEV hdev) {
  if (Device* d = device_from(hdev)) d->aborted.store(true);
}

HSURF device_surface(HDEV hdev) {
  Device* d = device_from(hdev);
  return d && d->device_surface ? d->device_surface->so.hsurf : nullptr;
}

}  // namespace nx::gdi
