// Records, constants and driver entry-point types of the display-driver interface between the
// graphics engine substitute and a printer graphics driver.
//
// The layouts are the 64-bit ones a driver written for the Windows engine expects (pointers and
// handles 8 bytes, LONG/ULONG 4 bytes). These records are exchanged in memory only, never stored,
// so they keep natural alignment. Only what a printer driver and our engine use is declared.
#pragma once

#include "nx/wintypes.h"

// ---- handles ------------------------------------------------------------------------------------
// Distinct pointer types so that a surface handle cannot be passed where a palette is expected.
// The engine's handles point to its own objects; driver handles (DHPDEV, DHSURF) are opaque to it.
struct HSURF__;
struct HBITMAP__;
struct HPALETTE__;
struct HDEV__;
struct DHPDEV__;
struct DHSURF__;
using HSURF = HSURF__*;
using HBITMAP = HBITMAP__*;
using HPALETTE = HPALETTE__*;
using HDEV = HDEV__*;
using DHPDEV = DHPDEV__*;
using DHSURF = DHSURF__*;

using ROP4 = ULONG;  // low byte: ROP3 where the mask is 1 (foreground), next byte: where it is 0
using MIX = ULONG;   // low byte: ROP2 (1..16) of foreground pixels, next byte: of background pixels
using HGLYPH = ULONG;
using LDECI4 = LONG;
using COLOR16 = USHORT;
using FLOATL = float;
// A generic entry point; void (*)() so that casting to and from it is free of cast warnings.
using PFN = void (*)();

// The application's device mode record; declared where the settings record is defined.
struct DEVMODEW;

// ---- geometry -----------------------------------------------------------------------------------
struct POINTFIX {  // 28.4 fixed point device coordinates
  // Both members count sixteenths of a pixel: x = 40 is 2.5 pixels and x = 16 is exactly pixel 1.
  // An integer coordinate n is stored as n * 16, and for non-negative values the whole-pixel part
  // is x / 16.
  FIX x;
  FIX y;
};
// A rectangle in the same 28.4 units as POINTFIX, so a rectangle from pixel 1 to pixel 3 has xLeft
// = 16 and xRight = 48.
struct RECTFX {
  FIX xLeft;
  FIX yTop;
  FIX xRight;
  FIX yBottom;
};
struct POINTFL {
  FLOATL x;
  FLOATL y;
};
// The four bytes are read as either member, and the context decides which one holds the value. In
// LINEATTRS, for example, geometric lines use e and cosmetic lines use l. Reading the other member
// reinterprets the same bits instead of converting them.
union FLOAT_LONG {
  FLOATL e;
  LONG l;
};

// ---- surfaces -----------------------------------------------------------------------------------
inline constexpr ULONG BMF_1BPP = 1;
inline constexpr ULONG BMF_4BPP = 2;
inline constexpr ULONG BMF_8BPP = 3;
inline constexpr ULONG BMF_16BPP = 4;
inline constexpr ULONG BMF_24BPP = 5;
inline constexpr ULONG BMF_32BPP = 6;
inline constexpr ULONG BMF_4RLE = 7;
inline constexpr ULONG BMF_8RLE = 8;

// EngCreateBitmap flags (fjBitmap of the surface object).
inline constexpr FLONG BMF_TOPDOWN = 0x0001;
inline constexpr FLONG BMF_NOZEROINIT = 0x0002;
inline constexpr FLONG BMF_DONTCACHE = 0x0004;
inline constexpr FLONG BMF_USERMEM = 0x0008;
inline constexpr FLONG BMF_KMSURFACE = 0x0010;

// Values of the 16-bit iType of SURFOBJ. They are enumerated, not flags, and no value 2 is
// declared here.
inline constexpr USHORT STYPE_BITMAP = 0;
inline constexpr USHORT STYPE_DEVICE = 1;
inline constexpr USHORT STYPE_DEVBITMAP = 3;

// Pixel (x, y) starts at pvScan0 + y * lDelta plus the byte offset of x within the row. For a
// top-down bitmap pvScan0 equals pvBits and lDelta is positive. For a bottom-up 100 x 50 bitmap
// with 100-byte rows, pvScan0 is pvBits + 49 * 100 and lDelta is -100, while cjBits covers all
// 5000 bytes in both layouts.
struct SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;  // pixels
  ULONG cjBits;      // bytes of the pixel memory
  PVOID pvBits;      // lowest address of the pixel memory
  PVOID pvScan0;     // first (top) row
  LONG lDelta;       // bytes from one row to the next one down; negative for bottom-up bitmaps
  ULONG iUniq;
  ULONG iBitmapFormat;  // BMF_1BPP ...
  USHORT iType;         // STYPE_*
  USHORT fjBitmap;      // BMF_TOPDOWN ...
};

// ---- clipping -----------------------------------------------------------------------------------
inline constexpr BYTE DC_TRIVIAL = 0;
inline constexpr BYTE DC_RECT = 1;
inline constexpr BYTE DC_COMPLEX = 3;
inline constexpr BYTE FC_RECT = 1;
inline constexpr BYTE FC_RECT4 = 2;
inline constexpr BYTE FC_COMPLEX = 3;
inline constexpr BYTE TC_RECTANGLES = 4;
inline constexpr BYTE TC_PATHOBJ = 2;
inline constexpr BYTE OC_BANK_CLIP = 1;

