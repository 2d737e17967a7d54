/*
 * Tests GetPrinterData, SetPrinterData, DeletePrinterData and their Ex forms against "Office
 * Laser". SetUp installs it on NUL: with NetPort set to 9101 and DataFile as initial data, and
 * opens a handle. The tests cover size rules, case-insensitive names, keyed names joined as
 * "Key\Value", handling of a damaged data.kv, and sharing values between processes through the
 * spooltest child helpers.
 */
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "nx/kvstore.h"
#include "nx/lasterror.h"
#include "nx/root.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx_test_root.h"
#include "test_spool_support.h"

namespace {

class PrinterDataTest : public nxtest::RootTest {
 protected:
  void SetUp() override {
    spooltest::install_printer(
        u"Office Laser", u"NUL:",
        {nx::spool::dword_value(u"NetPort", 9101), nx::spool::sz_value(u"DataFile", u"nx.dat")});
    h_ = spooltest::open_printer(u"Office Laser");
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override {
    // h_ is null when the assertion in SetUp failed, so it is only closed when set.
    if (h_) ClosePrinter(h_);
  }
  HANDLE h_ = nullptr;
};

TEST_F(PrinterDataTest, ReadSizeSemantics) {
  // Stored value of `stored` bytes read with a buffer of `buffer` bytes.
  struct Case {
    DWORD type;
    DWORD stored;
    DWORD buffer;
    DWORD result;
  };
  // needed always reports the stored size. A buffer at least that large succeeds and fills only
  // the stored bytes, and a smaller one gives ERROR_MORE_DATA. A zero buffer acts as a size query,
  // and an empty value succeeds with any buffer.
  const Case cases[] = {
      {REG_DWORD, 4, 4, ERROR_SUCCESS},   {REG_DWORD, 4, 8, ERROR_SUCCESS},  // larger: fills 4 bytes
      {REG_QWORD, 8, 4, ERROR_MORE_DATA}, {REG_QWORD, 8, 8, ERROR_SUCCESS},
      {REG_SZ, 520, 520, ERROR_SUCCESS},  {REG_SZ, 520, 519, ERROR_MORE_DATA},  // 260-character texts
      {REG_SZ, 14, 520, ERROR_SUCCESS},   {REG_BINARY, 6, 0, ERROR_MORE_DATA},  // size query
      {REG_BINARY, 0, 0, ERROR_SUCCESS},  {REG_BINARY, 0, 16, ERROR_SUCCESS},   // empty value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + ", stored " + std::to_string(c.stored) + ", buffer " +
                 std::to_string(c.buffer));
    std::vector<BYTE> value(c.stored);
    // Values count up from 1, so copied bytes stand apart from the 0xEE fill.
    for (DWORD i = 0; i < c.stored; ++i) value[i] = static_cast<BYTE>(i + 1);
    // Every case rewrites the same name "Value", with a new type and size each time.
    ASSERT_EQ(SetPrinterData(h_, u"Value", c.type, value.data(), c.stored), ERROR_SUCCESS);
    std::array<BYTE, 600> buf;
    buf.fill(0xEE);
    // needed starts at 12345, so each case proves it was written.
    DWORD type = 0, needed = 12345;
    DWORD r = GetPrinterData(h_, u"Value", &type, buf.data(), c.buffer, &needed);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(needed, c.stored);
    EXPECT_EQ(type, c.type);
    if (r == ERROR_SUCCESS) {
      EXPECT_TRUE(std::equal(value.begin(), value.end(), buf.begin()));
      // buf[c.stored] is the first byte past the value, and it stays inside the 600-byte buffer
      // for every row.
      EXPECT_EQ(buf[c.stored], 0xEE) << "bytes past the stored value must stay untouched";
    } else {
      EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
      // A short buffer also sets the thread's last error, and not one byte is copied.
      EXPECT_EQ(buf[0], 0xEE) << "a failed read must not fill the buffer";
    }
  }
}

TEST_F(PrinterDataTest, LastTimeGatesOnTheStoredSize) {
  // The capability query keeps "LastTime" as a QWORD and a DWORD in turn: an 8-byte read of the
  // 4-byte value must fill the low half, a 4-byte read of the 8-byte value must fail.
  QWORD secs = 0x0000000165000000ull;
  ASSERT_EQ(SetPrinterData(h_, u"LastTime", REG_QWORD, reinterpret_cast<BYTE*>(&secs), 8), ERROR_SUCCESS);
  DWORD small = 0, type = 0, needed = 0;
  EXPECT_EQ(GetPrinterData(h_, u"LastTime", &type, reinterpret_cast<BYTE*>(&small), 4, &needed),
            ERROR_MORE_DATA);
  // needed reports the 8 stored bytes even though the read failed.
  EXPECT_EQ(needed, 8u);
  DWORD tick = 0x11223344;
  ASSERT_EQ(SetPrinterData(h_, u"LastTime", REG_DWORD, reinterpret_cast<BYTE*>(&tick), 4), ERROR_SUCCESS);
  // big starts as all 0xAA. The result 0xAAAAAAAA11223344 shows that only the low 4 bytes,
  // little-endian, were written.
  QWORD big = 0xAAAAAAAAAAAAAAAAull;
  EXPECT_EQ(GetPrinterData(h_, u"LastTime", &type, reinterpret_cast<BYTE*>(&big), 8, &needed), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(big, 0xAAAAAAAA11223344ull);
}

TEST_F(PrinterDataTest, MissingValuesAndBadHandles) {
  DWORD type = 0, needed = 77, v = 0;
  EXPECT_EQ(GetPrinterData(h_, u"NoSuchValue", &type, reinterpret_cast<BYTE*>(&v), 4, &needed),
            ERROR_FILE_NOT_FOUND);
  // A missing value sets needed to 0.
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(DeletePrinterData(h_, u"NoSuchValue"), ERROR_FILE_NOT_FOUND);
  // The address of an int is not a printer handle, so the read gives ERROR_INVALID_HANDLE.
  int not_a_handle = 0;
  EXPECT_EQ(GetPrinterData(&not_a_handle, u"NetPort", &type, reinterpret_cast<BYTE*>(&v), 4, &needed),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(spooltest::get_dword(h_, u"NetPort"), 9101u);  // initial printer data
  // Deleting with another case removes NetPort. This test expects 0xDEADBEEF from get_dword for
  // the absent value.
  EXPECT_EQ(DeletePrinterData(h_, u"NETPORT"), ERROR_SUCCESS);
  EXPECT_EQ(spooltest::get_dword(h_, u"NetPort"), 0xDEADBEEFu);
}

TEST_F(PrinterDataTest, NamesAreCaseInsensitive) {
  const char16_t path[] = u"C:\\wm\\wm.ini";
  // sizeof path includes the terminating null, so the value is stored with it.
  ASSERT_EQ(SetPrinterData(h_, u"wmIniFile", REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path),
            ERROR_SUCCESS);
  char16_t buf[260] = {};
  DWORD type = 0, needed = 0;
  ASSERT_EQ(GetPrinterData(h_, u"wmINIFile", &type, reinterpret_cast<BYTE*>(buf), sizeof buf, &needed),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), path);
  // Another handle opened with another spelling of the printer name sees the same data.
  HANDLE other = spooltest::open_printer(u"OFFICE LASER");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(spooltest::get_dword(other, u"netport"), 9101u);
  ClosePrinter(other);
}

TEST_F(PrinterDataTest, KeyedValuesLiveUnderKeyBackslashValue) {
  DWORD ppm = 30;
  // A value set with key "DsDriver" is readable by the plain call only under the joined name, not
  // under its bare name.
  ASSERT_EQ(
      SetPrinterDataEx(h_, u"DsDriver", u"printPagesPerMinute", REG_DWORD, reinterpret_cast<BYTE*>(&ppm), 4),
      ERROR_SUCCESS);
  EXPECT_EQ(spooltest::get_dword(h_, u"DsDriver\\printPagesPerMinute"), 30u);
  EXPECT_EQ(spooltest::get_dword(h_, u"printPagesPerMinute"), 0xDEADBEEFu);
  const char16_t id[] = u"USB\\VID_1234&PID_5678\\SN01";
  ASSERT_EQ(
      SetPrinterData(h_, u"PnPData\\DeviceInstanceId", REG_SZ, reinterpret_cast<const BYTE*>(id), sizeof id),
      ERROR_SUCCESS);
  char16_t buf[260] = {};
  DWORD type = 0, needed = 0;
  // The reverse also holds: a name with a backslash, set by the plain call, reads back through the
  // Ex call with the key and value given apart, in any case.
  ASSERT_EQ(GetPrinterDataEx(h_, u"pnpdata", u"DEVICEINSTANCEID", &type, reinterpret_cast<BYTE*>(buf),
                             sizeof buf, &needed),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), id);
  // The key of the plain printer data reaches the plain values.
  DWORD port = 0;
  // The key "PrinterDriverData" reaches the values set without a key.
  EXPECT_EQ(GetPrinterDataEx(h_, u"PrinterDriverData", u"NetPort", &type, reinterpret_cast<BYTE*>(&port), 4,
                             &needed),
            ERROR_SUCCESS);
  EXPECT_EQ(port, 9101u);
}

TEST_F(PrinterDataTest, DamagedStoreGivesAClearErrorAndKeepsTheFile) {
  // The data file sits in a folder named after the printer in lower case.
  std::filesystem::path data = nx::folder(nx::Folder::Spool) / "printers" / "office laser" / "data.kv";
  ASSERT_TRUE(std::filesystem::exists(data));
  {
    // Opening with in and out leaves the file untruncated, so only byte 30 is overwritten in
    // place.
    std::ofstream f(data, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(30);
    f.put('\x7f');
  }
  std::vector<BYTE> damaged = spooltest::read_file(data);
  DWORD v = 0, type = 0, needed = 0;
  // The damaged store maps to ERROR_FILE_CORRUPT. The message names the printer and the ".damaged"
  // copy, which holds the damaged bytes exactly.
  EXPECT_EQ(GetPrinterData(h_, u"NetPort", &type, reinterpret_cast<BYTE*>(&v), 4, &needed),
            ERROR_FILE_CORRUPT);
  EXPECT_NE(nx::last_store_error().find("printer data of \"Office Laser\""), std::string::npos)
      << nx::last_store_error();
  EXPECT_NE(nx::last_store_error().find("data.kv.damaged"), std::string::npos) << nx::last_store_error();
  EXPECT_EQ(spooltest::read_file(data.string() + ".damaged"), damaged);
  // From then on the printer works with an empty store.
  EXPECT_EQ(spooltest::set_dword(h_, u"NetPort", 9100), ERROR_SUCCESS);
  EXPECT_EQ(spooltest::get_dword(h_, u"NetPort"), 9100u);
}

TEST_F(PrinterDataTest, AWriteInOneProcessIsReadInAnother) {
  ASSERT_EQ(spooltest::set_dword(h_, u"ManulDuplex", 0), ERROR_SUCCESS);
  // The child opens its own handle with a lower-case name. Its return code tells which step
  // failed, and 0 means all passed.
  int rc = spooltest::run_in_child([] {
    HANDLE h = spooltest::open_printer(u"office laser");
    if (!h) return 1;
    if (spooltest::get_dword(h, u"ManulDuplex") != 0) return 2;
    if (spooltest::set_dword(h, u"ManulDuplex", 1) != ERROR_SUCCESS) return 3;
    ClosePrinter(h);
    return 0;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(spooltest::get_dword(h_, u"ManulDuplex"), 1u);  // same handle, no reopen needed
}

TEST_F(PrinterDataTest, TwoProcessesWritingAtOnceLoseNoValue) {
  // Two children each write 200 distinct names, A0 to A199 and B0 to B199, at the same time. Any
  // update lost between their writes shows up as a missing value.
  constexpr int kValues = 200;
  auto writer = [](const char* prefix) {
    return [prefix] {
      HANDLE h = spooltest::open_printer(u"Office Laser");
      if (!h) return 1;
      for (int i = 0; i < kValues; ++i) {
        std::string n = std::string(prefix) + std::to_string(i);
        // The names are ASCII, so widening each char to char16_t gives the right UTF-16 text.
        std::u16string name(n.begin(), n.end());
        if (spooltest::set_dword(h, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) return 2;
      }
      ClosePrinter(h);
      return 0;
    };
  };
  pid_t a = spooltest::start_child(writer("A"));
  pid_t b = spooltest::start_child(writer("B"));
  ASSERT_EQ(spooltest::wait_child(a), 0);
  ASSERT_EQ(spooltest::wait_child(b), 0);
  int missing = 0;
  for (const char* prefix : {"A", "B"}) {
    for (int i = 0; i < kValues; ++i) {
      std::string n = std::string(prefix) + std::to_string(i);
      std::u16string name(n.begin(), n.end());
      // A value that is absent or differs counts as missing.
      if (spooltest::get_dword(h_, name.c_str()) != static_cast<DWORD>(i)) ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
}

}  // namespace
