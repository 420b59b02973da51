// The tests' main: gtest's own, which also notes every skipped test with its reason for the
// test command's list of what did not run.
#include <gtest/gtest.h>

#include "support/NotRun.h"

namespace {

class SkipRecorder : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        const ::testing::TestResult& result = *info.result();
        if (!result.Skipped()) {
            return;
        }
        std::string reason;
        for (int i = 0; i < result.total_part_count(); ++i) {
            if (result.GetTestPartResult(i).skipped()) {
                reason = result.GetTestPartResult(i).message();
                break;
            }
        }
        kxo::test::recordNotRun("skipped", reason.empty() ? "no reason given" : reason);
    }
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipRecorder);
    return RUN_ALL_TESTS();
}