// Enumeration orders for clip rectangles. CD_RIGHTDOWN runs left to right within a row and rows
// top to bottom, the other directions reverse one or both of these, and CD_ANY leaves the order
// open.
inline constexpr ULONG CT_RECTANGLES = 0;
inline constexpr ULONG CD_RIGHTDOWN = 0;
inline constexpr ULONG CD_LEFTDOWN = 1;
inline constexpr ULONG CD_RIGHTUP = 2;
inline constexpr ULONG CD_LEFTUP = 3;
inline constexpr ULONG CD_ANY = 4;

struct CLIPOBJ {
  ULONG iUniq;  // same value while the region is unchanged; 0 = do not cache
  // Bounds of the whole clip region. For DC_RECT the bounds are the region itself, so drawing can
  // be intersected with them directly.
  RECTL rclBounds;
  BYTE iDComplexity;  // DC_TRIVIAL, DC_RECT, DC_COMPLEX
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
};

// arcl is a trailing array. A buffer for c rectangles needs offsetof(ENUMRECTS, arcl) + c *
// sizeof(RECTL) bytes, and arcl[i] for 0 < i < c reaches past the declared one-element size.
struct ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
};

// ---- brushes ------------------------------------------------------------------------------------
struct BRUSHOBJ {
  ULONG iSolidColor;  // colour in the device's format, 0xFFFFFFFF when the brush is not solid
  PVOID pvRbrush;     // the driver's realisation, or nullptr
  FLONG flColorType;
};

// Hatch styles: horizontal, vertical, forward diagonal, backward diagonal, cross, diagonal cross.
inline constexpr ULONG HS_HORIZONTAL = 0;
inline constexpr ULONG HS_VERTICAL = 1;
inline constexpr ULONG HS_FDIAGONAL = 2;
inline constexpr ULONG HS_BDIAGONAL = 3;
inline constexpr ULONG HS_CROSS = 4;
inline constexpr ULONG HS_DIAGCROSS = 5;
inline constexpr ULONG HS_DDI_MAX = 6;

// ---- colour translation -------------------------------------------------------------------------
inline constexpr FLONG XO_TRIVIAL = 0x01;
inline constexpr FLONG XO_TABLE = 0x02;
inline constexpr FLONG XO_TO_MONO = 0x04;
inline constexpr FLONG XO_FROM_CMYK = 0x08;
inline constexpr ULONG XO_SRCPALETTE = 1;
inline constexpr ULONG XO_DESTPALETTE = 2;
inline constexpr ULONG XO_DESTDCPALETTE = 3;

// Bits of iSrcType and iDstType. Going by the byte-order comments, pure red is 0x000000FF under
// PAL_RGB and 0x00FF0000 under PAL_BGR.
inline constexpr ULONG PAL_INDEXED = 0x01;
inline constexpr ULONG PAL_BITFIELDS = 0x02;
inline constexpr ULONG PAL_RGB = 0x04;  // 0x00BBGGRR
inline constexpr ULONG PAL_BGR = 0x08;  // 0x00RRGGBB
inline constexpr ULONG PAL_CMYK = 0x10;

// With XO_TABLE, a source index i below cEntries becomes pulXlate[i]. A 1-bpp source, for example,
// has cEntries 2, and pixel value 1 maps to pulXlate[1]; an index at or above cEntries has no
// entry. The PAL_* values all fit the 16-bit type fields.
struct XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;  // XO_*
  USHORT iSrcType;
  USHORT iDstType;
  ULONG cEntries;   // entries of pulXlate (source palette size) when XO_TABLE
  ULONG* pulXlate;  // source index -> destination value
};

// ---- paths --------------------------------------------------------------------------------------
inline constexpr FLONG PO_BEZIERS = 0x01;
inline constexpr FLONG PO_ELLIPSE = 0x02;
inline constexpr FLONG PO_ALL_INTEGERS = 0x04;
inline constexpr FLONG PO_ENUM_AS_INTEGERS = 0x08;

// Bits of PATHDATA.flags for one run of points. PD_BEGINSUBPATH means the first point starts a
// figure, PD_ENDSUBPATH means the last point ends it, and PD_CLOSEFIGURE adds the closing segment
// back to the start.
inline constexpr FLONG PD_BEGINSUBPATH = 0x01;
inline constexpr FLONG PD_ENDSUBPATH = 0x02;
inline constexpr FLONG PD_RESETSTYLE = 0x04;
inline constexpr FLONG PD_CLOSEFIGURE = 0x08;
inline constexpr FLONG PD_BEZIERS = 0x10;

struct PATHOBJ {
  FLONG fl;
  ULONG cCurves;
};
// pptfx points to count POINTFIX records of one run. A figure can span several runs, so the flags
// decide where it begins and ends.
struct PATHDATA {
  FLONG flags;
  ULONG count;
  POINTFIX* pptfx;
};

// Fill rules for flOptions of DrvFillPath. A point inside two overlapping figures drawn in the
// same direction has winding count 2, so FP_WINDINGMODE fills it. FP_ALTERNATEMODE fills only on
// odd crossing counts and leaves that point empty.
inline constexpr FLONG FP_ALTERNATEMODE = 1;
inline constexpr FLONG FP_WINDINGMODE = 2;

