// The resident status window: polls the shared status file, shows the status dialog with the
// printer pictures and pointers, and carries the user's Continue and Delete back.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "nx/dbglog.h"
#include "nx/misc-path.h"
#include "nx/profile.h"
#include "nx/spool.h"
#include "nx/statusmon.h"
#include "nx/sync.h"
#include "nx/ui-remote.h"
#include "nx/ui-resources.h"
#include "nx/wingdi.h"
#include "sm-private.h"

using namespace nx::statusmon;

namespace {

// Sections of the status file: the printer section carries Message, Status, LastMsg, ShowNoxSM,
// ContinuePrint and PrinterName, the job section JobID.
constexpr const char16_t* kPrinterInfo = u"Printer Information";
constexpr const char16_t* kJobInfo = u"Job Information";
constexpr const char16_t* kTitle = u"MFP Status Monitor";

using nx::ui::Kind;
// Twelve message fields, six per column at x 10 and 230, 32 units apart. field_of sends placed
// rows to IDC_SM_FIELD_FIRST + 0..5 in the left column and + 6 onward in the right.
constexpr nx::ui::ControlTemplate kStatusControls[] = {
    {IDC_SM_GROUP, Kind::Group, u"Status Message", 4, 2, 332, 196},
    {1001, Kind::Label, nullptr, 10, 12, 100, 20},
    {1002, Kind::Label, nullptr, 10, 44, 100, 20},
    {1003, Kind::Label, nullptr, 10, 76, 100, 20},
    {1004, Kind::Label, nullptr, 10, 108, 100, 20},
    {1005, Kind::Label, nullptr, 10, 140, 100, 20},
    {1006, Kind::Label, nullptr, 10, 172, 100, 20},
    {1007, Kind::Label, nullptr, 230, 12, 100, 20},
    {1008, Kind::Label, nullptr, 230, 44, 100, 20},
    {1009, Kind::Label, nullptr, 230, 76, 100, 20},
    {1010, Kind::Label, nullptr, 230, 108, 100, 20},
    {1011, Kind::Label, nullptr, 230, 140, 100, 20},
    {1012, Kind::Label, nullptr, 230, 172, 100, 20},
    {IDC_SM_LOGO, Kind::Picture, nullptr, 10, 204, 80, 22},
    {IDC_SM_CONTINUE, Kind::Button, u"Continue", 210, 208, 58, 16, WS_TABSTOP},
    {IDC_SM_DELETE, Kind::Button, u"Delete", 274, 208, 58, 16, WS_TABSTOP},
};
// A topmost, centred popup with caption and system menu, built from the controls above.
constexpr nx::ui::DialogTemplate kDialogs[] = {
    {IDD_SM_STATUS, kTitle, 0, 0, 340, 234, u"Courier New", 10,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER, WS_EX_TOPMOST, kStatusControls},
};

// The rows placed at the last show, kept so that a repaint draws the same pointers.
std::array<SM_ErrorPoint, kSmMaxPlaced> g_placed{};
// Count of valid entries in g_placed; entries past it are stale.
int g_placed_count = 0;

// Tries the write up to three times and reports whether one of them succeeded.
bool write_status_key(const char16_t* section, const char16_t* key, const char16_t* value) {
  const SM_State& s = SM_GetState();
  for (int attempt = 0; attempt < 3; ++attempt)
    if (WritePrivateProfileString(section, key, value, s.status_file)) return true;
  return false;
}

// Empty when the key is absent, which makes open_named_printer fail.
std::u16string printer_name() {
  WCHAR buf[MAX_PATH] = {};
  GetPrivateProfileString(kPrinterInfo, u"PrinterName", u"", buf, MAX_PATH, SM_GetState().status_file);
  return buf;
}

// Returns nullptr when there is no name or OpenPrinter fails; otherwise the caller must
// ClosePrinter the handle.
HANDLE open_named_printer() {
  const std::u16string name = printer_name();
  PRINTER_DEFAULTS defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (name.empty() || !OpenPrinter(name.c_str(), &h, &defaults)) {
    Dbg_LogError("SM", "OpenPrinter fail!");
    return nullptr;
  }
  return h;
}

// Job control on every job of "JobID" of the printer "PrinterName"; true when one call succeeded.
BOOL control_job(DWORD command) {
  HANDLE h = open_named_printer();
  if (h == nullptr) return FALSE;
  const DWORD job = GetPrivateProfileInt(kJobInfo, u"JobID", 0, SM_GetState().status_file);
  DWORD needed = 0, returned = 0;
  // The first call passes no buffer and only fills needed; both calls cover at most 255 jobs from
  // position 0.
  EnumJobs(h, 0, 255, 1, nullptr, 0, &needed, &returned);
  // At least one JOB_INFO_1 is allocated, so data() points somewhere valid even when needed is 0.
  std::vector<BYTE> buf(std::max<DWORD>(needed, sizeof(JOB_INFO_1)));
  BOOL done = FALSE;
  if (!EnumJobs(h, 0, 255, 1, buf.data(), static_cast<DWORD>(buf.size()), &needed, &returned)) {
    Dbg_LogError("SM", "EnumJobs fail!");
  } else {
    const auto* jobs = reinterpret_cast<const JOB_INFO_1*>(buf.data());
    for (DWORD i = 0; i < returned; ++i) {
      if (jobs[i].JobId != job) continue;
      const BOOL rc = SetJob(h, job, 0, nullptr, command);
      Dbg_Log("SM", "rc = %d", rc);
      // done stays true once any SetJob has succeeded.
      done = done || rc;
    }
  }
  ClosePrinter(h);
  return done;
}

void draw_picture(HDC dc, int x, int y, HBITMAP picture, HBITMAP mask) {
  // Background colour sampled at (1,1) of the target, or the button face colour when it cannot be
  // read.
  const COLORREF ground = GetPixel(dc, 1, 1);
  HBRUSH brush = CreateSolidBrush(ground == CLR_INVALID ? GetSysColor(COLOR_BTNFACE) : ground);
  const RECT square{x, y, x + kSmPictureSize, y + kSmPictureSize};
  FillRect(dc, &square, brush);
  DeleteObject(brush);
  HDC mem = CreateCompatibleDC(dc);
  // When a monochrome source is blitted to colour, 0 bits take the text colour and 1 bits the
  // background colour. These settings therefore copy mask and picture as plain black and white.
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(mem, mask);
  // The mask is ANDed in and then the picture XORed over it, drawing the picture with a
  // transparent background over the filled square.
  StretchBlt(dc, x, y, kSmPictureSize, kSmPictureSize, mem, 0, 0, kSmPictureSize, kSmPictureSize, SRCAND);
  SelectObject(mem, picture);
  StretchBlt(dc, x, y, kSmPictureSize, kSmPictureSize, mem, 0, 0, kSmPictureSize, kSmPictureSize, SRCINVERT);
  SelectObject(mem, old);
  DeleteDC(mem);
}

// Converts the control's screen rectangle to dialog client coordinates, the ones drawing uses.
RECT field_rect(HWND dlg, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dlg, id), &r);
  POINT tl{r.left, r.top}, br{r.right, r.bottom};
  ScreenToClient(dlg, &tl);
  ScreenToClient(dlg, &br);
  return RECT{tl.x, tl.y, br.x, br.y};
}

