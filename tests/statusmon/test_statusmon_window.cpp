// The status dialog driven through the shared status file, as the language monitor drives it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "nx/misc-path.h"
#include "nx/profile.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx/statusmon.h"
#include "nx/strings.h"
#include "nx/sync.h"
#include "nx/ui-frontend.h"
#include "nx/ui-headless.h"
#include "nx_test_root.h"

namespace {

// Printer added on USB001 and named as "PrinterName" in the status file.
constexpr const char16_t* kPrinter = u"NX Laser";
// Section of the shared status file that holds the keys of the signal and of the printer.
constexpr const char16_t* kInfo = u"Printer Information";

// Each test starts from reset state, its own printer, the headless front end and a main window of
// a new class, so windows of earlier tests cannot take its messages.
class StatusWindowTest : public nxtest::RootTest {
 protected:
  void SetUp() override {
    // With the headless front end the dialog's texts, visibility and focus are read through
    // nx::ui::headless::state instead of from a screen.
    nx::ui::use_front_end(nx::ui::FrontEndKind::Headless);
    // Reset before the path is filled in, so the status file and the dialog of an earlier test do
    // not carry over.
    SM_ResetState();
    SM_State& s = SM_GetState();
    // The same path is written by write() and read by SM_Poll, so test and program share one file.
    ASSERT_TRUE(
        MISC_GetPathName(s.status_file, MAX_PATH, MISC_PATH_COMMON_DOCUMENTS | MISC_PATH_STATUS_FILE));
    nx::spool::PrinterDefinition def;
    def.name = kPrinter;
    def.port = u"USB001";
    def.driver = u"NX Laser GDI";
    std::string error;
    ASSERT_TRUE(nx::spool::add_printer(def, &error)) << error;
    write(kInfo, u"PrinterName", kPrinter);
    // The address of instance_tag_ stands in as an instance handle; only its identity matters, and
    // the same value creates and later unregisters the class.
    SM_RegisterResources(reinterpret_cast<HINSTANCE>(&instance_tag_));
    ASSERT_TRUE(SM_EnsureLanguageFile());
    // Static, so each test in the process gets a distinct class name: "statusmon_test1", then
    // "statusmon_test2", and so on.
    static int counter = 0;
    class_name_ = u"statusmon_test" + nx::to_utf16(std::to_string(++counter));
    main_ = SM_CreateMainWindow(reinterpret_cast<HINSTANCE>(&instance_tag_), class_name_.c_str());
    ASSERT_NE(main_, nullptr);
  }
  void TearDown() override {
    // Any open dialog is hidden before the main window is destroyed.
    SM_HideDialog(false);
    if (IsWindow(main_)) DestroyWindow(main_);
    MSG msg;
    // Drains queued messages so nothing posted in this test is dispatched in the next.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    UnregisterClass(class_name_.c_str(), reinterpret_cast<HINSTANCE>(&instance_tag_));
  }
  void write(const char16_t* section, const char16_t* key, const std::u16string& value) {
    ASSERT_TRUE(WritePrivateProfileString(section, key, value.c_str(), SM_GetState().status_file));
  }
  // One signal of the language monitor: "Message", "Status", "LastMsg" in this order, then a poll.
  void signal(const std::u16string& status, int tick) {
    // LastMsg comes last because it marks a new signal: a poll that sees the same LastMsg again
    // does not read Status, as TheSameSignalIsHandledOnce shows.
    write(kInfo, u"Message", u"1027");
    write(kInfo, u"Status", status);
    write(kInfo, u"LastMsg", nx::to_utf16(std::to_string(tick)));
    // The poll is called directly rather than waiting for the timer, so its result is visible on
    // return.
    SM_Poll(main_);
  }
  HWND dialog() const { return SM_GetState().dialog; }
  std::u16string field(int id) const { return nx::ui::headless::state(dialog(), id).text; }
  // The spooler's status of the test printer; 0 means none is set.
  DWORD printer_status() const {
    nx::spool::PrinterSummary summary;
    EXPECT_TRUE(nx::spool::get_printer(kPrinter, summary));
    return summary.status;
  }

