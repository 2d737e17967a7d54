// The status monitor's tables: where each error lies on the pictures, the message texts with the
// keys of the language file, and the spooler status each code stands for.
#include <cstdio>
#include <cwctype>
#include <string_view>

#include "nx/dbglog.h"
#include "nx/profile.h"
#include "nx/spool.h"
#include "nx/statusmon.h"
#include "sm-private.h"

namespace {

// Table order matters: the first twelve active rows in this order are the ones placed. 265 has a
// row on each picture, so a rear cover that is open is pointed at twice.
constexpr SM_ErrorPoint kErrorPoints[kSmMaxCodes] = {
    {1, 0, 0, 0, false},      {2, 115, 118, 0, false},  {3, 0, 0, 0, false},      {4, 115, 118, 0, false},
    {5, 92, 101, 0, false},   {6, 119, 90, 0, false},   {7, 0, 0, 0, false},      {32, 0, 0, 0, false},
    {33, 0, 0, 0, false},     {34, 0, 0, 0, false},     {35, 0, 0, 0, false},     {48, 0, 0, 0, false},
    {80, 94, 83, 0, false},   {112, 0, 0, 0, false},    {117, 0, 0, 0, false},    {118, 0, 0, 0, false},
    {126, 0, 0, 0, false},    {65535, 0, 0, 0, false},  {135, 119, 88, 0, false}, {136, 119, 88, 0, false},
    {256, 0, 0, 0, false},    {257, 28, 113, 1, false}, {258, 0, 0, 0, false},    {259, 0, 0, 0, false},
    {260, 92, 70, 0, false},  {261, 94, 41, 0, false},  {262, 36, 132, 1, false}, {263, 76, 78, 1, false},
    {264, 76, 100, 1, false}, {265, 94, 58, 0, false},  {265, 58, 88, 3, false},  {266, 74, 80, 1, false},
    {267, 94, 71, 0, false},  {268, 91, 115, 0, false}, {269, 94, 71, 0, false},  {270, 91, 115, 0, false},
    {271, 0, 0, 0, false},    {272, 0, 0, 0, false},    {273, 0, 0, 0, false},    {274, 0, 0, 0, false},
    {276, 0, 0, 0, false},    {275, 0, 0, 0, false},    {277, 0, 0, 0, false},    {278, 91, 137, 2, false},
    {279, 91, 141, 2, false}, {280, 91, 115, 0, false}, {281, 91, 137, 2, false}, {282, 0, 0, 0, false},
};

}  // namespace

namespace nx::statusmon {

// The codes from msg049 on are ones the language monitor sends but the printer's own table never
// named: a job the printer cancelled (shown only when there was no job left to delete), the
// missing finishers and the two error categories the printer reports only by number. They get
// plain texts here so that a translator has a key for each. 284, 285, 292 and 293, like 283, have
// no row in the error point table and so still take no field: the dialog points only at places
// it can show, and a field without a pointer for them was judged more confusing than none.
const MessageEntry kMessages[kMessageCount] = {
    {126, u"msg001", u"Power Off or Cable problem."},
    {1, u"msg002", u"Service Call."},
    {2, u"msg003", u"No Cassette."},
    {3, u"msg004", u"Companent Fail."},
    {5, u"msg005", u"Front cover open."},
    {6, u"msg006", u"No Cartridge."},
    {7, u"msg007", u"No Toner."},
    {32, u"msg008", u"Paper Empty."},
    {33, u"msg009", u"Paper Jam."},
    {34, u"msg010", u"Paper Size Error."},
    {35, u"msg011", u"Paper Mismatch."},
    {112, u"msg012", u"Printer is busy for other job."},
    {130, u"msg013", u"Warm up..."},
    {129, u"msg014", u"Pause..."},
    {133, u"msg015", u"Sleep..."},
    {134, u"msg016", u"Memory is full."},
    {135, u"msg017", u"Toner low."},
    {80, u"msg018", u"Please make the printed side face down."},
    {256, u"msg019", u"MFP error."},
    {257, u"msg020", u"Duplex modul error."},
    {258, u"msg021", u"Printer module Error."},
    {259, u"msg022", u"No fuser."},
    {260, u"msg023", u"Paper jam."},
    {261, u"msg024", u"Paper jam."},
    {262, u"msg025", u"Paper jam."},
    {263, u"msg026", u"Paper jam ."},
    {264, u"msg027", u"Paper jam."},
    {265, u"msg028", u"Rear cover open."},
    {266, u"msg029", u"Duplex module rear cover open."},
    {267, u"msg030", u"Manual tray open."},
    {268, u"msg031", u"Main tray open."},
    {269, u"msg032", u"Manual tray paper empty."},
    {270, u"msg033", u"Main tray paper empty."},
    {271, u"msg034", u"Fuser low."},
    {136, u"msg035", u"Toner empty."},
    {272, u"msg036", u"Main unit error."},
    {273, u"msg037", u"Transfer roller error."},
    {274, u"msg038", u"Feed roller error."},
    {275, u"msg039", u"MFP memory full."},
    {276, u"msg040", u"Store job fail."},
    {277, u"msg041", u"Store job name change to"},
    {278, u"msg042", u"Tray 2 Open."},
    {279, u"msg043", u"Tray 2 paper empty."},
    {65535, u"msg044", u"Unknow error."},
    {280, u"msg045", u"Please make the printed side face up."},
    {281, u"msg046", u"Please make the printed side face up."},
    {282, u"msg047", u"MFP Paper Mismatch."},
    {283, u"msg048", u"Paper jam."},
    {117, u"msg049", u"Job cancelled at the printer."},
    {284, u"msg050", u"No sorter."},
    {285, u"msg051", u"No collector."},
    {292, u"msg052", u"Printer error 25: switch the printer off and on."},
    {293, u"msg053", u"Printer error 26: switch the printer off and on."},
};

const OtherText kOtherTexts[3] = {
    {u"group", u"Status Message"},
    {u"btn001", u"Delete"},
    {u"btn002", u"Continue"},
};

void reset_error_points(SM_State& s) {
  for (int i = 0; i < kSmMaxCodes; ++i) s.points[static_cast<std::size_t>(i)] = kErrorPoints[i];
}

std::u16string read_text(const SM_State& s, const char16_t* key, const char16_t* fallback) {
  WCHAR buf[257] = {};
  GetPrivateProfileString(u"string", key, fallback, buf, 256, s.language_file);
  return buf;
}

}  // namespace nx::statusmon

