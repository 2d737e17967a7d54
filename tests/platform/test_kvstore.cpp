/*
 * Tests nx::KvStore, a file-backed store of named, typed values, and the kv_encode and kv_decode
 * pair beneath it. store() builds a new KvStore object on each call, so values seen across calls
 * can only come from the test.kv file under the test root. A damaged file is reported, its bytes
 * are kept in a ".damaged" file (".damaged.1" when that name is taken), and the store then starts
 * empty.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "nx/kvstore.h"
#include "nx/root.h"
#include "nx_test_root.h"
#include "test_spool_support.h"

namespace {

using nxtest::RootTest;

// Each int is narrowed to a BYTE, so the literals can be written as plain numbers.
std::vector<BYTE> bytes(std::initializer_list<int> v) {
  std::vector<BYTE> out;
  for (int b : v) out.push_back(static_cast<BYTE>(b));
  return out;
}

// Opens with trunc, so the file holds exactly the given bytes afterwards.
void write_file(const std::filesystem::path& p, const std::vector<BYTE>& data) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

class KvStoreTest : public RootTest {
 protected:
  std::filesystem::path file() const { return root() / "test.kv"; }
  nx::KvStore store() const { return nx::KvStore(file(), "test store"); }
};

TEST_F(KvStoreTest, ValuesKeepTypeBytesSpellingAndOrderAcrossAWrite) {
  struct Case {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
  };
  // Each value is set through its own store object and then all are loaded at once. The load must
  // keep each name's spelling, type and bytes and the order of insertion, including an empty name
  // and an unknown type.
  const Case cases[] = {
      {u"FEATURE", REG_SZ, bytes({'1', 0, '|', 0, 0, 0})},
      {u"DriverFeature", REG_DWORD, bytes({0x78, 0x56, 0x34, 0x12})},
      {u"MacAddr", REG_BINARY, bytes({0, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f})},
      {u"LastTime", REG_QWORD, bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {u"List", REG_MULTI_SZ, bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0})},
      {u"", REG_SZ, bytes({})},               // the default value of a key has an empty name
      {u"Odd type", 0x12345, bytes({0xFF})},  // unknown types are kept as given
  };
  for (const auto& c : cases) ASSERT_EQ(store().set(c.name, c.type, c.data), nx::KvStatus::Ok);
  nx::KvMap map;
  ASSERT_EQ(store().load(map), nx::KvStatus::Ok);
  ASSERT_EQ(map.values().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const nx::KvValue& v = map.values()[i];
    EXPECT_EQ(v.name, cases[i].name);
    EXPECT_EQ(v.type, cases[i].type);
    EXPECT_EQ(v.data, cases[i].data);
  }
}

TEST_F(KvStoreTest, NamesAreCaseInsensitiveAndKeepTheFirstSpelling) {
  // The second set under another case replaces the data but keeps the first spelling of the name.
  ASSERT_EQ(store().set(u"wmIniFile", REG_SZ, bytes({'a', 0, 0, 0})), nx::KvStatus::Ok);
  ASSERT_EQ(store().set(u"WMINIFILE", REG_SZ, bytes({'b', 0, 0, 0})), nx::KvStatus::Ok);
  nx::KvValue v;
  ASSERT_EQ(store().get(u"wmINIFile", v), nx::KvStatus::Ok);
  EXPECT_EQ(v.name, u"wmIniFile");
  EXPECT_EQ(v.data, bytes({'b', 0, 0, 0}));
  // Folding is ASCII only: these are different names.
  ASSERT_EQ(store().set(u"\u00C4", REG_DWORD, bytes({1, 0, 0, 0})), nx::KvStatus::Ok);
  EXPECT_EQ(store().get(u"\u00E4", v), nx::KvStatus::NotFound);
  // Erase matches names ignoring case as well, so the second erase finds nothing.
  EXPECT_EQ(store().erase(u"WMinifile"), nx::KvStatus::Ok);
  EXPECT_EQ(store().erase(u"wmIniFile"), nx::KvStatus::NotFound);
}

TEST_F(KvStoreTest, FilesArePrivateAndNoTemporaryFileIsLeft) {
  ASSERT_EQ(store().set(u"a", REG_DWORD, bytes({1, 0, 0, 0})), nx::KvStatus::Ok);
  ASSERT_EQ(store().set(u"b", REG_DWORD, bytes({2, 0, 0, 0})), nx::KvStatus::Ok);
  // The store file and its ".lock" sibling must both have mode 0600.
  for (const auto& p : {file(), std::filesystem::path(file().string() + ".lock")}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
  }
  // Exactly two entries under root prove that no temporary file was left behind.
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(root())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2u);  // the store and its lock file
}

TEST_F(KvStoreTest, DamagedFileIsReportedAndKeptAsideNeverOverwritten) {
  struct Damage {
    const char* what;
    void (*apply)(std::vector<BYTE>&);
    const char* reason;  // part of the message
  };
  // Each damage is applied to the image of a freshly written store holding one value. reason is
  // the part of the message expected for it: for example, flipping header byte 8 must be caught by
  // the header checksum, and flipping the last byte by the payload checksum.
  const Damage damages[] = {
      {"truncated", [](std::vector<BYTE>& f) { f.resize(f.size() - 3); }, "bytes"},
      {"payload byte flipped", [](std::vector<BYTE>& f) { f[f.size() - 1] ^= 0x40; }, "payload checksum"},
      {"bad signature", [](std::vector<BYTE>& f) { f[0] = 'X'; }, "signature"},
      {"empty file", [](std::vector<BYTE>& f) { f.clear(); }, "shorter than"},
      {"trailing garbage", [](std::vector<BYTE>& f) { f.push_back(0); }, "bytes"},
      {"header field changed", [](std::vector<BYTE>& f) { f[8] ^= 1; }, "header checksum"},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    // The root is rebuilt for each case so the ".damaged" file of an earlier case cannot push this
    // one to another name.
    std::filesystem::remove_all(root());
    std::filesystem::create_directories(root());
    ASSERT_EQ(store().set(u"Language", REG_DWORD, bytes({9, 4, 0, 0})), nx::KvStatus::Ok);
    std::vector<BYTE> image = spooltest::read_file(file());
    d.apply(image);
    write_file(file(), image);

    // One store object is kept so its error() can be read after the failing get.
    nx::KvStore s = store();
    nx::KvValue v;
    EXPECT_EQ(s.get(u"Language", v), nx::KvStatus::Damaged);
    EXPECT_NE(s.error().find(d.reason), std::string::npos) << s.error();
    EXPECT_NE(s.error().find(file().string() + ".damaged"), std::string::npos) << s.error();
    EXPECT_EQ(nx::last_store_error(), s.error());
    EXPECT_EQ(nx::kv_status_to_win32(nx::KvStatus::Damaged), ERROR_FILE_CORRUPT);
    // The damaged bytes are kept exactly; the store starts empty and takes new values.
    EXPECT_EQ(spooltest::read_file(file().string() + ".damaged"), image);
    // Once the damaged file is set aside the store is empty, so the value is not found and a new
    // set succeeds.
    EXPECT_EQ(s.get(u"Language", v), nx::KvStatus::NotFound);
    EXPECT_EQ(s.set(u"Language", REG_DWORD, bytes({7, 4, 0, 0})), nx::KvStatus::Ok);
  }
}

TEST_F(KvStoreTest, AWriteToADamagedStoreFailsAndASecondDamagedCopyDoesNotReplaceTheFirst) {
  // A 5-byte file, far shorter than the 24-byte header, makes even a write report Damaged.
  write_file(file(), bytes({'N', 'X', 'K', 'V', 1}));
  EXPECT_EQ(store().set(u"a", REG_DWORD, bytes({1, 0, 0, 0})), nx::KvStatus::Damaged);
  write_file(file(), bytes({'j', 'u', 'n', 'k'}));
  // The second damaged copy goes to ".damaged.1", so the first one is kept.
  EXPECT_EQ(store().set(u"a", REG_DWORD, bytes({1, 0, 0, 0})), nx::KvStatus::Damaged);
  EXPECT_EQ(spooltest::read_file(file().string() + ".damaged"), bytes({'N', 'X', 'K', 'V', 1}));
  EXPECT_EQ(spooltest::read_file(file().string() + ".damaged.1"), bytes({'j', 'u', 'n', 'k'}));
  // Both damaged files were set aside, so this write starts from an empty store and succeeds.
  EXPECT_EQ(store().set(u"a", REG_DWORD, bytes({1, 0, 0, 0})), nx::KvStatus::Ok);
}

// Encoding one 3-byte value takes a 24-byte header, a 12-byte entry header, 8 bytes for the four
// UTF-16 units of "Name" and the 3 data bytes, 47 in all.
TEST(KvDecode, RejectsEntriesThatRunPastTheirBounds) {
  nx::KvMap map;
  map.set(u"Name", REG_BINARY, bytes({1, 2, 3}));
  std::vector<BYTE> image;
  ASSERT_EQ(nx::kv_encode(map, image), nx::KvStatus::Ok);
  ASSERT_EQ(image.size(), 24u + 12u + 8u + 3u);
  nx::KvMap out;
  std::string why;
  ASSERT_TRUE(nx::kv_decode(image, out, why)) << why;
  // The entry's data size is raised past the end; the checksums are fixed up so that only the
  // size check can catch it.
  image[24 + 8] = 200;
  std::vector<BYTE> payload(image.begin() + 24, image.end());
  // Standard reflected CRC-32 (polynomial 0xEDB88320, all-ones start and final xor), used to
  // recompute the checksums over the changed image.
  auto crc = [](const std::vector<BYTE>& b) {
    DWORD c = 0xFFFFFFFFu;
    for (BYTE x : b) {
      c ^= x;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
  };
  DWORD pc = crc(payload);
  // The payload CRC goes little-endian into bytes 16 to 19. The header CRC covers bytes 0 to 19
  // and goes into 20 to 23, so it must be computed after the payload CRC is stored.
  for (int i = 0; i < 4; ++i) image[16 + i] = static_cast<BYTE>(pc >> (8 * i));
  DWORD hc = crc(std::vector<BYTE>(image.begin(), image.begin() + 20));
  for (int i = 0; i < 4; ++i) image[20 + i] = static_cast<BYTE>(hc >> (8 * i));
  EXPECT_FALSE(nx::kv_decode(image, out, why));
  EXPECT_NE(why.find("data size 200"), std::string::npos) << why;
  // A failed decode must leave out empty, even though out held "Name" from the earlier successful
  // decode.
  EXPECT_TRUE(out.empty());
}

}  // namespace
