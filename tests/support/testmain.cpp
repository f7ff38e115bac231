// The main of every unit test program: GoogleTest's, plus one stderr line
// per skip with its reason ("zov-skip: Suite.Test: reason"), so the reason
// stays in the run's log although ctest shows only the word "Skipped".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

class SkipReasons : public testing::EmptyTestEventListener {
public:
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (!result.skipped()) {
            return;
        }
        std::string reason = result.message();
        for (char& c : reason) {
            if (c == '\n' || c == '\r') {
                c = ' ';
            }
        }
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "zov-skip: %s.%s: %s\n", test ? test->test_suite_name() : "?", test ? test->name() : "?",
                     reason.empty() ? "(no reason given)" : reason.c_str());
    }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new SkipReasons);
    return RUN_ALL_TESTS();
}