// The first n rows go to the left column from its top, the rest to the right column from its top.
// With 5 rows, n is 3, so rows 3 and 4 take IDC_SM_FIELD_FIRST + 6 and + 7.
int field_of(int i, int n) {
  return i < n ? IDC_SM_FIELD_FIRST + i : IDC_SM_FIELD_FIRST + 6 + (i - n);
}

// The pictures and the blue pointers. Windows keeps what was drawn on the dialog until something
// covers it; our window model paints the whole dialog again after every control change, so the
// same drawing runs at show time and on every paint.
void draw_status(HWND dlg, HDC dc) {
  RECT client{};
  GetClientRect(dlg, &client);
  const int w = client.right, h = client.bottom;
  // Clears the area inside margins of 20 at the sides, 45 at the top and 80 at the bottom, so
  // pointers of the last show vanish.
  const RECT inset{20, 45, w - 20, h - 80};
  FillRect(dc, &inset, GetSysColorBrush(COLOR_BTNFACE));
  const int x0 = (w - kSmPictureSize) / 2;
  // Centres each picture in its half of the client area: with a height of 400 and a 128-pixel
  // picture, y0 is 36 and y1 is 236.
  const int y0 = (h / 2 - kSmPictureSize) / 2;
  const int y1 = h / 2 + y0;
  bool on_lower = false;
  // The lower picture becomes the duplex one when any active row belongs to picture 1.
  for (const SM_ErrorPoint& p : SM_GetState().points) on_lower = on_lower || (p.active && p.picture == 1);
  draw_picture(dc, x0, y0, SM_Picture(IDB_SM_UPPER), SM_Picture(IDB_SM_UPPER_MASK));
  draw_picture(dc, x0, y1, SM_Picture(on_lower ? IDB_SM_LOWER_DUPLEX : IDB_SM_LOWER),
               SM_Picture(IDB_SM_LOWER_MASK));

  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ op = SelectObject(dc, pen);
  HGDIOBJ ob = SelectObject(dc, brush);
  // The same split as place_texts, so each pointer starts at the field holding its text.
  const int n = (g_placed_count + 1) / 2;
  for (int i = 0; i < g_placed_count; ++i) {
    const SM_ErrorPoint& p = g_placed[static_cast<std::size_t>(i)];
    const bool left = i < n;
    const RECT f = field_rect(dlg, field_of(i, n));
    Rectangle(dc, f.left - 2, f.top - 2, f.right + 2, f.bottom + 2);
    // On Windows the static field paints its own background over the blue; our fields are
    // transparent, so the inside is given the dialog's colour here and the blue stays a frame.
    FillRect(dc, &f, GetSysColorBrush(COLOR_BTNFACE));
    // Rows with no spot (x or y of 0 in the table) keep their frame but get no line.
    if (p.x <= 0 || p.y <= 0) continue;
    // Pictures 0 and 2 are measured from the upper picture, 1 and 3 from the lower, matching the
    // 180 that SM_SortXYCoordinate adds for 1 and 3.
    const int base = (p.picture == 0 || p.picture == 2) ? y0 : y1;
    const int from_x = left ? f.right + 2 : f.left - 2;
    const int mid_y = (f.top + f.bottom) / 2;
    const int at_y = base + p.y + 4;
    MoveToEx(dc, from_x, mid_y, nullptr);
    // The line runs from the field's inner edge to the near side of the picture at the spot's
    // height, then across to the spot; the 4 is half of the 8-pixel dot drawn next.
    LineTo(dc, left ? x0 : x0 + kSmPictureSize, at_y);
    LineTo(dc, x0 + p.x + 4, at_y);
    RoundRect(dc, x0 + p.x, base + p.y, x0 + p.x + 8, base + p.y + 8, 8, 8);
  }
  SelectObject(dc, op);
  SelectObject(dc, ob);
  DeleteObject(pen);
  DeleteObject(brush);
}

