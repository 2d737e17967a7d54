// `nxprint print` with the options of lp (-n, -o NAME=VALUE), `nxprint options`, and the command
// line's answers to what people get wrong: unknown commands and options, fields the driver does
// not read, files that never end, and names that would drive the terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nxprint_fixture.h"

namespace {

namespace fs = std::filesystem;
using nxtest::Outcome;

using nxtest::contains;

class NxprintOptions : public nxtest::NxprintTest {
 protected:
  static std::string setting(const nx::StreamSummary& s, const std::string& name) {
    if (s.jobs.empty()) return "(no job)";
    for (const auto& [n, v] : s.jobs[0].settings)
      if (n == name) return v;
    return "(absent)";
  }
};

// Each lp option reaches the job as the field it stands for: read back from the job stream.
TEST_F(NxprintOptions, LpOptionsBecomeTheJobsSettings) {
  ASSERT_EQ(run({"printer", "add", "duplex", "--port", "NUL:", "--profile", "usb-duplex"}).exit_code, 0);
  // Without the controller chip bit the job header states the orientation.
  ASSERT_EQ(run({"printer", "add", "plain", "--port", "NUL:", "--set", "DriverFeature=0x08000000"}).exit_code,
            0);
  write("two.pdf", nxtest::make_pdf(2));
  const struct {
    std::vector<std::string> options;
    std::string pjl_name, pjl_value;  // a header setting that shows the option; empty: none
    int pages;                        // page records
    int paper_type;                   // of the first page record; 0: not checked
    int tray = -1;                    // printer's tray number of the first page record; -1: not checked
    std::string printer = "duplex";
  } cases[] = {
      {{"-o", "media=A5"}, "", "", 2, 3},
      {{"-o", "media=na_letter_8.5x11in"}, "", "", 2, 15},
      {{"-o", "media=Legal,manual"}, "", "", 2, 16, 0},
      {{"-o", "media-source=tray-2"}, "", "", 2, 0, 2},
      {{"-o", "number-up=2"}, "", "", 1, 0},
      {{"-o", "sides=two-sided-long-edge"}, "DUPLEX", "ON", 2, 0},
      {{"-o", "sides=one-sided"}, "DUPLEX", "OFF", 2, 0},
      {{"-o", "toner-save"}, "ECONOMODE", "ON", 2, 0},
      {{"-o", "density=6"}, "DENSITY", "6", 2, 0},
      {{"-o", "print-quality=5"}, "RESOLUTION", "1200", 2, 0},
      {{"-o", "printer-resolution=600dpi"}, "RESOLUTION", "600", 2, 0},
      {{"-n", "3"}, "COPIES", "3", 2, 0},
      {{"-o", "orientation-requested=4"}, "ORIENTATION", "LANDSCAPE", 2, 0, -1, "plain"},
      {{"-o", "landscape"}, "ORIENTATION", "LANDSCAPE", 2, 0, -1, "plain"},
      // The expert's field setting comes after the lp options and wins.
      {{"-o", "density=6", "--set", "Density=2"}, "DENSITY", "2", 2, 0},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& o : c.options) label += o + " ";
    SCOPED_TRACE(label);
    std::vector<std::string> args{"print", "-P", c.printer, "two.pdf", "--output", "job.prn"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const nx::StreamSummary s = decode(work_ / "job.prn");
    EXPECT_EQ(s.errors, 0u);
    ASSERT_EQ(static_cast<int>(s.pages.size()), c.pages);
    if (!c.pjl_name.empty()) {
      EXPECT_EQ(setting(s, c.pjl_name), c.pjl_value);
    }
    if (c.paper_type != 0) {
      EXPECT_EQ(s.pages[0].header.paperCode, c.paper_type);
    }
    if (c.tray >= 0) {
      EXPECT_EQ(s.pages[0].header.trayCode, c.tray);
    }
  }
}

TEST_F(NxprintOptions, WrongOptionsAreRefusedWithTheKnownValues) {
  write("doc.pdf", nxtest::make_pdf(1));
  const struct {
    std::vector<std::string> options;
    int exit_code;
    std::string message;
  } cases[] = {
      {{"-o", "media=A9"}, 2, "neither a paper"},
      {{"-o", "sides=sideways"}, 2, "two-sided-long-edge"},
      {{"-o", "number-up=3"}, 2, "1, 2, 4, 6, 9, 16"},
      {{"-o", "number-up-layout=btlr"}, 2, "does not fill sheets from the bottom"},
      {{"-o", "page-border=double"}, 2, "no double borders"},
      {{"-o", "orientation-requested=5"}, 2, "upside down"},
      {{"-o", "colour=red"}, 2, "no such option"},
      {{"-o", "density"}, 2, "needs a value"},
      {{"-o", "watermark=Draft"}, 2, "not available"},
      {{"-n", "0"}, 2, "1 to 999"},
      {{"-o", "a.prn", "-o", "b.prn"}, 1, "two output files"},
      // A field that printing does not read would be accepted and do nothing.
      {{"--set", "Copies=5"}, 2, "dmCopies"},
      {{"--set", "dmColor=2"}, 2, "not used when printing"},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& o : c.options) label += o + " ";
    SCOPED_TRACE(label);
    std::vector<std::string> args{"print", "doc.pdf"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome r = run(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
  EXPECT_FALSE(fs::exists(work_ / "a.prn"));
  EXPECT_FALSE(fs::exists(work_ / "nxprint-out.prn")) << "nothing was printed";
}

TEST_F(NxprintOptions, OutputFileAndSettingsTakeOneValueEach) {
  write("a.pdf", nxtest::make_pdf(1));
  write("b.pdf", nxtest::make_pdf(2));
  // -o with a file name stays the output file; --set takes one value, so b.pdf is a document.
  Outcome r = run({"print", "--set", "dmCopies=1", "a.pdf", "-o", "job.prn", "--set", "NUP=1", "b.pdf"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(decode(work_ / "job.prn").pages.size(), 3u);
  r = run({"print", "a.pdf", "--output", "out.prn", "-o", "number-up=1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(work_ / "out.prn"));
}

TEST_F(NxprintOptions, ValueFilesAreReadBoundedAndFromRegularFilesOnly) {
  write("doc.pdf", nxtest::make_pdf(1));
  write("paper.txt", "A5\n");
  Outcome r = run({"print", "doc.pdf", "-o", "job.prn", "--set-file", "dmFormName=paper.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(decode(work_ / "job.prn").pages.at(0).header.paperCode, 3) << "A5 from the file";

  write("big.txt", std::string(100000, 'x'));
  write("huge.profile", std::string(4 << 20, '#'));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"print", "doc.pdf", "--set-file", "dmFormName=/dev/zero"}, "not a regular file"},
      {{"print", "doc.pdf", "--set-file", "dmFormName=big.txt"}, "larger than 4 KiB"},
      {{"printer", "add", "z", "--port", "NUL:", "--set-file", "sz:Foo=/dev/zero"}, "not a regular file"},
      {{"printer", "add", "z", "--port", "NUL:", "--profile", "/dev/zero"}, "not a regular file"},
      {{"printer", "add", "z", "--port", "NUL:", "--profile", "./huge.profile"}, "is it a printer profile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    r = run(c.args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
}

// Names, comments and locations come from whoever added the printer; shown raw, a line break and
// an escape sequence would forge lines and recolour the terminal.
TEST_F(NxprintOptions, OutsideTextIsShownEscaped) {
  const std::string location = "2nd floor\nport        FILE:/etc/passwd\x1b[31m";
  const Outcome refused = run({"printer", "add", "evil\x1b]0;title\x07", "--port", "NUL:"});
  EXPECT_EQ(refused.exit_code, 2) << "control characters are no part of a printer's name";
  EXPECT_FALSE(contains(refused.err, "\x1b")) << refused.err;
  ASSERT_EQ(run({"printer", "add", "office", "--port", "NUL:", "--location", location, "--comment", "a\rb"})
                .exit_code,
            0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"printer", "show", "office"}, std::vector<std::string>{"printer", "list"}}) {
    const Outcome r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(contains(r.out, "\x1b")) << r.out;
    EXPECT_FALSE(contains(r.out, "\x07")) << r.out;
    EXPECT_FALSE(contains(r.out, "\r")) << r.out;
    EXPECT_FALSE(contains(r.out, "\nport        FILE:/etc")) << r.out;
  }
  const Outcome show = run({"printer", "show", "office"});
  EXPECT_TRUE(contains(show.out, "2nd floor\\nport        FILE:/etc/passwd\\e[31m")) << show.out;
}

TEST_F(NxprintOptions, CommandLineBasics) {
  Outcome r = run({"foo"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(contains(r.err, "there is no command \"foo\"")) << r.err;
  EXPECT_TRUE(contains(r.err, "print")) << r.err;

  r = run({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(contains(r.out, "nxprint ")) << r.out;

  ASSERT_EQ(run({"printer", "add", "duplex", "--port", "NUL:", "--profile", "usb-duplex"}).exit_code, 0);
  r = run({"options", "-P", "duplex"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* part : {"media=VALUE", "A4 (9)", "Letter (1)", "sides=VALUE", "two-sided-long-edge",
                           "number-up=VALUE", "media-source=VALUE", "dmCopies  int16", "1..999",
                           "NUP  uint32", "Density  uint32 0..4294967295: 1..7"})
    EXPECT_TRUE(contains(r.out, part)) << part << "\n" << r.out;
  EXPECT_FALSE(contains(r.out, "  Copies  ")) << "a field printing does not read is not offered";

  r = run({"printer", "show", "duplex"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "papers      ")) << r.out;
  EXPECT_TRUE(contains(r.out, "A4 (9)")) << r.out;
  EXPECT_TRUE(contains(r.out, "trays       ")) << r.out;
  EXPECT_TRUE(contains(r.out, "media types ")) << r.out;
}

}  // namespace

namespace {

// Pages larger than the paper: shrunk into the printable area by default, with a note; cut at the
// paper's edge only when asked for actual size.
TEST_F(NxprintOptions, PagesLargerThanThePaperAreShrunkUnlessActualSizeIsAsked) {
  // A square in the bottom-right corner of an A3 page (not offered by the default printer, so it
  // goes on A4 or Letter), and one in the middle of a page of 200 x 200 inches.
  write("a3.pdf", nxtest::pdf_file({{842, 1191, "0 g 762 40 60 60 re f\n"}}));
  write("huge.pdf", nxtest::pdf_file({{14400, 14400, "0 g 6400 6400 1600 1600 re f\n"}}));
  write("a4.pdf", nxtest::pdf_file({{595, 842, "0 g 500 40 60 60 re f\n"}}));
  const struct {
    std::string file;
    std::vector<std::string> options;
    bool marked;        // the square is printed
    bool note;          // print says the page is larger than the paper
    std::string paper;  // --set dmFormName, empty: the printer's choice
  } cases[] = {
      {"a3.pdf", {}, true, true, ""},
      {"a3.pdf", {"-o", "print-scaling=none"}, false, true, ""},
      {"a3.pdf", {"-o", "fit-to-page"}, true, false, ""},
      {"huge.pdf", {}, true, true, ""},
      {"a4.pdf", {}, true, false, ""},                              // fits its paper: untouched
      {"a4.pdf", {}, true, true, "A5"},                             // A4 on A5: shrunk
      {"a4.pdf", {"-o", "print-scaling=none"}, false, true, "A5"},  // ... or cut
  };
  for (const auto& c : cases) {
    std::string label = c.file + " " + c.paper;
    for (const auto& o : c.options) label += " " + o;
    SCOPED_TRACE(label);
    std::vector<std::string> args{"print", c.file, "--output", "job.prn"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (!c.paper.empty()) {
      args.push_back("--set");
      args.push_back("dmFormName=" + c.paper);
    }
    const Outcome r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(contains(r.err, "is larger than the paper"), c.note) << r.err;
    const nx::StreamSummary s = decode(work_ / "job.prn");
    ASSERT_EQ(s.pages.size(), 1u);
    EXPECT_EQ(s.pages[0].header.blackDots > 0, c.marked) << s.pages[0].header.blackDots;
  }
}

}  // namespace
