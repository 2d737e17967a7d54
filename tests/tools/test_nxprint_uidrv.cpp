// The user-interface driver called by nxprint: printer add leaves the model's values to the
// driver's printer event, and the printer data ends up as the host used to write it; printer caps
// answers from the driver; print refuses a job the driver rejects.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "nx/printer-profile.h"
#include "nx/settings.h"
#include "nx/spool.h"
#include "nx/strings.h"
#include "nx_test_pdf.h"
#include "nxprint_fixture.h"

namespace {

using nx::spool::PrinterDataValue;
using nxtest::contains;

// A value as its readers see it: the number, or the text up to its terminator, or the bytes.
std::string meaning(DWORD type, const std::vector<BYTE>& data) {
  // A REG_DWORD of exactly four bytes is read little-endian, so bytes 01 00 00 00 give "dword 1";
  // the top byte is widened to DWORD before the shift by 24 so that shift is done unsigned.
  if (type == REG_DWORD && data.size() == 4)
    return "dword " +
           std::to_string(data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24);
  // A REG_SZ is read as UTF-16 little-endian and stops at the first zero unit or the last whole
  // byte pair, so "A" stored as 41 00 00 00 00 00 gives "sz A" and zero padding after the
  // terminator never counts.
  if (type == REG_SZ) {
    std::u16string t;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
      const char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
      if (c == 0) break;
      t.push_back(c);
    }
    return "sz " + nx::to_utf8(t);
  }
  // Any other type, or a DWORD of another length, is described by type number and size alone, so
  // two such values compare equal whenever type and length match.
  return "type " + std::to_string(type) + " of " + std::to_string(data.size()) + " bytes";
}

// Gives "" for a value that cannot be read and meaning() for one that can, so the tests compare
// printer data and profile data in one form.
std::string read_meaning(HANDLE h, const std::u16string& name) {
  DWORD type = 0, needed = 0;
  // The first call only asks for the size; "" comes back when it neither reports ERROR_MORE_DATA
  // nor any needed size, otherwise the second call gets a buffer of exactly that size.
  if (GetPrinterData(h, name.c_str(), &type, nullptr, 0, &needed) != ERROR_MORE_DATA && needed == 0)
    return "";
  std::vector<BYTE> data(needed);
  // A failing real read also yields "", so the empty string covers both an absent value and an
  // unreadable one.
  if (GetPrinterData(h, name.c_str(), &type, data.data(), needed, &needed) != ERROR_SUCCESS) return "";
  return meaning(type, data);
}

// One row of the profile test: the profile passed to printer add and the --set arguments it needs.
struct ProfileCase {
  std::string profile;
  std::vector<std::string> extra;  // values only the user can give
};

// The suite adds nothing of its own; run(), root(), work_, write() and decode() used below are the
// fixture's.
class UiDriverHost : public nxtest::NxprintTest {};

// Every value the profile gives is the printer's, as the host wrote it before the driver filled
// them; the driver adds only the job build store's name, and writes nothing the profile lacks.
TEST_F(UiDriverHost, PrinterDataOfEveryProfileIsWhatTheHostWroteBefore) {
  // Each row installs its own printer, named "P-" plus the profile, so all four rows share one
  // fixture root without clashing.
  const std::vector<ProfileCase> cases = {
      {"default", {}},
      {"network", {"--set", "sz:AESKey=0123456789abcdef", "--set", "sz:AESIV=fedcba9876543210"}},
      {"usb-duplex", {}},
      {"fax", {}},
  };
  // The host must not carry these names into the printer data: reading any of them must give "".
  const std::vector<std::u16string> driverOnly = {
      u"CompanyLogo", u"PrinterPhoto", u"PageLogo",  u"ComponentID", u"DataFile",
      u"WebAddress",  u"NoxDriverUI",  u"smAppName", u"AtmMode",     u"ServerPrinterIP"};
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.profile);
    const std::string name = "P-" + c.profile;
    std::vector<std::string> args = {"printer",      "add",       name,     "--port",
                                     "FILE:out.prn", "--profile", c.profile};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const nxtest::Outcome added = run(args);
    ASSERT_EQ(added.exit_code, 0) << added.err;

    // The expected values come from parsing the same profile text nxprint installs: the built-in
    // text for "default", otherwise the file of that name under tools/nxprint/profiles in the
    // source tree.
    nx::profile::PrinterProfile profile;
    std::string error, text;
    if (c.profile == "default") {
      text = std::string(nx::profile::builtin_default_profile());
    } else {
      std::ifstream f(std::filesystem::path(NXPRINT_DEFAULT_SOURCE_DIR) / "tools/nxprint/profiles" /
                      (c.profile + ".profile"));
      std::stringstream ss;
      ss << f.rdbuf();
      text = ss.str();
    }
    // A profile that does not parse stops this row with the parser's message.
    ASSERT_TRUE(nx::profile::parse_profile(text, c.profile, profile, error)) << error;
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinter(nx::to_utf16(name).c_str(), &h, nullptr));
    for (const PrinterDataValue& v : profile.values) {
      // The driver places the store in the shared documents folder and its program in the driver
      // folder, where the installation put it.
      if (v.name == u"wmIniFile") {
        // The store's path is compared whole against the fixture root's CommonDocuments folder.
        EXPECT_EQ(read_meaning(h, v.name), "sz " + (root() / "CommonDocuments" / "nxwatermark.ini").string());
      } else if (v.name == u"wmAppName") {
        const std::string program = read_meaning(h, v.name);
        // The path must end in the driver folder's statusmon; substr(3) drops the "sz " prefix so
        // the second check finds the installed file itself.
        EXPECT_TRUE(program.ends_with("/spool/drivers/x64/3/statusmon")) << program;
        EXPECT_TRUE(std::filesystem::exists(program.substr(3))) << program;
      } else {
        // Every other profile value must read back with the same type and text as the profile's
        // bytes.
        EXPECT_EQ(read_meaning(h, v.name), meaning(v.type, v.data)) << nx::to_utf8(v.name);
      }
    }
    // After the profile values, each driver-only name is read once more and must still be absent.
    for (const std::u16string& n : driverOnly) EXPECT_EQ(read_meaning(h, n), "") << nx::to_utf8(n);
    // Job Build is the one value the driver adds; only its REG_SZ type is checked, not its text.
    EXPECT_TRUE(read_meaning(h, u"Job Build").starts_with("sz ")) << "the job build store gets its name";
    ClosePrinter(h);
  }
}

