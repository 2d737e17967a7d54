// The pass-through escape refuses what it cannot send: no or too short input, a byte count of 0 or
// beyond the input, and any data once the job is aborted; nothing reaches the printer then.
#include <gtest/gtest.h>

#include <vector>

#include "spine_test_util.h"

using namespace spinetest;

namespace {
class OutputEscape : public SpineTest {};
}  // namespace

TEST_F(OutputEscape, PassThroughRefusals) {
  install_printer({});
  Context ctx(default_settings());
  ASSERT_NE(ctx.pso(), nullptr);
  ASSERT_NE(ctx.engine_job(), 0u);
  nx::gdi::device_set_job(ctx.hdev(), ctx.engine_printer(), ctx.engine_job());
  struct Case {
    std::vector<BYTE> in;
    ULONG error;
  };
  const Case cases[] = {
      {{}, ERROR_INVALID_PARAMETER},                     // no input
      {{1, 0}, ERROR_INVALID_PARAMETER},                 // only the count
      {{0, 0, 'a'}, ERROR_INVALID_DATA},                 // a count of 0
      {{3, 0, 'a', 'b'}, ERROR_INVALID_DATA},            // more announced than given
      {{0x01, 0x01, 'a', 'b', 'c'}, ERROR_INVALID_DATA}  // 257 announced (little-endian)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.size());
    EngSetLastError(ERROR_SUCCESS);
    EXPECT_EQ(DrvEscape(ctx.pso(), PASSTHROUGH, static_cast<ULONG>(c.in.size()),
                        c.in.empty() ? nullptr : const_cast<BYTE*>(c.in.data()), 0, nullptr),
              0u);
    EXPECT_EQ(EngGetLastError(), c.error);
  }
  // An aborted job takes nothing, even well-formed data.
  nx::gdi::device_abort(ctx.hdev());
  BYTE raw[5] = {3, 0, 'a', 'b', 'c'};
  EXPECT_EQ(DrvEscape(ctx.pso(), PASSTHROUGH, sizeof raw, raw, 0, nullptr), 0u);
  AbortPrinter(ctx.engine_printer());
}