// ---- lines --------------------------------------------------------------------------------------
inline constexpr FLONG LA_GEOMETRIC = 0x1;
inline constexpr FLONG LA_ALTERNATE = 0x2;
inline constexpr FLONG LA_STARTGAP = 0x4;
inline constexpr FLONG LA_STYLED = 0x8;
// Enumerated, not flags. Round is 0 for both joins and end caps, so a zero-filled LINEATTRS asks
// for round joins and round caps.
inline constexpr ULONG JOIN_ROUND = 0;
inline constexpr ULONG JOIN_BEVEL = 1;
inline constexpr ULONG JOIN_MITER = 2;
inline constexpr ULONG ENDCAP_ROUND = 0;
inline constexpr ULONG ENDCAP_SQUARE = 1;
inline constexpr ULONG ENDCAP_BUTT = 2;

struct LINEATTRS {
  FLONG fl;                 // LA_*
  ULONG iJoin;              // JOIN_* (geometric lines)
  ULONG iEndCap;            // ENDCAP_* (geometric lines)
  FLOAT_LONG elWidth;       // .l pixels for cosmetic lines, .e world units for geometric ones
  // A limit of 10 with a width of 2 allows a miter point up to 10 * 1 = 10 units from the join. A
  // sharper angle that gives a longer miter exceeds the limit.
  FLOATL eMiterLimit;       // ratio of miter length to half the width
  // cstyle 2 with pstyle {3, 1} draws 3 units on and 1 off, repeating. elStyleState lets a line
  // continue the pattern where the previous line stopped.
  ULONG cstyle;             // entries of pstyle (dash, gap, dash, ...)
  FLOAT_LONG* pstyle;       // .l style units (cosmetic), .e world units (geometric)
  FLOAT_LONG elStyleState;  // where in the style the line starts
};

struct XFORMOBJ {
  ULONG ulReserved;
};
// Affine matrix: x' = eM11 * x + eM21 * y + eDx and y' = eM12 * x + eM22 * y + eDy. So eM11 = eM22
// = 2, with the rest 0, doubles both coordinates.
struct XFORML {
  FLOATL eM11;
  FLOATL eM12;
  FLOATL eM21;
  FLOATL eM22;
  FLOATL eDx;
  FLOATL eDy;
};

// ---- mixes and raster operations ----------------------------------------------------------------
inline constexpr ULONG R2_BLACK = 1;
inline constexpr ULONG R2_NOTMERGEPEN = 2;
inline constexpr ULONG R2_MASKNOTPEN = 3;
inline constexpr ULONG R2_NOTCOPYPEN = 4;
inline constexpr ULONG R2_MASKPENNOT = 5;
inline constexpr ULONG R2_NOT = 6;
inline constexpr ULONG R2_XORPEN = 7;
inline constexpr ULONG R2_NOTMASKPEN = 8;
inline constexpr ULONG R2_MASKPEN = 9;
inline constexpr ULONG R2_NOTXORPEN = 10;
inline constexpr ULONG R2_NOP = 11;
inline constexpr ULONG R2_MERGENOTPEN = 12;
inline constexpr ULONG R2_COPYPEN = 13;
inline constexpr ULONG R2_MERGEPENNOT = 14;
inline constexpr ULONG R2_MERGEPEN = 15;
inline constexpr ULONG R2_WHITE = 16;

// ---- stretch modes, blending, gradients ---------------------------------------------------------
inline constexpr ULONG BLACKONWHITE = 1;
inline constexpr ULONG WHITEONBLACK = 2;
inline constexpr ULONG COLORONCOLOR = 3;
inline constexpr ULONG HALFTONE = 4;

// Eight WORDs and four SHORTs make 24 bytes, which is the value caSize holds for a well-formed
// record. The record reaches drivers as pca of the stretching and PlgBlt entry points.
struct COLORADJUSTMENT {
  WORD caSize;
  WORD caFlags;
  WORD caIlluminantIndex;
  WORD caRedGamma;
  WORD caGreenGamma;
  WORD caBlueGamma;
  WORD caReferenceBlack;
  WORD caReferenceWhite;
  SHORT caContrast;
  SHORT caBrightness;
  SHORT caColorfulness;
  SHORT caRedGreenTint;
};

inline constexpr BYTE AC_SRC_OVER = 0x00;
inline constexpr BYTE AC_SRC_ALPHA = 0x01;
// With SourceConstantAlpha 128 and no AC_SRC_ALPHA, each result channel is src * 128 / 255 + dst *
// 127 / 255. With AC_SRC_ALPHA the source is premultiplied, so at constant alpha 255 a pixel of
// alpha 0 leaves the destination unchanged.
struct BLENDFUNCTION {
  BYTE BlendOp;              // AC_SRC_OVER
  BYTE BlendFlags;           // 0
  BYTE SourceConstantAlpha;  // 0..255 applied to the whole source
  BYTE AlphaFormat;          // AC_SRC_ALPHA: the 32-bpp source carries premultiplied alpha
};
struct BLENDOBJ {
  BLENDFUNCTION BlendFunction;
};

// Colour channels are 8.8 values: 0xFF00 is full intensity 255 and 0x8000 is 128. The 8-bit value
// is the channel shifted right by 8.
struct TRIVERTEX {
  LONG x;
  LONG y;
  COLOR16 Red;  // 8.8: the high byte is the 8-bit value
  COLOR16 Green;
  COLOR16 Blue;
  COLOR16 Alpha;
};
// Three indexes into the pVertex array of DrvGradientFill, and every index must be below nVertex.
// For GRADIENT_FILL_TRIANGLE, pMesh points to nMesh of these records; for the two rectangle modes
// it points to GRADIENT_RECT records instead.
struct GRADIENT_TRIANGLE {
  ULONG Vertex1;
  ULONG Vertex2;
  ULONG Vertex3;
};
struct GRADIENT_RECT {
  ULONG UpperLeft;
  ULONG LowerRight;
};
// RECT_H shades from left to right and RECT_V from top to bottom, each between the colours of the
// UpperLeft and LowerRight vertices.
inline constexpr ULONG GRADIENT_FILL_RECT_H = 0;
inline constexpr ULONG GRADIENT_FILL_RECT_V = 1;
inline constexpr ULONG GRADIENT_FILL_TRIANGLE = 2;

