// The add-in module runner: which names load, what a module's answer does,
// and that a crashing or hanging module is a failed module that touches
// only the recipient's private copy.
#include "delivery/usercontrol/tests/fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Runs real module files through CallAddInModule and RunAddInOnCopy and judges each run by its
// traces: the return value, the failed flag, the bytes of the message file and the text of the
// event log. SetUp lays out a modules directory under the private root and installs one working
// module and three misbehaving ones. A test then queues a message, names a module in a UserControl
// and makes the call, often after spoiling one mode, owner or path. The working module edits its
// file in place, so a message that is still unchanged is the evidence that no module code reached
// it.
class AddInTest : public uctest::ActionTest {
protected:
    void SetUp() override
    {
        uctest::ActionTest::SetUp();
        modules_ = root_.path() + "/usr/lib/zov/modules";
        std::filesystem::create_directories(modules_);
        // Whatever the umask: a module loads only from levels closed to others.
        for (const char* level : {"", "/usr", "/usr/lib", "/usr/lib/zov", "/usr/lib/zov/modules"}) {
            ::chmod((root_.path() + level).c_str(), 0755);
        }
        // The installed name differs from the built one, and tests use the installed name. The
        // header line still says "samplemodule", because that text is fixed in the module's code.
        Install(std::string(ZOV_LIB_DIR) + "/samplemodule.so", "sample.so");
        for (const char* kind : {"crash", "hang", "silent"}) {
            Install(std::string(ZOV_TEST_MODULE_DIR) + "/testmodule_" + kind + ".so", std::string(kind) + ".so");
        }
    }

    // Sets the mode explicitly, since a module file that is writable by its group is refused and
    // the mode of the build's file could be anything. copy_file throws when the target exists, so
    // a name can be installed once per test.
    void Install(const std::string& from, const std::string& name)
    {
        std::filesystem::copy_file(from, modules_ + "/" + name);
        ::chmod((modules_ + "/" + name).c_str(), 0644);
    }

    // Reads the whole log anew at each call. Before anything is logged the result is an empty
    // string, so its size can serve as a starting offset.
    std::string EventLog() { return uctest::ReadFile(root_.path() + "/var/log/zov/Application.log"); }

    // The default stop token has no stop source and so can never ask for a stop: a call made here
    // ends by the module finishing or by the limit.
    int Call(UserControl* control, const std::string& path, bool* failed,
             std::chrono::milliseconds limit = std::chrono::milliseconds(20000))
    {
        return CallAddInModule(control, mailbox_, path, std::stop_token(), limit, failed);
    }

    std::string modules_;
    const std::string message_ = "Subject: hi\r\n\r\nbody\r\n.\r\n";
};

TEST_F(AddInTest, SampleModuleEditsAndNamesCharset)
{
    Queue(message_);
    struct Case {
        const char* module;
        const char* charset;
    };
    const Case cases[] = {
        {"sample.so", "us-ascii"},
        {"sample.so iso-2022-jp", "iso-2022-jp"},
        {"\"sample.so\" utf-8", "utf-8"}, // a quoted bare name is still a bare name
    };
    for (const Case& c : cases) {
        // Queues afresh in each pass because the module puts its header line into this same file.
        // Without it the second case would find two X-Processed-By lines.
        Queue(message_);
        UserControl control;
        control.module = c.module;
        // Starts as the opposite of the expected value, here and in the other tests, so that a
        // call that forgets to set the flag is noticed.
        bool failed = true;
        EXPECT_EQ(Call(&control, context_.messagePath, &failed), 1) << c.module;
        EXPECT_FALSE(failed);
        // The sample module answers in its argument buffer, for example "CharSet:iso-2022-jp", and
        // the runner must carry the part after the colon into the control. The first case gives no
        // argument and gets the module's own default.
        EXPECT_EQ(control.charset, c.charset) << c.module;
        EXPECT_EQ(uctest::ReadFile(context_.messagePath), "X-Processed-By: samplemodule\r\n" + message_);
    }
}

TEST_F(AddInTest, OnlyBareNamesOfTheModulesDirectoryLoad)
{
    // Each of these would load code from elsewhere: nothing runs, the file
    // stays as it is, and the refusal is logged.
    std::filesystem::copy_file(modules_ + "/sample.so", root_.path() + "/outside.so");
    // A path is refused even when it spells out the modules directory itself, and a backslash
    // counts as a separator like a slash. The last two names are bare but still fail: one begins
    // with a dot, the other names no installed file.
    const char* refused[] = {
        "/tmp/sample.so",
        "../../../outside.so",
        "\"../outside.so\" x",
        "\"/usr/lib/zov/modules/sample.so\"",
        "sub\\sample.so",
        ".hidden.so",
        "unknown.so",
    };
    for (const char* module : refused) {
        Queue(message_);
        UserControl control;
        control.module = module;
        bool failed = false;
        EXPECT_EQ(Call(&control, context_.messagePath, &failed), 0) << module;
        EXPECT_TRUE(failed) << module;
        // sample.so would have added its header line, so equal content means that it did not run
        // on this file.
        EXPECT_EQ(uctest::ReadFile(context_.messagePath), message_) << module;
        EXPECT_TRUE(control.charset.empty()) << module;
    }
    EXPECT_NE(EventLog().find("refused"), std::string::npos);
    EXPECT_NE(EventLog().find("unknown.so"), std::string::npos);
}