  int instance_tag_ = 0;
  std::u16string class_name_;
  HWND main_ = nullptr;
};

TEST_F(StatusWindowTest, PaperMismatchOffersContinueWithTheFocus) {
  signal(u"35|", 100);
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(field(1001), u"Paper Mismatch.");
  const auto cont = nx::ui::headless::state(dialog(), IDC_SM_CONTINUE);
  EXPECT_TRUE(cont.visible);
  EXPECT_TRUE(cont.focused);
  EXPECT_EQ(cont.text, u"Continue");
  EXPECT_EQ(nx::ui::headless::state(dialog(), IDC_SM_DELETE).text, u"Delete");
  EXPECT_EQ(nx::ui::headless::state(dialog(), IDC_SM_GROUP).text, u"Status Message");
  EXPECT_EQ(printer_status(), PRINTER_STATUS_PAPER_PROBLEM);
  WCHAR title[64] = {};
  GetWindowText(dialog(), title, 64);
  EXPECT_EQ(std::u16string(title), u"MFP Status Monitor");
  EXPECT_TRUE(GetWindowLongPtr(dialog(), GWL_EXSTYLE) & WS_EX_TOPMOST);

  // Continue writes "ContinuePrint" and hides without reset: the same list is not shown again.
  ASSERT_TRUE(nx::ui::headless::click(dialog(), IDC_SM_CONTINUE));
  // After the click the state no longer holds a dialog.
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(GetPrivateProfileInt(kInfo, u"ContinuePrint", 0, SM_GetState().status_file), 1u);
  // A new tick with the same list: the list was hidden without reset, so no dialog comes back.
  signal(u"35|", 101);
  EXPECT_EQ(dialog(), nullptr);
}

TEST_F(StatusWindowTest, BusyAloneShowsNothing) {
  // 112 alone neither opens a dialog nor sets a spooler status.
  signal(u"112|", 100);
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(printer_status(), 0u);
}

TEST_F(StatusWindowTest, RenamedStoredJobNamesTheNewName) {
  // The token after "StoreName" is the job's new name, which is put into the message text.
  signal(u"StoreName|Report 2|277|", 100);
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(field(1001), u"Store job name change to Report 2.");
  EXPECT_TRUE(nx::ui::headless::state(dialog(), IDC_SM_CONTINUE).visible);
  EXPECT_EQ(printer_status(), PRINTER_STATUS_ERROR);
}

TEST_F(StatusWindowTest, TheSameSignalIsHandledOnce) {
  signal(u"33|", 100);
  ASSERT_NE(dialog(), nullptr);
  EXPECT_FALSE(nx::ui::headless::state(dialog(), IDC_SM_CONTINUE).visible);
  EXPECT_TRUE(nx::ui::headless::state(dialog(), IDC_SM_DELETE).focused);
  // Closed by the user; the same "LastMsg" with a different list is not read again.
  ASSERT_TRUE(nx::ui::headless::close(dialog()));
  EXPECT_EQ(dialog(), nullptr);
  // Only Status changes while LastMsg stays 100, so the poll ignores it.
  write(kInfo, u"Status", u"5|");
  SM_Poll(main_);
  EXPECT_EQ(dialog(), nullptr);
  // The new tick 101 makes the same list count as a new signal.
  signal(u"5|", 101);
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(field(1001), u"Front cover open.");
}

TEST_F(StatusWindowTest, TwelveRowsAtMostSixInEachColumn) {
  // Sixteen codes with rows and texts; the first twelve in table order are placed.
  signal(u"1|2|3|5|6|7|32|33|34|35|80|126|135|136|256|257|", 100);
  ASSERT_NE(dialog(), nullptr);
  int filled = 0;
  // Counts every field of the IDC_SM_FIELD range that holds text.
  for (int id = IDC_SM_FIELD_FIRST; id <= IDC_SM_FIELD_LAST; ++id) filled += field(id).empty() ? 0 : 1;
  EXPECT_EQ(filled, 12);
  // SM_SortXYCoordinate fills at most kSmMaxPlaced rows and returns how many it placed.
  std::array<SM_ErrorPoint, kSmMaxPlaced> rows{};
  ASSERT_EQ(SM_SortXYCoordinate(rows), 12);
  for (const auto& r : rows) EXPECT_NE(r.code, 135);  // the thirteenth row stays out
}

TEST_F(StatusWindowTest, FiveRowsGoThreeLeftAndTwoRight) {
  // Fields from 1001 form the left column and those from 1007 the right one; 1004 and 1009 stay
  // empty, so five rows split three and two.
  signal(u"2|5|6|260|261|", 100);
  ASSERT_NE(dialog(), nullptr);
  for (int id : {1001, 1002, 1003, 1007, 1008}) EXPECT_FALSE(field(id).empty()) << id;
  for (int id : {1004, 1009}) EXPECT_TRUE(field(id).empty()) << id;
}

TEST_F(StatusWindowTest, RearCoverIsShownOnBothPictures) {
  // One code fills the first row of both columns.
  signal(u"265|", 100);
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(field(1001), u"Rear cover open.");
  EXPECT_EQ(field(1007), u"Rear cover open.");
  EXPECT_EQ(printer_status(), PRINTER_STATUS_DOOR_OPEN);
}

TEST_F(StatusWindowTest, CodesWithoutARowShowOnlyThePictures) {
  // These codes open the dialog with its pictures but fill no field.
  signal(u"283|284|285|292|293|", 100);
  ASSERT_NE(dialog(), nullptr);
  for (int id = IDC_SM_FIELD_FIRST; id <= IDC_SM_FIELD_LAST; ++id) EXPECT_TRUE(field(id).empty()) << id;
}

TEST_F(StatusWindowTest, ExitHidesAndResetsEvenWithoutADialog) {
  signal(u"33|", 100);
  EXPECT_EQ(printer_status(), PRINTER_STATUS_PAPER_JAM);
  // Message 1026 with no new LastMsg: the poll hides the dialog, writes 0 back to Message and
  // clears the spooler status. The default 9 keeps a missing key from passing as 0.
  write(kInfo, u"Message", u"1026");
  SM_Poll(main_);
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(GetPrivateProfileInt(kInfo, u"Message", 9, SM_GetState().status_file), 0u);
  EXPECT_EQ(printer_status(), 0u);
  // Once more with no dialog open: still "Message" = 0 and no status.
  write(kInfo, u"Message", u"1026");
  SM_Poll(main_);
  EXPECT_EQ(GetPrivateProfileInt(kInfo, u"Message", 9, SM_GetState().status_file), 0u);
}

TEST_F(StatusWindowTest, ShowNoxSMZeroKeepsTheDialogAwayButSetsTheStatus) {
  // ShowNoxSM 0 keeps the dialog away, but the spooler status is still set.
  write(kInfo, u"ShowNoxSM", u"0");
  signal(u"32|", 100);
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(printer_status(), PRINTER_STATUS_PAPER_OUT);
}

TEST_F(StatusWindowTest, DeleteRemovesTheJobOfJobID) {
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinter(kPrinter, &h, nullptr));
  std::u16string doc = u"Report.docx";
  DOC_INFO_1 info{doc.data(), nullptr, nullptr};
  // The job id from StartDocPrinter is written as JobID; Delete removes that job.
  const DWORD job = StartDocPrinter(h, 1, &info);
  ASSERT_NE(job, 0u);
  write(u"Job Information", u"JobID", nx::to_utf16(std::to_string(job)));
  signal(u"33|", 100);
  ASSERT_NE(dialog(), nullptr);
  ASSERT_TRUE(nx::ui::headless::click(dialog(), IDC_SM_DELETE));
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_TRUE(nx::spool::job_marked_deleting(job));
  EXPECT_EQ(printer_status(), 0u);
  EXPECT_EQ(GetPrivateProfileInt(kInfo, u"Message", 9, SM_GetState().status_file), 0u);
  ClosePrinter(h);
}

