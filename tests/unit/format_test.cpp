#include "common/format.h"

#include <gtest/gtest.h>

namespace roq {
namespace {

TEST(Format, Placeholder) { EXPECT_EQ(slot_offset(END_SLOT), 0x109u); }

}  // namespace
}  // namespace roq