// Each mode is put back before the next condition is tried, so every refusal has a single cause.
// One queued message serves all three refusals because none of them may change it.
TEST_F(AddInTest, WritableOrLinkedModulesAreRefused)
{
    Queue(message_);
    UserControl control;
    control.module = "sample.so";
    bool failed = false;

    ::chmod((modules_ + "/sample.so").c_str(), 0664);
    EXPECT_EQ(Call(&control, context_.messagePath, &failed), 0);
    EXPECT_TRUE(failed);
    ::chmod((modules_ + "/sample.so").c_str(), 0644);

    ::chmod(modules_.c_str(), 0777);
    EXPECT_EQ(Call(&control, context_.messagePath, &failed), 0);
    EXPECT_TRUE(failed);
    ::chmod(modules_.c_str(), 0755);

    // The link leads to a module that loads under its own name, which leaves the link itself as
    // the reason for the refusal.
    ASSERT_EQ(::symlink((modules_ + "/sample.so").c_str(), (modules_ + "/link.so").c_str()), 0);
    control.module = "link.so";
    EXPECT_EQ(Call(&control, context_.messagePath, &failed), 0);
    EXPECT_TRUE(failed);

    EXPECT_EQ(uctest::ReadFile(context_.messagePath), message_);
    // Shows that the refusals above came from the modes and the link: with these back in order the
    // same file loads.
    control.module = "sample.so";
    EXPECT_EQ(Call(&control, context_.messagePath, &failed), 1) << "the same module in order loads";
}

TEST_F(AddInTest, ModulesOnlyFromLevelsThatOnlyRootOrTheServiceCanChange)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give files away";
    }
    const std::string lib = root_.path() + "/usr/lib";
    const std::string file = modules_ + "/sample.so";
    struct Case {
        const char* what;
        std::string path;
        uid_t owner;
        mode_t mode;
        const char* logged; // nullptr: loads
    };
    // Each row spoils one level of the path, which may be the file, its directory or a directory
    // further up. The sticky row loads although anybody may write there, because in a sticky
    // directory a user can't rename or remove entries that belong to others.
    const Case cases[] = {
        {"modules directory owned by nobody", modules_, 65534, 0755, "modules is owned by user 65534"},
        {"a parent owned by nobody", lib, 65534, 0755, "/usr/lib is owned by user 65534"},
        {"a group-writable parent", lib, 0, 0775, "/usr/lib is writable by group or others"},
        {"the module owned by nobody", file, 65534, 0644, "owned by user 65534"},
        {"a sticky parent, as /tmp", lib, 0, 01777, nullptr},
    };
    for (const Case& c : cases) {
        Queue(message_);
        // Keeps the owner and mode so that they can be put back right after the call. Otherwise
        // the next row would still meet this row's fault and log the wrong reason. The mask 07777
        // used there drops the file type bits, which chmod does not take.
        struct stat before {};
        ASSERT_EQ(::stat(c.path.c_str(), &before), 0);
        ASSERT_EQ(::chown(c.path.c_str(), c.owner, 0), 0);
        ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
        // The log grows over the rows, so the checks below look at the text after this offset.
        // Without it the "WARNING" of the first row would satisfy the second.
        const std::size_t logged = EventLog().size();
        UserControl control;
        control.module = "sample.so";
        bool failed = false;
        int result = Call(&control, context_.messagePath, &failed);
        ::chown(c.path.c_str(), before.st_uid, before.st_gid);
        ::chmod(c.path.c_str(), before.st_mode & 07777);
        if (!c.logged) {
            EXPECT_EQ(result, 1) << c.what;
            EXPECT_FALSE(failed) << c.what;
            continue;
        }
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_TRUE(failed) << c.what;
        EXPECT_EQ(uctest::ReadFile(context_.messagePath), message_) << c.what << ": nothing ran";
        const std::string warning = EventLog().substr(logged);
        EXPECT_NE(warning.find("WARNING"), std::string::npos) << c.what << "\n" << warning;
        EXPECT_NE(warning.find("\"sample.so\" refused: "), std::string::npos) << c.what << "\n" << warning;
        EXPECT_NE(warning.find(c.logged), std::string::npos) << c.what << "\n" << warning;
    }
}

// The result 0 is the same as for a failed module, so the flag is what tells "no module
// configured" from "module failed". No message is queued here, and the call must succeed without
// one.
TEST_F(AddInTest, NoModuleTextIsNoCall)
{
    UserControl control;
    bool failed = true;
    EXPECT_EQ(Call(&control, context_.messagePath, &failed), 0);
    EXPECT_FALSE(failed);
}