TEST_F(StatusWindowTest, AJobCancelledAtThePrinterIsDeletedWithoutADialog) {
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinter(kPrinter, &h, nullptr));
  std::u16string doc = u"Report.docx";
  DOC_INFO_1 info{doc.data(), nullptr, nullptr};
  const DWORD job = StartDocPrinter(h, 1, &info);
  ASSERT_NE(job, 0u);
  write(u"Job Information", u"JobID", nx::to_utf16(std::to_string(job)));
  // 117 with a JobID present: the job is marked for deletion and no dialog is shown.
  signal(u"117|33|", 100);
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_TRUE(nx::spool::job_marked_deleting(job));
  // Without a job to delete the list is shown, 117 with the text chosen for it.
  write(u"Job Information", u"JobID", u"0");
  signal(u"117|33|", 101);
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(field(1001), u"Paper Jam.");
  EXPECT_EQ(field(1007), u"Job cancelled at the printer.");
  ClosePrinter(h);
}

TEST_F(StatusWindowTest, LanguageFileReplacesTexts) {
  const std::u16string file = SM_GetState().language_file;
  // Keys of the [string] section of the language file replace the built-in message and button
  // texts.
  ASSERT_TRUE(WritePrivateProfileString(u"string", u"msg009", u"Papierstau.", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileString(u"string", u"btn001", u"Löschen", file.c_str()));
  signal(u"33|", 100);
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(field(1001), u"Papierstau.");
  EXPECT_EQ(nx::ui::headless::state(dialog(), IDC_SM_DELETE).text, u"Löschen");
}

TEST_F(StatusWindowTest, TheTimerPollsTheFile) {
  write(kInfo, u"Message", u"1027");
  write(kInfo, u"Status", u"32|");
  write(kInfo, u"LastMsg", u"4711");
  MSG msg;
  // Up to 100 rounds of 20 ms, about 2 s, dispatching messages so the main window's timer runs the
  // poll; SM_Poll is not called here.
  for (int i = 0; i < 100 && dialog() == nullptr; ++i) {
    Sleep(20);
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(field(1001), u"Paper Empty.");
}

TEST_F(StatusWindowTest, TheSpoolerStatusIsSetOnlyWhenItChanges) {
  signal(u"33|", 100);
  EXPECT_EQ(printer_status(), PRINTER_STATUS_PAPER_JAM);
  // Someone else changes the status; the same first code does not set it again.
  HANDLE h = nullptr;
  // PRINTER_ALL_ACCESS is required to set the status with SetPrinter.
  PRINTER_DEFAULTS all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinter(kPrinter, &h, &all));
  // With PRINTER_CONTROL_SET_STATUS the status value travels in the pointer argument itself.
  ASSERT_TRUE(SetPrinter(h, 0, reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(PRINTER_STATUS_BUSY)),
                         PRINTER_CONTROL_SET_STATUS));
  // The first code is still 33, so the status is not written and stays BUSY, though the list
  // changes: 260 now fills the right column.
  signal(u"33|260|", 101);
  EXPECT_EQ(printer_status(), PRINTER_STATUS_BUSY);
  EXPECT_EQ(field(1007), u"Paper jam.");
  // A new first code, 5, writes its status.
  signal(u"5|", 102);
  EXPECT_EQ(printer_status(), PRINTER_STATUS_DOOR_OPEN);
  // A code that maps to nothing leaves the status as it is.
  signal(u"273|", 103);
  EXPECT_EQ(printer_status(), PRINTER_STATUS_DOOR_OPEN);
  ClosePrinter(h);
}

