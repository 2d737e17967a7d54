// Start and end of a document: the job folder, a failed start that leaves nothing behind, a reset
// context that keeps its job, the fax values reset at the end, the fax cover page, the escapes.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <vector>

#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/misc-printerdata.h"
#include "nx/root.h"
#include "nx/strings.h"
#include "nx/thread.h"
#include "spine_test_util.h"

using namespace spinetest;

namespace {

constexpr DWORD kGdi = 0x08000000;
constexpr DWORD kFax = 0x40000000;

// Walks the whole tree under root and keeps each folder whose name matches an uppercase version-4
// UUID pattern.
std::vector<std::filesystem::path> job_folders(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> out;
  static const std::regex pattern("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_directory() && std::regex_match(e.path().filename().string(), pattern)) out.push_back(e.path());
  return out;
}

}  // namespace

class PageDoc : public SpineTest {};

// A null name with job 0 still returns TRUE, but starts nothing: no started flag, no command
// buffer and no job folder.
TEST_F(PageDoc, StartDocWithoutNameAndJobDoesNothing) {
  install_printer({});
  Context ctx(default_settings());
  EXPECT_TRUE(DrvStartDoc(ctx.pso(), nullptr, 0));
  EXPECT_EQ(ctx.pdev()->flags & PDEV_JOB_STARTED, 0u);
  EXPECT_EQ(ctx.pdev()->outCmdBuf, nullptr);
  EXPECT_TRUE(job_folders(root()).empty());
}

TEST_F(PageDoc, JobFolderLivesFromStartToEndOfTheDocument) {
  install_printer({});
  Context ctx(default_settings());
  PDEV* d = ctx.pdev();
  // The name's folder is cut off, and the job id 12 is kept.
  ASSERT_TRUE(DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(u"C:\\docs\\letter.txt"), 12));
  EXPECT_EQ(nx::u16view(d->pwDocName), u"letter.txt") << "the document name without its folder";
  EXPECT_TRUE(std::regex_match(d->JobNameTick, std::regex("[0-9]+")));
  EXPECT_EQ(d->JobId, 12u);
  EXPECT_NE(d->outCmdBuf, nullptr);
  // 7 is the value returned when the entry is absent, so reading 0 shows the start wrote it.
  EXPECT_EQ(MISC_GetPrinterDataDWORD(d->hPrinter, u"ManulDuplex", 7), 0u);
  const auto folders = job_folders(root());
  ASSERT_EQ(folders.size(), 1u);
  // SavePath is the job folder with a trailing "/".
  EXPECT_EQ(nx::to_utf8(d->SavePath), folders[0].string() + "/");
  ASSERT_TRUE(DrvStartPage(ctx.pso()));
  ASSERT_TRUE(DrvSendPage(ctx.pso()));
  ASSERT_TRUE(DrvEndDoc(ctx.pso(), 0));
  // The end of the document removes the folder, frees the command buffer and clears the started
  // flag.
  EXPECT_TRUE(job_folders(root()).empty()) << "the job folder is removed at the end";
  EXPECT_EQ(d->outCmdBuf, nullptr);
  EXPECT_EQ(d->flags & PDEV_JOB_STARTED, 0u);
}

TEST_F(PageDoc, FailedStartLeavesNoFolderAndNoBuffer) {
  install_printer({});
  Context ctx(default_settings());
  {
    // Allocation 0 is made to fail; the inline note names it as the command buffer. The start then
    // fails, and the folder it made before the failure is removed.
    nx::AllocFailureScope fail(0);  // the first allocation of the start: the command buffer
    EXPECT_FALSE(DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(u"no memory"), 3));
  }
  EXPECT_EQ(ctx.pdev()->outCmdBuf, nullptr);
  EXPECT_TRUE(job_folders(root()).empty()) << "the folder made before the failure is removed again";
  // The abort that the engine sends after a failed start still succeeds.
  EXPECT_TRUE(DrvEndDoc(ctx.pso(), ED_ABORTDOC)) << "the engine ends the failed document";
}

