// Asking the printer what it has, end to end: nxprint asks the printer emulator over the USB test
// socket (the vendor requests) and over SNMP on loopback (net-snmp's agent inside the emulator);
// the answers become the printer's capability items, and the papers and trays nxprint offers
// follow them.
#include <fstream>

#include "emulator_process.h"
#include "nx/registry.h"
#include "nxprint_fixture.h"

namespace {

using nxtest::contains;
using nxtest::Emulator;
using nxtest::emulator_program;

// A4 (printer paper 2) and Letter (15), one tray, plain paper, secure printing.
constexpr const char* kSmallPrinter = "TRAY 1\nPAPER 2 15\nMEDIATYPE 8\nFEATURE 2\nPPM 25\n";

class CapQueryE2E : public nxtest::NxprintTest {
 protected:
  void SetUp() override {
    NxprintTest::SetUp();
    ASSERT_TRUE(std::filesystem::exists(emulator_program())) << "the emulator is not built";
  }
  std::string capability_file(const std::string& name, const std::string& items) {
    return write(name, items).string();
  }
  // The SNMP settings of this root: the maker's number, the read community, the agent's port.
  static void snmp_settings(DWORD enterprise, const std::u16string& community, DWORD port) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"software\\nxprint\\SNMP", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, &disposition),
              ERROR_SUCCESS);
    RegSetValueEx(key, u"EnterpriseNumber", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enterprise),
                  sizeof enterprise);
    RegSetValueEx(key, u"Port", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), sizeof port);
    RegSetValueEx(key, u"ReadCommunity", 0, REG_SZ, reinterpret_cast<const BYTE*>(community.c_str()),
                  static_cast<DWORD>((community.size() + 1) * 2));
    RegCloseKey(key);
  }
};

TEST_F(CapQueryE2E, AUsbPrinterIsAskedAndItsPapersAndTraysAreWhatIsOffered) {
  Emulator emulator(root(), "", {"--capability", capability_file("small.caps", kSmallPrinter)});
  ASSERT_TRUE(emulator.ready()) << emulator.log();
  auto r = run({"printer", "add", "Emu", "--port", "USBSOCK:" + emulator.socket().string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "the printer reported papers 2 15; trays 1")) << r.out;
  EXPECT_TRUE(contains(emulator.log(), "vendor request: capability answered")) << emulator.log();

  r = run({"printer", "show", "Emu"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "papers      A4 (9), Letter (1)\n")) << r.out;
  // One tray reported: the automatic choice and the manual tray, not the main tray.
  EXPECT_TRUE(contains(r.out, "trays       Auto Selection (7), Manual Tray (4)\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "media types Plain (257)\n")) << r.out;

  // A paper the printer lacks is refused, naming the printer's papers.
  r = run({"print", write("one.pdf", nxtest::make_pdf(1)).string(), "-P", "Emu", "--set", "dmPaperSize=11"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(
      contains(r.err, "dmPaperSize=11 is not a paper this printer offers; it offers A4 (9), Letter (1)"))
      << r.err;

  r = run({"printer", "caps", "Emu", "--query"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "PAPER: 2 15 (unchanged)")) << r.out;
  EXPECT_TRUE(contains(r.out, "PPM: 25 (unchanged)")) << r.out;
  emulator.stop();

  // The printer got a second tray and lost Letter: asked again, the answers change.
  Emulator bigger(root(), "", {"--capability", capability_file("bigger.caps", "TRAY 3\nPAPER 2\nPPM 25\n")});
  ASSERT_TRUE(bigger.ready()) << bigger.log();
  r = run({"printer", "caps", "Emu", "--query"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "PAPER: 2 15 -> 2\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "TRAY: 1 -> 3\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "MEDIATYPE: 8 -> (empty)\n")) << r.out;
  r = run({"printer", "show", "Emu"});
  EXPECT_TRUE(contains(r.out, "papers      A4 (9)\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "trays       Auto Selection (7), Manual Tray (4), Main Tray (14)\n")) << r.out;
}

TEST_F(CapQueryE2E, ANetworkPrinterIsAskedOverSnmpWithTheConfiguredCommunity) {
  const auto community = write("community", "n3tCaps\n");
  Emulator emulator(root(), "",
                    {"--capability", capability_file("small.caps", kSmallPrinter), "--tcp", "0", "--snmp",
                     "0", "--snmp-enterprise", "40123", "--snmp-community-file", community.string()});
  ASSERT_TRUE(emulator.ready()) << emulator.log();
  const std::string tcp = emulator.port("tcp"), snmp = emulator.port("snmp");
  ASSERT_FALSE(tcp.empty() || snmp.empty()) << emulator.log();
  snmp_settings(40123, u"n3tCaps", static_cast<DWORD>(std::stoul(snmp)));

  auto r = run({"printer", "add", "Net", "--port", "IP_127.0.0.1:" + tcp});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "the printer reported papers 2 15; trays 1")) << r.out;
  EXPECT_TRUE(contains(emulator.log(), "snmp: capability answered")) << emulator.log();
  r = run({"printer", "caps", "Net", "--query"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The block carries six items; the others are not touched.
  EXPECT_TRUE(contains(r.out, "FEATURE: 2 (unchanged)")) << r.out;
  EXPECT_TRUE(contains(r.out, "MEDIATYPE: 8 (unchanged)")) << r.out;
  EXPECT_TRUE(contains(r.out, "MARGIN: (none) (unchanged)")) << r.out;
  r = run({"printer", "show", "Net"});
  EXPECT_TRUE(contains(r.out, "papers      A4 (9), Letter (1)\n")) << r.out;

  // With another community the agent does not answer: nothing changes, and the community is
  // never shown.
  snmp_settings(40123, u"wrong-one", static_cast<DWORD>(std::stoul(snmp)));
  r = run({"printer", "caps", "Net", "--query"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(contains(r.err, "did not answer the capability query")) << r.err;
  EXPECT_FALSE(contains(r.out + r.err, "wrong-one") || contains(r.out + r.err, "n3tCaps")) << r.out << r.err;
}

}  // namespace
