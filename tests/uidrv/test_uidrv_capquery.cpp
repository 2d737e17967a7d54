// The capability query's gates (with a fake clock and a fake query), the storing of both replies,
// the readers that mark the paper, media and tray tables, and the cases in which the printer is
// not asked at all.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "nx/cap-query.h"
#include "nx/capability-readers.h"
#include "nx/capability-reply.h"
#include "nx/capability.h"
#include "nx/paper-readers.h"
#include "nx/status-record.h"
#include "nx/strings.h"
#include "uidrv_test_util.h"

namespace {

using namespace uidrvtest;

// Builds a REG_SZ printer data item for add_queue from a name and a text.
nx::spool::PrinterDataValue sz_item(const char16_t* name, const char16_t* text) {
  return nx::spool::sz_value(name, text);
}

// Each test starts with the "NX Caps" driver's settings written from the default model.
class CapQueryTest : public nxtest::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    write_settings(u"NX Caps", default_model());
  }
  void TearDown() override {
    // The fakes are removed, so the printer query path used later runs without them.
    nx::ui::set_cap_clocks({});
    RootTest::TearDown();
  }
  // Fake clocks; the fake query counts its calls and answers `answer`, storing "PAPER" first
  // when `store_paper`.
  void fake(DWORD tick, std::int64_t seconds, INT answer = 1, bool store_paper = true) {
    tick_ = tick;
    seconds_ = seconds;
    answer_ = answer;
    store_paper_ = store_paper;
    // The three functions stand for the tick counter in milliseconds, the clock in seconds and the
    // query itself. The lambdas read the members through this, so they see any values a later
    // fake() call writes.
    nx::ui::set_cap_clocks({[this] { return tick_; }, [this] { return seconds_; },
                            [this](LPCWSTR name) {
                              ++queries_;
                              if (store_paper_) {
                                Printer p(name);
                                // The stored form is a number right-aligned in four characters
                                // followed by "|". sizeof text includes the terminator.
                                const WCHAR text[] = u"   2|";
                                SetPrinterData(p.get(), u"PAPER", REG_SZ, reinterpret_cast<const BYTE*>(text),
                                               sizeof text);
                              }
                              return answer_;
                            }});
  }
  static void put_dword(HANDLE h, const char16_t* name, DWORD v) {
    ASSERT_EQ(SetPrinterData(h, name, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v), ERROR_SUCCESS);
  }
  static void put_qword(HANDLE h, const char16_t* name, std::int64_t v) {
    ASSERT_EQ(SetPrinterData(h, name, REG_QWORD, reinterpret_cast<const BYTE*>(&v), sizeof v), ERROR_SUCCESS);
  }
  // Returns -1 both when the value is absent and when it is not a REG_QWORD, so the callers can
  // tell these cases from any stored time.
  static std::int64_t qword(HANDLE h, const char16_t* name) {
    std::int64_t v = -1;
    DWORD type = 0, needed = 0;
    if (GetPrinterData(h, name, &type, reinterpret_cast<BYTE*>(&v), sizeof v, &needed) != ERROR_SUCCESS ||
        type != REG_QWORD)
      return -1;
    return v;
  }

  DWORD tick_ = 0;
  std::int64_t seconds_ = 0;
  INT answer_ = 1;
  bool store_paper_ = true;
  int queries_ = 0;
};

// One case of the interface gate: the tick stored before the call (has_last), the tick now, the
// driver's feature bits, and whether the printer is asked.
struct UiGateCase {
  const char* what;
  bool has_last;
  DWORD last, now, driver_feature;
  bool asks;
};