TEST_F(PageDoc, ResetContextContinuesTheJobInItsFolder) {
  install_printer({});
  auto first = std::make_unique<Context>(default_settings());
  ASSERT_TRUE(DrvStartDoc(first->pso(), const_cast<LPWSTR>(u"reset"), 5));
  ASSERT_TRUE(DrvStartPage(first->pso()));
  ASSERT_TRUE(DrvSendPage(first->pso()));
  // The folder and the command buffer are kept to compare after the reset.
  const std::u16string folder(nx::u16view(first->pdev()->SavePath));
  BYTE* command_buffer = first->pdev()->outCmdBuf;

  ENVIRONMENT next = default_settings();
  next.dm.dmCopies = 2;
  Context second(next, false);
  ASSERT_TRUE(DrvResetPDEV(first->dhpdev(), second.dhpdev()));
  // The reset moves the command buffer to the new context and nulls the old pointer. So destroying
  // the first context leaves the buffer alone, and it is still the same pointer in the second.
  EXPECT_EQ(first->pdev()->outCmdBuf, nullptr) << "the buffer changed owner";
  first.reset();
  PDEV* d = second.pdev();
  EXPECT_EQ(d->outCmdBuf, command_buffer);
  // The reset context keeps the page count and the started flag.
  EXPECT_EQ(d->epPageCount, 1u);
  EXPECT_TRUE(d->flags & PDEV_JOB_STARTED);
  HSURF hs = DrvEnableSurface(second.dhpdev());
  ASSERT_NE(hs, nullptr);
  SURFOBJ* pso = EngLockSurface(hs);
  // Starting the document again on the new surface reuses SavePath, so there is still one folder,
  // and pages spooled before the reset stay in it.
  ASSERT_TRUE(DrvStartDoc(pso, const_cast<LPWSTR>(u"reset"), 5));
  EXPECT_EQ(nx::u16view(d->SavePath), folder) << "no new job folder: the spooled pages stay reachable";
  EXPECT_EQ(job_folders(root()).size(), 1u);
  ASSERT_TRUE(DrvEndDoc(pso, 0));
  EngUnlockSurface(pso);
  DrvDisableSurface(second.dhpdev());
  EXPECT_TRUE(job_folders(root()).empty());
}

TEST_F(PageDoc, ResetBeforeTheJobStartedIsRefused) {
  install_printer({});
  Context first(default_settings(), false);
  Context second(default_settings(), false);
  // Neither context has started a job, so the reset is refused.
  EXPECT_FALSE(DrvResetPDEV(first.dhpdev(), second.dhpdev()));
}

TEST_F(PageDoc, FaxValuesAreResetAtTheEndEvenWhenTheJobNeverStarted) {
  PrinterSetup printer;
  printer.driver_feature = kGdi | kFax;
  printer.extra = {nx::spool::sz_value(u"FaxNumber", u"5551234"), nx::spool::dword_value(u"FaxCancel", 1)};
  install_printer(printer);
  Context ctx(default_settings());
  ASSERT_EQ(ctx.pdev()->epType & 0xFFFF0000u, DEV_8BPP);
  // A FaxCancel value of 1 makes Page_IsJobCancel report the job as cancelled.
  EXPECT_TRUE(Page_IsJobCancel(ctx.pdev(), 0)) << "FaxCancel 1 cancels a fax job";
  // An abort with no started job still resets the fax values.
  EXPECT_TRUE(DrvEndDoc(ctx.pso(), ED_ABORTDOC));
  WCHAR number[32] = {};
  MISC_GetPrinterDataString(ctx.pdev()->hPrinter, u"FaxNumber", number, 32);
  EXPECT_EQ(nx::u16view(number), u"0");
  // 9 is the value returned when the entry is absent, so reading 0 shows it was written as 0.
  EXPECT_EQ(MISC_GetPrinterDataDWORD(ctx.pdev()->hPrinter, u"FaxCancel", 9), 0u);
  EXPECT_FALSE(Page_IsJobCancel(ctx.pdev(), 0));
}