// Every field is cleared first, so a shorter list leaves no earlier text behind; then the sorted
// active rows are placed.
void place_texts(HWND dlg) {
  SM_State& s = SM_GetState();
  for (int id = IDC_SM_FIELD_FIRST; id <= IDC_SM_FIELD_LAST; ++id) SetDlgItemText(dlg, id, u"");
  g_placed_count = SM_SortXYCoordinate(g_placed);
  const int n = (g_placed_count + 1) / 2;
  for (int i = 0; i < g_placed_count; ++i) {
    const int code = g_placed[static_cast<std::size_t>(i)].code;
    std::u16string text = SM_MessageText(code);
    // 277's text ends in "change to", so the store name parsed from the status list and a full
    // stop complete it.
    if (code == 277) text = text + u" " + s.store_name + u".";
    SetDlgItemText(dlg, field_of(i, n), text.c_str());
  }
}

}  // namespace

// Built once, on the first call, with the table's error points, so points are filled before anyone
// reads them.
SM_State& SM_GetState() {
  static SM_State state = [] {
    SM_State s;
    reset_error_points(s);
    return s;
  }();
  return state;
}

void SM_ResetState() {
  SM_State& s = SM_GetState();
  // The dialog is destroyed before the state is replaced, while its handle is still known.
  if (s.dialog != nullptr && IsWindow(s.dialog)) DestroyWindow(s.dialog);
  s = SM_State{};
  reset_error_points(s);
  g_placed = {};
  g_placed_count = 0;
}

void SM_SetPrinterStatus(DWORD status) {
  SM_State& s = SM_GetState();
  // An unchanged status is not sent again. The cache changes only when SetPrinter succeeds, so a
  // failed call is tried again next time.
  if (status == s.printer_status) return;
  HANDLE h = open_named_printer();
  if (h == nullptr) return;
  if (SetPrinter(h, 0, reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(status)), PRINTER_CONTROL_SET_STATUS))
    s.printer_status = status;
  ClosePrinter(h);
}