// ---- fonts and text -----------------------------------------------------------------------------
struct GLYPHBITS {
  POINTL ptlOrigin;  // offset of the bitmap's top-left pixel from the glyph's origin
  SIZEL sizlBitmap;
  BYTE aj[1];  // 1 bpp, most significant bit leftmost, rows padded to whole bytes
};
// The glyph mode decides which member is valid: pgb for FO_GLYPHBITS, ppo for FO_PATHOBJ.
union GLYPHDEF {
  GLYPHBITS* pgb;
  PATHOBJ* ppo;
};
// The bitmap's top-left pixel lands at ptl + pgdf->pgb->ptlOrigin. A glyph origin of (100, 200)
// with ptlOrigin (1, -12) puts it at (101, 188).
struct GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF* pgdf;
  POINTL ptl;  // glyph origin on the device
};

// Bit flags of STROBJ.flAccel that describe the layout of the whole string, combined with OR.
inline constexpr FLONG SO_FLAG_DEFAULT_PLACEMENT = 0x00000001;
inline constexpr FLONG SO_HORIZONTAL = 0x00000002;
inline constexpr FLONG SO_VERTICAL = 0x00000004;
inline constexpr FLONG SO_REVERSED = 0x00000008;
inline constexpr FLONG SO_ZERO_BEARINGS = 0x00000010;
inline constexpr FLONG SO_CHAR_INC_EQUAL_BM_BASE = 0x00000020;
inline constexpr FLONG SO_MAXEXT_EQUAL_BM_SIDE = 0x00000040;
inline constexpr FLONG SO_DO_NOT_SUBSTITUTE_DEVICE_FONT = 0x00000080;
inline constexpr FLONG SO_GLYPHINDEX_TEXTOUT = 0x00000100;

// pgp holds cGlyphs entries in string order, and rclBkGround bounds the box drawn behind the
// glyphs.
struct STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;
  ULONG ulCharInc;
  RECTL rclBkGround;  // bounds of the string's background box
  GLYPHPOS* pgp;      // all glyphs (never nullptr for the engine's strings)
  LPWSTR pwszOrg;
};

// Bit flags of FONTOBJ.flFontType. The low bits name the font technology, and the bits from 0x2000
// up mark simulations and rendering choices, so a bold-simulated TrueType font has 0x2004.
inline constexpr FLONG FO_TYPE_RASTER = 0x1;
inline constexpr FLONG FO_TYPE_DEVICE = 0x2;
inline constexpr FLONG FO_TYPE_TRUETYPE = 0x4;
inline constexpr FLONG FO_SIM_BOLD = 0x2000;
inline constexpr FLONG FO_SIM_ITALIC = 0x4000;
inline constexpr FLONG FO_EM_HEIGHT = 0x8000;
inline constexpr FLONG FO_GRAY16 = 0x10000;
inline constexpr FLONG FO_NOGRAY16 = 0x20000;
inline constexpr FLONG FO_NOHINTS = 0x40000;
inline constexpr FLONG FO_NO_CHOICE = 0x80000;

// DrvGetGlyphMode answers.
inline constexpr ULONG FO_HGLYPHS = 0;
inline constexpr ULONG FO_GLYPHBITS = 1;
inline constexpr ULONG FO_PATHOBJ = 2;

// pvConsumer is space for the consumer's own per-font data and pvProducer for the font producer's.
// iUniq identifies one realisation of the font.
struct FONTOBJ {
  ULONG iUniq;
  ULONG iFace;
  ULONG cxMax;
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZEL sizLogResPpi;
  ULONG ulStyleSize;
  PVOID pvConsumer;
  PVOID pvProducer;
};

// lfFaceName holds 32 WCHARs including the terminating zero, so a face name has at most 31
// characters.
struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[32];
};

// ---- driver enable records ----------------------------------------------------------------------
struct DRVFN {
  ULONG iFunc;  // INDEX_Drv*
  PFN pfn;
};
// On a 64-bit target, two 4-byte ULONGs followed by an 8-byte pointer give 16 bytes with no
// padding. The static_assert below checks this size.
struct DRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;  // entries of pdrvfn
  DRVFN* pdrvfn;
};
static_assert(sizeof(DRVENABLEDATA) == 16, "drivers check the caller's buffer against 16 bytes");

// Values a driver reports in iDriverVersion. A numeric comparison places SP3 (0x00020003) just
// above NT4 and below NT5, not after NT5_01_SP1 where it is declared.
inline constexpr ULONG DDI_DRIVER_VERSION_NT4 = 0x00020000;
inline constexpr ULONG DDI_DRIVER_VERSION_NT5 = 0x00030000;
inline constexpr ULONG DDI_DRIVER_VERSION_NT5_01 = 0x00030100;
inline constexpr ULONG DDI_DRIVER_VERSION_NT5_01_SP1 = 0x00030101;
inline constexpr ULONG DDI_DRIVER_VERSION_SP3 = 0x00020003;
inline constexpr ULONG DDI_DRIVER_VERSION_NT6 = 0x00040000;
// The engine version this substitute reports to DrvEnableDriver.
inline constexpr ULONG ENGINE_VERSION = 0x00050000;

