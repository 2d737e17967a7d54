// The owner-drawn controls of the pages: preview, paper information, status icons, copies icon,
// custom-size icon and page logo.
#include <cstdio>

#include "nx/strings.h"
#include "ui-pages.h"
#include "ui-private.h"
#include "util-artwork.h"

namespace {

void clear(HDC dc, const RECT& r) {
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
}

// The printed paper's size, in blue, centred on the control's own background.
void paper_information(HDC dc, const RECT& r, const UIDATA* ui) {
  // The background is repainted line by line in the colour of its first column, so that a
  // control drawn over a gradient or a picture keeps it.
  for (LONG y = r.top; y < r.bottom; ++y) {
    COLORREF c = GetPixel(dc, r.left, y);
    if (c == CLR_INVALID) c = GetSysColor(COLOR_BTNFACE);
    HBRUSH b = CreateSolidBrush(c);
    const RECT line{r.left, y, r.right, y + 1};
    FillRect(dc, &line, b);
    DeleteObject(b);
  }
  const ENVIRONMENT& e = ui->env;
  const int code = e.pdm.ScaleOption == 1 ? e.pdm.ScaleToPage : e.dm.dmPaperSize;
  double w = e.dm.dmPaperWidth / 100.0, h = e.dm.dmPaperLength / 100.0;
  if (code != 256) {
    for (const PAPERFORMAT& p : ui->PaperTable) {
      if (p.code == 0) break;
      if (p.code == code) {
        w = p.PaperWidth / 1000.0;
        h = p.PaperLength / 1000.0;
        break;
      }
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, "%4.2f x %4.2f cm", w, h);
  const std::u16string t = nx::to_utf16(text);
  HFONT f = CreateFontW(-12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"MS Shell Dlg");
  HGDIOBJ of = SelectObject(dc, f);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 255));
  RECT rr = r;
  DrawTextW(dc, t.c_str(), -1, &rr, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, of);
  DeleteObject(f);
}

// The picture of a status icon, or 0 when nothing is shown.
int status_picture(int id, const ENVIRONMENT& e) {
  switch (id) {
    case IDC_ICON_ACCOUNT:
      return e.pdm.AccountingEnable ? nx::ui::kArtAccount : 0;
    case IDC_ICON_STORAGE:
      if (!e.pdm.SecuryEnable) return 0;
      return e.pdm.SecuryMode == SECURITY_SECURITY ? nx::ui::kArtSecurity : nx::ui::kArtStorage;
    case IDC_ICON_DUPLEX:
      if (!e.pdm.DuplexEnable) return 0;
      if (e.dm.dmDuplex == 2)
        return nx::is_booklet(e.pdm.DuplexEx) ? nx::ui::kArtBooklet : nx::ui::kArtDuplexLong;
      return nx::ui::kArtDuplexShort;
    default:
      return 0;
  }
}

}  // namespace

void Util_DrawItem(const DRAWITEMSTRUCT* di, UIDATA* ui) {
  if (di == nullptr || ui == nullptr) return;
  HDC dc = di->hDC;
  const RECT& r = di->rcItem;
  const ENVIRONMENT& e = ui->env;
  switch (static_cast<int>(di->CtlID)) {
    case IDC_PREVIEW:
      Util_DrawNupParer(dc, r, ui);
      return;
    case IDC_PAPER_INFO:
      paper_information(dc, r, ui);
      return;
    case IDC_ICON_ACCOUNT:
    case IDC_ICON_STORAGE:
    case IDC_ICON_DUPLEX: {
      clear(dc, r);
      if (const int picture = status_picture(static_cast<int>(di->CtlID), e))
        nx::ui::draw_artwork(dc, r, picture);
      return;
    }
    case IDC_COPIES_ICON: {
      clear(dc, r);
      const int base = (e.dm.dmCollate || e.pdm.Collate) ? nx::ui::kArtCopiesCollated : nx::ui::kArtCopies;
      nx::ui::draw_artwork(dc, r, base + (e.pdm.ReverseOrder ? 1 : 0));
      return;
    }
    case IDC_CUSTOM_ICON:
      clear(dc, r);
      nx::ui::draw_artwork(dc, r, nx::ui::kArtCustomSize);
      return;
    case IDC_PAGE_LOGO:
      clear(dc, r);
      if (ui->PageLogo != 0) nx::ui::draw_artwork(dc, r, static_cast<int>(ui->PageLogo));
      return;
    default:
      return;
  }
}
