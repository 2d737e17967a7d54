// The engine's call sequence into a driver: order of the calls, band origins, clips cut to the
// band, brush origins in page coordinates, failures that end the document, escapes and settings
// changes between pages.
#include <gtest/gtest.h>

#include "gdihost_test_util.h"

namespace {

using gdihost_test::HostTest;
using Lines = std::vector<std::string>;

// One filled rectangle that crosses the first band boundary (y 80), clipped by the script.
constexpr const char* kCrossingFill =
    "escape 19 0300414243\n"
    "brush solid black\n"
    "brushorg 3 5\n"
    "clip rect 10 70 100 90\n"
    "moveto 20 75\nlineto 90 75\nlineto 90 85\nlineto 20 85\nclosefigure\n"
    "fill mode=winding\n";

TEST_F(HostTest, BandedSurfaceGetsEveryBandWithClipCutAndPageBrushOrigin) {
  auto source = script(kCrossingFill);
  nx::gdihost::JobReport report;
  // device(true, 80) asks for a banded surface with 80-row bands; the report's error is streamed
  // so a failed run shows its cause.
  ASSERT_TRUE(run(*source, device(true, 80), &report)) << report.error;
  const Lines expected = {
      "EnablePDEV#1 320x200 dpi=100 bpp=1 banding",
      "CompletePDEV#1",
      "EnableSurface#1 band=320x80",
      "StartDoc#1 doc=\"doc\" job=7",
      "StartPage#1",
      "Escape#1 19 in=0300414243 out=0",
      "StartBanding#1 0,0",
      "QueryPerBandInfo#1 320x80",
      // Band 1 (rows 0..79): the clip is cut at the band's bottom; the brush origin stays (3, 5).
      "FillPath#1 path=320,1200,1440,1360/16 clip=R(10,70,100,80) org=3,5 mix=0D0D mode=2",
      "NextBand#1 0,80",
      "QueryPerBandInfo#1 320x80",
      // Band 2 (rows 80..159): path and clip moved up by 80 rows, the origin still in page terms.
      "FillPath#1 path=320,-80,1440,80/16 clip=R(10,0,100,10) org=3,5 mix=0D0D mode=2",
      "NextBand#1 0,160",
      // Band 3 (rows 160..199, shorter): the fill lies outside it, so no call is made.
      "QueryPerBandInfo#1 320x40",
      "NextBand#1 -1,-1",
      "EndDoc#1 fl=0",
      "DisableSurface#1",
      "DisablePDEV#1",
      "DisableDriver",
  };
  // The whole log is compared, so any extra, missing or reordered driver call fails the test,
  // including the Escape logged after StartPage and before StartBanding.
  EXPECT_EQ(log(), expected);
  EXPECT_EQ(report.pages, 1);
  EXPECT_EQ(report.bands, 3);
  EXPECT_EQ(report.hooked_calls, 2);
  EXPECT_EQ(report.skipped_calls, 1);
}

// Without banding the engine makes one drawing pass over the full 320x200 surface: no
// StartBanding, QueryPerBandInfo or NextBand, the clip keeps its full rows 70..90, and SendPage
// ends the page.
TEST_F(HostTest, WholePageSurfaceGetsOneDrawingPassAndSendPage) {
  auto source = script(kCrossingFill);
  nx::gdihost::JobReport report;
  ASSERT_TRUE(run(*source, device(false), &report)) << report.error;
  const Lines expected = {
      "EnablePDEV#1 320x200 dpi=100 bpp=1 whole",
      "CompletePDEV#1",
      "EnableSurface#1 band=320x200",
      "StartDoc#1 doc=\"doc\" job=7",
      "StartPage#1",
      "Escape#1 19 in=0300414243 out=0",
      "FillPath#1 path=320,1200,1440,1360/16 clip=R(10,70,100,90) org=3,5 mix=0D0D mode=2",
      "SendPage#1",
      "EndDoc#1 fl=0",
      "DisableSurface#1",
      "DisablePDEV#1",
      "DisableDriver",
  };
  EXPECT_EQ(log(), expected);
}

// Every band gets its own Paint: the two full 80-row bands log a T clip of the band, while the
// last band has only 40 rows and logs an R clip of 320x40.
TEST_F(HostTest, UnclippedDrawingIsClippedToBandAndPage) {
  // No script clip: the band (and the page's right edge, narrower than nothing here) bound it.
  auto source = script("brush solid black\npaint\n");
  nx::gdihost::JobReport report;
  ASSERT_TRUE(run(*source, device(true, 80), &report)) << report.error;
  EXPECT_EQ(log_of({"Paint#"}), (Lines{"Paint#1 clip=T(0,0,320,80) org=0,0 mix=0D0D",
                                       "Paint#1 clip=T(0,0,320,80) org=0,0 mix=0D0D",
                                       "Paint#1 clip=R(0,0,320,40) org=0,0 mix=0D0D"}));
}

// The clip rects are (0,0,50,100) and (60,70,110,90). Band 1 keeps rows 0..80, logged as three
// rectangles split at row 70 where the second rect begins; band 2 keeps rows 80..100 and 80..90,
// moved up by 80 to 0..20 and 0..10. Band 3 meets neither rect, so only two Paint calls appear.
TEST_F(HostTest, ComplexClipIsCutPerBand) {
  auto source = script("brush solid black\nclip rects 0 0 50 100 60 70 110 90\npaint\n");
  nx::gdihost::JobReport report;
  ASSERT_TRUE(run(*source, device(true, 80), &report)) << report.error;
  EXPECT_EQ(log_of({"Paint#"}),
            (Lines{"Paint#1 clip=C(0,0,50,70)(0,70,50,80)(60,70,110,80) org=0,0 mix=0D0D",
                   "Paint#1 clip=C(0,0,50,10)(60,0,110,10)(0,10,50,20) org=0,0 mix=0D0D"}));
}

TEST_F(HostTest, FailingNextBandEndsTheDocument) {
  auto source = script("newpage\n");  // two pages; the second band of page 1 fails
  TestDrvPrivate p = device(true, 80);
  // NextBand calls are counted from 1: the first one moves page 1 to row 80, the second fails, so
  // page 1 never completes and no page is reported.
  p.fail_next_band = 2;
  nx::gdihost::JobReport report;
  EXPECT_FALSE(run(*source, p, &report));
  EXPECT_NE(report.error.find("DrvNextBand failed"), std::string::npos) << report.error;
  EXPECT_EQ(report.pages, 0);
  const Lines tail = {"NextBand#1 0,80", "QueryPerBandInfo#1 320x80", "NextBand#1 failed",
                      "EndDoc#1 fl=1",   "DisableSurface#1",          "DisablePDEV#1",
                      "DisableDriver"};
  const Lines all = log();
  ASSERT_GE(all.size(), tail.size());
  // Only the end of the log is checked: the failed NextBand, then EndDoc with flag 1, then the
  // teardown in reverse order of setup.
  EXPECT_EQ(Lines(all.end() - static_cast<std::ptrdiff_t>(tail.size()), all.end()), tail);
  EXPECT_EQ(log_of({"StartPage#"}).size(), 1u);
}

TEST_F(HostTest, RefusedStartDocGetsNoPageCallsButEndDoc) {
  auto source = script("brush solid black\npaint\n");
  TestDrvPrivate p = device(false);
  // The first StartDoc fails; EndDoc with flag 1 is still sent and the surface, PDEV and driver
  // are disabled, with no StartPage or drawing in between.
  p.fail_start_doc = 1;
  nx::gdihost::JobReport report;
  EXPECT_FALSE(run(*source, p, &report));
  EXPECT_NE(report.error.find("DrvStartDoc failed"), std::string::npos) << report.error;
  EXPECT_EQ(log(), (Lines{"EnablePDEV#1 320x200 dpi=100 bpp=1 whole", "CompletePDEV#1",
                          "EnableSurface#1 band=320x200", "StartDoc#1 doc=\"doc\" job=7", "EndDoc#1 fl=1",
                          "DisableSurface#1", "DisablePDEV#1", "DisableDriver"}));
}

// The two escapes come before the script's first newpage yet are logged after StartPage#1, and the
// page-2 escape after the second StartPage; each keeps its code, input bytes and output size as
// written.
TEST_F(HostTest, EscapesPassThroughUnchangedAfterThePageStarts) {
  auto source = script(
      "escape 8 13000000 out=4\n"
      "escape 19 050068656C6C6F\n"
      "newpage\n"
      "escape 6001 0102030405060708\n");
  nx::gdihost::JobReport report;
  ASSERT_TRUE(run(*source, device(false), &report)) << report.error;
  EXPECT_EQ(log_of({"StartPage#", "Escape#", "SendPage#"}),
            (Lines{"StartPage#1", "Escape#1 8 in=13000000 out=4", "Escape#1 19 in=050068656C6C6F out=0",
                   "SendPage#1", "StartPage#1", "Escape#1 6001 in=0102030405060708 out=0", "SendPage#1"}));
}

// Landscape swaps 320x200 to 200x320, which needs a second PDEV. Page 3 repeats the same setup, so
// resets stay at 1 and page 3 draws on PDEV #2 with no new Enable calls.
TEST_F(HostTest, SettingsChangeBetweenPagesResetsTheContext) {
  auto source = script(
      "brush solid black\npaint\n"
      "newpage\nsetup orientation=landscape\npaint\n"
      "newpage\nsetup orientation=landscape\npaint\n");  // the same settings again: no reset
  nx::gdihost::JobReport report;
  ASSERT_TRUE(run(*source, device(false), &report)) << report.error;
  EXPECT_EQ(report.resets, 1);
  EXPECT_EQ(report.pages, 3);
  const Lines expected = {
      "EnablePDEV#1 320x200 dpi=100 bpp=1 whole",
      "CompletePDEV#1",
      "EnableSurface#1 band=320x200",
      "StartDoc#1 doc=\"doc\" job=7",
      "StartPage#1",
      "Paint#1 clip=T(0,0,320,200) org=0,0 mix=0D0D",
      "SendPage#1",
      // New context first, then the job handed over, then the old context retired.
      "EnablePDEV#2 200x320 dpi=100 bpp=1 whole",
      "CompletePDEV#2",
      "ResetPDEV#1->#2",
      "EnableSurface#2 band=200x320",
      "DisableSurface#1",
      "DisablePDEV#1",
      "StartDoc#2 doc=\"doc\" job=7 continued",
      "StartPage#2",
      "Paint#2 clip=T(0,0,200,320) org=0,0 mix=0D0D",
      "SendPage#2",
      "StartPage#2",
      "Paint#2 clip=T(0,0,200,320) org=0,0 mix=0D0D",
      "SendPage#2",
      "EndDoc#2 fl=0",
      "DisableSurface#2",
      "DisablePDEV#2",
      "DisableDriver",
  };
  EXPECT_EQ(log(), expected);
}

// When ResetPDEV is refused, the new PDEV #2 is disabled, the document ends with flag 1 on PDEV
// #1, and PDEV #1 is disabled last; the error names the page that was about to start.
TEST_F(HostTest, RefusedResetEndsTheDocumentOnTheOldContext) {
  auto source = script("newpage\nsetup dpi=200\n");
  TestDrvPrivate p = device(false);
  p.fail_reset = 1;
  nx::gdihost::JobReport report;
  EXPECT_FALSE(run(*source, p, &report));
  EXPECT_NE(report.error.find("before page 2"), std::string::npos) << report.error;
  EXPECT_EQ(log_of({"ResetPDEV", "DisablePDEV", "EndDoc", "StartPage"}),
            (Lines{"StartPage#1", "ResetPDEV#1->#2", "DisablePDEV#2", "EndDoc#1 fl=1", "DisablePDEV#1"}));
}

TEST_F(HostTest, UnhookedCallsAreDrawnByTheEngine) {
  // The driver hooks only DrvCopyBits: fills and paints reach the engine's own services.
  auto source =
      script("brush solid black\nmoveto 0 0\nlineto 32 0\nlineto 32 8\nlineto 0 8\nclosefigure\nfill\n");
  TestDrvPrivate p = device(false);
  // With only DrvCopyBits hooked, the fill counts as an engine call rather than a hooked one and
  // no FillPath reaches the driver; the result is read from the page dump written into the test
  // root.
  p.hooks = HOOK_COPYBITS;
  std::snprintf(p.dump_dir, sizeof p.dump_dir, "%s", root().c_str());
  nx::gdihost::JobReport report;
  ASSERT_TRUE(run(*source, p, &report)) << report.error;
  EXPECT_EQ(report.hooked_calls, 0);
  EXPECT_EQ(report.engine_calls, 1);
  EXPECT_TRUE(log_of({"FillPath#"}).empty());
  // PBM: the first 8 rows start with 32 black pixels (4 bytes of 0xFF).
  const std::string pbm = read_file(root() / "page-001.pbm");
  // The size line "320 200\n" is 8 characters, so data indexes the first raster byte. Each row is
  // 320 / 8 = 40 bytes with 1 for black; the 32-pixel rectangle fills bytes 0..3 of row 0 and
  // leaves byte 4 clear.
  const std::size_t data = pbm.find("320 200\n") + 8;
  ASSERT_LT(data, pbm.size());
  EXPECT_EQ(static_cast<unsigned char>(pbm[data]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(pbm[data + 3]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(pbm[data + 4]), 0x00);
}

TEST_F(HostTest, PatternsContinueAcrossBandsWhetherTheDriverOrTheEngineDraws) {
  // A hatch and a gradient cross every band boundary at odd rows; the page must not show where
  // the bands met: banded pages equal the whole page, hooked or not.
  const std::string text =
      "brush hatch 5 black\nbrushorg 3 1\nclip rect 5 7 300 190\npaint\n"
      "gradient rect 0 100 320 180 black white\n"
      "brush pattern 8 8 0F0F0F0FF0F0F0F0\nbitblt 40 30 280 170 patcopy\n";
  std::vector<std::string> pages;
  // Six runs: unhooked and CopyBits-only drivers, each with a whole page (band 0) and with 37- and
  // 64-row bands. pages[0], unhooked and whole-page, is the reference the others must equal.
  for (DWORD hooks : {DWORD{0}, DWORD{HOOK_COPYBITS}}) {
    for (DWORD band : {DWORD{0}, DWORD{37}, DWORD{64}}) {
      auto source = script(text);
      TestDrvPrivate p = device(band != 0, band);
      p.hooks = hooks;
      const auto dir = root() / ("h" + std::to_string(hooks) + "b" + std::to_string(band));
      std::filesystem::create_directories(dir);
      std::snprintf(p.dump_dir, sizeof p.dump_dir, "%s", dir.c_str());
      nx::gdihost::JobReport report;
      ASSERT_TRUE(run(*source, p, &report)) << report.error;
      EXPECT_EQ(report.failed_calls, 0) << report.first_failure;
      pages.push_back(read_file(dir / "page-001.pbm"));
      // A 1-bit 320x200 raster is 40 bytes per row, so a dump of 8000 bytes or less cannot hold
      // header and raster together.
      ASSERT_GT(pages.back().size(), 40u * 200u);
    }
  }
  for (std::size_t i = 1; i < pages.size(); ++i)
    EXPECT_EQ(difference(pages[i], pages[0]), "") << "variant " << i;
}

TEST_F(HostTest, EveryScriptCommandReachesItsHook) {
  std::string error;
  nx::gdihost::DocumentKind kind{};
  auto source =
      nx::gdihost::open_document((nxtest::fixture_dir() / "gdihost" / "every-command.draw").string(),
                                 nx::gdihost::DocumentOptions{}, &kind, &error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(kind, nx::gdihost::DocumentKind::script);
  // The fixture plays on a 640x960 page in 90-row bands; three pages with one reset are expected,
  // and each listed hook must appear in the log at least once.
  TestDrvPrivate p = device(true, 90);
  p.width = 640;
  p.height = 960;
  nx::gdihost::JobReport report;
  ASSERT_TRUE(run(*source, p, &report)) << report.error;
  EXPECT_EQ(report.failed_calls, 0) << report.first_failure;
  EXPECT_EQ(report.pages, 3);
  EXPECT_EQ(report.resets, 1);  // page 2 turns to landscape
  for (const char* hook : {"FillPath#", "StrokePath#", "StrokeAndFillPath#", "LineTo#", "Paint#", "TextOut#",
                           "BitBlt#", "CopyBits#", "StretchBlt#", "PlgBlt#", "GradientFill#", "AlphaBlend#",
                           "TransparentBlt#", "Escape#"}) {
    EXPECT_FALSE(log_of({hook}).empty()) << hook;
  }
}

TEST_F(HostTest, ScriptProblemsFoundWhilePlayingNameTheirLine) {
  struct Case {
    std::string text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"bitmap a 1 1 8 00\ncopybits 0 0 a src=0,0,5,5\n",
       "line 2: the source rectangle lies outside the bitmap"},
      {"bitmap x file \"missing.png\"\ncopybits 0 0 x\n", "line 1: bitmap 'x': cannot open"},
  };
  for (const auto& c : cases) {
    auto source = script(c.text, root().string());
    nx::gdihost::JobReport report;
    EXPECT_FALSE(run(*source, device(false), &report)) << c.text;
    EXPECT_NE(report.error.find(c.message), std::string::npos) << report.error;
    // The page had started: the document is ended, not left open.
    EXPECT_EQ(log_of({"EndDoc#"}), (Lines{"EndDoc#1 fl=1"})) << c.text;
    // Clearing the log keeps each case's single-EndDoc check free of the cases before it.
    clear_log();
  }
}

TEST_F(HostTest, DamagedSettingsRecordIsRefusedBeforeTheDriverSeesIt) {
  auto driver = load_driver();
  auto source = script("newpage\n");
  nx::gdihost::JobSetup setup;
  setup.settings = testdrv_record(device(false));
  // Dropping the last byte leaves the record one byte short; print_document must refuse it before
  // EnablePDEV, so the driver is never enabled.
  setup.settings.resize(setup.settings.size() - 1);  // the private part is one byte short
  nx::gdihost::JobReport report;
  EXPECT_FALSE(nx::gdihost::print_document(*driver, setup, *source, &report));
  EXPECT_NE(report.error.find("settings record is damaged"), std::string::npos) << report.error;
  EXPECT_TRUE(log_of({"EnablePDEV#"}).empty());
}

TEST_F(HostTest, DriverFileProblemsAreReported) {
  std::string error;
  // A missing file and a file that is not a loadable library both give the same "cannot load the
  // driver" error.
  EXPECT_FALSE(nx::gdihost::DriverModule::load((root() / "missing.so").string(), &error));
  EXPECT_NE(error.find("cannot load the driver"), std::string::npos) << error;
  const auto not_a_driver = root() / "empty.so";
  std::ofstream(not_a_driver) << "not an ELF file";
  EXPECT_FALSE(nx::gdihost::DriverModule::load(not_a_driver.string(), &error));
  EXPECT_NE(error.find("cannot load the driver"), std::string::npos) << error;
}

}  // namespace
