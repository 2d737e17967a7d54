// The common property-sheet library: runs a driver's sheet function through its reasons and shows
// the pages it adds in the property-sheet frame.
#include "nx/compstui.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "nx/ui-frontend.h"
#include "nx/ui-headless.h"
#include "nx/ui-module.h"

namespace {

// One sheet being built: the pages added so far and the result the sheet function set.
struct Session {
  std::vector<std::unique_ptr<PROPSHEETPAGEW>> pages;
  bool result_set = false;
  ULONG_PTR result = 0;
};

LONG_PTR com_prop_sheet(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
  auto* session = static_cast<Session*>(hComPropSheet);
  if (session == nullptr) return 0;
  switch (function) {
    case CPSFUNC_ADD_PROPSHEETPAGEW: {
      const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam1);
      if (page == nullptr || page->pfnDlgProc == nullptr) return 0;
      session->pages.push_back(std::make_unique<PROPSHEETPAGEW>(*page));
      return reinterpret_cast<LONG_PTR>(session->pages.back().get());
    }
    case CPSFUNC_SET_RESULT:
      session->result_set = true;
      session->result = static_cast<ULONG_PTR>(lParam2);
      return 1;
    default:
      return 0;
  }
}

// NXPRINT_SCREENSHOT=FILE: the sheet is photographed into FILE (PNG) once the front end shows it,
// then cancelled; NXPRINT_SCREENSHOT_PAGE=N shows its page N (from 0) first. Programs whose windows
// live inside a driver module have no other way for a demonstration or a test to see them on a
// screen.
std::string g_screenshot;    // the sheet's thread only
int g_screenshot_page = 0;   // the sheet's thread only
int g_screenshot_ticks = 0;  // the sheet's thread only; counted afresh for every sheet

void take_screenshot(HWND, UINT, UINT_PTR timer, DWORD) {
  int& ticks = g_screenshot_ticks;
  HWND sheet = FindWindow(WC_DIALOG, nullptr);
  if (++ticks == 1 && sheet != nullptr && g_screenshot_page > 0)
    SendMessage(sheet, PSM_SETCURSEL, static_cast<WPARAM>(g_screenshot_page), 0);
  if (ticks < 3) return;  // by the third tick the sheet (and the page chosen) has been shown and painted
  KillTimer(nullptr, timer);
  bool taken = false;
  std::string error = "no sheet is shown";
  if (nx::ui::front_end().kind == nx::ui::FrontEndKind::Qt) {
    // The sheet's own window when the module can take it alone, else the whole screen.
    using Grab = bool (*)(HWND, const char*);
    using Shot = bool (*)(const char*);
    if (auto grab = reinterpret_cast<Grab>(nx::ui::module_symbol("nxui_qt_grab"));
        grab != nullptr && sheet != nullptr)
      taken = grab(sheet, g_screenshot.c_str());
    else if (auto shot = reinterpret_cast<Shot>(nx::ui::module_symbol("nxui_qt_screenshot")))
      taken = shot(g_screenshot.c_str());
    error = "the screen could not be saved";
  } else if (sheet != nullptr) {
    taken = nx::ui::headless::render_png(sheet, g_screenshot, &error);
  }
  if (!taken) std::fprintf(stderr, "screenshot %s: %s\n", g_screenshot.c_str(), error.c_str());
  if (sheet != nullptr) PostMessage(sheet, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

}  // namespace

LONG CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam, DWORD* pResult) {
  if (pResult != nullptr) *pResult = 0;
  if (pfnPropSheetUI == nullptr) return -1;
  Session session;
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof info;
  info.Version = 0x100;
  info.Reason = PROPSHEETUI_REASON_INIT;
  info.hComPropSheet = &session;
  info.pfnComPropSheet = &com_prop_sheet;
  info.lParamInit = lParam;
  if (pfnPropSheetUI(&info, lParam) <= 0) return -1;

  PROPSHEETUI_INFO_HEADER header{};
  header.cbSize = sizeof header;
  header.hWndParent = hWndOwner;
  info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  pfnPropSheetUI(&info, reinterpret_cast<LPARAM>(&header));

  std::vector<PROPSHEETPAGEW> pages;
  for (const auto& p : session.pages) pages.push_back(*p);
  std::u16string caption = header.pTitle != nullptr ? header.pTitle : u"";
  PROPSHEETHEADERW sheet{};
  sheet.dwSize = sizeof sheet;
  sheet.dwFlags = PSH_PROPSHEETPAGE | ((header.Flags & PSUIHDRF_PROPTITLE) ? PSH_PROPTITLE : 0) |
                  ((header.Flags & PSUIHDRF_NOAPPLYNOW) ? PSH_NOAPPLYNOW : 0);
  sheet.hwndParent = hWndOwner;
  sheet.pszCaption = caption.c_str();
  sheet.nPages = static_cast<UINT>(pages.size());
  sheet.ppsp = pages.data();
  if (const char* shot = std::getenv("NXPRINT_SCREENSHOT"); shot != nullptr && *shot != 0 && !pages.empty()) {
    g_screenshot = shot;
    g_screenshot_ticks = 0;
    if (const char* page = std::getenv("NXPRINT_SCREENSHOT_PAGE"); page != nullptr)
      g_screenshot_page = std::atoi(page);
    SetTimer(nullptr, 0, 300, take_screenshot);
  }
  const INT_PTR shown = pages.empty() ? -1 : PropertySheet(&sheet);

  const ULONG_PTR result = session.result_set ? session.result : static_cast<ULONG_PTR>(shown > 0 ? 1 : 0);
  info.Reason = PROPSHEETUI_REASON_SET_RESULT;
  info.Result = result;
  pfnPropSheetUI(&info, static_cast<LPARAM>(result));
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  pfnPropSheetUI(&info, 0);
  if (shown < 0) return -1;
  if (pResult != nullptr) *pResult = static_cast<DWORD>(result);
  return 1;
}
