#include "net/PasswordGate.h"

#include <gtest/gtest.h>

namespace kxo {
namespace {

TEST(PasswordGate, HasPasswordOnlyWhenNotEmpty)
{
    PasswordGate gate;
    EXPECT_FALSE(gate.hasPassword());
    gate.setPassword("");
    EXPECT_FALSE(gate.hasPassword());
    gate.setPassword("s3cret");
    EXPECT_TRUE(gate.hasPassword());
    gate.setPassword(""); // a later value replaces the earlier one
    EXPECT_FALSE(gate.hasPassword());
}

} // namespace
} // namespace kxo