// Function indexes of the driver's table.
inline constexpr ULONG INDEX_DrvEnablePDEV = 0;
inline constexpr ULONG INDEX_DrvCompletePDEV = 1;
inline constexpr ULONG INDEX_DrvDisablePDEV = 2;
inline constexpr ULONG INDEX_DrvEnableSurface = 3;
inline constexpr ULONG INDEX_DrvDisableSurface = 4;
inline constexpr ULONG INDEX_DrvAssertMode = 5;
inline constexpr ULONG INDEX_DrvOffset = 6;
inline constexpr ULONG INDEX_DrvResetPDEV = 7;
inline constexpr ULONG INDEX_DrvDisableDriver = 8;
inline constexpr ULONG INDEX_DrvCreateDeviceBitmap = 10;
inline constexpr ULONG INDEX_DrvDeleteDeviceBitmap = 11;
inline constexpr ULONG INDEX_DrvRealizeBrush = 12;
inline constexpr ULONG INDEX_DrvDitherColor = 13;
inline constexpr ULONG INDEX_DrvStrokePath = 14;
inline constexpr ULONG INDEX_DrvFillPath = 15;
inline constexpr ULONG INDEX_DrvStrokeAndFillPath = 16;
inline constexpr ULONG INDEX_DrvPaint = 17;
inline constexpr ULONG INDEX_DrvBitBlt = 18;
inline constexpr ULONG INDEX_DrvCopyBits = 19;
inline constexpr ULONG INDEX_DrvStretchBlt = 20;
inline constexpr ULONG INDEX_DrvSetPalette = 22;
inline constexpr ULONG INDEX_DrvTextOut = 23;
inline constexpr ULONG INDEX_DrvEscape = 24;
inline constexpr ULONG INDEX_DrvDrawEscape = 25;
inline constexpr ULONG INDEX_DrvQueryFont = 26;
inline constexpr ULONG INDEX_DrvQueryFontTree = 27;
inline constexpr ULONG INDEX_DrvQueryFontData = 28;
inline constexpr ULONG INDEX_DrvSetPointerShape = 29;
inline constexpr ULONG INDEX_DrvMovePointer = 30;
inline constexpr ULONG INDEX_DrvLineTo = 31;
inline constexpr ULONG INDEX_DrvSendPage = 32;
inline constexpr ULONG INDEX_DrvStartPage = 33;
inline constexpr ULONG INDEX_DrvEndDoc = 34;
inline constexpr ULONG INDEX_DrvStartDoc = 35;
inline constexpr ULONG INDEX_DrvGetGlyphMode = 37;
inline constexpr ULONG INDEX_DrvSynchronize = 38;
inline constexpr ULONG INDEX_DrvSaveScreenBits = 40;
inline constexpr ULONG INDEX_DrvGetModes = 41;
inline constexpr ULONG INDEX_DrvFree = 42;
inline constexpr ULONG INDEX_DrvDestroyFont = 43;
inline constexpr ULONG INDEX_DrvQueryFontCaps = 44;
inline constexpr ULONG INDEX_DrvLoadFontFile = 45;
inline constexpr ULONG INDEX_DrvUnloadFontFile = 46;
inline constexpr ULONG INDEX_DrvFontManagement = 47;
inline constexpr ULONG INDEX_DrvQueryTrueTypeTable = 48;
inline constexpr ULONG INDEX_DrvQueryTrueTypeOutline = 49;
inline constexpr ULONG INDEX_DrvGetTrueTypeFile = 50;
inline constexpr ULONG INDEX_DrvQueryFontFile = 51;
inline constexpr ULONG INDEX_DrvQueryAdvanceWidths = 53;
inline constexpr ULONG INDEX_DrvSetPixelFormat = 54;
inline constexpr ULONG INDEX_DrvDescribePixelFormat = 55;
inline constexpr ULONG INDEX_DrvSwapBuffers = 56;
inline constexpr ULONG INDEX_DrvStartBanding = 57;
inline constexpr ULONG INDEX_DrvNextBand = 58;
inline constexpr ULONG INDEX_DrvGetDirectDrawInfo = 59;
inline constexpr ULONG INDEX_DrvEnableDirectDraw = 60;
inline constexpr ULONG INDEX_DrvDisableDirectDraw = 61;
inline constexpr ULONG INDEX_DrvQuerySpoolType = 62;
inline constexpr ULONG INDEX_DrvIcmCreateColorTransform = 64;
inline constexpr ULONG INDEX_DrvIcmDeleteColorTransform = 65;
inline constexpr ULONG INDEX_DrvIcmCheckBitmapBits = 66;
inline constexpr ULONG INDEX_DrvIcmSetDeviceGammaRamp = 67;
inline constexpr ULONG INDEX_DrvGradientFill = 68;
inline constexpr ULONG INDEX_DrvStretchBltROP = 69;
inline constexpr ULONG INDEX_DrvPlgBlt = 70;
inline constexpr ULONG INDEX_DrvAlphaBlend = 71;
inline constexpr ULONG INDEX_DrvSynthesizeFont = 72;
inline constexpr ULONG INDEX_DrvGetSynthesizedFontFiles = 73;
inline constexpr ULONG INDEX_DrvTransparentBlt = 74;
inline constexpr ULONG INDEX_DrvQueryPerBandInfo = 75;
inline constexpr ULONG INDEX_DrvQueryDeviceSupport = 76;
inline constexpr ULONG INDEX_DrvResetDevice = 89;
inline constexpr ULONG INDEX_LAST = 94;

