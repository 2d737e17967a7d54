// The named blocks of the pay-print exchange: what is written can be read by another holder,
// they are the same user's only, and they stay open until the exchange is over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "nx/page-jobhooks.h"
#include "nx/shmem.h"
#include "nx_test_root.h"

namespace {

// Every block is closed after each test, so a block written by one test cannot be read by the
// next.
class MemFileTest : public nxtest::RootTest {
 protected:
  void TearDown() override { Page_CloseMemFiles(); }
};

TEST_F(MemFileTest, AWrittenBlockIsReadBackWholeAndZeroFilled) {
  ASSERT_TRUE(Page_WriteMsgToMemFile(u"orderInfo", "long answer text", 17));
  // The second, shorter write must fully replace the first.
  ASSERT_TRUE(Page_WriteMsgToMemFile(u"orderInfo", "short", 6));
  char block[ATM_BLOCK_BYTES];
  // 'x' in every byte shows up any byte the read leaves unset.
  std::memset(block, 'x', sizeof block);
  ASSERT_TRUE(Page_ReadMsgFromMemFile(u"orderInfo", block));
  EXPECT_STREQ(block, "short");
  for (std::size_t i = 6; i < sizeof block; ++i) ASSERT_EQ(block[i], 0) << "at " << i;
}

TEST_F(MemFileTest, MoreThanTheBlockIsCutAtItsSize) {
  // 100 bytes over the block; only the first ATM_BLOCK_BYTES come back.
  const std::string big(ATM_BLOCK_BYTES + 100, 'a');
  ASSERT_TRUE(Page_WriteMsgToMemFile(u"printInfo", big.data(), big.size()));
  char block[ATM_BLOCK_BYTES] = {};
  ASSERT_TRUE(Page_ReadMsgFromMemFile(u"printInfo", block));
  EXPECT_EQ(std::string(block, sizeof block), big.substr(0, ATM_BLOCK_BYTES));
}

TEST_F(MemFileTest, TheBlockIsTheUsersOnlyAndGoesWhenTheExchangeEnds) {
  ASSERT_TRUE(Page_WriteMsgToMemFile(u"loginInfo", "{}", 3));
  const std::string name = nx::shm_object_name(u"loginInfo");
  // A separate read-only open by the name shm_object_name gives proves the object exists while the
  // exchange is open.
  const int fd = shm_open(name.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0) << "the block is kept open for the other program";
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);
  // 0600 means read and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Page_CloseMemFiles();
  char block[ATM_BLOCK_BYTES];
  // After Page_CloseMemFiles, reading fails as for a block never written.
  EXPECT_FALSE(Page_ReadMsgFromMemFile(u"loginInfo", block));
}

TEST_F(MemFileTest, ReadingABlockNobodyWroteFails) {
  char block[ATM_BLOCK_BYTES];
  EXPECT_FALSE(Page_ReadMsgFromMemFile(u"orderInfo", block));
}

}  // namespace