TEST_F(StatusWindowTest, ExitMessageEndsTheResidentWindow) {
  signal(u"33|", 100);
  // Neither of these messages ends the main window.
  SendMessage(main_, WM_SM_PSTATUS, 0, 0);
  SendMessage(main_, WM_LM_ALIVE, 0, 0);
  EXPECT_TRUE(IsWindow(main_));
  // The exit message destroys the main window, clears the spooler status and must leave WM_QUIT in
  // the queue.
  SendMessage(main_, WM_SM_EXIT, 0, 0);
  EXPECT_FALSE(IsWindow(main_));
  EXPECT_EQ(printer_status(), 0u);
  MSG msg;
  bool quit = false;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) quit = quit || msg.message == WM_QUIT;
  EXPECT_TRUE(quit);
}

// Pictures of the dialog for a jam (pointers on both pictures, the duplex module marked) and for
// a paper mismatch. NXPRINT_PICTURE_DIR keeps them for a person to look at.
TEST_F(StatusWindowTest, PicturesOfAJamAndAMismatch) {
  const char* keep = std::getenv("NXPRINT_PICTURE_DIR");
  // Pictures go to NXPRINT_PICTURE_DIR when set, otherwise into the test root, which does not
  // outlive the test.
  const std::filesystem::path dir = keep != nullptr ? std::filesystem::path(keep) : root();
  struct Case {
    const char16_t* status;
    const char* file;
  } cases[] = {{u"260|263|", "statusmon-jam.png"}, {u"35|", "statusmon-mismatch.png"}};
  int tick = 100;
  for (const Case& c : cases) {
    signal(c.status, ++tick);
    ASSERT_NE(dialog(), nullptr);
    std::string error;
    ASSERT_TRUE(nx::ui::headless::render_png(dialog(), dir / c.file, &error)) << error;
    EXPECT_GT(std::filesystem::file_size(dir / c.file), 1000u);
    // The pointer's dot of the first row lies blue on the upper picture.
    HDC dc = GetDC(dialog());
    RECT client{};
    GetClientRect(dialog(), &client);
    // The upper picture is centred across the client area and within its top half; for a 600 x 800
    // client and a 200-pixel picture, x0 = 200 and y0 = 100.
    const int x0 = (client.right - kSmPictureSize) / 2, y0 = (client.bottom / 2 - kSmPictureSize) / 2;
    // Only the jam case, whose list starts with '2', checks the pointer's dot.
    if (c.status[0] == u'2') {
      EXPECT_EQ(GetPixel(dc, x0 + 92 + 4, y0 + 70 + 4), RGB(0, 0, 255));
    }
    ReleaseDC(dialog(), dc);
  }
}