TEST_F(AddInTest, CrashHangAndMissingEntryAreFailedModules)
{
    struct Case {
        const char* module;
        const char* logged;
    };
    // Each row expects a different text, so the log tells an administrator whether the module
    // died, ran too long or has no MessageProc entry.
    const Case cases[] = {
        {"crash.so", "\"crash.so\" failed"}, // a signal, or a sanitizer's exit
        {"hang.so", "time limit"},
        {"silent.so", "MessageProc"},
    };
    for (const Case& c : cases) {
        Queue(message_);
        UserControl control;
        control.module = c.module;
        bool failed = false;
        auto start = std::chrono::steady_clock::now();
        // The limit of 1500 ms is what ends hang.so. The 60 seconds checked below are a loose
        // bound for slow machines, meant to catch a runner that does not enforce the limit.
        EXPECT_EQ(Call(&control, context_.messagePath, &failed, std::chrono::milliseconds(1500)), 0) << c.module;
        EXPECT_TRUE(failed) << c.module;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << c.module;
        EXPECT_NE(EventLog().find(c.logged), std::string::npos) << c.module;
    }
}

// The limit is 600000 ms, ten minutes, so a return within 60 seconds must come from the stop that
// the second thread requests after 300 ms.
TEST_F(AddInTest, StopEndsAHangingModule)
{
    Queue(message_);
    UserControl control;
    control.module = "hang.so";
    std::stop_source source;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        source.request_stop();
    });
    bool failed = false;
    auto start = std::chrono::steady_clock::now();
    // EXPECT and not ASSERT, since ASSERT would leave the function before the join, and destroying
    // a joinable std::thread terminates the program.
    EXPECT_EQ(CallAddInModule(&control, mailbox_, context_.messagePath, source.get_token(),
                              std::chrono::milliseconds(600000), &failed),
              0);
    stopper.join();
    EXPECT_TRUE(failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST_F(AddInTest, EditReachesOnlyThePrivateCopy)
{
    Queue(message_);
    FILETIME queuedWrite{};
    // One billion seconds after the epoch falls in September 2001. A copy that merely got the time
    // of its creation could not match it.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, context_.messagePath.c_str(), old, 0), 0);
    ASSERT_TRUE(GetFileTimes(context_.messagePath.c_str(), nullptr, nullptr, &queuedWrite));

    UserControl control;
    control.module = "sample.so koi8-r";
    const std::string queued = context_.messagePath;
    ASSERT_TRUE(RunAddInOnCopy(&control, mailbox_, &context_, 7, std::stop_token()));
    EXPECT_EQ(context_.messagePath, Q("Babcdefghij-A00000007.MSG"));
    // The path is worked out from the queued name, as the context already points to the copy.
    // Index 7 becomes "-A" and eight digits before the extension.
    EXPECT_EQ(AddInCopyPath(queued, 7), context_.messagePath);
    EXPECT_EQ(uctest::ReadFile(queued), message_) << "the shared queue file is untouched";
    EXPECT_EQ(uctest::ReadFile(context_.messagePath), "X-Processed-By: samplemodule\r\n" + message_);
    EXPECT_EQ(control.charset, "koi8-r");
    FILETIME copyWrite{};
    ASSERT_TRUE(GetFileTimes(context_.messagePath.c_str(), nullptr, nullptr, &copyWrite));
    // The module's write moves the copy's time to now, so the queued time has to be set after the
    // module has finished.
    EXPECT_EQ(FileTimeToUint64(copyWrite), FileTimeToUint64(queuedWrite)) << "the copy keeps the queued time";

    // Needs the queued path from the caller, because the context has held the path of the copy
    // since the run.
    RemoveAddInCopy(&context_, queued);
    EXPECT_EQ(context_.messagePath, queued);
    EXPECT_FALSE(uctest::Exists(Q("Babcdefghij-A00000007.MSG")));
}

TEST_F(AddInTest, FailedModuleLeavesNoCopyAndTheQueuePath)
{
    // A half-edited copy of an earlier, interrupted call is not reused.
    uctest::WriteFile(Q("Babcdefghij-A00000002.MSG"), "stale");
    // The stale copy exists for the first pass alone. crash.so fails once it has been started and
    // unknown.so before anything could start, and both must end with the same clean queue.
    for (const char* module : {"crash.so", "unknown.so"}) {
        Queue(message_);
        UserControl control;
        control.module = module;
        const std::string queued = context_.messagePath;
        EXPECT_FALSE(RunAddInOnCopy(&control, mailbox_, &context_, 2, std::stop_token())) << module;
        EXPECT_EQ(context_.messagePath, queued);
        EXPECT_EQ(uctest::ReadFile(queued), message_);
        EXPECT_FALSE(uctest::Exists(Q("Babcdefghij-A00000002.MSG"))) << module;
    }
}

} // namespace