TEST_F(PageDoc, FaxCoverPageIsSentUprightBeforeTheFirstPage) {
  PrinterSetup printer;
  printer.driver_feature = kGdi | kFax;
  install_printer(printer);
  Observed::get().reset(true);
  ENVIRONMENT env = default_settings();
  env.pdm.enableCoverPage = 1;
  Context ctx(env);
  PDEV* d = ctx.pdev();
  ASSERT_EQ(d->enableCoverPage, 1u);
  // The job's watermark image as loading leaves it: a 1-bit BMP of 16 x 4 pixels whose rows are
  // held top line first; the top row is black. It is made when the document starts.
  ASSERT_TRUE(DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(u"fax"), 9));
  // A standard BMP: a 14-byte file header, a 40-byte info header, two 4-byte palette entries and
  // four rows of 4 bytes, 78 bytes in all. put32 stores values little-endian. Offset 10 gives the
  // pixel data at 62, 18 and 22 give a width of 16 and a height of 4, and 26 and 28 give one plane
  // at 1 bit per pixel.
  std::vector<BYTE> bmp(14 + 40 + 8 + 4 * 4, 0);
  auto put32 = [&](std::size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<DWORD>(bmp.size()));
  put32(10, 62);
  put32(14, 40);
  put32(18, 16);
  put32(22, 4);
  bmp[26] = 1;
  bmp[28] = 1;
  // Palette entry 0 at offset 54 stays zero (black), and entry 1 at offset 58 is white.
  put32(58, 0x00FFFFFF);  // palette: 0 black, 1 white
  // Rows 1 to 3 get their two pixel bytes (16 pixels) set white. Their padding bytes and all of
  // row 0 stay zero, so the top row is black.
  for (int row = 1; row < 4; ++row) bmp[62 + row * 4] = bmp[63 + row * 4] = 0xFF;
  // The image made by DrvStartDoc is freed before it is replaced with this bitmap.
  MemFree(d->pWMImage);
  d->pWMImage = static_cast<BYTE*>(MemAlloc(bmp.size()));
  ASSERT_NE(d->pWMImage, nullptr);
  std::memcpy(d->pWMImage, bmp.data(), bmp.size());
  d->WMImageSize = bmp.size();
  // The page start sends the cover first, so the count is already 1 before the real page is drawn.
  ASSERT_TRUE(DrvStartPage(ctx.pso()));
  EXPECT_EQ(d->epPageCount, 1u) << "the cover page counts as a page";
  if (d->NoBanding) {
    ASSERT_TRUE(DrvSendPage(ctx.pso()));
  } else {
    POINTL o{};
    ASSERT_TRUE(DrvStartBanding(ctx.pso(), &o));
    while (o.x != -1) ASSERT_TRUE(DrvNextBand(ctx.pso(), &o));
  }
  // enableCoverPage goes from 1 to 3 once the cover is done.
  EXPECT_EQ(d->enableCoverPage, 3u) << "the cover page is done";
  ASSERT_TRUE(DrvEndDoc(ctx.pso(), 0));
  const auto pages = Observed::get().take();
  ASSERT_EQ(pages.size(), 2u);
  const SeenPage& cover = pages[0];
  EXPECT_EQ(cover.fmWidth, 16);
  EXPECT_EQ(cover.fmHeight, 4);
  // 16 pixels take 2 bytes, padded to 4. Four lines of 4 bytes make 16 bytes.
  EXPECT_EQ(cover.fmWidthBytes, 4);
  ASSERT_EQ(cover.bits.size(), 16u);
  EXPECT_EQ(cover.bits[0], 0x00) << "the bitmap's top row is the page's first line";
  EXPECT_EQ(cover.bits[4], 0xFF);
  EXPECT_EQ(pages[1].epPageIndex, 2u);
}

