// The stored formats of the spool: the page header byte by byte, per-page files, store files
// (also appended from several threads at once), the hardware duplex order table and CollateType.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "nx/sp.h"
#include "nx/strings.h"
#include "nx_test_root.h"

namespace {

// The 30 header bytes built from helpers named after the fields.
struct HeaderBytes {
  // Each helper appends to b, so the call order is the byte order and must follow the header's
  // field order. Seven four-byte fields plus one two-byte field make the 30 bytes.
  std::vector<BYTE> b;
  HeaderBytes& u32(DWORD v) {
    // The least significant byte comes first: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
    return *this;
  }
  // The field helpers all write four bytes through u32; their names only mark which field is
  // meant.
  HeaderBytes& width(DWORD v) { return u32(v); }
  HeaderBytes& height(DWORD v) { return u32(v); }
  HeaderBytes& zero() { return u32(0); }
  HeaderBytes& black_dots(DWORD v) { return u32(v); }
  HeaderBytes& compressed(DWORD v) { return u32(v); }
  HeaderBytes& data_len(DWORD v) { return u32(v); }
  HeaderBytes& paper(DWORD v) { return u32(v); }
  HeaderBytes& first_page_ori(WORD v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
    return *this;
  }
};

// Fields depend on id, so a page read back can be traced to its writer: width 4960+id,
// BlackDotCount 1000+id. compressedSize and dataLen are both set to dataLen.
SpoolPageHeader header(DWORD id, DWORD dataLen, DWORD paper = 9) {
  SpoolPageHeader h{};
  h.width = 4960 + id;
  h.height = 7016;
  h.BlackDotCount = 1000 + id;
  h.compressedSize = dataLen;
  h.dataLen = dataLen;
  h.fwPaper = paper;
  h.FirstPageOri = 1;
  return h;
}

// Byte i is id*31+i cut to a byte, so id 1 gives 31, 32, 33 and pages of different ids differ.
std::vector<BYTE> data_of(DWORD id, DWORD n) {
  std::vector<BYTE> d(n);
  for (DWORD i = 0; i < n; ++i) d[i] = static_cast<BYTE>(id * 31 + i);
  return d;
}

// folder() ends in a slash and the page name is appended to it, giving job/00000003 for index 3.
// SetUp creates that directory before any test writes.
class SpoolFiles : public nxtest::RootTest {
 protected:
  std::u16string folder() const { return nx::to_utf16((root() / "job").string() + "/"); }
  std::u16string store() const { return nx::to_utf16((root() / "pages.store").string()); }
  void SetUp() override { std::filesystem::create_directories(root() / "job"); }
};

TEST(SpoolPageHeaderFormat, BytesAreLittleEndianAtTheirOffsets) {
  std::array<BYTE, SP_PAGE_HEADER_SIZE> out{};
  // 0x01020304 has four distinct bytes, so a byte-order slip shows at a particular offset.
  nx::encode_spool_page_header(header(1, 0x01020304, 0x25), out);
  const HeaderBytes want = HeaderBytes{}
                               .width(4961)
                               .height(7016)
                               .zero()
                               .black_dots(1001)
                               .compressed(0x01020304)
                               .data_len(0x01020304)
                               .paper(0x25)
                               .first_page_ori(1);
  // The expected bytes must match SP_PAGE_HEADER_SIZE before they are compared one by one.
  ASSERT_EQ(want.b.size(), out.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    ASSERT_EQ(out[i], want.b[i]) << "first difference at offset " << i;
  // Decoding the encoded bytes must give the original fields back.
  const SpoolPageHeader back = nx::decode_spool_page_header(out);
  EXPECT_EQ(back.width, 4961u);
  EXPECT_EQ(back.dataLen, 0x01020304u);
  EXPECT_EQ(back.FirstPageOri, 1u);
}

TEST_F(SpoolFiles, PageFileIsNamedByItsIndexAndReadBack) {
  const auto d = data_of(3, 100);
  const SpoolPageHeader h = header(3, 100);
  ASSERT_TRUE(SP_WritePageFile(folder().c_str(), 3, &h, d.data()));
  EXPECT_TRUE(std::filesystem::exists(root() / "job" / "00000003"));
  // 130 is the 30 header bytes plus 100 data bytes.
  EXPECT_EQ(std::filesystem::file_size(root() / "job" / "00000003"), 130u);
  SpoolPageHeader got{};
  std::vector<BYTE> buf(100);
  ASSERT_TRUE(SP_ReadPageFile(folder().c_str(), 3, &got, buf.data(), 100));
  EXPECT_EQ(got.BlackDotCount, 1003u);
  EXPECT_EQ(buf, d);
  // A buffer one byte smaller than dataLen is refused.
  EXPECT_FALSE(SP_ReadPageFile(folder().c_str(), 3, &got, buf.data(), 99)) << "buffer to small";
  // Written anew: a shorter page replaces the old one completely.
  const SpoolPageHeader shorter = header(3, 10);
  ASSERT_TRUE(SP_WritePageFile(folder().c_str(), 3, &shorter, d.data()));
  // 40 is 30 plus 10, so a rewrite truncates the file rather than overwriting in place.
  EXPECT_EQ(std::filesystem::file_size(root() / "job" / "00000003"), 40u);
}

TEST_F(SpoolFiles, DamagedPageFileIsRefused) {
  const auto d = data_of(1, 50);
  const SpoolPageHeader h = header(1, 50);
  ASSERT_TRUE(SP_WritePageFile(folder().c_str(), 0, &h, d.data()));
  // 60 bytes keep the 30-byte header but only 30 of the 50 data bytes it announces.
  std::filesystem::resize_file(root() / "job" / "00000000", 60);
  SpoolPageHeader got{};
  EXPECT_FALSE(SP_ReadPageFile(folder().c_str(), 0, &got, nullptr, 0)) << "the data is cut short";
  EXPECT_FALSE(SP_ReadPageFile(folder().c_str(), 7, &got, nullptr, 0)) << "no such page";
}

TEST_F(SpoolFiles, StoreAppendsAndFindsPagesByWalking) {
  for (DWORD id = 0; id < 3; ++id) {
    const auto d = data_of(id, 10 + id);
    const SpoolPageHeader h = header(id, 10 + id, 9 + id);
    // Paper 9+id lets GetPageDataSize show that it found the right record.
    ASSERT_TRUE(MISC_SP_WritePageData(store().c_str(), &h, d.data()));
  }
  EXPECT_EQ(MISC_SP_GetPageCount(store().c_str()), 3);
  // 8 file-header bytes, 30 per page, and data of 10, 11 and 12 bytes make 131.
  EXPECT_EQ(std::filesystem::file_size(root() / "pages.store"), 8u + 3 * 30 + 10 + 11 + 12);
  for (DWORD id = 0; id < 3; ++id) {
    DWORD paper = 0;
    // GetPageDataSize returns the page's dataLen and writes its paper through the pointer.
    EXPECT_EQ(MISC_SP_GetPageDataSize(store().c_str(), id, &paper), static_cast<LONG>(10 + id));
    EXPECT_EQ(paper, 9 + id);
    SpoolPageHeader got{};
    std::vector<BYTE> buf(10 + id);
    ASSERT_TRUE(MISC_SP_GetPageData(store().c_str(), id, &got, buf.data(), static_cast<DWORD>(buf.size())));
    EXPECT_EQ(got.BlackDotCount, 1000 + id);
    EXPECT_EQ(buf, data_of(id, 10 + id));
  }
  SpoolPageHeader got{};
  // An index equal to the page count is past the end.
  EXPECT_FALSE(MISC_SP_GetPageData(store().c_str(), 3, &got, nullptr, 0)) << "index 3 error, total pages 3";
  // A missing file counts as zero pages.
  EXPECT_EQ(MISC_SP_GetPageCount(nx::to_utf16((root() / "missing").string()).c_str()), 0);
}

TEST_F(SpoolFiles, DamagedStoreIsRefused) {
  const auto d = data_of(0, 20);
  const SpoolPageHeader h = header(0, 20);
  ASSERT_TRUE(MISC_SP_WritePageData(store().c_str(), &h, d.data()));
  const auto file = root() / "pages.store";
  // A page that announces more data than the file holds.
  std::filesystem::resize_file(file, 8 + 30 + 5);
  SpoolPageHeader got{};
  EXPECT_FALSE(MISC_SP_GetPageData(store().c_str(), 0, &got, nullptr, 0));
  EXPECT_FALSE(MISC_SP_WritePageData(store().c_str(), &h, d.data()))
      << "nothing is appended to a damaged store";
  // A file header with another header size.
  {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    // After the file is rewritten with only this 8-byte header, GetPageCount reports 0, as for a
    // missing file.
    const char bad[8] = {1, 0, 0, 0, 9, 0, 0, 0};
    f.write(bad, 8);
  }
  EXPECT_EQ(MISC_SP_GetPageCount(store().c_str()), 0);
}

// Four threads each append 8 pages of 1000 to 1031 bytes. Records may land in any order, so each
// is identified by BlackDotCount-1000 and its data is checked. With 32 records and all 32 ids
// seen, each page is stored exactly once.
TEST_F(SpoolFiles, PagesStoredFromSeveralThreadsStayWhole) {
  constexpr DWORD kThreads = 4, kEach = 8;
  std::vector<std::thread> threads;
  for (DWORD t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (DWORD k = 0; k < kEach; ++k) {
        const DWORD id = t * kEach + k;
        const auto d = data_of(id, 1000 + id);
        const SpoolPageHeader h = header(id, 1000 + id);
        EXPECT_TRUE(MISC_SP_WritePageData(store().c_str(), &h, d.data()));
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(MISC_SP_GetPageCount(store().c_str()), static_cast<LONG>(kThreads * kEach));
  std::vector<bool> seen(kThreads * kEach);
  for (DWORD i = 0; i < kThreads * kEach; ++i) {
    SpoolPageHeader got{};
    // 2000 bytes hold the largest page of 1031 bytes.
    std::vector<BYTE> buf(2000);
    ASSERT_TRUE(MISC_SP_GetPageData(store().c_str(), i, &got, buf.data(), 2000));
    const DWORD id = got.BlackDotCount - 1000;
    ASSERT_LT(id, kThreads * kEach);
    buf.resize(got.dataLen);
    EXPECT_EQ(buf, data_of(id, 1000 + id));
    seen[id] = true;
  }
  for (bool s : seen) EXPECT_TRUE(s);
}

// The sheet order of hardware duplex without job build.
TEST(SpoolDuplexTable, SheetOrder) {
  struct Row {
    DWORD pages;
    bool reverse;
    bool quick;
    std::vector<DWORD> order;
  };
  // Four forward pages give each sheet's back first: 1,0,3,2. Six reversed pages start at the last
  // sheet. With the one-copy flag, six pages yield only 5 and 4.
  for (const Row& r : {Row{4, false, false, {1, 0, 3, 2}}, Row{6, true, false, {4, 5, 2, 3, 0, 1}},
                       Row{2, true, false, {0, 1}}, Row{6, false, true, {5, 4}}}) {
    auto d = std::make_unique<PDEV>();
    d->epPageReverse = r.reverse;
    if (r.quick) d->flags |= PDEV_QUICK2PAGE_ONECOPY;
    // The table has room for 2*pages entries; n is how many were filled.
    std::vector<SpOutputEntry> table(2 * r.pages);
    const DWORD n = SP_BuildOutputTable(d.get(), r.pages, table);
    std::vector<DWORD> got;
    for (DWORD i = 0; i < n; ++i) {
      EXPECT_FALSE(table[i].blank);
      got.push_back(table[i].index);
    }
    EXPECT_EQ(got, r.order) << r.pages << " pages" << (r.reverse ? ", reverse" : "")
                            << (r.quick ? ", one sheet" : "");
    // Every row must leave PDEV_QUICK2PAGE_DONE_ONE set after the table is built.
    EXPECT_TRUE(d->flags & PDEV_QUICK2PAGE_DONE_ONE);
  }
}

TEST(SpoolCollateType, SortingCopiesByParity) {
  struct Row {
    short collate, sorting, dmCopies;
    DWORD cCopies;
    SHORT expected;
  };
  // With collate and sorting, 3 asked and 2 made differ in parity and give 52, while 3/3 and 4/2
  // give 51. Without collate the result is 1, and without sorting it is 0.
  for (const Row& r : {Row{1, 1, 3, 2, 52}, Row{1, 1, 3, 3, 51}, Row{1, 1, 4, 2, 51}, Row{0, 1, 3, 2, 1},
                       Row{1, 0, 3, 2, 0}}) {
    auto d = std::make_unique<PDEV>();
    d->dm.pdm.Collate = r.collate;
    d->dm.pdm.Sorting = r.sorting;
    d->dm.dm.dmCopies = r.dmCopies;
    d->cCopies = r.cCopies;
    EXPECT_EQ(nx::collate_type_for_output(d.get()), r.expected)
        << "collate " << r.collate << ", sorting " << r.sorting << ", " << r.dmCopies << "/" << r.cCopies;
  }
}

}  // namespace