// ---- device capabilities ------------------------------------------------------------------------
inline constexpr ULONG DT_PLOTTER = 0;
inline constexpr ULONG DT_RASDISPLAY = 1;
inline constexpr ULONG DT_RASPRINTER = 2;

// The LDECI4 values use the same 1/10000 units as the gamma fields, so a chromaticity x of 0.64 is
// stored as 6400.
struct CIECHROMA {
  LDECI4 x;
  LDECI4 y;
  LDECI4 Y;
};
struct COLORINFO {
  CIECHROMA Red;
  CIECHROMA Green;
  CIECHROMA Blue;
  CIECHROMA Cyan;
  CIECHROMA Magenta;
  CIECHROMA Yellow;
  CIECHROMA AlignmentWhite;
  LDECI4 RedGamma;  // 1/10000 units: 20000 = gamma 2.0
  LDECI4 GreenGamma;
  LDECI4 BlueGamma;
  LDECI4 MagentaInCyanDye;
  LDECI4 YellowInCyanDye;
  LDECI4 CyanInMagentaDye;
  LDECI4 YellowInMagentaDye;
  LDECI4 CyanInYellowDye;
  LDECI4 MagentaInYellowDye;
};

// Halftone pattern sizes (ulHTPatternSize); HT_PATSIZE_USER takes cxHTPat x cyHTPat thresholds
// from pHTPatA (one byte per pixel, rows top to bottom).
inline constexpr ULONG HT_PATSIZE_2x2 = 0;
inline constexpr ULONG HT_PATSIZE_2x2_M = 1;
inline constexpr ULONG HT_PATSIZE_4x4 = 2;
inline constexpr ULONG HT_PATSIZE_4x4_M = 3;
inline constexpr ULONG HT_PATSIZE_6x6 = 4;
inline constexpr ULONG HT_PATSIZE_6x6_M = 5;
inline constexpr ULONG HT_PATSIZE_8x8 = 6;
inline constexpr ULONG HT_PATSIZE_8x8_M = 7;
inline constexpr ULONG HT_PATSIZE_10x10 = 8;
inline constexpr ULONG HT_PATSIZE_10x10_M = 9;
inline constexpr ULONG HT_PATSIZE_12x12 = 10;
inline constexpr ULONG HT_PATSIZE_12x12_M = 11;
inline constexpr ULONG HT_PATSIZE_14x14 = 12;
inline constexpr ULONG HT_PATSIZE_14x14_M = 13;
inline constexpr ULONG HT_PATSIZE_16x16 = 14;
inline constexpr ULONG HT_PATSIZE_16x16_M = 15;
inline constexpr ULONG HT_PATSIZE_SUPERCELL = 16;
inline constexpr ULONG HT_PATSIZE_SUPERCELL_M = 17;
inline constexpr ULONG HT_PATSIZE_USER = 18;
inline constexpr ULONG HT_PATSIZE_DEFAULT = HT_PATSIZE_SUPERCELL_M;

// Values of ulHTOutputFormat. They are not BMF_* codes, though both name pixel depths:
// HT_FORMAT_8BPP is 4 while BMF_8BPP is 3.
inline constexpr ULONG HT_FORMAT_1BPP = 0;
inline constexpr ULONG HT_FORMAT_4BPP = 2;
inline constexpr ULONG HT_FORMAT_4BPP_IRGB = 3;
inline constexpr ULONG HT_FORMAT_8BPP = 4;
inline constexpr ULONG HT_FORMAT_16BPP = 5;
inline constexpr ULONG HT_FORMAT_24BPP = 6;
inline constexpr ULONG HT_FORMAT_32BPP = 7;

// Bits of flHTFlags, combined with OR: HT_FLAG_HAS_BLACK_DYE | HT_FLAG_OUTPUT_CMY is 0x00000102.
inline constexpr FLONG HT_FLAG_SQUARE_DEVICE_PEL = 0x00000001;
inline constexpr FLONG HT_FLAG_HAS_BLACK_DYE = 0x00000002;
inline constexpr FLONG HT_FLAG_ADDITIVE_PRIMS = 0x00000004;
inline constexpr FLONG HT_FLAG_USE_8BPP_BITMASK = 0x00000008;
inline constexpr FLONG HT_FLAG_OUTPUT_CMY = 0x00000100;
inline constexpr FLONG HT_FLAG_PRINT_DRAFT_MODE = 0x00000200;
inline constexpr FLONG HT_FLAG_INVERT_8BPP_BITMASK_IDX = 0x00000400;

