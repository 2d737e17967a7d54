// The status monitor: the resident window that polls the shared status file, the status dialog
// with its pictures and pointers, the message table and the command words of the program.
#pragma once

#include <array>
#include <string>

#include "nx/winuser.h"
#include "nx/wm-store.h"

// Values of "Message" in the shared status file, and the window messages of the resident window.
inline constexpr UINT WM_SM_EXIT = WM_USER + 2;     // 1026: no error any more
inline constexpr UINT WM_SM_PSTATUS = WM_USER + 3;  // 1027: a new status code list in "Status"
inline constexpr UINT WM_LM_ALIVE = WM_USER + 4;    // 1028: the language monitor is alive

// Dialog, control and bitmap numbers of the status dialog.
inline constexpr int IDD_SM_STATUS = 102;
inline constexpr int IDC_SM_FIELD_FIRST = 1001;  // 1001..1006 left column, 1007..1012 right
inline constexpr int IDC_SM_FIELD_LAST = 1012;
inline constexpr int IDC_SM_DELETE = 1117;
inline constexpr int IDC_SM_GROUP = 1118;
inline constexpr int IDC_SM_CONTINUE = 1119;
inline constexpr int IDC_SM_LOGO = 1120;
inline constexpr int IDB_SM_UPPER = 1121, IDB_SM_UPPER_MASK = 1122, IDB_SM_LOWER = 1123,
                     IDB_SM_LOWER_MASK = 1124, IDB_SM_LOWER_DUPLEX = 1127;

inline constexpr int kSmMaxCodes = 48;      // shown codes and rows of the error point table
inline constexpr int kSmMaxPlaced = 12;     // text fields of the dialog
inline constexpr int kSmPictureSize = 170;  // pixels, each picture and mask

// One row of the error point table: where an error lies on the pictures.
struct SM_ErrorPoint {
  int code;
  int x, y;     // pixels inside the 170 x 170 picture; 0 = no pointer
  int picture;  // 0 upper, 1 lower, 2 lower part of the upper, 3 lower
  bool active;  // set while the code is shown
};

// What the resident status monitor keeps between polls.
struct SM_State {
  // shared status file and language file
  WCHAR status_file[MAX_PATH] = {};
  WCHAR language_file[MAX_PATH] = {u's', u't', u'a', u't', u'u', u's', u'm', u'o',
                                   u'n', u'e', u'n', u'.', u'i', u'n', u'i'};
  // the codes on screen
  std::array<int, kSmMaxCodes> shown{};  // 0 = unused
  std::u16string store_name;             // of the last "StoreName" token, up to 259 characters
  DWORD last_signal = 0;                 // the last "LastMsg" acted on
  DWORD printer_status = 0;              // the spooler status set last
  std::array<SM_ErrorPoint, kSmMaxCodes> points{};
  // windows
  HINSTANCE instance = nullptr;
  HWND main_window = nullptr;
  HWND dialog = nullptr;
};

SM_State& SM_GetState();
// Back to the state at start (a dialog that is open is destroyed first).
void SM_ResetState();
// The resident window's procedure (timer, poll, exit).
LRESULT SM_WndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
INT_PTR SM_DialogProc(HWND hdlg, UINT msg, WPARAM wparam, LPARAM lparam);
// One poll of "Message" and "LastMsg"; what a WM_TIMER does.
void SM_Poll(HWND hwnd);
// Splits a status code list into codes (112 dropped) and the store name; the number of codes.
int SM_ParseStatus(const WCHAR* status, std::array<int, kSmMaxCodes>& codes, std::u16string& store_name);
void SM_ShowStatus(HWND hwnd, const std::array<int, kSmMaxCodes>& codes);
void SM_HideDialog(bool reset);
BOOL SM_DeleteJob();
BOOL SM_ContinueJob();
void SM_SetPrinterStatus(DWORD status);
// The spooler status a code maps to; false when the code leaves the status unchanged.
bool SM_PrinterStatusOf(int code, DWORD& status);
// The text of a code from the language file (its default when the key is missing); empty for a
// code without a message.
std::u16string SM_MessageText(int code);
// Orders the active rows for the two columns; the number placed (at most 12).
int SM_SortXYCoordinate(std::array<SM_ErrorPoint, kSmMaxPlaced>& rows);
// The printer pictures and masks, made once; nullptr for other numbers.
HBITMAP SM_Picture(int id);
// Registers the dialog template under the instance; makes the language file when it is missing.
void SM_RegisterResources(HINSTANCE instance);
bool SM_EnsureLanguageFile();
// Registers the resident window's class (named after the program) and creates the hidden window;
// *registered tells whether the class could be registered at all.
HWND SM_CreateMainWindow(HINSTANCE instance, LPCWSTR class_name, bool* registered = nullptr);

// The command words; the program's exit code.
int SM_Main(int argc, char** argv);
BOOL SM_PreHeat(LPCWSTR printer);
BOOL MISC_SetRegValue(LPCWSTR program, LPCWSTR value_name, DWORD value);

// "CreateTextBMP": reads the text-watermark request of the ini file, checks it and writes the
// 1-bit watermark BMP it names. 1 on success; -11 for a request field out of range (nothing is
// written), 0 when the request cannot be read, else the drawing's negative code.
int SM_CreateTextBMPUsingIni_New(LPCWSTR paramFile);
// Draws the item's text into a page-sized 1-bit bitmap, screens it through the density's
// threshold pattern and writes the BMP (600 dpi, bottom line first). 1 or a negative code.
int iBitmap_BMPCreateTextWM(HINSTANCE instance, LPCWSTR outputFile, const WMITEM* item, int nWidth,
                            int nHeight, int nDstScale, int nPageDensity, int nMaxPageDensity,
                            float fTextScale, const BYTE* table, int tableW, int tableH, int DriverType);
// The screen's threshold for an item's wDensity: 30, 54, 84, 114, 150 by wDensity / 20.
int SM_WatermarkThreshold(int wDensity);
// The screening step alone: every byte that is not white keeps its black pixels only where the
// pattern of `threshold` over the table has its bit set.
int SM_ScreenWatermarkRows(BYTE* rows, int rowBytes, int lines, const BYTE* table, int tableW, int tableH,
                           int threshold);

// The program's path as one quoted argument of a desktop entry's Exec key; false for a path that
// cannot be written there (a line end in it).
bool SM_DesktopExecArgument(const std::string& arg, std::string* out);
