/*
 * Turns an image file into a gray overlay BMP through a fixed chain: BMP conversion (or a plain
 * copy of a .bmp), gray, optional density, then scaling or tiling to nWidth x nHeight, optional
 * halftone or line art, and a final rename onto target. Each stage reads the `current` temporary
 * and writes `next`, and advance renames `next` over `current`, so `current` always holds the
 * latest result. StageFiles removes both temporaries on every exit, and ContextHolder frees the
 * imaging context. The return is 1 on success; a negative stage code is passed on, and -1 is used
 * where a stage gives none.
 */
#include "nx/overlay-wm.h"

#include <filesystem>
#include <string>

#include "nx/bitmap-scale.h"
#include "nx/bmp-file.h"
#include "nx/dbglog.h"
#include "nx/halftone.h"
#include "nx/imaging-context.h"
#include "nx/misc-file.h"
#include "nx/misc-native.h"
#include "nx/misc-path.h"
#include "nx/strings.h"

namespace {

// The two temporary files of the pipeline, removed whatever way it ends.
struct StageFiles {
  // An emptied path is skipped by the destructor; the final step relies on this to keep the
  // target.
  std::u16string current, next;
  ~StageFiles() {
    std::error_code ec;
    for (const std::u16string* f : {&current, &next})
      if (!f->empty()) std::filesystem::remove(nx::misc::native_path(*f), ec);
  }
};

struct ContextHolder {
  // May be null; MISC_CreateOverlayWM checks it before any stage runs.
  nx::ImagingContext* context = nx::new_imaging_context();
  ~ContextHolder() { nx::delete_imaging_context(context); }
};

std::string native(const std::u16string& path) {
  return nx::misc::native_path(path).string();
}

// With the debug settings on, each stage's result is also kept under the target's name with the
// stage's tag.
void keep_stage(const std::u16string& file, LPCWSTR target, const char* tag) {
  if (!Dbg_IsOn()) return;
  // The tag is appended to the full target name, so "out.bmp" with tag "1gray.bmp" gives
  // "out.bmp1gray.bmp". A failed copy is ignored.
  const std::u16string copy = std::u16string(nx::u16view(target)) + nx::to_utf16(tag);
  (void)MISC_CopyFile(file.c_str(), copy.c_str());
}

}  // namespace

