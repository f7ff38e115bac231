// The main of every unit test program: GoogleTest's, plus one stderr line
// per skip with its reason ("zov-skip: program Suite.Test: reason"), so the
// reason stays in the run's log although ctest shows only "Skipped".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

class SkipReasons : public testing::EmptyTestEventListener {
public:
    explicit SkipReasons(std::string program) : program_(std::move(program)) {}

    // GoogleTest holds its own lock while it reports a part result, so the
    // name is taken at the start (current_test_info() would wait for ever).
    void OnTestStart(const testing::TestInfo& test) override
    {
        name_ = std::string(test.test_suite_name()) + "." + test.name();
    }
    void OnTestEnd(const testing::TestInfo&) override { name_.clear(); }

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
        std::fprintf(stderr, "zov-skip: %s %s: %s\n", program_.c_str(),
                     name_.empty() ? "(outside a test)" : name_.c_str(),
                     reason.empty() ? "(no reason given)" : reason.c_str());
    }

private:
    std::string program_;
    std::string name_;
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const char* slash = std::strrchr(argv[0], '/');
    testing::UnitTest::GetInstance()->listeners().Append(new SkipReasons(slash ? slash + 1 : argv[0]));
    return RUN_ALL_TESTS();
}