using namespace nx::statusmon;

std::u16string SM_MessageText(int code) {
  for (const MessageEntry& m : kMessages)
    if (m.code == code) return read_text(SM_GetState(), m.key, m.text);
  return {};
}

bool SM_PrinterStatusOf(int code, DWORD& status) {
  switch (code) {
    case 1:
      status = PRINTER_STATUS_USER_INTERVENTION;
      return true;
    case 2:
    case 3:
    case 4:
    case 6:
    case 48:
    case 256:
    case 257:
    case 258:
    case 259:
    case 271:
    case 275:
    case 276:
    case 277:
      status = PRINTER_STATUS_ERROR;
      return true;
    case 5:
    case 265:
    case 266:
    case 267:
    case 268:
      status = PRINTER_STATUS_DOOR_OPEN;
      return true;
    case 7:
      status = PRINTER_STATUS_NO_TONER;
      return true;
    case 32:
    case 269:
    case 270:
      status = PRINTER_STATUS_PAPER_OUT;
      return true;
    case 33:
    case 260:
    case 261:
    case 262:
    case 263:
    case 264:
      status = PRINTER_STATUS_PAPER_JAM;
      return true;
    case 34:
    case 35:
    case 282:
      status = PRINTER_STATUS_PAPER_PROBLEM;
      return true;
    case 112:
      status = PRINTER_STATUS_BUSY;
      return true;
    case 126:
      status = PRINTER_STATUS_OFFLINE;
      return true;
    case 129:
    case 131:
      status = 0;
      return true;
    case 130:
      status = PRINTER_STATUS_WARMING_UP;
      return true;
    case 132:
      status = PRINTER_STATUS_PRINTING;
      return true;
    case 135:
      status = PRINTER_STATUS_TONER_LOW;
      return true;
    default:
      return false;
  }
}

int SM_ParseStatus(const WCHAR* status, std::array<int, kSmMaxCodes>& codes, std::u16string& store_name) {
  codes.fill(0);
  int count = 0;
  std::u16string_view rest(status);
  bool next_is_name = false;
  while (!rest.empty() || next_is_name) {
    const std::size_t bar = rest.find(u'|');
    const std::u16string_view token = rest.substr(0, bar);
    rest = bar == std::u16string_view::npos ? std::u16string_view{} : rest.substr(bar + 1);
    if (next_is_name) {
      store_name.assign(token.substr(0, 259));
      next_is_name = false;
      continue;
    }
    if (token == u"StoreName") {
      next_is_name = true;
      if (rest.empty()) break;
      continue;
    }
    // As a C conversion would: leading blanks, an optional sign, then digits; anything else is 0.
    std::size_t i = 0;
    while (i < token.size() && (token[i] == u' ' || token[i] == u'\t')) ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == u'-' || token[i] == u'+')) negative = token[i++] == u'-';
    long value = 0;
    bool digits = false;
    while (i < token.size() && token[i] >= u'0' && token[i] <= u'9' && value < 1000000) {
      value = value * 10 + (token[i++] - u'0');
      digits = true;
    }
    if (!digits) continue;  // an empty token (the list ends with "|") is no code
    const int code = static_cast<int>(negative ? -value : value);
    // 112 means the printer is busy with another job: the language monitor waits for it on its
    // own, and a dialog for it would only flicker.
    if (code == 112) continue;
    if (count < kSmMaxCodes) codes[static_cast<std::size_t>(count++)] = code;
  }
  return count;
}

int SM_SortXYCoordinate(std::array<SM_ErrorPoint, kSmMaxPlaced>& rows) {
  SM_State& s = SM_GetState();
  int count = 0;
  for (const SM_ErrorPoint& p : s.points) {
    if (!p.active) continue;
    if (count == kSmMaxPlaced) break;
    rows[static_cast<std::size_t>(count++)] = p;
  }
  Dbg_Log("SM_SortXYCoordinate", "SM_SortXYCoordinate::ErrorNum = %d", count);
  auto at = [&rows](int i) -> SM_ErrorPoint& { return rows[static_cast<std::size_t>(i)]; };
  for (int p = 0; p < count; ++p) {
    int best = p;
    for (int q = p + 1; q < count; ++q)
      if (at(q).x < at(best).x) best = q;
    std::swap(at(p), at(best));
  }
  auto yy = [&at](int i) { return at(i).y + (at(i).picture == 1 || at(i).picture == 3 ? 180 : 0); };
  const int n = (count + 1) / 2;
  // The left column takes the last of equal heights, the right column the first: kept as the
  // printer's own monitor ordered them, so the pointers fall where its users expect.
  for (int p = 0; p < n; ++p) {
    int best = p;
    for (int q = p + 1; q < n; ++q)
      if (yy(q) <= yy(best)) best = q;
    std::swap(at(p), at(best));
  }
  for (int p = n; p < count; ++p) {
    int best = p;
    for (int q = p + 1; q < count; ++q)
      if (yy(q) < yy(best)) best = q;
    std::swap(at(p), at(best));
  }
  return count;
}