int MISC_CreateOverlayWM(LPCWSTR source, LPCWSTR target, int nWidth, int nHeight, int nDstScale, int ratio,
                         int nPageDensity, const BYTE* table, int tableW, int tableH, int wDensity,
                         int wResize, int scaleMethod, int flags) {
  constexpr const char* kFn = "MISC_CreateOverlayWM";
  DbgScope scope(kFn);
  (void)ratio;
  Dbg_Log(kFn, "souce_file = %s", nx::to_utf8(source).c_str());
  Dbg_Log(kFn, "target_file = %s", nx::to_utf8(target).c_str());
  int rc = 1;
  // Records the code in rc and returns it, so every early exit logs the same way.
  const auto fail = [&](int code, const char* message) {
    Dbg_LogError(kFn, "%s", message);
    rc = code;
    Dbg_Log(kFn, "rc = %d", rc);
    return rc;
  };
  if (!source || !target || source[0] == 0 || target[0] == 0) return fail(-7, "file name error!");
  if (nWidth < 1 || nHeight < 1) {
    Dbg_LogError(kFn, "nWidth = %d, nHeight = %d error!", nWidth, nHeight);
    return fail(-7, "bad size");
  }
  if (scaleMethod > 1 || scaleMethod < 0) {
    Dbg_LogError(kFn, "ScaleMethod = %d error!", scaleMethod);
    return fail(-7, "bad scale method");
  }
  const std::filesystem::path src_path = nx::misc::native_path(nx::u16view(source));
  std::error_code ec;
  // A missing path, an error while checking, and a path that is not a regular file all give -4.
  if (!std::filesystem::is_regular_file(src_path, ec)) return fail(-4, "file not exist!");
  ContextHolder ctx;
  if (!ctx.context) return fail(-1, "can't new iBitmap!");
  StageFiles files;
  WCHAR name[MAX_PATH] = {};
  // One name for each temporary.
  if (!MISC_GetPathName(name, MAX_PATH, MISC_PATH_BMP)) return fail(-99, "create temp file name fail!");
  files.current = name;
  if (!MISC_GetPathName(name, MAX_PATH, MISC_PATH_BMP)) return fail(-99, "create temp file name fail!");
  files.next = name;

  // Each step writes `next`; `advance` renames it over `current`.
  const auto advance = [&]() {
    if (!MISC_Rename(files.next.c_str(), files.current.c_str())) {
      Dbg_LogError(kFn, "MISC_Rename fail!");
      return false;
    }
    return true;
  };
  // Narrow native strings, built once and used by every iBitmap stage.
  const std::string cur = native(files.current), nxt = native(files.next);

  std::u16string ext = src_path.extension().u16string();
  const bool is_bmp = nx::u16eq_ci(ext, u".bmp");
  // A .bmp source, matched without regard to case, is copied unchanged into `next`; copy result 1
  // counts as success, anything else becomes -5. Other files are converted.
  int step = is_bmp ? (MISC_CopyFile(source, files.next.c_str()) == 1 ? 1 : -5)
                    : iBitmap_ConvertToBmp(ctx.context, src_path.string().c_str(), nxt.c_str());
  // A negative stage code is passed on as is; any other result except 1 becomes -1.
  if (step != 1) return fail(step < 0 ? step : -1, "convert to BMP fail!");
  if (!advance()) return fail(-1, "MISC_Rename fail!");

  if ((step = iBitmap_ConvertToGray(ctx.context, cur.c_str(), nxt.c_str())) != 1 || !advance())
    return fail(step < 0 ? step : -1, "convert to gray fail!");
  keep_stage(files.current, target, "1gray.bmp");

  if (flags & (OVERLAY_DENSITY | OVERLAY_DENSITY_CURVE | OVERLAY_TONER_SAVE)) {
    step = iBitmap_BMPApplyDensity(ctx.context, cur.c_str(), nxt.c_str(), nPageDensity, 0, wDensity,
                                   (flags & OVERLAY_DENSITY_CURVE) ? TRUE : FALSE);
    if (step != 1 || !advance()) return fail(step < 0 ? step : -1, "apply density fail!");
    keep_stage(files.current, target, "2density.bmp");
  }

  // Any failure of the tiling stage is reported as -1.
  if (scaleMethod == 1) {
    step = iBitmap_BMPTiledImage(ctx.context, cur.c_str(), nxt.c_str(), nWidth, nHeight);
    if (step != 1) return fail(-1, "create tiled image fail!");
  } else {
    Dbg_Log(kFn, "outBmpRatio = %f", 1.0);
    // A ratio of exactly 1.0 with wResize as the type means types 0 and 1 keep the size, 2 fits
    // inside nWidth x nHeight with the aspect kept, and any other value stretches to that size.
    step = iBitmap_BMPFitRatioScale(ctx.context, cur.c_str(), nxt.c_str(), nWidth, nHeight, 1.0f, nDstScale,
                                    wResize);
    if (step != 1) return fail(step < 0 ? step : -1, "scale image fail!");
  }
  if (!advance()) return fail(-1, "MISC_Rename fail!");
  keep_stage(files.current, target, scaleMethod == 1 ? "4FillUp.bmp" : "3scale.bmp");

  // Halftone wins when both OVERLAY_HALFTONE and OVERLAY_LINEART are set.
  if (flags & OVERLAY_HALFTONE) {
    step = iBitmap_BMPGrayToHalftone(ctx.context, cur.c_str(), nxt.c_str(), table, tableW, tableH);
    if (step != 1 || !advance()) return fail(step < 0 ? step : -1, "halftone fail!");
    keep_stage(files.current, target, "5halftone.bmp");
  } else if (flags & OVERLAY_LINEART) {
    step = iBitmap_BMPGrayToLineart(ctx.context, cur.c_str(), nxt.c_str());
    if (step != 1 || !advance()) return fail(step < 0 ? step : -1, "line art fail!");
    keep_stage(files.current, target, "6bw.bmp");
  }
  if (!MISC_Rename(files.current.c_str(), target)) return fail(-1, "MISC_Rename fail!");
  // Emptying `current` keeps StageFiles from deleting the file that now sits at target.
  files.current.clear();
  Dbg_Log(kFn, "rc = %d", rc);
  return rc;
}