BOOL SM_DeleteJob() {
  DbgScope scope("SM_DeleteJob");
  // The status goes back first: a deleted job leaves nothing for the printer's status to say.
  SM_GetState().printer_status = static_cast<DWORD>(-1);
  SM_SetPrinterStatus(0);
  Dbg_Log("SM_DeleteJob", "JOB_CONTROL_CANCEL");
  // Applies the command to each listed entry with the status file's job id; returns whether one
  // call succeeded.
  return control_job(JOB_CONTROL_DELETE);
}

BOOL SM_ContinueJob() {
  DbgScope scope("SM_ContinueJob");
  // ContinuePrint=1 is the request passed back through the status file. The dialog is hidden
  // without reset, so shown keeps the current codes and the same list does not open it again.
  if (write_status_key(kPrinterInfo, u"ContinuePrint", u"1")) {
    SM_HideDialog(false);
    return TRUE;
  }
  // When the write failed, a 1 already in the file counts as success too.
  if (GetPrivateProfileInt(kPrinterInfo, u"ContinuePrint", 0, SM_GetState().status_file) == 1) {
    Dbg_Log("SM_ContinueJob", "R ContinuePrint == 1");
    SM_HideDialog(false);
    return TRUE;
  }
  Dbg_Log("SM_ContinueJob", "R/W ContinuePrint == 0");
  return FALSE;
}

// Destroys the dialog and hides the main window. With reset it also writes Message 0 and sets the
// printer status back to 0. It forgets the shown codes, so even the same list opens the dialog
// again, and drops the store name.
void SM_HideDialog(bool reset) {
  SM_State& s = SM_GetState();
  if (s.dialog != nullptr) {
    DestroyWindow(s.dialog);
    s.dialog = nullptr;
    Sleep(64);
  }
  if (reset) {
    write_status_key(kPrinterInfo, u"Message", u"0");
    // Set unconditionally: the printer's status may have been changed by someone else since.
    s.printer_status = static_cast<DWORD>(-1);
    SM_SetPrinterStatus(0);
    s.shown.fill(0);
    s.store_name.clear();
  }
  if (s.main_window != nullptr) ShowWindow(s.main_window, SW_HIDE);
  Dbg_Log("SM_HideDialog", "HIDE window");
}