// The cover page's width and height are exchanged where the page is placed turned (landscape 1, 4,
// 9 or 16 up, portrait 2 up); its bitmap is turned only for a landscape page. A 32 x 8 bitmap with
// a black top row shows both: turned, the black row becomes the first column.
TEST_F(PageDoc, FaxCoverPageTurnsOnlyInLandscape) {
  PrinterSetup printer;
  printer.driver_feature = kGdi | kFax;
  // These values turn on the trace log, so the test can look for the rotation in it.
  printer.extra = {nx::spool::dword_value(u"DebugLevel", 1), nx::spool::dword_value(u"WMsg2File", 1),
                   nx::spool::dword_value(u"Drv", 1)};
  install_printer(printer);
  struct Row {
    const char* name;
    short orientation;
    DWORD nup;
    LONG width, height;  // of the record
    bool turned;         // the bitmap was turned (its first column is black)
  };
  const Row rows[] = {
      {"portrait 1 up", DMORIENT_PORTRAIT, 1, 32, 8, false},
      {"landscape 1 up", DMORIENT_LANDSCAPE, 1, 8, 32, true},
      {"portrait 2 up", DMORIENT_PORTRAIT, 2, 8, 32, false},
      {"landscape 2 up", DMORIENT_LANDSCAPE, 2, 32, 8, true},
      {"landscape 4 up", DMORIENT_LANDSCAPE, 4, 8, 32, true},
  };
  // The trace log, read after each row to see whether the rotation ran.
  const std::filesystem::path log = nx::folder(nx::Folder::CommonDocuments) / "GDI_Driver.log";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Removing the log first means each row reads only its own trace.
    std::filesystem::remove(log);
    Observed::get().reset(true);
    ENVIRONMENT env = default_settings();
    env.pdm.enableCoverPage = 1;
    env.dm.dmOrientation = r.orientation;
    env.pdm.NUP = r.nup;
    Context ctx(env);
    PDEV* d = ctx.pdev();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->NUP, r.nup);
    ASSERT_EQ(d->orientation, r.orientation);
    ASSERT_TRUE(DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(u"fax"), 9));
    // The job's watermark image as loading leaves it, rows top line first: 32 x 8 pixels, the top
    // row black.
    constexpr int kW = 32, kH = 8, kLineBytes = 4;
    // Everything starts white (0xFF). The 62 header bytes are then zeroed, which also makes
    // palette entry 0 black, so 62 + 4 * 8 = 94 bytes in all.
    std::vector<BYTE> bmp(62 + kLineBytes * kH, 0xFF);
    auto put32 = [&](std::size_t at, DWORD v) {
      for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    std::fill(bmp.begin(), bmp.begin() + 62, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<DWORD>(bmp.size()));
    put32(10, 62);
    put32(14, 40);
    put32(18, kW);
    put32(22, kH);
    bmp[26] = 1;
    bmp[28] = 1;
    put32(58, 0x00FFFFFF);
    // Row 0 is made black. Its 32 pixels fill exactly 4 bytes, so there is no padding.
    std::fill(bmp.begin() + 62, bmp.begin() + 62 + kLineBytes, 0x00);
    MemFree(d->pWMImage);
    d->pWMImage = static_cast<BYTE*>(MemAlloc(bmp.size()));
    ASSERT_NE(d->pWMImage, nullptr);
    std::memcpy(d->pWMImage, bmp.data(), bmp.size());
    d->WMImageSize = bmp.size();
    ASSERT_TRUE(DrvStartPage(ctx.pso()));
    ASSERT_EQ(d->epPageCount, 1u);
    // The job is aborted after the cover alone, which is all this test checks.
    EXPECT_TRUE(DrvEndDoc(ctx.pso(), ED_ABORTDOC));
    const auto pages = Observed::get().take();
    ASSERT_GE(pages.size(), 1u);
    const SeenPage& cover = pages[0];
    EXPECT_EQ(cover.fmWidth, r.width);
    EXPECT_EQ(cover.fmHeight, r.height);
    // Lines are padded to 4 bytes. Width 32 gives 4 bytes, and width 8 gives 1 byte, padded to 4.
    const LONG line_bytes = ((r.width + 7) / 8 + 3) / 4 * 4;
    EXPECT_EQ(cover.fmWidthBytes, line_bytes);
    ASSERT_EQ(cover.bits.size(), static_cast<std::size_t>(line_bytes * r.height));
    // Pixel (x, y) of the record is black.
    auto black = [&](LONG x, LONG y) {
      // The leftmost pixel is the high bit, and a 0 bit is black. For example, x = 9 reads byte 1
      // with the mask 0x40.
      return (cover.bits[static_cast<std::size_t>(y * line_bytes + x / 8)] & (0x80 >> (x % 8))) == 0;
    };
    if (r.turned) {
      // Turned, the black top row becomes column 0 over min(height, 32) lines, while column 1
      // stays white.
      for (LONG y = 0; y < std::min<LONG>(r.height, kW); ++y) {
        EXPECT_TRUE(black(0, y)) << "line " << y;
        EXPECT_FALSE(black(1, y)) << "line " << y;
      }
    } else {
      for (LONG x = 0; x < std::min<LONG>(r.width, kW); ++x) EXPECT_TRUE(black(x, 0)) << "column " << x;
      EXPECT_FALSE(black(0, 1));
    }
    for (LONG y = kH; y < r.height && !r.turned; ++y)
      EXPECT_FALSE(black(0, y)) << "beyond the bitmap, line " << y;
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The rotation shows in the trace exactly when the bitmap was turned.
    EXPECT_EQ(text.find("Band_Rotate90") != std::string::npos, r.turned);
  }
  // The trace stays off for the tests that follow (absent values keep the previous settings).
  (void)nx::spool::delete_printer(kPrinter);
  // The printer is deleted and installed again with the trace values at 0. Dbg_ReadSettings then
  // reads them back, so later tests do not write the log.
  PrinterSetup quiet;
  quiet.extra = {nx::spool::dword_value(u"DebugLevel", 0), nx::spool::dword_value(u"WMsg2File", 0),
                 nx::spool::dword_value(u"Drv", 0)};
  install_printer(quiet);
  Dbg_ReadSettings(DbgComponent::Drv, kPrinter);
}

