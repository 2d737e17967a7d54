// From the printer's status categories to message codes, and the tray tables the record keeps.
#include <iterator>

#include "lm-private.h"
#include "nx/dbglog.h"
#include "nx/lm-status.h"

namespace {

// Categories that report one code for any index when the value is not 0.
struct SimpleCategory {
  // The category number ConvertStatus looks for here first; a category found in this table returns
  // before the switch below, so it never reaches it.
  INT category;
  DWORD code;
  const char* name;
};
// Categories 1 and 3 both report the duplex module code and differ only in their log name; a value
// of 0 for any entry returns FALSE without touching *pCode.
constexpr SimpleCategory kSimpleCategories[] = {
    {0, N_STATUS_MFP_ERROR, "N_STATUS_MFP_ERROR"},
    {1, N_STATUS_DUPLEX_MODULE_ERROR, "eFW_DUPLEX_MODULE_ERROR!"},
    {2, N_STATUS_PRINTER_MODULE_ERROR, "N_STATUS_PRINTER_MODULE_ERROR"},
    {3, N_STATUS_DUPLEX_MODULE_ERROR, "eFW_NO_DUPLEX!"},
    {4, N_STATUS_NO_CARTRIDGE, "N_STATUS_NO_CARTRIDGE"},
    {5, N_STATUS_NO_FUSER, "N_STATUS_NO_FUSER"},
    {7, eFW_UNKNOW_ERROR, "eFW_UNKNOW_ERROR"},
    {8, N_STATUS_MFP_PAPER_MISMATCH, "N_STATUS_MFP_PAPER_MISMATCH"},
    {17, N_STATUS_MAIN_UNIT, "N_STATUS_MAIN_UNIT"},
    {18, N_STATUS_TRANSFER_ROLLER, "N_STATUS_TRANSFER_ROLLER"},
    {19, N_STATUS_FEED_ROLLER, "N_STATUS_FEED_ROLLER"},
    {25, N_STATUS_CATEGORY_25, "status category 25"},
    {26, N_STATUS_CATEGORY_26, "status category 26"},
};

// Jam positions of category 6, by index.
constexpr DWORD kJamCodes[] = {N_STATUS_PAPER_JAM_FRONT_COVER, N_STATUS_PAPER_JAM_REAR_COVER,
                               N_STATUS_PAPER_JAM_DUPLEX_GUIDE, N_STATUS_PAPER_JAM_DUPLEX_REAR,
                               N_STATUS_PAPER_JAM_DUPLEX_UNDER};
// Open covers of category 9, by index.
constexpr DWORD kCoverCodes[] = {N_STATUS_COVER_OPEN, N_STATUS_REAR_COVER_OPEN,
                                 N_STATUS_DUPLEX_REAR_COVER_OPEN};
// Category 24, by value 1 to 5.
constexpr DWORD kModuleCodes[] = {N_STATUS_DUPLEX_MODULE_ERROR, N_STATUS_NO_SORTER, N_STATUS_NO_FUSER,
                                  N_STATUS_NO_CARTRIDGE, N_STATUS_NO_COLLECTOR};

// Names trays 0 to 2 for the log only; any other index, negative ones included, reads as plain
// "tray".
const char* tray_name(INT tray) {
  switch (tray) {
    case 0:
      return "manual tray";
    case 1:
      return "TRAY1";
    case 2:
      return "TRAY2";
    default:
      return "tray";
  }
}

// Logs the name, then the numeric code, stores the code and returns TRUE; every path that reports
// a code goes through here.
BOOL report(DWORD code, const char* name, DWORD* pCode) {
  Dbg_Log("ConvertStatus", "%s", name);
  Dbg_Log("ConvertStatus", "status = %u", code);
  *pCode = code;
  return TRUE;
}

}  // namespace

namespace nx::langmon {

// One tray table per process, built on first call; categories 10, 11, 12, 22 and 23 write it and
// the tray checks read it.
LmTrayState& tray_state() {
  static LmTrayState state;
  return state;
}

}  // namespace nx::langmon

