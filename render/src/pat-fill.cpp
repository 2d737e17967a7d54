// The pattern fill of 1-bit band planes: a realised brush combined with the plane by one of the
// twelve pattern operations, in 32-bit words with edge masks, over the rectangles of the clip.
#include <algorithm>
#include <mutex>
#include <vector>

#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/gdi-services.h"
#include "nx/pat.h"
#include "pat-private.h"

namespace {

// Reads the four bytes at p as one big-endian word, so the row's leftmost pixel lands in bit 31.
// Bytes at or past `avail` lie beyond the row's end; they read as 0xFF, and store_be never writes
// them back.
uint32_t load_be(const BYTE* p, LONG avail) {
  uint32_t v = 0;
  for (LONG i = 0; i < 4; ++i) v = (v << 8) | (i < avail ? p[i] : 0xFFu);
  return v;
}

// Writes the word back most significant byte first and skips bytes at or past `avail`, so a word
// that overhangs the row's end changes only the row's own bytes.
void store_be(BYTE* p, LONG avail, uint32_t v) {
  for (LONG i = 0; i < 4 && i < avail; ++i) p[i] = static_cast<BYTE>(v >> (24 - 8 * i));
}

// Mask of the pixels [from, to) inside the word that covers pixels [32 w, 32 w + 32).
uint32_t edge_mask(LONG word, LONG from, LONG to) {
  // Clamps the range to the word's 32 pixels. Example: word 1 (pixels 32..63) with from 40 and to
  // 50 gives lo 8 and hi 18. Then left is 0x00FFFFFF, right is 0xFFFFC000 and the mask is
  // 0x00FFC000, which is the ten pixels 40..49.
  const LONG lo = std::max(from - 32 * word, LONG{0});
  const LONG hi = std::min(to - 32 * word, LONG{32});
  if (hi <= lo) return 0;
  const uint32_t left = lo == 0 ? 0xFFFFFFFFu : (0xFFFFFFFFu >> lo);
  // The hi == 32 case is separate because a shift by 32 is undefined in C++.
  const uint32_t right = hi == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> hi);
  return left & right;
}

// Clips a in place to b and returns whether anything is left; on false, a may be inverted and must
// not be used.
bool intersect(RECTL* a, const RECTL& b) {
  a->left = std::max(a->left, b.left);
  a->top = std::max(a->top, b.top);
  a->right = std::min(a->right, b.right);
  a->bottom = std::min(a->bottom, b.bottom);
  return a->left < a->right && a->top < a->bottom;
}

// Brush rows are cjRow bytes apart, with the most significant bit of each byte leftmost.
bool pattern_bit(const RealizedBrush* rb, LONG row, LONG x) {
  return (rb->bits()[row * rb->cjRow + x / 8] & (0x80 >> (x % 8))) != 0;
}

}  // namespace

namespace nx {
// One recursive mutex for the whole module, created on first use, so a thread that already holds
// it may lock it again.
std::recursive_mutex& pattern_lock() {
  static std::recursive_mutex m;
  return m;
}
}  // namespace nx

// D is the destination word and P the pattern word; the two bytes of each supported code are
// equal. Any other code returns false and leaves *result unchanged.
bool Pat_RopApply(ROP4 rop4, uint32_t D, uint32_t P, uint32_t* result) {
  switch (rop4) {
    case 0xF0F0:
      *result = P;
      return true;
    case 0x0F0F:
      *result = ~P;
      return true;
    case 0xA0A0:
      *result = D & P;
      return true;
    case 0x0A0A:
      *result = D & ~P;
      return true;
    case 0x0505:
      *result = ~(D | P);
      return true;
    case 0x5050:
      *result = ~D & P;
      return true;
    case 0x5A5A:
      *result = D ^ P;
      return true;
    case 0xA5A5:
      *result = ~(D ^ P);
      return true;
    case 0xFAFA:
      *result = D | P;
      return true;
    case 0xAFAF:
      *result = D | ~P;
      return true;
    case 0x5F5F:
      *result = ~(D & P);
      return true;
    case 0xF5F5:
      *result = ~D | P;
      return true;
    default:
      return false;
  }
}

// The list lives in the context: the engine calls one context from one thread at a time, so it
// needs no lock, and it goes away with the context's surface.
const RECTL* Pat_EnumClipLines(PDEV* lpDevice, CLIPOBJ* pco, ULONG* count) {
  *count = 0;
  // A cached list is reused only when the clip's iUniq is nonzero and equals the one stored with
  // the list. A clip with iUniq 0 always enumerates again.
  if (pco->iUniq != 0 && lpDevice->pClipRects != nullptr && lpDevice->ClipRectsUniq == pco->iUniq) {
    *count = lpDevice->cClipRects;
    return lpDevice->pClipRects;
  }
  Pat_FreeClipLines(lpDevice);
  struct {
    ULONG c;
    RECTL arcl[64];
  } batch;
  ULONG n = 0;
  // The first pass only counts the rectangles, at most 64 per batch, so the list can be allocated
  // at its exact size.
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
  for (bool more = true; more;) {
    batch.c = 0;
    more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
    n += batch.c;
  }
  // An empty clip leaves no list and a count of 0, and stores nothing in the context.
  if (n == 0) return nullptr;
  auto* list = static_cast<RECTL*>(MemAlloc(static_cast<SIZE_T>(n) * sizeof(RECTL)));
  if (list == nullptr) {
    Dbg_LogError("Pat_EnumClipLines", "Alloc memory fail in EnumClipLine");
    return nullptr;
  }
  ULONG copied = 0;
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
  // The second pass restarts the enumeration and copies. `copied < n` stops it from overrunning
  // the list if this pass yields more rectangles than the count.
  for (bool more = true; more && copied < n;) {
    batch.c = 0;
    more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
    for (ULONG i = 0; i < batch.c && copied < n; ++i) list[copied++] = batch.arcl[i];
  }
  // The list is stored with the clip's iUniq so that a later call with the same clip reuses it.
  lpDevice->pClipRects = list;
  lpDevice->cClipRects = copied;
  lpDevice->ClipRectsUniq = pco->iUniq;
  *count = copied;
  return list;
}

