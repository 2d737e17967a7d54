// The checks that fit the converted status to the element about to go out: the tray the job is fed
// from, the codes of that tray's state, mismatches that are none, and the grace period of a lone
// paper mismatch.
#include <atomic>
#include <iterator>

#include "lm-private.h"
#include "nx/dbglog.h"
#include "nx/lm-status.h"
#include "nx/sync.h"

namespace {

std::atomic<nx::langmon::TickSource> g_tick_source{nullptr};

// Pairs of (job paper code, the code of the same paper fed the other way).
struct PaperPair {
  LONG job, other;
};
constexpr PaperPair kSelectionPairs[] = {{130, 2}, {140, 12}, {131, 3}, {143, 15}, {156, 28}, {160, 32}};
constexpr PaperPair kConflictPairs[] = {{130, 2},  {140, 6},  {131, 3}, {143, 15},
                                        {156, 28}, {142, 14}, {160, 32}};

constexpr LONG kLetterLef = 130, kLetterLefOther = 143, kLetter = 2, kLetterOther = 15;

// A tray number outside the tables (such as 250, automatic selection) reads as paper 0, quantity 0
// and not open.
bool in_tables(LONG tray) {
  return tray >= 0 && tray < kStatusTrays;
}
LONG paper_of(LONG tray) {
  return in_tables(tray) ? nx::langmon::tray_state().TrayPaper[tray] : 0;
}
LONG quantity_of(LONG tray) {
  return in_tables(tray) ? nx::langmon::tray_state().TrayQuantity[tray] : 0;
}
LONG open_of(LONG tray) {
  return in_tables(tray) ? nx::langmon::tray_state().TrayOpen[tray] : 0;
}
bool usable(LONG tray) {
  return quantity_of(tray) != 0 && open_of(tray) == 0;
}

// Appends a code and counts it; a code the list has no room for is not counted, so the count
// always equals the codes the status monitor is shown.
void add_code(LPWSTR pStatus, INT* pCount, DWORD code) {
  if (nx::langmon::append_code(pStatus, code)) *pCount += 1;
}

// Looks through the trays holding `paper` (steps of the tray selection): each becomes the
// candidate, the first usable one is taken. Returns the tray taken or -1.
LONG take_tray_holding(LONG paper, LONG& candidate, const char* message) {
  const auto& t = nx::langmon::tray_state();
  for (LONG tray = 0; tray < t.TrayCount && tray < kStatusTrays; ++tray) {
    if (t.TrayPaper[tray] != paper) continue;
    candidate = tray;
    if (usable(tray)) {
      Dbg_Log("LM_AutoSelectErrCheck", message, static_cast<int>(tray));
      return tray;
    }
  }
  return -1;
}

}  // namespace

namespace nx::langmon {

void set_tick_source(TickSource source) {
  g_tick_source.store(source);
}

DWORD tick_count() {
  if (TickSource source = g_tick_source.load()) return source();
  return GetTickCount();
}

}  // namespace nx::langmon

void LM_AutoSelectErrCheck() {
  DbgScope scope("LM_AutoSelectErrCheck");
  auto& s = nx::langmon::job_state();
  const auto& t = nx::langmon::tray_state();
  const LONG paper = s.g_PaperId;
  LONG candidate = -1;
  LONG chosen = -1;
  bool current_matches = false;
  if (paper_of(s.g_CurTray) == paper) {
    candidate = s.g_CurTray;
    if (usable(s.g_CurTray)) {
      Dbg_Log("LM_AutoSelectErrCheck", "match current tray = %d", s.g_CurTray);
      current_matches = true;
    }
  }
  if (!current_matches) {
    chosen = take_tray_holding(paper, candidate, "match g_CurTray = %d");
    if (chosen < 0 && paper == kLetterLef)
      chosen = take_tray_holding(kLetterLefOther, candidate, "using LETTER LEF paper g_CurTray = %d");
    if (chosen < 0) {
      for (const auto& pair : kSelectionPairs) {
        if (pair.job != paper) continue;
        chosen = take_tray_holding(pair.other, candidate, "match for SEF g_CurTray = %d");
        break;
      }
    }
    if (chosen < 0 && paper == kLetter)
      chosen = take_tray_holding(kLetterOther, candidate, "using LETTER SEF paper g_CurTray = %d");
    if (chosen >= 0) {
      s.g_CurTray = static_cast<BYTE>(chosen);
      if (s.g_PageCount == 0) s.g_PaperId = static_cast<BYTE>(t.TrayPaper[chosen]);
    } else if (candidate >= 0) {
      s.g_CurTray = static_cast<BYTE>(candidate);
    } else if (t.TrayCount > 0) {
      // A printer that reported no tray at all leaves the job's own tray: "the last tray" does
      // not exist then.
      s.g_CurTray = static_cast<BYTE>(t.TrayCount - 1);
    }
  }
  if (t.g_FwTray != 255) {
    s.g_CurTray = static_cast<BYTE>(t.g_FwTray);
    s.g_PaperId = static_cast<BYTE>(t.g_FwPaper);
    Dbg_Log("LM_AutoSelectErrCheck", "firmware control modify to tray %d, paper size to %d", t.g_FwTray,
            t.g_FwPaper);
  }
  Dbg_Log("LM_AutoSelectErrCheck", "using tray %d", s.g_CurTray);
}