// TRUE means *pCode holds a code to show; the tray categories and the ones that are only logged
// update state or log and return FALSE.
BOOL ConvertStatus(INT category, INT index, LONG value, DWORD* pCode) {
  auto& t = nx::langmon::tray_state();
  auto& s = nx::langmon::job_state();
  DWORD unused = 0;
  // With a null pCode the category still updates the tray and job state; the code lands in a local
  // and is dropped.
  if (pCode == nullptr) pCode = &unused;
  for (const auto& c : kSimpleCategories)
    if (c.category == category) return value != 0 ? report(c.code, c.name, pCode) : FALSE;

  // Indexes outside the tables are ignored: the tables hold the trays the monitor knows.
  const bool tray_ok = index >= 0 && index < kStatusTrays;
  switch (category) {
    case 6:
      if (value == 0) return FALSE;
      // Indexes 0 to 4 name a jam position, so index 2 gives the duplex guide jam; indexes 9 and
      // 11 both mean a jam inside, and any other index reports nothing.
      if (index >= 0 && index < static_cast<INT>(std::size(kJamCodes)))
        return report(kJamCodes[index], "paper jam", pCode);
      if (index == 9 || index == 11) return report(N_STATUS_PAPER_JAM_INSIDE, "paper jam inside", pCode);
      return FALSE;
    case 9:
      if (value == 0 || index < 0 || index >= static_cast<INT>(std::size(kCoverCodes))) return FALSE;
      return report(kCoverCodes[index], "cover open", pCode);
    case 10:
      if (tray_ok) t.TrayOpen[index] = value;
      if (value != 0) Dbg_Log("ConvertStatus", "%s open", tray_name(index));
      return FALSE;
    case 11:
      if (tray_ok) {
        t.TrayPaper[index] = value;
        // TrayCount follows the last paper index reported, not the highest: reports for 0, 1, 2
        // leave 3, but a later report for index 0 drops it to 1.
        t.TrayCount = index + 1;
      }
      Dbg_Log("ConvertStatus", "N_STATUS_PAPER_MISMATCH %s!, %ld", tray_name(index),
              static_cast<long>(value));
      return FALSE;
    case 12:
      if (tray_ok) t.TrayQuantity[index] = value;
      if (value == 0) Dbg_Log("ConvertStatus", "%s empty", tray_name(index));
      return FALSE;
    case 13:
      if (value != 0) Dbg_Log("ConvertStatus", "N_TONER_EMPTY!");
      return FALSE;
    case 14:
      if (value != 0) Dbg_Log("ConvertStatus", "N_PRINTER_TONER_LOW!");
      return FALSE;
    case 15:
      if (value != 0) Dbg_Log("ConvertStatus", "N_STATUS_FUSER_LOW!");
      return FALSE;
    case 16:
      if (value == 0) return FALSE;
      // Set before the code is reported and left set until the next document start resets the job
      // state.
      s.g_FwCancel = TRUE;
      return report(N_STATUS_JOB_CANCELED, "N_STATUS_JOB_CANCELED", pCode);
    case 20:
      if (value == 1) return report(N_STATUS_BUSY_CHANNEL, "N_STATUS_BUSY_CHANNEL", pCode);
      if (value == 2) return report(N_STATUS_STORE_FAIL, "N_STATUS_STORE_FAIL", pCode);
      if (value == 3) return report(N_STATUS_STORE_FULL, "N_STATUS_STORE_FULL", pCode);
      // The first value 4 of a document sets both flags; after that, while the rename is pending,
      // a 4 or any value of 0 or below reports the same code again.
      if (value == 4 && !s.g_StoreRenameShown) {
        s.g_StoreRenameShown = s.g_StoreRenamePending = TRUE;
        return report(N_STATUS_STORE_RENAME, "N_STATUS_STORE_RENAME", pCode);
      }
      if ((value == 4 || value <= 0) && s.g_StoreRenamePending)
        return report(N_STATUS_STORE_RENAME, "dummy N_STATUS_STORE_RENAME!", pCode);
      return FALSE;
    case 21:
      if (value != 0) Dbg_Log("ConvertStatus", "category 21, value %ld", static_cast<long>(value));
      return FALSE;
    case 22:
      // Narrowed to 16 bits; 255 means no firmware tray, and any other value makes
      // LM_AutoSelectErrCheck take this tray and the firmware's paper.
      t.g_FwTray = static_cast<WORD>(value);
      return FALSE;
    case 23:
      t.g_FwPaper = static_cast<WORD>(value);
      return FALSE;
    case 24:
      // Values 1 to 5 index the table at value - 1, so 3 gives N_STATUS_NO_FUSER; 0 and anything
      // else report nothing.
      if (value >= 1 && value <= static_cast<LONG>(std::size(kModuleCodes)))
        return report(kModuleCodes[value - 1], "module missing", pCode);
      return FALSE;
    default:
      return FALSE;
  }
}
