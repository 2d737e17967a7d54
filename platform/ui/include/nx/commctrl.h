// The list view of the common controls, as far as the fax pages use it: report view with columns,
// rows with sub-item texts and item data, one selected row, small icons from an image list.
#pragma once

#include "nx/winuser.h"

struct LVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
};

struct LVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};

struct NMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
};

inline constexpr UINT LVCF_FMT = 0x1, LVCF_WIDTH = 0x2, LVCF_TEXT = 0x4, LVCF_SUBITEM = 0x8;
inline constexpr UINT LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8;
inline constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2;
inline constexpr UINT LVNI_ALL = 0x0, LVNI_SELECTED = 0x2;
inline constexpr UINT LVM_FIRST = 0x1000;
inline constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3, LVM_GETITEMCOUNT = LVM_FIRST + 4,
                      LVM_DELETEITEM = LVM_FIRST + 8, LVM_DELETEALLITEMS = LVM_FIRST + 9,
                      LVM_GETNEXTITEM = LVM_FIRST + 12, LVM_ENSUREVISIBLE = LVM_FIRST + 19,
                      LVM_SCROLL = LVM_FIRST + 20, LVM_SETITEMSTATE = LVM_FIRST + 43,
                      LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54,
                      LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55, LVM_GETITEMW = LVM_FIRST + 75,
                      LVM_SETITEMW = LVM_FIRST + 76, LVM_INSERTITEMW = LVM_FIRST + 77,
                      LVM_INSERTCOLUMNW = LVM_FIRST + 97, LVM_GETITEMTEXTW = LVM_FIRST + 115,
                      LVM_SETITEMTEXTW = LVM_FIRST + 116;