// Caps must print the driver's papers, trays and resolutions in text and JSON, and must fail for a
// printer that does not exist.
TEST_F(UiDriverHost, CapsAnswersFromTheDriver) {
  ASSERT_EQ(run({"printer", "add", "Net", "--port", "FILE:out.prn", "--profile", "network", "--set",
                 "sz:AESKey=0123456789abcdef", "--set", "sz:AESIV=fedcba9876543210"})
                .exit_code,
            0);
  // The text form is checked for a paper name, its size in millimetres, a tray, a resolution and a
  // second paper.
  const nxtest::Outcome text = run({"printer", "caps", "Net"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_TRUE(contains(text.out, "A4 (210 x 297 mm)")) << text.out;
  EXPECT_TRUE(contains(text.out, "210.0 x 297.0 mm")) << text.out;
  EXPECT_TRUE(contains(text.out, "Tray 2")) << text.out;
  EXPECT_TRUE(contains(text.out, "600 x 600")) << text.out;
  EXPECT_TRUE(contains(text.out, "Post Card")) << text.out;
  // The JSON form names each paper by its code with width and length in millimetres, plus copies,
  // speed and duplex.
  const nxtest::Outcome json = run({"printer", "caps", "Net", "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_TRUE(contains(json.out, "\"copies\": 999")) << json.out;
  EXPECT_TRUE(contains(
      json.out, "{\"code\": 9, \"name\": \"A4 (210 x 297 mm)\", \"width_mm\": 210.0, \"length_mm\": 297.0}"))
      << json.out;
  EXPECT_TRUE(contains(json.out, "\"speed_ppm\": 40")) << json.out;
  EXPECT_TRUE(contains(json.out, "\"duplex\": true")) << json.out;
  // "Nobody" was never added; only a nonzero exit is required, no message.
  const nxtest::Outcome none = run({"printer", "caps", "Nobody"});
  EXPECT_NE(none.exit_code, 0);
}

TEST_F(UiDriverHost, PrintRefusesAJobTheDriverRejectsAndPrintsNothing) {
  ASSERT_EQ(run({"printer", "add", "Office", "--port", "FILE:out.prn"}).exit_code, 0);
  const auto doc = write("doc.pdf", nxtest::make_pdf(1));
  // The record starts from the driver's defaults for Office, then asks for two copies so the good
  // job can be told apart from a default one in the output.
  ENVIRONMENT record{};
  SetDefaultDevMode(&record, u"Office", TRUE);
  record.dm.dmCopies = 2;
  // The record goes to the file as its raw bytes, all sizeof record of them.
  const auto good = write("good.dm", std::string(reinterpret_cast<const char*>(&record), sizeof record));
  // The bad record is the good one with only dmSize and dmSpecVersion changed, so the version
  // fields alone make it unreadable.
  record.dm.dmSize = 100;  // a record of no version this driver reads
  record.dm.dmSpecVersion = 0;
  const auto bad = write("bad.dm", std::string(reinterpret_cast<const char*>(&record), sizeof record));

  const nxtest::Outcome refused =
      run({"print", "-P", "Office", "--settings-record", bad.string(), doc.string()});
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_TRUE(contains(refused.err, "not one this driver can read")) << refused.err;
  // The refused job must leave no output file at the FILE: port.
  EXPECT_FALSE(std::filesystem::exists(work_ / "out.prn"));

  // A three-byte record must also be refused with no output, though no message is checked.
  const nxtest::Outcome short_record =
      run({"print", "-P", "Office", "--settings-record", write("short.dm", "abc").string(), doc.string()});
  EXPECT_NE(short_record.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(work_ / "out.prn"));

  // The good record is printed last, so out.prn can only come from it.
  const nxtest::Outcome printed =
      run({"print", "-P", "Office", "--settings-record", good.string(), doc.string()});
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  const nx::StreamSummary summary = decode(work_ / "out.prn");
  EXPECT_TRUE(summary.complete);
  ASSERT_FALSE(summary.jobs.empty());
  std::string copies;
  // The copy count may sit under QTY or COPIES in the first job's settings; the last match wins.
  for (const auto& [key, value] : summary.jobs.front().settings)
    if (key == "QTY" || key == "COPIES") copies = value;
  EXPECT_EQ(copies, "2") << "the caller's record asked for two copies";
}

// Sets an environment variable for the programs a test starts, and puts the old value back.
class ScopedEnv {
 public:
  // Remembers whether the variable was set, and its text, before changing it; a null value unsets
  // it.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Puts back the old text, or unsets a variable that was not set before.
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  // Copying is deleted so that each variable is restored by one object only.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Keeps the caller's pointer, so the name must outlive the object; the literals used here do.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A file shorter than eight bytes leaves head zero-filled and fails the signature check; the size
// floor of 2000 bytes keeps a near-empty image from passing as a screenshot.
bool is_png(const std::filesystem::path& file) {
  std::ifstream f(file, std::ios::binary);
  char head[8] = {};
  f.read(head, 8);
  return std::string(head, 8) == "\x89PNG\r\n\x1a\n" && std::filesystem::file_size(file) > 2000;
}

TEST_F(UiDriverHost, SettingsWithoutADisplaySaysSo) {
  ASSERT_EQ(run({"printer", "add", "Office", "--port", "FILE:out.prn"}).exit_code, 0);
  // With all three unset, the program finds neither an X nor a Wayland display nor a chosen front
  // end; the old values return when the test ends.
  const ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr), ui("NXPRINT_UI", nullptr);
  const nxtest::Outcome o = run({"settings", "-P", "Office"});
  // Exit 3 with a message, not a crash or a hang, is the required answer.
  EXPECT_EQ(o.exit_code, 3);
  EXPECT_TRUE(contains(o.err, "needs a desktop, and there is no display here")) << o.err;
}

// The sheet shown by the driver module, photographed and cancelled: nothing is saved.
TEST_F(UiDriverHost, SettingsShowTheDriversSheetAndACancelSavesNothing) {
  ASSERT_EQ(run({"printer", "add", "Office", "--port", "FILE:out.prn"}).exit_code, 0);
  const std::filesystem::path png = root() / "sheet.png";
  // The headless front end draws the sheet without a display and writes its picture to png.
  const ScopedEnv ui("NXPRINT_UI", "headless"), shot("NXPRINT_SCREENSHOT", png.c_str());
  const nxtest::Outcome o = run({"settings", "-P", "Office"});
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_TRUE(contains(o.err, "nothing saved")) << o.err;
  EXPECT_TRUE(is_png(png));
}

TEST_F(UiDriverHost, SettingsOnAVirtualDisplay) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the Qt dialog loop hangs now and then under AddressSanitizer; runs in the normal build";
#endif
  // The test is skipped, not failed, where xvfb-run cannot be found.
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  ASSERT_EQ(run({"printer", "add", "Office", "--port", "FILE:out.prn"}).exit_code, 0);
  const std::filesystem::path png = root() / "qt-settings.png";
  // The environment is changed only in the forked child, so the test process keeps its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The program finds the display xvfb-run made and shows the sheet through the Qt front end.
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("NXPRINT_UI");
    setenv("NXPRINT_SCREENSHOT", png.c_str(), 1);
    // 126 for a failed chdir and 127 for a failed exec both surface as a nonzero exit below.
    if (chdir(work_.c_str()) != 0) _exit(126);
    const std::string program = nxtest::nxprint_program().string();
    // timeout 60 ends a sheet that never closes, so the child exits with a nonzero status instead
    // of blocking waitpid.
    const char* argv[] = {"timeout",  "60", "xvfb-run", "-a",   program.c_str(),
                          "settings", "-P", "Office",   nullptr};
    execvp(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal fails here rather than reading a meaningless exit status.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(is_png(png));
  // NXPRINT_TEST_PICTURES names a folder to keep the screenshot in; a failed copy only sets ec and
  // does not fail the test.
  if (const char* keep = std::getenv("NXPRINT_TEST_PICTURES")) {
    std::error_code ec;
    std::filesystem::copy_file(png, std::filesystem::path(keep) / png.filename(),
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
}

}  // namespace