// A tray number beyond the second tray has no code of its own for an open or empty tray or a
// mismatch there; nothing is added for it (rather than raising the count without a code, which
// would hold the job behind an empty list the user cannot act on).
void LM_ExceptionErrCheck(LPWSTR pStatus, INT* pCount) {
  DbgScope scope("LM_ExceptionErrCheck");
  const auto& s = nx::langmon::job_state();
  const LONG tray = s.g_CurTray;
  if (tray == 2 && open_of(1) != 0) add_code(pStatus, pCount, N_STATUS_MAIN_TRAY_OPEN);
  if (paper_of(tray) != s.g_PaperId) {
    LM_RemoveErrCode(pStatus, pCount, N_STATUS_PAPER_MISMATCH);
    static constexpr const char* kMessages[] = {"N_STATUS_PAPER_MISMATCH manual tray!",
                                                "N_STATUS_PAPER_MISMATCH TRAY1!",
                                                "N_STATUS_PAPER_MISMATCH TRAY2!"};
    if (tray <= 2) {
      Dbg_Log("LM_ExceptionErrCheck", "%s", kMessages[tray]);
      add_code(pStatus, pCount, N_STATUS_PAPER_MISMATCH);
    }
  }
  static constexpr DWORD kOpen[] = {N_STATUS_MAMUAL_TRAY_OPEN, N_STATUS_MAIN_TRAY_OPEN,
                                    N_STATUS_SECOND_TRAY_OPEN};
  static constexpr DWORD kEmpty[] = {N_STATUS_PAPER_EMPTY_MAMUAL_TRAY, N_STATUS_PAPER_EMPTY_MAIN_TRAY,
                                     N_STATUS_PAPER_EMPTY_SECOND_TRAY};
  if (tray > 2) return;
  if (open_of(tray) != 0)
    add_code(pStatus, pCount, kOpen[tray]);
  else if (quantity_of(tray) == 0)
    add_code(pStatus, pCount, kEmpty[tray]);
}

void LM_ErrConflictCheck(LPWSTR pStatus, INT* pCount) {
  DbgScope scope("LM_ErrConflictCheck");
  const auto& s = nx::langmon::job_state();
  const LONG tray = s.g_CurTray;
  const LONG paper = paper_of(tray);
  Dbg_Log("LM_ErrConflictCheck", "tray paper = %ld", static_cast<long>(paper));
  Dbg_Log("LM_ErrConflictCheck", "tray quantity = %ld", static_cast<long>(quantity_of(tray)));
  Dbg_Log("LM_ErrConflictCheck", "tray open = %ld", static_cast<long>(open_of(tray)));
  const LONG job_paper = s.g_PaperId;
  bool no_mismatch = false;
  if (paper != job_paper && quantity_of(tray) == 0) no_mismatch = true;  // the empty tray says it
  if (paper != job_paper && open_of(tray) > 0) no_mismatch = true;       // the open tray says it
  if ((paper == kLetterLefOther || paper == kLetterOther) &&
      (job_paper == kLetterLef || job_paper == kLetter))
    no_mismatch = true;
  for (const auto& pair : kConflictPairs) {
    if (pair.job != job_paper) continue;
    if (paper == pair.other) no_mismatch = true;
    break;
  }
  if (no_mismatch) LM_RemoveErrCode(pStatus, pCount, N_STATUS_PAPER_MISMATCH);
  // A stored job is not printed now: the printer's hardware does not concern it.
  if (s.g_IsSecurityJob)
    for (DWORD code : kHardwareCodes) LM_RemoveErrCode(pStatus, pCount, code);
}

void LM_MismatchTickCount(LPWSTR pStatus, INT* pCount) {
  DbgScope scope("LM_MismatchTickCount");
  auto& s = nx::langmon::job_state();
  if (!LM_FindErrCode(pStatus, N_STATUS_PAPER_MISMATCH) || *pCount != 1) {
    s.g_MismatchTick = 0;
    return;
  }
  const DWORD now = nx::langmon::tick_count();
  if (s.g_MismatchTick == 0) {
    s.g_MismatchTick = now != 0 ? now : 1;  // 0 means "not running"
    Dbg_Log("LM_MismatchTickCount", "start mismatch counter");
    return;
  }
  // Unsigned 32-bit difference: a start moved ahead by Continue wraps to a large difference and
  // releases the mismatch at once; a tick count that wraps after 49 days is counted right.
  const DWORD elapsed = now - s.g_MismatchTick;
  if (elapsed > kMismatchGraceMs) {
    LM_RemoveErrCode(pStatus, pCount, N_STATUS_PAPER_MISMATCH);
    Dbg_Log("LM_MismatchTickCount", "reset mismatch counter");
  } else {
    Dbg_Log("LM_MismatchTickCount", "mismatch left %u / 30", elapsed / 1000);
  }
}