void Pat_FreeClipLines(PDEV* lpDevice) {
  if (lpDevice == nullptr) return;
  MemFree(lpDevice->pClipRects);
  lpDevice->pClipRects = nullptr;
  lpDevice->cClipRects = 0;
  // Setting the id to 0 with a null list means no clip can match the cache.
  lpDevice->ClipRectsUniq = 0;
}

BOOL Pat_PatternFill(PDEV* lpDevice, SURFOBJ* plane, CLIPOBJ* pco, const RECTL* prclTrg,
                     const RealizedBrush* rb, POINTL ptlOrg, ROP4 rop4) {
  uint32_t probe = 0;
  // The zero operands only test whether rop4 is supported. An unsupported code returns TRUE with
  // nothing drawn.
  if (!Pat_RopApply(rop4, 0, 0, &probe)) return TRUE;  // not a pattern operation of ours: nothing drawn
  // Only 1-bpp planes qualify, and only brushes whose width is a whole number of 32-bit words; cx
  // % 32 also leaves words at least 1 whenever cx is positive.
  if (plane == nullptr || plane->iBitmapFormat != BMF_1BPP || rb->cx % 32 != 0 || rb->cy <= 0) return FALSE;
  std::lock_guard lock(nx::pattern_lock());
  // Brings the origin into [0, cx). Example: cx 32 and x -5 give -5 % 32 = -5, then -5 + 32 = 27,
  // and 27 % 32 = 27.
  ptlOrg.x = ((ptlOrg.x % rb->cx) + rb->cx) % rb->cx;
  ptlOrg.y = ((ptlOrg.y % rb->cy) + rb->cy) % rb->cy;

  RECTL dest = *prclTrg;
  // An inverted target is normalised before it is clipped to the plane; a target that misses the
  // plane is a success that draws nothing.
  if (dest.right < dest.left) std::swap(dest.left, dest.right);
  if (dest.bottom < dest.top) std::swap(dest.top, dest.bottom);
  const RECTL bounds{0, 0, plane->sizlBitmap.cx, plane->sizlBitmap.cy};
  if (!intersect(&dest, bounds)) return TRUE;

  std::vector<RECTL> rects;
  if (pco == nullptr || pco->iDComplexity == DC_TRIVIAL) {
    rects.push_back(dest);
  } else if (pco->iDComplexity == DC_RECT) {
    RECTL r = dest;
    if (intersect(&r, pco->rclBounds)) rects.push_back(r);
  } else {
    ULONG n = 0;
    const RECTL* list = Pat_EnumClipLines(lpDevice, pco, &n);
    for (ULONG i = 0; i < n; ++i) {
      RECTL r = dest;
      if (intersect(&r, list[i])) rects.push_back(r);
    }
    // A list made for a clip with iUniq 0 can never be matched later, so it is freed at once.
    if (pco->iUniq == 0) Pat_FreeClipLines(lpDevice);
  }

  // Each pattern row turned by the origin, so that the plane's word w takes pattern word
  // w mod (cx / 32): pattern column = (x + origin x) mod cx.
  const LONG words = rb->cx / 32;
  // Holds one word per 32 columns of each row (cy × words). Example: cx 64 and origin x 40 mean
  // bit i of word 0 takes column (i + 40) % 64, so plane pixel 0 shows column 40.
  std::vector<uint32_t> turned(static_cast<std::size_t>(rb->cy * words));
  for (LONG row = 0; row < rb->cy; ++row)
    for (LONG w = 0; w < words; ++w) {
      uint32_t v = 0;
      for (LONG i = 0; i < 32; ++i)
        v = (v << 1) | (pattern_bit(rb, row, (32 * w + i + ptlOrg.x) % rb->cx) ? 1u : 0u);
      turned[static_cast<std::size_t>(row * words + w)] = v;
    }

  // The absolute stride limits the bytes of each row, while `line` uses the signed lDelta, so
  // bottom-up planes, which have a negative stride, also address the right row.
  const LONG rowBytes = plane->lDelta < 0 ? -plane->lDelta : plane->lDelta;
  for (const RECTL& r : rects) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      BYTE* line = static_cast<BYTE*>(plane->pvScan0) + static_cast<std::ptrdiff_t>(y) * plane->lDelta;
      const LONG prow = (y + ptlOrg.y) % rb->cy;
      // Visits the words from the one holding r.left up to the one holding pixel r.right − 1.
      for (LONG w = r.left / 32; w * 32 < r.right; ++w) {
        const uint32_t mask = edge_mask(w, r.left, r.right);
        const LONG avail = rowBytes - 4 * w;
        const uint32_t D = load_be(line + 4 * w, avail);
        uint32_t res = 0;
        // w % words repeats the pattern every cx pixels across the row.
        Pat_RopApply(rop4, D, turned[static_cast<std::size_t>(prow * words + w % words)], &res);
        // Only the masked pixels take the result; pixels outside the rectangle keep their old
        // value.
        store_be(line + 4 * w, avail, (D & ~mask) | (res & mask));
      }
    }
  }
  return TRUE;
}