TEST(StatusParse, TokensAndLimits) {
  std::array<int, kSmMaxCodes> codes{};
  std::u16string name;
  // Leading spaces are skipped, 112 is not kept, and "StoreName" takes the next token as the name,
  // leaving 3 codes.
  EXPECT_EQ(SM_ParseStatus(u" 33| 260|112|StoreName|Job A|277|", codes, name), 3);
  EXPECT_EQ(codes[0], 33);
  EXPECT_EQ(codes[1], 260);
  EXPECT_EQ(codes[2], 277);
  EXPECT_EQ(name, u"Job A");
  std::u16string many;
  for (int i = 0; i < 60; ++i) many += u"33|";
  // 60 tokens are cut at kSmMaxCodes.
  EXPECT_EQ(SM_ParseStatus(many.c_str(), codes, name), kSmMaxCodes);
  // An empty list gives 0 codes.
  EXPECT_EQ(SM_ParseStatus(u"", codes, name), 0);
}

TEST(StatusTexts, ShippedLanguageFileHoldsTheDefaults) {
  nxtest::TempRoot root;
  SM_ResetState();
  const std::filesystem::path shipped =
      std::filesystem::path(NXPRINT_DEFAULT_SOURCE_DIR) / "statusmon" / "statusmonen.ini";
  const std::u16string path = nx::to_utf16(shipped.string());
  SM_State& s = SM_GetState();
  // For each code the built-in text, chosen by a path that cannot be read, must equal the text of
  // the shipped English file.
  for (int code : {126, 33, 35, 263, 277, 283, 117, 284, 285, 292, 293, 65535}) {
    nx::copy_to_field(s.language_file, u"/nonexistent/statusmonen.ini");  // the built-in text
    const std::u16string builtin = SM_MessageText(code);
    nx::copy_to_field(s.language_file, path);
    EXPECT_EQ(SM_MessageText(code), builtin) << code;
    EXPECT_FALSE(builtin.empty()) << code;
  }
  // Code 4 has no text, built-in or shipped.
  EXPECT_TRUE(SM_MessageText(4).empty());
  // Reset again so this test's language_file does not reach later tests.
  SM_ResetState();
}

}  // namespace