// The driver fills this record in DrvEnablePDEV through pdevcaps, with cjCaps giving the buffer
// size. Size and resolution together give the density: 4800 pixels over 203 mm is 4800 * 25.4 /
// 203, about 600 pixels per inch.
struct GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;  // mm
  ULONG ulVertSize;  // mm
  ULONG ulHorzRes;   // pixels
  ULONG ulVertRes;
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  ULONG flRaster;
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  ULONG flTextCaps;
  ULONG ulDACRed;
  ULONG ulDACGreen;
  ULONG ulDACBlue;
  ULONG ulAspectX;
  ULONG ulAspectY;
  ULONG ulAspectXY;
  // The style advances xStyleStep / denStyleStep units per pixel moved horizontally and yStyleStep
  // / denStyleStep units per pixel moved vertically.
  LONG xStyleStep;
  LONG yStyleStep;
  LONG denStyleStep;
  // For a printer, szlPhysSize is the whole paper in pixels. ptlPhysOffset is the distance from
  // the paper's corner to the printable area that ulHorzRes by ulVertRes covers.
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;   // HT_PATSIZE_*
  ULONG ulHTOutputFormat;  // HT_FORMAT_*
  ULONG flHTFlags;         // HT_FLAG_*
  ULONG ulVRefresh;
  ULONG ulBltAlignment;
  ULONG ulPanningHorzRes;
  ULONG ulPanningVertRes;
  ULONG xPanningAlignment;
  ULONG yPanningAlignment;
  ULONG cxHTPat;   // user pattern width
  ULONG cyHTPat;   // user pattern height
  // Holds cxHTPat * cyHTPat bytes when ulHTPatternSize is HT_PATSIZE_USER, so an 8 x 8 pattern
  // needs 64 thresholds.
  LPBYTE pHTPatA;  // cxHTPat x cyHTPat thresholds (1..255)
  LPBYTE pHTPatB;
  LPBYTE pHTPatC;
  ULONG flShadeBlend;
  ULONG ulPhysicalPixelCharacteristics;
  ULONG ulPhysicalPixelGamma;
};

// flGraphicsCaps of DEVINFO.
inline constexpr FLONG GCAPS_BEZIERS = 0x00000001;
inline constexpr FLONG GCAPS_GEOMETRICWIDE = 0x00000002;
inline constexpr FLONG GCAPS_ALTERNATEFILL = 0x00000004;
inline constexpr FLONG GCAPS_WINDINGFILL = 0x00000008;
inline constexpr FLONG GCAPS_HALFTONE = 0x00000010;
inline constexpr FLONG GCAPS_COLOR_DITHER = 0x00000020;
inline constexpr FLONG GCAPS_HORIZSTRIKE = 0x00000040;
inline constexpr FLONG GCAPS_VERTSTRIKE = 0x00000080;
inline constexpr FLONG GCAPS_OPAQUERECT = 0x00000100;
inline constexpr FLONG GCAPS_VECTORFONT = 0x00000200;
inline constexpr FLONG GCAPS_MONO_DITHER = 0x00000400;
inline constexpr FLONG GCAPS_ASYNCCHANGE = 0x00000800;
inline constexpr FLONG GCAPS_ASYNCMOVE = 0x00001000;
inline constexpr FLONG GCAPS_DONTJOURNAL = 0x00002000;
inline constexpr FLONG GCAPS_DIRECTDRAW = 0x00004000;
inline constexpr FLONG GCAPS_ARBRUSHOPAQUE = 0x00008000;
inline constexpr FLONG GCAPS_PANNING = 0x00010000;
inline constexpr FLONG GCAPS_HIGHRESTEXT = 0x00040000;
inline constexpr FLONG GCAPS_PALMANAGED = 0x00080000;
inline constexpr FLONG GCAPS_DITHERONREALIZE = 0x00200000;
inline constexpr FLONG GCAPS_NO64BITMEMACCESS = 0x00400000;
inline constexpr FLONG GCAPS_FORCEDITHER = 0x00800000;
inline constexpr FLONG GCAPS_GRAY16 = 0x01000000;
inline constexpr FLONG GCAPS_ICM = 0x02000000;
inline constexpr FLONG GCAPS_CMYKCOLOR = 0x04000000;
inline constexpr FLONG GCAPS_LAYERED = 0x08000000;
inline constexpr FLONG GCAPS_ARBRUSHTEXT = 0x10000000;
inline constexpr FLONG GCAPS_SCREENPRECISION = 0x20000000;
inline constexpr FLONG GCAPS_FONT_RASTERIZER = 0x40000000;
inline constexpr FLONG GCAPS_NUP = 0x80000000;

// The driver fills this record in DrvEnablePDEV through pdi, with cjDevInfo giving the buffer
// size. iDitherFormat is a BMF_* code, and cxDither by cyDither is the dither cell in pixels.
struct DEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  ULONG cFonts;
  ULONG iDitherFormat;  // BMF_*
  USHORT cxDither;
  USHORT cyDither;
  HPALETTE hpalDefault;
  FLONG flGraphicsCaps2;
};

// DrvQueryPerBandInfo fills this record for the coming band. A true bRepeatThisBand asks for the
// same band to be rendered again.
struct PERBANDINFO {
  BOOL bRepeatThisBand;
  SIZEL szlBand;
  ULONG ulHorzRes;
  ULONG ulVertRes;
};