TEST_F(CapQueryTest, TheUiGateAsksAtMostOnceInFiveSeconds) {
  // The gate asks when more than 5000 ticks have passed since the stored tick; with no stored tick
  // it measures from 0, so 100 is too soon. A difference of 0 counts as not within. The difference
  // is taken modulo 2^32: 0x500 − 0xFFFFF000 is 0x1500, which is 5376, so the printer is asked.
  // Feature bit 0x00100000 stops every query.
  const UiGateCase cases[] = {
      {"never asked", false, 0, 100000, 0, true},
      {"never asked, within five seconds of start-up", false, 0, 100, 0, false},
      {"two seconds ago", true, 1000, 3000, 0, false},
      {"exactly five seconds ago", true, 1000, 6000, 0, false},
      {"five seconds and a tick ago", true, 1000, 6001, 0, true},
      {"the same tick (0 is not within)", true, 1000, 1000, 0, true},
      {"across the tick counter's wrap", true, 0xFFFFF000, 0x500, 0, true},
      {"capability query disabled", false, 0, 100000, 0x00100000, false},
  };
  int n = 0;
  for (const UiGateCase& c : cases) {
    // Each case gets its own queue, so values stored by one case cannot affect the next.
    const std::u16string name = u"Gate " + nx::to_utf16(std::to_string(++n));
    add_queue(name, u"NX Caps");
    Printer p(name);
    if (c.has_last) put_dword(p.get(), nx::ui::kLastQueryTickValue, c.last);
    fake(c.now, 1'700'000'000);
    queries_ = 0;
    nx::ui::query_capability_gate(p.get(), name.c_str(), c.driver_feature);
    EXPECT_EQ(queries_, c.asks ? 1 : 0) << c.what;
    if (c.asks) {
      EXPECT_EQ(dword_value(p.get(), nx::ui::kLastQueryTickValue), c.now) << c.what;
      // A query also stores the tick it ran at and a version value, 0xAA01 here.
      EXPECT_EQ(dword_value(p.get(), nx::ui::kPdmVersionValue), 0xAA01u) << c.what;
      // The query gate's seconds are not overwritten by the tick.
      EXPECT_EQ(qword(p.get(), nx::ui::kLastTimeValue), 1'700'000'000) << c.what;
    }
  }
}

TEST_F(CapQueryTest, APrinterThatDidNotAnswerIsAskedAgainOnlyAfterFiveSeconds) {
  add_queue(u"Silent", u"NX Caps");
  Printer p(u"Silent");
  fake(10'000, 1'700'000'000, 0, false);
  nx::ui::query_capability_gate(p.get(), u"Silent", 0);
  EXPECT_EQ(queries_, 1);
  queries_ = 0;
  // The fake answers 0 and stores no paper, so the query does not complete. Even so, the tick of
  // the first try is kept: 12000 − 10000 is only 2000, so the printer is not asked again.
  fake(12'000, 1'700'000'002, 0, false);
  nx::ui::query_capability_gate(p.get(), u"Silent", 0);
  EXPECT_EQ(queries_, 0) << "two seconds later";
  // 15001 − 10000 is 5001, just over 5000, so the printer is asked again.
  fake(15'001, 1'700'000'005, 0, false);
  nx::ui::query_capability_gate(p.get(), u"Silent", 0);
  EXPECT_EQ(queries_, 1);
  EXPECT_EQ(dword_value(p.get(), nx::ui::kQueryCapDoneValue, 0), 0u) << "never marked as done";
}

struct QueryGateCase {
  const char* what;
  std::int64_t last;  // -1: none stored
  DWORD done;
  INT answer;
  bool store_paper;
  bool asks;
  BOOL result;
  bool marked_done;
};

TEST_F(CapQueryTest, TheQueryGateTrustsACompletedQueryForAnHour) {
  constexpr std::int64_t now = 1'700'000'000;
  // A completed query (done set to 1) is trusted while at most 3600 seconds have passed, so 3600
  // is not asked again and 3601 is. A time in the future, or a query that never completed, is
  // always asked. The query is marked done only when the answer is 1 and PAPER was stored. Answers
  // 0, −1 and −3 give the result 0, and an answer without papers gives 1 but is not marked done.
  const QueryGateCase cases[] = {
      {"done ten minutes ago", now - 600, 1, 1, true, false, 1, true},
      {"done exactly an hour ago", now - 3600, 1, 1, true, false, 1, true},
      {"done an hour and a second ago", now - 3601, 1, 1, true, true, 1, true},
      {"recent but never completed", now - 600, 0, 1, true, true, 1, true},
      {"never asked", -1, 0, 1, true, true, 1, true},
      {"a time in the future", now + 600, 1, 1, true, true, 1, true},
      {"the printer did not answer", -1, 0, 0, false, true, 0, false},
      {"the ping timed out", -1, 0, -1, false, true, 0, false},
      {"the host is unknown", -1, 0, -3, false, true, 0, false},
      {"answered, but without papers", -1, 0, 1, false, true, 1, false},
  };
  int n = 0;
  for (const QueryGateCase& c : cases) {
    const std::u16string name = u"Query " + nx::to_utf16(std::to_string(++n));
    add_queue(name, u"NX Caps");
    {
      // p lives only in this block, so it is gone before Cap_QueryCapability runs.
      Printer p(name);
      if (c.last >= 0) put_qword(p.get(), nx::ui::kLastTimeValue, c.last);
      if (c.done != 0) put_dword(p.get(), nx::ui::kQueryCapDoneValue, c.done);
    }
    // The tick is irrelevant here, because this gate compares seconds only.
    fake(0, now, c.answer, c.store_paper);
    queries_ = 0;
    EXPECT_EQ(Cap_QueryCapability(name.c_str()), c.result) << c.what;
    EXPECT_EQ(queries_, c.asks ? 1 : 0) << c.what;
    Printer p(name);
    EXPECT_EQ(dword_value(p.get(), nx::ui::kQueryCapDoneValue, 0) == 1, c.marked_done) << c.what;
    // The stored time is set to now only when a query ran and completed.
    if (c.asks && c.marked_done) {
      EXPECT_EQ(qword(p.get(), nx::ui::kLastTimeValue), now) << c.what;
    }
  }
}

TEST_F(CapQueryTest, ANameWithACommaIsNoPrinter) {
  fake(0, 1'700'000'000);
  // A name containing a comma is refused before any query, and a null name is refused the same
  // way.
  EXPECT_EQ(Cap_QueryCapability(u",XcvPort IP_127.0.0.1"), 0);
  EXPECT_EQ(Cap_QueryCapability(nullptr), 0);
  EXPECT_EQ(queries_, 0);
}

// The printer is not contacted: an offline printer, a connection to another computer's printer,
// a connection name on a USB port, a port that is neither USB nor network, and a network printer
// whose maker's SNMP variable is not configured. Each ends at once with 0 and stores nothing.
TEST_F(CapQueryTest, PrintersThatAreNotAskedStoreNothing) {
  struct Case {
    const char16_t* name;
    const char16_t* port;
    DWORD attributes;
    bool offline;
  };
  const Case cases[] = {
      {u"Offline", u"USBSOCK:/nonexistent/p.sock", PRINTER_ATTRIBUTE_LOCAL, true},
      {u"Shared", u"USBSOCK:/nonexistent/p.sock", PRINTER_ATTRIBUTE_NETWORK, false},
      {u"\\\\server\\Printer", u"USB001", PRINTER_ATTRIBUTE_LOCAL, false},
      {u"File", u"FILE:/tmp/never.prn", PRINTER_ATTRIBUTE_LOCAL, false},
      {u"Net", u"IP_127.0.0.1:9", PRINTER_ATTRIBUTE_LOCAL, false},
  };
  for (const Case& c : cases) {
    add_queue(c.name, u"NX Caps", {}, c.attributes, c.port);
    if (c.offline) {
      Printer p(c.name);
      // With PRINTER_CONTROL_SET_STATUS, SetPrinter takes the new status in the pointer argument
      // itself rather than in a buffer.
      ASSERT_TRUE(SetPrinter(p.get(), 0,
                             reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(PRINTER_STATUS_OFFLINE)),
                             PRINTER_CONTROL_SET_STATUS));
    }
    EXPECT_EQ(Cap_QueryThread(c.name), 0) << nx::to_utf8(c.name);
    Printer p(c.name);
    // "<missing>" is what text_value gives for an absent value in these tests, so PAPER was never
    // written.
    EXPECT_EQ(text_value(p.get(), u"PAPER"), u"<missing>") << nx::to_utf8(c.name);
  }
}

TEST_F(CapQueryTest, AUsbReplyIsStoredItemByItemAndAWrongOneStoresNothing) {
  add_queue(u"Usb", u"NX Caps");
  Printer p(u"Usb");
  // The record carries two array items: MARGIN as two shorts, 50 and 50, and TRAY as one byte, 2.
  nx::StatusRecordWriter w(nx::kCapabilityRecordTag);
  const std::vector<std::int32_t> margin{50, 50}, tray{2}, paper{1, 2, 130};
  w.array_entry(0, nx::kElementShort, margin);
  w.array_entry(0, nx::kElementByte, tray);
  auto record = w.bytes();
  // A length of 6 covers no item, so the call succeeds and nothing is stored.
  EXPECT_TRUE(Cap_USBParseCapability(p.get(), record.data(), 6)) << "six bytes: nothing to store";
  EXPECT_EQ(text_value(p.get(), u"MARGIN"), u"<missing>");
  // With byte 2 changed to 19 the whole record is refused and nothing is stored; setting it to 20
  // makes the record acceptable again.
  record[2] = 19;  // a status-like tag
  EXPECT_FALSE(Cap_USBParseCapability(p.get(), record.data(), static_cast<DWORD>(record.size())));
  EXPECT_EQ(text_value(p.get(), u"MARGIN"), u"<missing>");
  record[2] = 20;
  ASSERT_TRUE(Cap_USBParseCapability(p.get(), record.data(), static_cast<DWORD>(record.size())));
  // Each number is right-aligned in four characters and followed by "|".
  EXPECT_EQ(text_value(p.get(), u"MARGIN"), u"  50|  50|");
  EXPECT_EQ(text_value(p.get(), u"TRAY"), u"   2|");
  EXPECT_EQ(text_value(p.get(), u"PAPER"), u"<missing>") << "only the items the record carries";
  DWORD type = 0, needed = 0;
  BYTE buffer[600];
  ASSERT_EQ(GetPrinterData(p.get(), u"TRAY", &type, buffer, sizeof buffer, &needed), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // 520 bytes are 260 UTF-16 characters, the fixed size in which each item is stored.
  EXPECT_EQ(needed, 520u) << "stored whole, zero-filled";
}

TEST_F(CapQueryTest, AnSnmpBlockIsStoredAsTheSixItemsItCarries) {
  add_queue(u"Snmp", u"NX Caps");
  Printer p(u"Snmp");
  std::array<BYTE, 64> block{};
  block[0] = 0x02;   // paper 2
  block[7] = 0x01;   // media 0
  block[10] = 0x80;  // bit 31: nothing
  block[12] = 0x03;  // two trays
  block[14] = 0x02;  // feature 2
  block[20] = 28;
  // Each of the block's items is parsed separately from the same 64 bytes.
  for (const int item : nx::kSnmpCapabilityItems) Cap_NETParseCapability(p.get(), block.data(), 64, item);
  EXPECT_EQ(text_value(p.get(), u"PAPER"), u"   2|");
  EXPECT_EQ(text_value(p.get(), u"MEDIATYPE"), u"   0|");
  EXPECT_EQ(text_value(p.get(), u"TRAY"), u"   2|");
  // No accessory bit is set in the block, so ACCESSORY is stored as an empty text rather than
  // being left absent.
  EXPECT_EQ(text_value(p.get(), u"ACCESSORY"), u"");
  EXPECT_EQ(text_value(p.get(), u"FEATURE"), u"   2|");
  EXPECT_EQ(text_value(p.get(), u"PPM"), u"  28|");
  // A length of 63 instead of 64 is refused, so the PPM stored before stays "  28|".
  Cap_NETParseCapability(p.get(), block.data(), 63, nx::cap_item::kPPM);
  EXPECT_EQ(text_value(p.get(), u"PPM"), u"  28|") << "a block of another size stores nothing";
}

TEST_F(CapQueryTest, TheReadersMarkTheTablesByTheStoredItems) {
  add_queue(u"Marks", u"NX Caps",
            {sz_item(u"FEATURE", u"   2|  13|"), sz_item(u"PAPER", u" 130|"), sz_item(u"TRAY", u"   1|"),
             sz_item(u"MEDIATYPE", u"   8|"), sz_item(u"PPM", u"  30|   7|")});
  Printer p(u"Marks");
  // The stored features 2 and 13 combine into 0x0802.
  EXPECT_EQ(GetFeatureCapability(p.get()), 0x0802);
  // Only the first stored PPM number, 30, is used.
  EXPECT_EQ(GetPPMCapability(p.get()), 30);

  std::array<PAPERFORMAT, PAPER_TABLE_ROWS> papers{};
  nx::read_printer_paper_table(p.get(), 0x09000000, papers);
  GetPaperCapability(p.get(), papers);
  for (const PAPERFORMAT& e : papers) {
    if (e.code == 0) break;
    // The stored paper 130 is 0x82, whose low seven bits are 2. So a row is marked, with status
    // bit 0 set, exactly when its type's low seven bits are 2, and every other row is unmarked.
    EXPECT_EQ((e.status & 1) != 0, (e.paper_type & 0x7F) == 2) << "paper " << e.code;
  }
  std::array<TRAYINFO, TRAY_TABLE_ROWS> trays{};
  // Six trays with codes 1 to 6 all start marked. After reading the stored TRAY "   1|", only the
  // first two stay marked.
  for (std::size_t i = 0; i < 6; ++i) trays[i] = TRAYINFO{static_cast<SHORT>(i + 1), 0, 0, 0, 0, 1};
  GetTrayCapability(p.get(), trays);
  const SHORT expected[] = {1, 1, 0, 0, 0, 0};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(trays[i].status, expected[i]) << "tray entry " << i;
  std::array<MEDIAINFO, MEDIA_TABLE_ROWS> media{};
  // Entry 257 has media type 8, the stored type, and becomes marked. Entry 258 has type 17, and
  // its status of 1 is cleared.
  media[0] = MEDIAINFO{257, 0, 0, 8, 0, 0};
  media[1] = MEDIAINFO{258, 0, 0, 17, 0, 1};
  GetMediaCapability(p.get(), media);
  EXPECT_EQ(media[0].status, 1);
  EXPECT_EQ(media[1].status, 0);
}

TEST_F(CapQueryTest, WithoutStoredItemsTheMarksStayAsTheyAre) {
  // PAPER is present but empty, so it names no paper and the marks are left alone.
  add_queue(u"Blank", u"NX Caps", {sz_item(u"PAPER", u"")});
  Printer p(u"Blank");
  std::array<PAPERFORMAT, PAPER_TABLE_ROWS> papers{};
  const int rows = nx::read_printer_paper_table(p.get(), 0x09000000, papers);
  const auto before = papers;
  GetPaperCapability(p.get(), papers);
  for (int i = 0; i < rows; ++i) EXPECT_EQ(papers[i].status, before[i].status);
  std::array<TRAYINFO, TRAY_TABLE_ROWS> trays{};
  trays[0] = TRAYINFO{7, 0, 0, 0, 0, 0};
  GetTrayCapability(p.get(), trays);
  EXPECT_EQ(trays[0].status, 0);
  // With no FEATURE or PPM stored, both readers give 0.
  EXPECT_EQ(GetFeatureCapability(p.get()), 0);
  EXPECT_EQ(GetPPMCapability(p.get()), 0);
}

}  // namespace