TEST_F(PageDoc, Escapes) {
  install_printer({});
  Context ctx(default_settings());
  DWORD in = SETCOPYCOUNT, out = 0;
  // QUERYESCSUPPORT reports SETCOPYCOUNT as supported and 6001 as not supported, even though a
  // 6001 call is still handled below.
  EXPECT_TRUE(DrvEscape(ctx.pso(), QUERYESCSUPPORT, 4, &in, 0, nullptr));
  in = 6001;
  EXPECT_FALSE(DrvEscape(ctx.pso(), QUERYESCSUPPORT, 4, &in, 0, nullptr));
  in = 150;
  // A count of 150 is cut to 99, and the result is returned and stored in cCopies. A count of 0 is
  // refused.
  EXPECT_TRUE(DrvEscape(ctx.pso(), SETCOPYCOUNT, 4, &in, 4, &out));
  EXPECT_EQ(out, 99u);
  EXPECT_EQ(ctx.pdev()->cCopies, 99u);
  in = 0;
  EXPECT_FALSE(DrvEscape(ctx.pso(), SETCOPYCOUNT, 4, &in, 4, &out));
  ULONGLONG dc = 0x1122334455667788ull;
  // Escape 6001 stores its 8 input bytes as hEscapeDC and returns 0. An unknown escape also
  // returns 0, and so does a call without a surface.
  EXPECT_EQ(DrvEscape(ctx.pso(), 6001, 8, &dc, 0, nullptr), 0u);
  EXPECT_EQ(ctx.pdev()->hEscapeDC, dc);
  EXPECT_EQ(DrvEscape(ctx.pso(), 4242, 0, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(DrvEscape(nullptr, SETCOPYCOUNT, 4, &in, 4, &out), 0u) << "no context, no escape";

  // Pass-through data goes straight into the engine's job.
  const DWORD job = ctx.engine_job();
  ASSERT_NE(job, 0u);
  // The engine job is tied to the device, so pass-through data has a job to go into.
  nx::gdi::device_set_job(ctx.hdev(), ctx.engine_printer(), job);
  // The first two bytes give the data length, little-endian (3), and the call returns that count.
  // A length of 9, more than the 3 bytes that follow, returns 0.
  BYTE raw[5] = {3, 0, 'a', 'b', 'c'};
  EXPECT_EQ(DrvEscape(ctx.pso(), PASSTHROUGH, sizeof raw, raw, 0, nullptr), 3u);
  BYTE too_big[5] = {9, 0, 'a', 'b', 'c'};
  EXPECT_EQ(DrvEscape(ctx.pso(), PASSTHROUGH, sizeof too_big, too_big, 0, nullptr), 0u);
  // Ends the engine job the pass-through wrote into.
  AbortPrinter(ctx.engine_printer());
}