// The order is job commands, then printer status, then the dialog. 117 deletes the job and 118
// restarts it; if either succeeded nothing more is done. The printer status follows the first code
// only. ShowNoxSM 0 keeps the dialog away while the status is still set, and an unchanged list
// returns before redrawing.
void SM_ShowStatus(HWND hwnd, const std::array<int, kSmMaxCodes>& codes) {
  DbgScope scope("SM_ShowStatus");
  SM_State& s = SM_GetState();
  BOOL handled = FALSE;
  for (int code : codes) {
    if (code == 117) handled = SM_DeleteJob() || handled;
    if (code == 118) handled = control_job(JOB_CONTROL_RESTART) || handled;
  }
  if (handled) return;
  if (DWORD status = 0; SM_PrinterStatusOf(codes[0], status)) SM_SetPrinterStatus(status);

  if (GetPrivateProfileInt(kPrinterInfo, u"ShowNoxSM", 1, s.status_file) == 0) return;
  if (codes == s.shown) return;
  for (SM_ErrorPoint& p : s.points)
    p.active = std::find(codes.begin(), codes.end(), p.code) != codes.end() && p.code != 0;
  const std::u16string group = read_text(s, kOtherTexts[0].key, kOtherTexts[0].text);
  const std::u16string del = read_text(s, kOtherTexts[1].key, kOtherTexts[1].text);
  const std::u16string cont = read_text(s, kOtherTexts[2].key, kOtherTexts[2].text);
  if (s.dialog == nullptr) {
    // Created once and then reused; when it already exists, the main window is hidden here and
    // shown again below.
    s.dialog = CreateDialogParam(s.instance, MAKEINTRESOURCE(IDD_SM_STATUS), hwnd, SM_DialogProc, 0);
    if (s.dialog == nullptr) {
      Dbg_LogError("SM_ShowStatus", "Create Dialog fail!");
      return;
    }
    SendDlgItemMessage(s.dialog, IDC_SM_LOGO, STM_SETIMAGE, IMAGE_BITMAP,
                       reinterpret_cast<LPARAM>(SM_Picture(IDC_SM_LOGO)));
  } else if (hwnd != nullptr) {
    ShowWindow(hwnd, SW_HIDE);
    Dbg_Log("SM_ShowStatus", "HIDE hMainWND");
  }
  HWND dlg = s.dialog;
  SetWindowText(dlg, kTitle);
  SetDlgItemText(dlg, IDC_SM_GROUP, group.c_str());
  SetDlgItemText(dlg, IDC_SM_DELETE, del.c_str());
  SetDlgItemText(dlg, IDC_SM_CONTINUE, cont.c_str());
  SetWindowPos(dlg, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ShowWindow(dlg, SW_SHOW);
  // Texts are placed before drawing because draw_status reads g_placed, which place_texts fills.
  place_texts(dlg);
  HDC dc = GetDC(dlg);
  draw_status(dlg, dc);
  ReleaseDC(dlg, dc);
  // Only paper mismatch (35) and a store name change (277), as first code, offer Continue;
  // otherwise Delete takes the focus.
  if (codes[0] == 35 || codes[0] == 277) {
    ShowWindow(GetDlgItem(dlg, IDC_SM_CONTINUE), SW_SHOW);
    SetFocus(GetDlgItem(dlg, IDC_SM_CONTINUE));
  } else {
    ShowWindow(GetDlgItem(dlg, IDC_SM_CONTINUE), SW_HIDE);
    SetFocus(GetDlgItem(dlg, IDC_SM_DELETE));
  }
  if (hwnd != nullptr) ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(dlg);
  // Recorded last, so an early return leaves the list to be tried again on a later call.
  s.shown = codes;
}

// Runs on each timer tick: an exit message tears the dialog down with reset, and only
// WM_SM_PSTATUS goes further.
void SM_Poll(HWND hwnd) {
  SM_State& s = SM_GetState();
  const UINT message = GetPrivateProfileInt(kPrinterInfo, u"Message", 0, s.status_file);
  if (message == WM_SM_EXIT) {
    Dbg_Log("SM_Poll", "WndProc: statusmon exit!");
    s.shown.fill(0);
    SM_HideDialog(true);
    return;
  }
  if (message != WM_SM_PSTATUS) return;
  // "Status" is written before "LastMsg", so a new "LastMsg" means the list is complete.
  const DWORD signal = GetPrivateProfileInt(kPrinterInfo, u"LastMsg", 0, s.status_file);
  // 0, or the same signal as last time, means no new list; each new signal is handled once.
  if (signal == 0 || signal == s.last_signal) return;
  s.last_signal = signal;
  WCHAR status[261] = {};
  GetPrivateProfileString(kPrinterInfo, u"Status", u"", status, 260, s.status_file);
  std::array<int, kSmMaxCodes> codes{};
  // An empty list, or one holding only 112, leaves the dialog as it is.
  if (SM_ParseStatus(status, codes, s.store_name) == 0) {
    Dbg_Log("SM_Poll", "WndProc: no error");
    return;
  }
  if (codes != s.shown) {
    Dbg_Log("SM_Poll", "WndProc: NeedUpdate status");
    Dbg_Log("SM_Poll", "WndProc: update status");
    SM_ShowStatus(hwnd, codes);
  } else {
    Dbg_Log("SM_Poll", "WndProc: Error status same");
  }
}

LRESULT SM_WndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      // Timer 1 polls the status file every 250 ms.
      SetTimer(hwnd, 1, 250, nullptr);
      return 0;
    case WM_TIMER:
      SM_Poll(hwnd);
      return 0;
    case WM_SM_EXIT:
      Dbg_Log("SM_WndProc", "WndProc: WM_SM_EXIT");
      DestroyWindow(hwnd);
      return 0;
    case WM_SM_PSTATUS:
      Dbg_Log("SM_WndProc", "WndProc: WM_SM_PSTATUS");
      return 0;
    case WM_LM_ALIVE:
      Dbg_Log("SM_WndProc", "WndProc: WM_LM_ALIVE");
      return 0;
    case WM_DESTROY: {
      KillTimer(hwnd, 1);
      SM_State& s = SM_GetState();
      // Forces the printer status back to 0 past the cache check before the monitor ends, then
      // drops the handles this window owned.
      s.printer_status = static_cast<DWORD>(-1);
      SM_SetPrinterStatus(0);
      if (s.main_window == hwnd) s.main_window = nullptr;
      // The dialog is owned by this window and goes with it.
      if (s.dialog != nullptr && IsWindow(s.dialog)) DestroyWindow(s.dialog);
      s.dialog = nullptr;
      // Ends the message loop.
      PostQuitMessage(0);
      return 0;
    }
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}