// ---- hooks requested with EngAssociateSurface ---------------------------------------------------
inline constexpr FLONG HOOK_BITBLT = 0x00000001;
inline constexpr FLONG HOOK_STRETCHBLT = 0x00000002;
inline constexpr FLONG HOOK_PLGBLT = 0x00000004;
inline constexpr FLONG HOOK_TEXTOUT = 0x00000008;
inline constexpr FLONG HOOK_PAINT = 0x00000010;
inline constexpr FLONG HOOK_STROKEPATH = 0x00000020;
inline constexpr FLONG HOOK_FILLPATH = 0x00000040;
inline constexpr FLONG HOOK_STROKEANDFILLPATH = 0x00000080;
inline constexpr FLONG HOOK_LINETO = 0x00000100;
inline constexpr FLONG HOOK_COPYBITS = 0x00000400;
inline constexpr FLONG HOOK_MOVEPANNING = 0x00000800;
inline constexpr FLONG HOOK_SYNCHRONIZE = 0x00001000;
inline constexpr FLONG HOOK_STRETCHBLTROP = 0x00002000;
inline constexpr FLONG HOOK_SYNCHRONIZEACCESS = 0x00004000;
inline constexpr FLONG HOOK_TRANSPARENTBLT = 0x00008000;
inline constexpr FLONG HOOK_ALPHABLEND = 0x00010000;
inline constexpr FLONG HOOK_GRADIENTFILL = 0x00020000;
// Covers every hook above except HOOK_MOVEPANNING (0x800) and HOOK_SYNCHRONIZEACCESS (0x4000). The
// full OR of the list is 0x0003FDFF, and removing those two bits gives 0x0003B5FF.
inline constexpr FLONG HOOK_FLAGS = 0x0003B5FF;

// ---- DrvDitherColor ------------------------------------------------------------------------------
inline constexpr ULONG DM_DEFAULT = 0x00000001;
inline constexpr ULONG DM_MONOCHROME = 0x00000002;
inline constexpr ULONG DCR_SOLID = 0;
inline constexpr ULONG DCR_DRIVER = 1;
inline constexpr ULONG DCR_HALFTONE = 2;

// ---- documents ------------------------------------------------------------------------------------
inline constexpr FLONG ED_ABORTDOC = 0x00000001;

// DrvQueryDriverInfo modes.
inline constexpr DWORD DRVQUERY_USERMODE = 1;

// Escapes the printing path uses.
inline constexpr ULONG QUERYESCSUPPORT = 8;
// SETCOPYCOUNT and PASSTHROUGH are iEsc values of DrvEscape. Sending QUERYESCSUPPORT with an
// escape number as input asks whether the driver handles that escape before it is used.
inline constexpr ULONG SETCOPYCOUNT = 17;
inline constexpr ULONG PASSTHROUGH = 19;

// ---- driver entry points ---------------------------------------------------------------------------
using PFN_DrvEnableDriver = BOOL (*)(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
using PFN_DrvQueryDriverInfo = BOOL (*)(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, DWORD* pcbNeeded);
using PFN_DrvDisableDriver = void (*)();
using PFN_DrvEnablePDEV = DHPDEV (*)(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                                     ULONG cjCaps, GDIINFO* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi,
                                     HDEV hdev, LPWSTR pwszDeviceName, HANDLE hDriver);
using PFN_DrvCompletePDEV = void (*)(DHPDEV dhpdev, HDEV hdev);
using PFN_DrvResetPDEV = BOOL (*)(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
using PFN_DrvDisablePDEV = void (*)(DHPDEV dhpdev);
using PFN_DrvEnableSurface = HSURF (*)(DHPDEV dhpdev);
using PFN_DrvDisableSurface = void (*)(DHPDEV dhpdev);

using PFN_DrvStartDoc = BOOL (*)(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
using PFN_DrvEndDoc = BOOL (*)(SURFOBJ* pso, FLONG fl);
using PFN_DrvStartPage = BOOL (*)(SURFOBJ* pso);
using PFN_DrvSendPage = BOOL (*)(SURFOBJ* pso);
using PFN_DrvStartBanding = BOOL (*)(SURFOBJ* pso, POINTL* pptl);
using PFN_DrvNextBand = BOOL (*)(SURFOBJ* pso, POINTL* pptl);
using PFN_DrvQueryPerBandInfo = ULONG (*)(SURFOBJ* pso, PERBANDINFO* pbi);
using PFN_DrvEscape = ULONG (*)(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

using PFN_DrvDitherColor = ULONG (*)(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
using PFN_DrvGetGlyphMode = ULONG (*)(DHPDEV dhpdev, FONTOBJ* pfo);
using PFN_DrvRealizeBrush = BOOL (*)(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                                     XLATEOBJ* pxlo, ULONG iHatch);

using PFN_DrvBitBlt = BOOL (*)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                               XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                               BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
using PFN_DrvCopyBits = BOOL (*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                 RECTL* prclDest, POINTL* pptlSrc);
using PFN_DrvStretchBlt = BOOL (*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                                   RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
using PFN_DrvPlgBlt = BOOL (*)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco,
                               XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx,
                               RECTL* prcl, POINTL* pptl, ULONG iMode);
using PFN_DrvAlphaBlend = BOOL (*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                   RECTL* prclDest, RECTL* prclSrc, BLENDOBJ* pBlendObj);
using PFN_DrvGradientFill = BOOL (*)(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                                     ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                                     POINTL* pptlDitherOrg, ULONG ulMode);
using PFN_DrvTransparentBlt = BOOL (*)(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                       RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);
using PFN_DrvFillPath = BOOL (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo,
                                 POINTL* pptlBrushOrg, MIX mix, FLONG flOptions);
using PFN_DrvStrokePath = BOOL (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
using PFN_DrvStrokeAndFillPath = BOOL (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                          BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                          POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions);
using PFN_DrvLineTo = BOOL (*)(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                               RECTL* prclBounds, MIX mix);
using PFN_DrvPaint = BOOL (*)(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
using PFN_DrvTextOut = BOOL (*)(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                MIX mix);
