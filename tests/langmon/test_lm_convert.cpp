// The conversion of the printer's status categories into message codes, the tray tables, and the
// checks that fit the list to the element about to go out (by stream state, tray selection, the
// grace period of a lone paper mismatch).
#include <string>

#include "lm_test_util.h"
#include "nx/pjl-keywords.h"
#include "nx/status-list.h"
#include "nx/status-record.h"
#include "nx/strings.h"

namespace {

using lmtest::LmTest;

constexpr DWORD kNone = 0;

// One row of the conversion table: the category, the element index within it, the value the
// printer reported, and the code expected back, with kNone meaning that ConvertStatus must return
// FALSE.
struct ConvertCase {
  INT category, index;
  LONG value;
  DWORD code;  // kNone: nothing reported
};

// Every category of the table, with a value that reports and one that does not.
const ConvertCase kConvertCases[] = {
    {0, 3, 1, 256},    {0, 0, 0, kNone},  {1, 0, 1, 257},    {1, 0, 0, kNone},  {2, 1, 5, 258},
    {3, 0, 1, 257},    {4, 0, 1, 6},      {5, 0, -1, 259},   {6, 0, 1, 260},    {6, 1, 1, 261},
    {6, 2, 1, 262},    {6, 3, 1, 263},    {6, 4, 1, 264},    {6, 9, 1, 283},    {6, 11, 1, 283},
    {6, 5, 1, kNone},  {6, 10, 1, kNone}, {6, 0, 0, kNone},  {6, -1, 1, kNone}, {7, 0, 1, 65535},
    {8, 0, 1, 282},    {9, 0, 1, 5},      {9, 1, 1, 265},    {9, 2, 1, 266},    {9, 3, 1, kNone},
    {9, 0, 0, kNone},  {10, 1, 1, kNone}, {11, 1, 9, kNone}, {12, 1, 0, kNone}, {13, 0, 1, kNone},
    {14, 0, 1, kNone}, {15, 0, 1, kNone}, {16, 0, 0, kNone}, {17, 0, 1, 272},   {18, 0, 1, 273},
    {19, 0, 1, 274},   {20, 0, 1, 112},   {20, 0, 2, 276},   {20, 0, 3, 275},   {20, 0, 5, kNone},
    {21, 0, 1, kNone}, {22, 0, 1, kNone}, {23, 0, 9, kNone}, {24, 0, 1, 257},   {24, 0, 2, 284},
    {24, 0, 3, 259},   {24, 0, 4, 6},     {24, 0, 5, 285},   {24, 0, 6, kNone}, {24, 0, 0, kNone},
    {25, 0, 1, 292},   {26, 0, 1, 293},   {25, 0, 0, kNone}, {27, 0, 1, kNone}, {-1, 0, 1, kNone},
};

// Each row is checked in two steps. First, the BOOL result must be TRUE exactly when the row
// expects a code. Only then is the written code compared. For example, {20, 0, 2} must report 276,
// while {20, 0, 5} must report nothing, so its code output is never looked at.
TEST_F(LmTest, ConvertStatusCoversEveryCategory) {
  for (const auto& c : kConvertCases) {
    // Resetting the code for every row keeps a value left by the previous row from matching by
    // chance when ConvertStatus reports without writing.
    DWORD code = kNone;
    const BOOL reported = ConvertStatus(c.category, c.index, c.value, &code);
    EXPECT_EQ(reported != FALSE, c.code != kNone) << "category " << c.category << " index " << c.index;
    if (c.code != kNone) {
      EXPECT_EQ(code, c.code) << "category " << c.category << " index " << c.index;
    }
  }
}

// Categories 11, 10 and 12 write the paper, open and quantity tables at the given index. After the
// accepted writes, the highest of which is index 2, TrayCount reads 3, and the write at index 7
// leaves it unchanged.
TEST_F(LmTest, ConvertStatusKeepsTheTrayTablesAndTheFirmwaresWishes) {
  auto& t = nx::langmon::tray_state();
  DWORD code = 0;
  ConvertStatus(11, 0, 2, &code);
  ConvertStatus(11, 2, 12, &code);
  ConvertStatus(10, 2, 1, &code);
  ConvertStatus(12, 1, 250, &code);
  ConvertStatus(11, 7, 9, &code);  // beyond the tables: ignored
  ConvertStatus(12, -1, 9, &code);
  EXPECT_EQ(t.TrayPaper[0], 2);
  EXPECT_EQ(t.TrayPaper[2], 12);
  EXPECT_EQ(t.TrayCount, 3);
  EXPECT_EQ(t.TrayOpen[2], 1);
  EXPECT_EQ(t.TrayQuantity[1], 250);
  // 255 for the tray and 128 for the paper are the values read as "no wish"; the selection cases
  // below use the same pair for that.
  EXPECT_EQ(t.g_FwTray, 255) << "no wish at load";
  EXPECT_EQ(t.g_FwPaper, 128);
  // Category 22 carries the tray the firmware wants and 23 the paper, as the values 1 and 9 read
  // back show.
  ConvertStatus(22, 0, 1, &code);
  ConvertStatus(23, 0, 9, &code);
  EXPECT_EQ(t.g_FwTray, 1);
  EXPECT_EQ(t.g_FwPaper, 9);
  // What the printer said outlives the document: the next job starts from it.
  HANDLE port = open_port();
  // A full start/end/start cycle is run so that a reset at either document boundary would show up
  // in the checks that follow.
  start_doc(port);
  end_doc(port);
  start_doc(port);
  EXPECT_EQ(t.g_FwTray, 1);
  EXPECT_EQ(t.g_FwPaper, 9);
  EXPECT_EQ(t.TrayPaper[2], 12);
  end_doc(port);
}

TEST_F(LmTest, ConvertStatusCancelAndStoreRename) {
  auto& s = nx::langmon::job_state();
  // The job state is shared across tests, so it is replaced by a default one to start with
  // g_FwCancel and both rename flags cleared.
  s = LmJobState{};
  DWORD code = 0;
  // Category 16 both reports 117 and sets g_FwCancel, which the cancel check in the record walk
  // later relies on.
  EXPECT_TRUE(ConvertStatus(16, 0, 1, &code));
  EXPECT_EQ(code, 117u);
  EXPECT_TRUE(s.g_FwCancel);
  // The rename: reported the first time, then repeated (also for values of 0 or less) while it is
  // pending, and no longer once Continue cleared it.
  EXPECT_FALSE(ConvertStatus(20, 0, 0, &code)) << "nothing pending yet";
  // A value of 4 is the one that starts the rename: it reports 277 and sets both the shown and the
  // pending flag.
  EXPECT_TRUE(ConvertStatus(20, 0, 4, &code));
  EXPECT_EQ(code, 277u);
  EXPECT_TRUE(s.g_StoreRenameShown && s.g_StoreRenamePending);
  EXPECT_TRUE(ConvertStatus(20, 0, 4, &code));
  EXPECT_TRUE(ConvertStatus(20, 0, -2, &code));
  // While the rename is pending, 5 is the one value asserted to report nothing, unlike 4 and -2.
  EXPECT_FALSE(ConvertStatus(20, 0, 5, &code));
  // g_StoreRenameShown stays TRUE after pending is cleared, and that is what keeps a later 4 from
  // reporting again in the same job.
  s.g_StoreRenamePending = FALSE;
  EXPECT_FALSE(ConvertStatus(20, 0, 4, &code)) << "shown once in the job";
  EXPECT_FALSE(ConvertStatus(20, 0, 0, &code));
}

// ---- the code list ----

TEST_F(LmTest, CodesAreAddedFoundAndRemovedAsTokens) {
  // The zero-filled buffer is an empty list; codes are appended as text tokens, not stored as
  // numbers.
  WCHAR text[kStatusTextChars] = {};
  INT count = 0;
  // append_code returns whether the token fitted, so count follows only the codes actually in the
  // list. The duplicate 35 is accepted a second time.
  for (DWORD code : {35u, 270u, 35u, 65535u})
    if (nx::langmon::append_code(text, code)) ++count;
  // Each code is right-aligned to four characters and closed by '|'. A five-digit code such as
  // 65535 simply takes five.
  EXPECT_EQ(nx::u16view(text), u"  35| 270|  35|65535|");
  // Called without a code, LM_FindErrCode is true while a 35 is in the list and false once every
  // 35 is gone (checked below).
  EXPECT_TRUE(LM_FindErrCode(text));
  EXPECT_FALSE(LM_FindErrCode(text, 27));
  // Both occurrences of 35 are removed, and count drops by the same two, from 4 to 2.
  LM_RemoveErrCode(text, &count, 35);
  EXPECT_EQ(nx::u16view(text), u" 270|65535|");
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(LM_FindErrCode(text));
  // A full list takes no more codes, and counts only those it holds.
  WCHAR full[kStatusTextChars] = {};
  int taken = 0;
  while (nx::langmon::append_code(full, 260)) ++taken;
  // 51 five-character tokens fit, and the 52nd append reports FALSE. count_codes agrees, so a
  // refused append leaves no partial token behind.
  EXPECT_EQ(taken, 51);
  EXPECT_EQ(nx::langmon::count_codes(full), 51);
}

// ---- the checks by stream state ----

struct Trays {
  // Per-tray values for the three trays, indexed 0 to 2: paper id, quantity (0 reads as empty) and
  // open flag.
  LONG paper[3], quantity[3], open[3];
};
// Paper 9 in every tray, each with paper in it and closed, so no tray check fires unless a case
// changes something.
const Trays kAllA4 = {{9, 9, 9}, {1, 1, 1}, {0, 0, 0}};

// Replaces the whole tray state before copying, so nothing from an earlier case, the firmware's
// wishes included, carries over. TrayCount is then set to 3 so that all three slots are
// considered.
void set_trays(const Trays& trays) {
  auto& t = nx::langmon::tray_state();
  t = LmTrayState{};
  for (int i = 0; i < 3; ++i) {
    t.TrayPaper[i] = trays.paper[i];
    t.TrayQuantity[i] = trays.quantity[i];
    t.TrayOpen[i] = trays.open[i];
  }
  t.TrayCount = 3;
}

// A status record carrying `codes` as single-element entries of their categories.
std::vector<std::uint8_t> record_of(std::initializer_list<std::pair<int, int>> category_index) {
  // An index of 0 becomes an inline entry of value 1. Any other index becomes an array of index+1
  // zeros whose last element is 1, so that exactly element `index` is set. For example, {6, 2}
  // writes {0, 0, 1}.
  nx::StatusRecordWriter w(nx::kStatusRecordTag);
  for (auto [category, index] : category_index) {
    if (index == 0) {
      w.inline_entry(std::int16_t(category), 1, 1, 1);
    } else {
      std::vector<std::int32_t> values(static_cast<std::size_t>(index) + 1, 0);
      values.back() = 1;
      w.array_entry(std::int16_t(category), 1, values);
    }
  }
  return w.bytes();
}

// One stream-state case: the job state before the element, the trays, the current tray and paper,
// whether it is a stored (security) job, the record to parse, and the exact list expected.
struct StateCase {
  const char* what;
  DWORD state;
  Trays trays;
  BYTE tray, paper;
  bool security;
  std::vector<std::uint8_t> record;
  std::u16string expected;
};

TEST_F(LmTest, TheChecksFollowTheStreamState) {
  // The cases show the following. A jam is reported before a page but not before the job header,
  // and 112 is reported in both. Empty or open trays give their own codes. Another paper in the
  // selected tray gives 35, except for the listed orientation and conflict pairs. An empty or open
  // tray suppresses the 35. END_JOB drops the mismatch. A stored job keeps only 112. A tray number
  // past the tables adds nothing.
  const StateCase cases[] = {
      {"front-cover jam before the header", START_JOB_CMD, kAllA4, 1, 9, false, record_of({{6, 0}}), u""},
      {"front-cover jam before a page", RASTER_IMAGE_CMD, kAllA4, 1, 9, false, record_of({{6, 0}}), u" 260|"},
      {"duplex guide jam before a page", RASTER_IMAGE_CMD, kAllA4, 1, 9, false, record_of({{6, 2}}),
       u" 262|"},
      {"busy channel before the header stays", START_JOB_CMD, kAllA4, 1, 9, false, record_of({{20, 0}}),
       u" 112|"},
      {"main tray empty",
       RASTER_IMAGE_CMD,
       {{9, 9, 9}, {1, 0, 1}, {0, 0, 0}},
       1,
       9,
       false,
       record_of({}),
       u" 270|"},
      {"manual tray open",
       RASTER_IMAGE_CMD,
       {{9, 9, 9}, {1, 1, 1}, {1, 0, 0}},
       0,
       9,
       false,
       record_of({}),
       u" 267|"},
      {"tray 2 empty and main tray open",
       RASTER_IMAGE_CMD,
       {{9, 9, 9}, {1, 1, 0}, {0, 1, 0}},
       2,
       9,
       false,
       record_of({}),
       u" 268| 279|"},
      {"tray 2 open",
       RASTER_IMAGE_DATA_CMD,
       {{9, 9, 9}, {1, 1, 1}, {0, 0, 1}},
       2,
       9,
       false,
       record_of({}),
       u" 278|"},
      {"other paper in the main tray",
       RASTER_IMAGE_CMD,
       {{9, 2, 9}, {1, 1, 1}, {0, 0, 0}},
       1,
       9,
       false,
       record_of({}),
       u"  35|"},
      {"letter fed the other way is no mismatch",
       RASTER_IMAGE_CMD,
       {{9, 143, 9}, {1, 1, 1}, {0, 0, 0}},
       1,
       130,
       false,
       record_of({}),
       u""},
      {"a conflict pair is no mismatch",
       RASTER_IMAGE_CMD,
       {{9, 6, 9}, {1, 1, 1}, {0, 0, 0}},
       1,
       140,
       false,
       record_of({}),
       u""},
      {"an empty tray of other paper says only empty",
       RASTER_IMAGE_CMD,
       {{9, 2, 9}, {1, 0, 1}, {0, 0, 0}},
       1,
       9,
       false,
       record_of({}),
       u" 270|"},
      {"an open tray of other paper says only open",
       RASTER_IMAGE_CMD,
       {{9, 2, 9}, {1, 1, 1}, {0, 1, 0}},
       1,
       9,
       false,
       record_of({}),
       u" 268|"},
      {"end of job drops mismatches",
       END_JOB_CMD,
       {{9, 2, 9}, {1, 1, 1}, {0, 0, 0}},
       1,
       9,
       false,
       record_of({{8, 0}}),
       u""},
      {"a stored job has no hardware codes",
       RASTER_IMAGE_CMD,
       {{9, 2, 9}, {1, 0, 1}, {0, 0, 0}},
       1,
       9,
       true,
       record_of({{6, 0}, {9, 0}, {20, 0}}),
       u" 112|"},
      {"a tray beyond the tables adds nothing", RASTER_IMAGE_CMD, kAllA4, 250, 9, false, record_of({}), u""},
  };
  for (const auto& c : cases) {
    auto& s = nx::langmon::job_state();
    // Each case starts from a default job state, so flags such as auto-selection stay off and only
    // the fields set below shape the checks.
    s = LmJobState{};
    s.g_JobState = c.state;
    s.g_CurTray = c.tray;
    s.g_PaperId = c.paper;
    // A page count of 1 places every case after the first page. In the selection test, a count of
    // 0 lets the paper follow the tray instead.
    s.g_PageCount = 1;
    s.g_IsSecurityJob = c.security;
    set_trays(c.trays);
    WCHAR text[kStatusTextChars] = {};
    const INT count = LM_ParseStatus(c.record.data(), static_cast<DWORD>(c.record.size()), text);
    EXPECT_EQ(nx::to_utf8(text), nx::to_utf8(c.expected)) << c.what;
    // The returned count must equal the number of tokens in the text, so callers can rely on
    // either one.
    EXPECT_EQ(count, nx::langmon::count_codes(text)) << c.what;
  }
}

// ---- the record walk ----

TEST_F(LmTest, TheTwentyFiveByteRecordSetsTheTraysAndReportsTheJam) {
  const BYTE record[] = {0, 0, 10, 0, 2, 0, 6, 0, 1, 0, 1, 0, 1, 0, 11, 0, 1, 0, 3, 0, 22, 0, 2, 9, 12};
  // Guards the table length against the record size the test name relies on.
  static_assert(sizeof record == 25);
  auto& s = nx::langmon::job_state();
  s = LmJobState{};
  s.g_JobState = START_JOB_CMD;
  WCHAR text[kStatusTextChars] = {};
  EXPECT_EQ(LM_ParseStatus(record, sizeof record, text), 0) << "a jam does not concern the job header";
  EXPECT_EQ(nx::u16view(text), u"");
  const auto& t = nx::langmon::tray_state();
  EXPECT_EQ(t.TrayPaper[0], 2);
  EXPECT_EQ(t.TrayPaper[1], 9);
  EXPECT_EQ(t.TrayPaper[2], 12);
  EXPECT_EQ(t.TrayCount, 3);
  // Before a page of A4 from the main tray, with paper there: the jam alone.
  s.g_JobState = RASTER_IMAGE_CMD;
  s.g_CurTray = 1;
  s.g_PaperId = 9;
  // Without paper in the main tray, the empty-tray check of the "main tray empty" case would add
  // 270 next to the jam.
  nx::langmon::tray_state().TrayQuantity[1] = 1;
  EXPECT_EQ(LM_ParseStatus(record, sizeof record, text), 1);
  EXPECT_EQ(nx::u16view(text), u" 260|");
}

TEST_F(LmTest, RecordsThatAreNotAcceptedGiveNothing) {
  auto& s = nx::langmon::job_state();
  s = LmJobState{};
  // Any accepted record in this state would produce codes, so an empty list can only mean the
  // record was rejected.
  s.g_JobState = RASTER_IMAGE_CMD;  // where the checks would add codes
  s.g_CurTray = 1;
  s.g_PaperId = 9;
  const std::vector<std::vector<BYTE>> cases = {
      {},
      {0, 0, 10, 0, 0, 0},                             // six bytes
      {0, 0, 10, 0, 3, 0, 6, 0, 1, 0, 1, 0, 1, 0},     // shorter than 8*N
      {0, 0, 10, 0, 0xFF, 0xFF, 6, 0, 1, 0, 1, 0, 1},  // negative N
      {0, 0, 20, 0, 1, 0, 6, 0, 1, 0, 1, 0, 1, 0},     // a capability record
  };
  for (const auto& r : cases) {
    // The buffer starts non-empty so that the check below proves a rejected record still clears
    // the list.
    WCHAR text[kStatusTextChars] = {u'x', 0};
    EXPECT_EQ(LM_ParseStatus(r.data(), static_cast<DWORD>(r.size()), text), 0) << r.size() << " bytes";
    EXPECT_EQ(nx::u16view(text), u"");
  }
  // N = 0 is a record: before the header it says nothing.
  s.g_JobState = START_JOB_CMD;
  const BYTE empty[] = {0, 0, 10, 0, 0, 0, 0};
  WCHAR text[kStatusTextChars] = {};
  EXPECT_EQ(LM_ParseStatus(empty, sizeof empty, text), 0);
  EXPECT_EQ(nx::u16view(text), u"");
}

TEST_F(LmTest, StoredJobNamesAndTheFirmwareCancel) {
  auto& s = nx::langmon::job_state();
  s = LmJobState{};
  s.g_JobState = START_JOB_CMD;
  // The job's own name is the one the firmware cancel later compares against.
  nx::copy_to_field(s.g_JobName, u"Plan.pdf");
  {
    nx::StatusRecordWriter w(nx::kStatusRecordTag);
    w.inline_entry(20, 1, 1, 4);
    w.text_entry(21, "Plan|2.pdf");
    const auto r = w.bytes();
    WCHAR text[kStatusTextChars] = {};
    EXPECT_EQ(LM_ParseStatus(r.data(), static_cast<DWORD>(r.size()), text), 1);
    // The stored name follows 277 as two extra tokens, with its '|' turned into '/' so that the
    // name cannot split the list. The same converted name is kept in g_Sec_JobName.
    EXPECT_EQ(nx::u16view(text), u" 277|StoreName|Plan/2.pdf|");
    EXPECT_EQ(nx::u16view(s.g_Sec_JobName), u"Plan/2.pdf");
  }
  {
    // The name is repeated from memory while the rename is pending.
    nx::StatusRecordWriter w(nx::kStatusRecordTag);
    // A value of 0 and an empty name would report nothing on their own. Only the pending rename
    // makes the remembered name come back.
    w.inline_entry(20, 1, 1, 0);
    w.text_entry(21, "");
    const auto r = w.bytes();
    WCHAR text[kStatusTextChars] = {};
    EXPECT_EQ(LM_ParseStatus(r.data(), static_cast<DWORD>(r.size()), text), 1);
    EXPECT_EQ(nx::u16view(text), u" 277|StoreName|Plan/2.pdf|");
  }
  // A cancel naming another job is not this job's: 117 is taken back.
  for (const char* name : {"Other.pdf", "Plan.pdf"}) {
    nx::StatusRecordWriter w(nx::kStatusRecordTag);
    w.inline_entry(16, 1, 1, 1);
    w.text_entry(21, name);
    const auto r = w.bytes();
    // Both flags are cleared on each pass, so the rename from the blocks above adds no 277 here
    // and each name is judged by its own cancel.
    s.g_StoreRenamePending = FALSE;
    s.g_FwCancel = FALSE;
    WCHAR text[kStatusTextChars] = {};
    const INT count = LM_ParseStatus(r.data(), static_cast<DWORD>(r.size()), text);
    // Only a name equal to g_JobName counts as this job's cancel, which sets g_FwCancel and leaves
    // 117 in the list.
    const bool ours = std::string(name) == "Plan.pdf";
    EXPECT_EQ(count, ours ? 1 : 0) << name;
    EXPECT_EQ(s.g_FwCancel != FALSE, ours) << name;
    EXPECT_EQ(LM_FindErrCode(text, 117) != FALSE, ours) << name;
  }
}

// ---- tray selection ----

struct SelectCase {
  // One selection case: the trays, the tray and paper the job asked for, the pages already out,
  // the firmware's wishes, and the tray and paper expected afterwards.
  const char* what;
  Trays trays;
  BYTE tray, paper;
  int page_count;
  WORD fw_tray, fw_paper;
  BYTE expected_tray, expected_paper;
};

TEST_F(LmTest, AutomaticTraySelection) {
  // Rows in order: the current tray is kept when it fits. Otherwise the first tray holding the
  // paper with some left is taken. Pairs such as 130 with 143, 140 with 12, and 2 with 15 count as
  // the same paper. When no candidate is usable, the last candidate is taken, and when no tray
  // holds the paper, the last tray. A firmware wish of tray 1 and paper 2 overrides all of this.
  const SelectCase cases[] = {
      {"the current tray fits", kAllA4, 1, 9, 1, 255, 128, 1, 9},
      {"the first usable tray of the paper", {{2, 9, 9}, {1, 0, 1}, {0, 0, 0}}, 0, 9, 1, 255, 128, 2, 9},
      {"letter LEF from a tray of 143", {{9, 143, 9}, {1, 1, 1}, {0, 0, 0}}, 0, 130, 1, 255, 128, 1, 130},
      {"a selection pair", {{9, 9, 12}, {1, 1, 1}, {0, 0, 0}}, 0, 140, 1, 255, 128, 2, 140},
      {"letter SEF from a tray of 15", {{9, 15, 9}, {1, 1, 1}, {0, 0, 0}}, 0, 2, 1, 255, 128, 1, 2},
      {"the paper follows the tray before the first page",
       {{9, 9, 12}, {1, 1, 1}, {0, 0, 0}},
       0,
       140,
       0,
       255,
       128,
       2,
       12},
      {"no usable tray: the last candidate", {{9, 9, 2}, {1, 1, 0}, {0, 0, 0}}, 0, 2, 1, 255, 128, 2, 2},
      {"no tray of the paper: the last tray", kAllA4, 0, 2, 1, 255, 128, 2, 2},
      {"the firmware's wish wins", kAllA4, 2, 9, 1, 1, 2, 1, 2},
  };
  for (const auto& c : cases) {
    auto& s = nx::langmon::job_state();
    s = LmJobState{};
    s.g_CurTray = c.tray;
    s.g_PaperId = c.paper;
    s.g_PageCount = c.page_count;
    set_trays(c.trays);
    // Most rows use 255 and 128, the no-wish values, so the tables alone decide.
    nx::langmon::tray_state().g_FwTray = c.fw_tray;
    nx::langmon::tray_state().g_FwPaper = c.fw_paper;
    // LM_AutoSelectErrCheck works only on the shared state: it reads the tray tables and wishes
    // and rewrites g_CurTray and g_PaperId in place.
    LM_AutoSelectErrCheck();
    EXPECT_EQ(s.g_CurTray, c.expected_tray) << c.what;
    EXPECT_EQ(s.g_PaperId, c.expected_paper) << c.what;
  }
}

TEST_F(LmTest, AutomaticSelectionPicksAnotherTrayInsteadOfHolding) {
  auto& s = nx::langmon::job_state();
  s = LmJobState{};
  s.g_JobState = RASTER_IMAGE_CMD;
  // With auto-selection on, parsing a record may move the job to another tray instead of reporting
  // the tray problem.
  s.g_IsAutoSelect = TRUE;
  s.g_CurTray = 1;
  s.g_PaperId = 9;
  s.g_PageCount = 1;
  // Main tray empty, tray 2 full of A4: the page goes out from tray 2.
  nx::StatusRecordWriter w(nx::kStatusRecordTag);
  // Each array has three elements, so one record fills all three trays. Tray 1 is empty, and tray
  // 2 holds paper 9.
  const std::int32_t paper[] = {2, 9, 9}, quantity[] = {1, 0, 1}, open[] = {0, 0, 0};
  w.array_entry(11, 1, paper);
  w.array_entry(12, 1, quantity);
  w.array_entry(10, 1, open);
  const auto r = w.bytes();
  WCHAR text[kStatusTextChars] = {};
  // Zero codes and tray 2 together show that the empty main tray was resolved by selection rather
  // than reported.
  EXPECT_EQ(LM_ParseStatus(r.data(), static_cast<DWORD>(r.size()), text), 0) << nx::to_utf8(text);
  EXPECT_EQ(s.g_CurTray, 2);
}

// ---- the grace period of a lone mismatch ----

DWORD g_now = 0;
// Ticks come from g_now, so the test decides exactly how much time passes between calls.
DWORD fake_clock() {
  return g_now;
}

TEST_F(LmTest, ALoneMismatchIsReleasedAfterThirtySeconds) {
  nx::langmon::set_tick_source(fake_clock);
  g_now = 1000000;
  auto& s = nx::langmon::job_state();
  s = LmJobState{};
  WCHAR text[kStatusTextChars] = {};
  INT count = 0;
  // Each check rebuilds a list holding only code 35, then lets LM_MismatchTickCount keep or drop
  // it, and returns the resulting count.
  auto check = [&] {
    text[0] = 0;
    count = nx::langmon::append_code(text, 35) ? 1 : 0;
    LM_MismatchTickCount(text, &count);
    return count;
  };
  EXPECT_EQ(check(), 1) << "the counter starts";
  // The first lone mismatch records the current tick in g_MismatchTick, and the grace period runs
  // from that value.
  EXPECT_EQ(s.g_MismatchTick, 1000000u);
  g_now += 30000;
  // Exactly 30000 ms after the start the mismatch is still reported; the limit is strictly greater
  // than 30000.
  EXPECT_EQ(check(), 1) << "30 s are not more than 30 s";
  g_now += 1;
  EXPECT_EQ(check(), 0) << "released";
  EXPECT_EQ(nx::u16view(text), u"");
  g_now += 5000;
  // Once released, a fresh 35 is dropped at once, so the release is remembered and does not
  // restart the counter.
  EXPECT_EQ(check(), 0) << "and stays released while the mismatch lasts";
}

TEST_F(LmTest, TheGracePeriodCountsAcrossTheTickWrap) {
  nx::langmon::set_tick_source(fake_clock);
  // The counter starts 4096 ms before the 32-bit tick wraps. After +20000 the tick reads 15904,
  // and the unsigned difference is still 20000.
  g_now = 0xFFFFF000u;
  auto& s = nx::langmon::job_state();
  s = LmJobState{};
  WCHAR text[kStatusTextChars] = {};
  // The count is set by hand because append_code's result is not used here.
  INT count = 1;
  nx::langmon::append_code(text, 35);
  LM_MismatchTickCount(text, &count);
  g_now += 20000;  // wraps
  LM_MismatchTickCount(text, &count);
  EXPECT_EQ(count, 1) << "20 s only";
  // 20000 + 10001 = 30001 ms since the start, one past the limit, so 35 is dropped.
  g_now += 10001;
  LM_MismatchTickCount(text, &count);
  EXPECT_EQ(count, 0);
}

TEST_F(LmTest, AMismatchWithAnotherCodeStaysAndStopsTheCounter) {
  nx::langmon::set_tick_source(fake_clock);
  g_now = 500000;
  auto& s = nx::langmon::job_state();
  s = LmJobState{};
  // A non-zero tick as if a lone mismatch had been counting earlier.
  s.g_MismatchTick = 100;  // a running counter from before
  WCHAR text[kStatusTextChars] = {};
  INT count = 0;
  for (DWORD code : {35u, 260u})
    if (nx::langmon::append_code(text, code)) ++count;
  LM_MismatchTickCount(text, &count);
  EXPECT_EQ(count, 2);
  // Another code next to 35 keeps both in the list and resets the counter to 0, so a later lone
  // mismatch starts a new 30 s.
  EXPECT_EQ(s.g_MismatchTick, 0u) << "the grace period is for a lone mismatch";
}

}  // namespace
