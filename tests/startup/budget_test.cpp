// The shipped stub's size budget. The self-check reads the stub region (the stub file plus its
// compressed configuration record) with one 16-bit count, so that region must stay below 65536
// bytes; a record may take up to CONFIG_MAX_STORED bytes, which leaves the stub itself
// 65536 - 1500 = 64036 bytes at the most (exclusive).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "startup/sfx_state.h"

namespace {

TEST(StubBudget, StubPlusLargestRecordFitsOneSixteenBitCount) {
  struct stat st;
  ASSERT_EQ(stat(TVSE_BINARY_DIR "/tvse-stub", &st), 0) << "the stub was not built";
  const long budget = 65536L - CONFIG_MAX_STORED;
  EXPECT_EQ(budget, 64036);
  EXPECT_LT(st.st_size, budget) << "tvse-stub is " << st.st_size << " bytes; "
                                << "with a record of " << CONFIG_MAX_STORED
                                << " bytes its region would no longer fit a 16-bit count";
}

}  // namespace
