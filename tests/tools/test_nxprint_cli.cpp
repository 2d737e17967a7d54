// `nxprint printer`, `print`, `jobs` and `cancel` as a user runs them: the built program in a fresh
// root folder, its exit codes and messages, the printers and jobs it leaves, and the job streams it
// writes (read back with the stream reader).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "nx/paper-readers.h"
#include "nx/paper-tables.h"
#include "nx/root.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx/streamreader.h"
#include "nx/strings.h"
#include "nxprint_fixture.h"

namespace {

namespace fs = std::filesystem;
using nxtest::Outcome;

using nxtest::contains;

using NxprintCli = nxtest::NxprintTest;

// ---- printer ------------------------------------------------------------------------------------

TEST_F(NxprintCli, PrinterAddListShowSetDelete) {
  // The FILE: port points into the test's root, so the listing below can be searched for this
  // exact port string.
  const std::string port = "FILE:" + (root() / "office.prn").string();
  Outcome r = run({"printer", "add", "office", "--port", port, "--location", "2nd floor"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "added printer \"office\"")) << r.out;

  r = run({"printer", "list"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "office *")) << "the only printer is the one used without -P\n" << r.out;
  EXPECT_TRUE(contains(r.out, port)) << r.out;

  r = run({"printer", "show", "office"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Each part is checked on its own so that a failure names the missing piece. The printer was
  // added without --profile, so the driver items shown are the ones nxprint installs by default;
  // the paper list holds nine numbers.
  for (const char* part : {"port        ", "liblangmon.so", "2nd floor", "DriverFeature", "0x8004000",
                           "DriverPaperFormat", "2 15 16 3 4 12 20 17 96", "DefaultDM"})
    EXPECT_TRUE(contains(r.out, part)) << part << "\n" << r.out;

  // What the installation wrote, as the drivers read it: texts as REG_SZ of 520 bytes, list entries
  // with the model's attribute bits above the printer's own numbers.
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinter(u"office", &h, nullptr));
  DWORD type = 0, needed = 0;
  BYTE buf[600];
  // GetPrinterData reports the stored size in needed, not the 600 bytes offered: 520 bytes are 260
  // UTF-16 units, a fixed-size text field rather than the length of the text itself.
  EXPECT_EQ(GetPrinterData(h, u"DriverPaperTray", &type, buf, sizeof buf, &needed), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(needed, 520u);
  // to_utf8 is given a bare char16_t pointer, so it reads up to the first zero unit and the
  // padding of the 520-byte field stays out of the comparison.
  EXPECT_EQ(nx::to_utf8(reinterpret_cast<const char16_t*>(buf)), "154618|261888|154369|");
  std::array<PAPERFORMAT, PAPER_TABLE_ROWS> papers{};
  // The feature mask is the DriverFeature value that show printed as 0x8004000. The result is the
  // number of rows filled: nine, one for each number in DriverPaperFormat.
  ASSERT_EQ(nx::read_printer_paper_table(h, 0x08004000, papers), 9);
  EXPECT_EQ(papers[0].code, 9) << "A4";
  const DWORD a4_attributes = papers[0].attrib;  // a packed field: copied before it is compared
  EXPECT_EQ(a4_attributes, 0x1E00u) << "fed from every source, two-sided by hand, no duplex unit";
  EXPECT_EQ(papers[4].code, 70) << "A6";
  // The mask 0x300 holds the bits 0x100 and 0x200; A4's 0x1E00 has 0x200 inside it, while A6 must
  // have neither.
  EXPECT_EQ(papers[4].attrib & 0x300u, 0u) << "A6 is printed one-sided";
  ClosePrinter(h);

  // One set command changes a value whose type nxprint already knows (NetPort), a value typed by
  // its list: prefix, and the port, all at once.
  r = run({"printer", "set", "office", "NetPort=9100", "list:PAPER=2,15", "--port", "NUL:"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  r = run({"printer", "show", "office", "NetPort", "PAPER"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The list given as 2,15 is shown separated by spaces, and the dword is printed in decimal and
  // hex: 9100 = 0x238c (2*4096 + 3*256 + 8*16 + 12).
  EXPECT_EQ(r.out, "NetPort dword 9100 (0x238c)\nPAPER list 2 15\n");
  nx::spool::PrinterSummary summary;
  ASSERT_TRUE(nx::spool::get_printer(u"office", summary));
  // The port is read back through the spooler, because show was asked only for the two named
  // values.
  EXPECT_EQ(summary.definition.port, u"NUL:");

  r = run({"printer", "set", "office", "--unset", "NetPort"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Asking for a value that is no longer set counts as unusable input, exit code 2.
  EXPECT_EQ(run({"printer", "show", "office", "NetPort"}).exit_code, 2);

  r = run({"printer", "delete", "office"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(nx::spool::list_printers().empty());
}

TEST_F(NxprintCli, NetworkProfileAsksForItsKeyAndNeverShowsIt) {
  // Both values are 16 characters long, the length the error below asks for; "short-secret" has
  // only 12.
  const std::string key = "Key-0123456789ab", iv = "IV-abcdefghijklm";
  Outcome r = run({"printer", "add", "sec", "--port", "IP_127.0.0.1", "--profile", "network"});
  // Without the two values the add fails with exit 2, and the error names each missing value and
  // how to give it.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(contains(r.err, "AESKey: the page encryption key")) << r.err;
  EXPECT_TRUE(contains(r.err, "add --set sz:AESIV=VALUE")) << r.err;
  EXPECT_TRUE(nx::spool::list_printers().empty()) << "nothing is installed when a value is missing";

  // A valid IV with a short key is still refused as a whole.
  r = run({"printer", "add", "sec", "--port", "IP_127.0.0.1", "--profile", "network", "--set",
           "sz:AESKey=short-secret", "--set", "sz:AESIV=" + iv});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(contains(r.err, "16 printable ASCII")) << r.err;
  EXPECT_FALSE(contains(r.err, "short-secret")) << "a key never reaches a message";

  // The IV from a file, so that it stays off the command line.
  const fs::path iv_file = write("iv.txt", iv + "\n");
  // The key is given without a type prefix, and the IV through --set-file, which reads the value
  // from the file. The newline written after it is not stored, as the comparison with iv further
  // down shows.
  r = run({"printer", "add", "sec", "--port", "IP_127.0.0.1", "--profile", "network", "--set",
           "AESKey=" + key, "--set-file", "sz:AESIV=" + iv_file.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  r = run({"printer", "show", "sec"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(contains(r.out, key) || contains(r.out, iv)) << r.out;
  EXPECT_TRUE(contains(r.out, "(set, hidden)")) << r.out;
  EXPECT_TRUE(contains(r.out, "2 4 10 14")) << "stores jobs, encrypts pages, network\n" << r.out;

  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinter(u"sec", &h, nullptr));
  DWORD type = 0, needed = 0;
  BYTE buf[600] = {};
  EXPECT_EQ(GetPrinterData(h, u"AESIV", &type, buf, sizeof buf, &needed), ERROR_SUCCESS);
  EXPECT_EQ(nx::to_utf8(reinterpret_cast<const char16_t*>(buf)), iv);
  ClosePrinter(h);

  // Only a pair of valid values can replace them.
  r = run({"printer", "set", "sec", "--unset", "AESIV"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(contains(r.err, "both AESKey and AESIV")) << r.err;
}

TEST_F(NxprintCli, PrinterCommandErrors) {
  // The printer "p" has to exist so that adding "P" collides with it. "P" is reported as already
  // installed, so printer names are compared without regard to case.
  ASSERT_EQ(run({"printer", "add", "p", "--port", "NUL:"}).exit_code, 0);
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  } cases[] = {
      {{"printer", "add", "q"}, 2, "the printer needs a port"},
      {{"printer", "add", "q", "--port", "LPT1:"}, 2, "no port monitor serves port \"LPT1:\""},
      {{"printer", "add", "q", "--port", "IP_"}, 2, "names no address"},
      {{"printer", "add", "q", "--port", "NUL:", "--profile", "nosuch"},
       2,
       "there is no printer profile \"nosuch\""},
      {{"printer", "add", "q", "--port", "NUL:", "--set", "NetPort=91x"}, 2, "NetPort is not a number"},
      {{"printer", "add", "q", "--port", "NUL:", "--set", "Foo=1"}, 2, "say which type Foo has"},
      {{"printer", "add", "q", "--port", "NUL:", "--set", "Foo"}, 2, "needs \"=\""},
      {{"printer", "add", "q", "--port", "USB001", "--profile", "usb-duplex"},
       2,
       "needs the printer's USB ids"},
      {{"printer", "add", "P", "--port", "NUL:"}, 2, "already installed"},
      {{"printer", "add", ",q", "--port", "NUL:"}, 2, "cannot start with a comma"},
      {{"printer", "add", "--port", "NUL:"}, 1, "NAME"},
      {{"printer", "show", "nope"}, 2, "there is no printer \"nope\""},
      {{"printer", "set", "nope", "NetPort=1"}, 2, "there is no printer \"nope\""},
      {{"printer", "set", "p"}, 1, "nothing to change"},
      {{"printer", "set", "p", "Unknown=1"}, 2, "say its type"},
      {{"printer", "set", "p", "--port", "LPT1:"}, 2, "no port monitor"},
      {{"printer", "delete", "nope"}, 2, "there is no printer \"nope\""},
      {{"printer", "frobnicate"}, 1, ""},
      {{"printer"}, 1, ""},
  };
  // SCOPED_TRACE puts the whole command line into every failure. Exit code 1 means the command
  // line is wrong and 2 an unusable input, as the help text lists. An empty message matches any
  // stderr, so those cases check only the exit code.
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
  // Only "p" is left, so none of the refused adds of "q", "P" or ",q" installed a printer on the
  // way.
  EXPECT_EQ(nx::spool::list_printers().size(), 1u) << "no failed command installed anything";
}

TEST_F(NxprintCli, ProfileFilesAreReadWithLineNumberedErrors) {
  const fs::path bad =
      write("bad.profile", "# model\nprinter description Bad\ndword DriverFeature 0x8000000x\n");
  Outcome r = run({"printer", "add", "p", "--port", "NUL:", "--profile", bad.string()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(contains(r.err, "bad.profile, line 3: the value of DriverFeature is not a number")) << r.err;

  // A profile needs no port line; the port comes from --port. The driver's name is the rest of its
  // line, spaces included, which is why "Mine GDI" arrives whole.
  const fs::path good = write("mine.profile",
                              "printer description Mine\nprinter driver Mine GDI\n"
                              "dword DriverFeature 0x08000000\nlist DriverPaperFormat 2\n");
  r = run({"printer", "add", "p", "--port", "NUL:", "--profile", good.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  nx::spool::PrinterSummary summary;
  ASSERT_TRUE(nx::spool::get_printer(u"p", summary));
  EXPECT_EQ(summary.definition.driver, u"Mine GDI");

  r = run({"printer", "profiles"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The listing names the built-in profiles and, for the one that needs them, the values it must
  // be given.
  for (const char* name : {"default:", "network:", "usb-duplex:", "fax:", "needs --set sz:AESKey"})
    EXPECT_TRUE(contains(r.out, name)) << name << "\n" << r.out;
}

// ---- print --------------------------------------------------------------------------------------

TEST_F(NxprintCli, PrintInstallsTheDefaultPrinterAndWritesIntoTheCurrentFolder) {
  // With no printer installed and no -P, print installs a default printer whose port writes
  // nxprint-out.prn into the current folder. run starts nxprint in work_.
  write("doc.pdf", nxtest::make_pdf(2));
  Outcome r = run({"print", "doc.pdf"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "installed the default printer \"nxprint\"")) << r.err;
  ASSERT_TRUE(fs::exists(work_ / "nxprint-out.prn"));

  int decoded = 0;
  // decode counts pages through the reader's page callback; that count and the summary's page list
  // must both come to 2.
  const nx::StreamSummary s = decode(work_ / "nxprint-out.prn", &decoded);
  EXPECT_EQ(decoded, 2);
  ASSERT_EQ(s.pages.size(), 2u);
  // 2 is the printer's paper number for A4, not the paper code 9 that the driver table uses.
  EXPECT_EQ(s.pages[0].header.paperCode, 2) << "A4 pages on A4 paper";
  EXPECT_GT(s.pages[0].header.blackDots, 0u);
  ASSERT_FALSE(s.jobs.empty());
  // A complete trailer on the last job shows that the stream ended properly and was not cut off.
  EXPECT_TRUE(s.jobs.back().trailer_complete);
  expect_no_jobs();

  // The printer is there now: no second installation, the same port.
  r = run({"print", "-q", "doc.pdf"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(nx::spool::list_printers().size(), 1u);
}

TEST_F(NxprintCli, OutputFileTakesTheJobInsteadOfThePort) {
  write("doc.pdf", nxtest::make_pdf(1));
  const Outcome r =
      run({"print", "doc.pdf", "-o", "job.prn", "--title", "Quarterly report", "--set", "dmCopies=1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(work_ / "nxprint-out.prn"));
  const std::string stream = nxtest::read_file(work_ / "job.prn");
  // rfind(x, 0) == 0 tests whether the stream starts with x. The literal is split after "\x1b"
  // because "\x1bE" would be read as one hex escape that swallows the E.
  EXPECT_EQ(stream.rfind("\x1b"
                         "E\x1b%-12345X",
                         0),
            0u)
      << "printer reset, then the job's PJL";
  EXPECT_TRUE(contains(stream, "Quarterly report")) << "the title is the job's document name";
  int decoded = 0;
  decode(work_ / "job.prn", &decoded);
  EXPECT_EQ(decoded, 1);
  expect_no_jobs();
}

TEST_F(NxprintCli, BilevelAndGrayImagesPrint) {
  // A black square in the middle of a white PBM, and a plain PGM ramp.
  std::string pbm = "P4\n64 64\n";
  // P4 packs 8 pixels per byte, most significant bit first, with 1 meaning black. Each 64-pixel
  // row is 8 bytes. Rows 16 to 47 and bytes 2 to 5 (pixels 16 to 47) give a centred black square
  // of 32 by 32.
  for (int y = 0; y < 64; ++y)
    for (int b = 0; b < 8; ++b) pbm += (y >= 16 && y < 48 && b >= 2 && b < 6) ? '\xff' : '\0';
  write("square.pbm", pbm);
  // A plain PGM of 4 by 1 with maxval 3; the value 0 is black, so the second page has at least one
  // black dot too.
  write("ramp.pgm", "P2\n4 1\n3\n0 1 2 3\n");
  const Outcome r = run({"print", "square.pbm", "ramp.pgm", "-o", "img.prn"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int decoded = 0;
  const nx::StreamSummary s = decode(work_ / "img.prn", &decoded);
  EXPECT_EQ(decoded, 2);
  ASSERT_EQ(s.pages.size(), 2u);
  EXPECT_GT(s.pages[0].header.blackDots, 0u);
  EXPECT_GT(s.pages[1].header.blackDots, 0u);
}

TEST_F(NxprintCli, PaperAndOrientationFollowThePages) {
  // Without the controller chip bit the job header states the first page's orientation (with it,
  // the driver turns landscape pages itself and the header always says portrait).
  ASSERT_EQ(run({"printer", "add", "p", "--port", "NUL:", "--set", "DriverFeature=0x08000000"}).exit_code, 0);
  const struct {
    int width, height;  // points
    int paper_type;     // printer's paper code in the page record; 0: the printer's default (A4 or Letter)
    const char* orientation;
  } cases[] = {
      {595, 842, 2, "PORTRAIT"},   // A4
      {612, 792, 15, "PORTRAIT"},  // Letter
      {842, 595, 2, "LANDSCAPE"},  // A4 turned
      {420, 595, 3, "PORTRAIT"},   // A5
      {842, 1191, 0, "PORTRAIT"},  // A3: not offered by this printer
  };
  // Every case overwrites page.pdf and page.prn in work_, so each decode sees only that case's
  // page.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    write("page.pdf", nxtest::make_pdf(1, c.width, c.height));
    const Outcome r = run({"print", "-P", "p", "page.pdf", "-o", "page.prn"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const nx::StreamSummary s = decode(work_ / "page.prn");
    ASSERT_EQ(s.pages.size(), 1u);
    if (c.paper_type != 0) {
      EXPECT_EQ(s.pages[0].header.paperCode, c.paper_type);
    } else {
      EXPECT_TRUE(s.pages[0].header.paperCode == 2 || s.pages[0].header.paperCode == 15);
    }
    ASSERT_FALSE(s.jobs.empty());
    bool found = false;
    // The loop does not stop at the first match, so found reflects the last ORIENTATION entry of
    // the first job.
    for (const auto& [name, value] : s.jobs[0].settings)
      if (name == "ORIENTATION") found = value == c.orientation;
    EXPECT_TRUE(found) << "ORIENTATION=" << c.orientation;
  }
  // A paper the user chose wins over the page's size.
  write("page.pdf", nxtest::make_pdf(1));
  // The same A4 page printed with dmFormName=Letter must carry Letter's paper number 15.
  ASSERT_EQ(run({"print", "-P", "p", "page.pdf", "-o", "page.prn", "--set", "dmFormName=Letter"}).exit_code,
            0);
  EXPECT_EQ(decode(work_ / "page.prn").pages.at(0).header.paperCode, 15);
}

TEST_F(NxprintCli, BadInputIsRefusedBeforeAnythingIsPrinted) {
  write("doc.pdf", nxtest::make_pdf(2));
  const std::string good = nxtest::make_pdf(2);
  // The first half of a valid PDF keeps its header but loses its ending, so the file looks like a
  // PDF yet is damaged.
  write("cut.pdf", good.substr(0, good.size() / 2));
  write("empty.pdf", "");
  write("cut.pbm", "P4\n64 64\n" + std::string(100, '\xff'));
  // The size is given explicitly because the bytes contain zeros, and a string built from a bare
  // char pointer would stop at the first one. The 16 bytes are the 8-byte PNG signature, a 4-byte
  // length and "IHDR", with no data behind them.
  write("cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
  fs::create_directories(work_ / "folder");

  // Unusable files are found before the default printer is installed.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } file_cases[] = {
      {{"print", "missing.pdf"}, "cannot read missing.pdf: there is no such file"},
      {{"print", "folder"}, "it is a folder"},
      {{"print", "empty.pdf"}, "the file is empty"},
      {{"print", "cut.pdf"}, "cut.pdf is a damaged PDF"},
      {{"print", "doc.pdf", "cut.pdf"}, "cut.pdf is a damaged PDF"},
      {{"print", "cut.pbm"}, "cut.pbm: the PBM file is shorter than its pixels"},
      {{"print", "doc.pdf", "cut.png"}, "cannot print cut.png"},
      {{"print", "-P", "nope", "doc.pdf"}, "there is no printer \"nope\""},
      {{"print", "doc.pdf", "-o", (root() / "no" / "x.prn").string()}, "does not exist"},
  };
  // Every unusable file or target fails with exit 2; the empty printer list after the loop shows
  // the checks come before the default printer is installed.
  for (const auto& c : file_cases) {
    SCOPED_TRACE(c.message);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
  EXPECT_TRUE(nx::spool::list_printers().empty());

  const struct {
    std::vector<std::string> sets;
    const char* message;
  } setting_cases[] = {
      {{"Colour=1"}, "there is no setting \"Colour\""},
      {{"dmCopies"}, "write FIELD=VALUE"},
      {{"dmCopies=70000"}, "dmCopies"},
      {{"dmCopies=1000"}, "dmCopies=1000 is not accepted"},
      {{"Density=0"}, "Density=0 is not accepted"},
      {{"NUP=3"}, "NUP=3 is not accepted"},
      {{"dmPaperSize=8"}, "not a paper this printer offers"},
      {{"dmFormName=Tabloid"}, "names no paper"},
      // The default printer (a file port, no bidirectional support) would print it one-sided.
      {{"DuplexEx=170", "dmDuplex=2"}, "does not print two-sided by hand"},
      {{"dmDuplex=2"}, "has no duplex unit"},
  };
  // Each run prints doc.pdf to the default printer, so the settings are checked against what that
  // printer offers. The missing nxprint-out.prn afterwards shows that no refused setting let a
  // page through.
  for (const auto& c : setting_cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args{"print", "doc.pdf"};
    for (const auto& s : c.sets) {
      args.push_back("--set");
      args.push_back(s);
    }
    const Outcome r = run(args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
  EXPECT_FALSE(fs::exists(work_ / "nxprint-out.prn")) << "nothing was printed";
  expect_no_jobs();
}

TEST_F(NxprintCli, APortFailureKeepsTheJobAndSaysWhy) {
  // The port's folder does not exist, so the spooler cannot open the port file when it sends the
  // job.
  const fs::path port = root() / "no-such-folder" / "x.prn";
  ASSERT_EQ(run({"printer", "add", "gone", "--port", "FILE:" + port.string()}).exit_code, 0);
  write("doc.pdf", nxtest::make_pdf(1));
  Outcome r = run({"print", "-P", "gone", "doc.pdf"});
  // Exit 3 means printing or the spooler failed, as against 2 for unusable input.
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(contains(r.err, port.string())) << "the port's own reason\n" << r.err;
  const auto ids = job_ids(u"gone");
  ASSERT_EQ(ids.size(), 1u) << "the spooler keeps a job it could not send, with its data";
  // The error tells the user how to remove the kept job, with its actual id.
  EXPECT_TRUE(contains(r.err, "nxprint cancel " + std::to_string(ids[0]))) << r.err;
  r = run({"jobs"});
  EXPECT_TRUE(contains(r.out, "not delivered")) << r.out;
  EXPECT_TRUE(contains(r.out, port.string())) << "the reason is listed with the job\n" << r.out;
  // Cancelling the kept job is what empties the queue for expect_no_jobs.
  EXPECT_EQ(run({"cancel", std::to_string(ids[0])}).exit_code, 0);
  expect_no_jobs();
}

// ---- jobs and cancel ----------------------------------------------------------------------------

TEST_F(NxprintCli, CancelFromAnotherProcessEndsThePrintingJob) {
  const fs::path out = root() / "slow.prn";
  ASSERT_EQ(run({"printer", "add", "slow", "--port", "FILE:" + out.string()}).exit_code, 0);
  // Long enough to be still printing when the cancel comes, on a loaded machine under the
  // sanitizers too; the cancel ends it long before its last page.
  write("big.pdf", nxtest::make_pdf(400));
  // The print is started without waiting for it. wait_for_job polls the spooler every 10 ms and
  // returns 0 if the process ends or 60 seconds pass before a job appears.
  nxtest::NxprintProcess printing({"print", "-P", "slow", "big.pdf"}, work_, root());
  const DWORD job = wait_for_job(u"slow", printing);
  ASSERT_NE(job, 0u) << "the job never showed up in the spooler";

  Outcome listed = run({"jobs", "-P", "slow"});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_TRUE(contains(listed.out, "big.pdf")) << listed.out;

  // The cancel runs as a separate nxprint process while the first one is still printing.
  const Outcome cancelled = run({"cancel", std::to_string(job)});
  EXPECT_EQ(cancelled.exit_code, 0) << cancelled.err;
  EXPECT_TRUE(contains(cancelled.out, "cancelled job " + std::to_string(job))) << cancelled.out;

  // The printing process notices the cancel and ends with exit 3; it also removes the partly
  // written port file.
  const Outcome printed = printing.wait();
  EXPECT_EQ(printed.exit_code, 3) << printed.err;
  EXPECT_TRUE(contains(printed.err, "the job was cancelled")) << printed.err;
  EXPECT_FALSE(fs::exists(out)) << "a cancelled job leaves nothing at the port";
  expect_no_jobs();
}

TEST_F(NxprintCli, InterruptCancelsTheJobCleanly) {
  const fs::path out = root() / "slow.prn";
  ASSERT_EQ(run({"printer", "add", "slow", "--port", "FILE:" + out.string()}).exit_code, 0);
  write("big.pdf", nxtest::make_pdf(400));
  nxtest::NxprintProcess printing({"print", "-P", "slow", "big.pdf"}, work_, root());
  // At once: the printing process may not know its job's id yet.
  ASSERT_NE(wait_for_job(u"slow", printing), 0u);
  // signal is false when the process has already been collected, and then the test stops here.
  ASSERT_TRUE(printing.signal(SIGINT));
  const Outcome printed = printing.wait();
  EXPECT_EQ(printed.exit_code, 3) << printed.err;
  EXPECT_TRUE(contains(printed.err, "the job was cancelled")) << printed.err;
  EXPECT_FALSE(fs::exists(out));
  expect_no_jobs();
}

TEST_F(NxprintCli, JobAndCancelErrors) {
  Outcome r = run({"jobs", "-P", "nope"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(contains(r.err, "there is no printer \"nope\"")) << r.err;
  // A well-formed id that matches no job is unusable input (2), while "abc" or no id at all is a
  // wrong command line (1).
  r = run({"cancel", "999"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(contains(r.err, "there is no job 999")) << r.err;
  EXPECT_EQ(run({"cancel", "abc"}).exit_code, 1);
  EXPECT_EQ(run({"cancel"}).exit_code, 1);
  expect_no_jobs();
}

// ---- interrupts, exit codes, unreadable inputs and outputs -----------------------------------------

// Files of the spooler's jobs and half-written port files, as they are on disk (no nxprint run in
// between, which would tidy up).
std::vector<std::string> leftovers(const fs::path& port_folder) {
  std::vector<std::string> found;
  std::error_code ec;
  // The error_code overloads make a missing folder yield an empty iteration instead of throwing,
  // so a tidy state gives an empty list. Spool files are listed by name, and temporary port files
  // by full path.
  for (const auto& e : fs::directory_iterator(nx::folder(nx::Folder::Spool) / "jobs", ec)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".job") || name.ends_with(".spl")) found.push_back(name);
  }
  for (const auto& e : fs::directory_iterator(port_folder, ec))
    if (e.path().filename().string().find(".nxtmp.") != std::string::npos) found.push_back(e.path().string());
  return found;
}

TEST_F(NxprintCli, ASecondInterruptStopsAtOnceAndLeavesNothingBehind) {
  const fs::path out = root() / "slow.prn";
  ASSERT_EQ(run({"printer", "add", "slow", "--port", "FILE:" + out.string()}).exit_code, 0);
  // 60 pages are enough to keep the job running between the two interrupts.
  write("big.pdf", nxtest::make_pdf(60));
  nxtest::NxprintProcess printing({"print", "-P", "slow", "big.pdf"}, work_, root());
  ASSERT_NE(wait_for_job(u"slow", printing), 0u);
  ASSERT_TRUE(printing.signal(SIGINT));
  // Signals of one kind do not queue: the next ones come once the first was taken.
  for (int i = 0; i < 2000 && !printing.ended() && !contains(printing.err_so_far(), "interrupted"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A SIGINT goes out every 20 ms for up to 10 s until the process ends, so one of them lands
  // while the first cancel is still under way.
  for (int i = 0; i < 500 && !printing.ended(); ++i) {
    printing.signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const Outcome printed = printing.wait();
  // Almost always the second interrupt is taken while the first cancel is still under way; when
  // the cancel was quicker the program ended as a cancelled job does.
  if (printed.exit_code == 130) {
    EXPECT_TRUE(contains(printed.err, "stopped at once; the job was removed")) << printed.err;
  } else {
    EXPECT_EQ(printed.exit_code, 3) << printed.err;
  }
  EXPECT_TRUE(job_ids(u"slow").empty()) << "the stopped program's job is still queued";
  // The port file lives in root(), so that is the folder searched for half-written files.
  EXPECT_EQ(leftovers(root()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(NxprintCli, HelpNamesEveryExitCode) {
  const Outcome r = run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  for (const char* code : {"Exit codes: 0 done", "1 the command line is wrong", "2 an input is unusable",
                           "3 printing or the spooler failed", "130 (143 for SIGTERM)"})
    EXPECT_TRUE(contains(r.out, code)) << code << "\n" << r.out;
}

TEST_F(NxprintCli, AFullOutputFileIsNamedNotThePort) {
  // Every write to /dev/full fails with "no space left", which lets the test force a full disk.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  ASSERT_EQ(run({"printer", "add", "p", "--port", "NUL:"}).exit_code, 0);
  write("doc.pdf", nxtest::make_pdf(1));
  const Outcome r = run({"print", "doc.pdf", "-P", "p", "--output", "/dev/full"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(contains(r.err, "the output file /dev/full could not be written: the disk is full")) << r.err;
  // The printer's port is NUL:, so the only failing target is the --output file, and that file
  // must be the one named.
  EXPECT_FALSE(contains(r.err, "port")) << r.err;
}

TEST_F(NxprintCli, AFifoIsRefusedNotWaitedFor) {
  const fs::path fifo = work_ / "in.fifo";
  // Opening a FIFO for reading blocks until a writer opens it, and the test never opens one.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  nxtest::NxprintProcess printing({"print", "in.fifo"}, work_, root());
  bool ended = false;
  // The assignment inside the condition keeps the last ended() result; the loop polls for up to
  // 1000 x 10 ms = 10 s.
  for (int i = 0; i < 1000 && !(ended = printing.ended()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(ended) << "nxprint waits for a writer of the FIFO";
  const Outcome r = printing.wait();
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_TRUE(contains(r.err, "in.fifo: it is a FIFO (named pipe), not a file")) << r.err;
}

}  // namespace