INT_PTR SM_DialogProc(HWND hdlg, UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hdlg, &ps);
      draw_status(hdlg, dc);
      EndPaint(hdlg, &ps);
      return TRUE;
    }
    case WM_COMMAND:
      // Delete removes the job, then hides with reset so the next list opens the dialog afresh.
      if (LOWORD(wparam) == IDC_SM_DELETE) {
        SM_DeleteJob();
        SM_HideDialog(true);
        return TRUE;
      }
      if (LOWORD(wparam) == IDC_SM_CONTINUE) {
        SM_ContinueJob();
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      // Closing hides without reset: the codes stay in shown, so the dialog returns only when the
      // list changes.
      SM_HideDialog(false);
      return TRUE;
    default:
      return FALSE;
  }
}

// Records the instance that CreateDialogParam is given and registers the dialog template under it.
void SM_RegisterResources(HINSTANCE instance) {
  static const nx::ui::ModuleResources resources{kDialogs, {}, {}};
  SM_GetState().instance = instance;
  nx::ui::register_resources(instance, resources);
}

bool SM_EnsureLanguageFile() {
  const std::filesystem::path file = nx::profile_file_path(SM_GetState().language_file);
  if (file.empty()) return false;
  std::error_code ec;
  // An existing file is kept as it is and never overwritten.
  if (std::filesystem::exists(file, ec)) return true;
  std::filesystem::create_directories(file.parent_path(), ec);
  // The file installed beside the program first; without one (a build tree), the same texts
  // written from the built-in table, UTF-16 with its byte-order mark like the shipped file, so a
  // translator finds every key in the Windows folder to replace.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path shipped = exe.parent_path().parent_path() / "share/nxprint/statusmonen.ini";
    if (std::filesystem::copy_file(shipped, file, ec) && !ec) return true;
    ec.clear();
  }
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) return false;
    // The file is created holding only the mark; the loops below add every key of kMessages and
    // kOtherTexts under [string], and the result is false if any write failed.
    std::fwrite("\xFF\xFE", 1, 2, f);
    std::fclose(f);
  }
  const SM_State& s = SM_GetState();
  bool ok = true;
  for (const MessageEntry& m : kMessages)
    ok = WritePrivateProfileString(u"string", m.key, m.text, s.language_file) && ok;
  for (const OtherText& t : kOtherTexts)
    ok = WritePrivateProfileString(u"string", t.key, t.text, s.language_file) && ok;
  return ok;
}

// Fills the status file path if it is still empty, then registers the class; registered reports
// whether that worked. It creates a hidden 0×0 popup as the main window and returns it, or nullptr
// on failure.
HWND SM_CreateMainWindow(HINSTANCE instance, LPCWSTR class_name, bool* registered) {
  SM_State& s = SM_GetState();
  if (s.status_file[0] == 0)
    MISC_GetPathName(s.status_file, MAX_PATH, MISC_PATH_COMMON_DOCUMENTS | MISC_PATH_STATUS_FILE);
  WNDCLASSW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = SM_WndProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = class_name;
  const bool ok = RegisterClass(&wc) != 0;
  if (registered != nullptr) *registered = ok;
  if (!ok) {
    Dbg_LogError("SM_CreateMainWindow", "RegisterClass fail!");
    return nullptr;
  }
  HWND hwnd =
      CreateWindowEx(0, class_name, kTitle, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (hwnd == nullptr) {
    Dbg_LogError("SM_CreateMainWindow", "create window fail!");
    return nullptr;
  }
  // Move, size, maximise, minimise and restore are removed from the window's system menu.
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  for (UINT item : {SC_MOVE, SC_SIZE, SC_MAXIMIZE, SC_MINIMIZE, SC_RESTORE})
    RemoveMenu(menu, item, MF_BYCOMMAND);
  ShowWindow(hwnd, SW_HIDE);
  Dbg_Log("SM_CreateMainWindow", "HIDE window");
  // Stored so SM_HideDialog can hide it and WM_DESTROY can forget it.
  s.main_window = hwnd;
  return hwnd;
}
