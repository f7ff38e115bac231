// Launches of the text editor, the file browser and other programs: argv
// words without a shell, a path with blanks as one argument, errors for
// programs that cannot start, nothing waited for, a clean signal state.
#include "platform/shell/shell.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
// Records its arguments, its pid and its signal state, one a line, into
// $ZOV_TEST_OUT (made to appear at once by a rename); "slow" makes it stay.
// The signal state is read with builtins first, before the shell forks
// anything (a shell blocks signals around its own forks).
constexpr const char* kRecorder = R"(#!/bin/sh
state=
while IFS= read -r line; do
  case "$line" in SigBlk:*|SigIgn:*) state="$state$line
";; esac
done < /proc/self/status
out="$ZOV_TEST_OUT"
: > "$out.tmp"
printf '%s' "$state" >> "$out.tmp"
for a in "$@"; do printf 'arg:%s\n' "$a" >> "$out.tmp"; done
printf 'pid:%s\n' "$$" >> "$out.tmp"
mv "$out.tmp" "$out"
if [ "$1" = slow ]; then exec sleep 300; fi
)";

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zov-shell-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::filesystem::create_directories(dir_ + "/bin");
        recorder_ = dir_ + "/bin/record editor";
        WriteScript(recorder_);
        WriteScript(dir_ + "/bin/xdg-open");
        out_ = dir_ + "/out";
        setenv("ZOV_TEST_OUT", out_.c_str(), 1);
        const char* path = getenv("PATH");
        savedPath_ = path ? path : "/usr/bin:/bin";
        unsetenv("VISUAL");
        unsetenv("EDITOR");
    }
    void TearDown() override
    {
        setenv("PATH", savedPath_.c_str(), 1);
        unsetenv("VISUAL");
        unsetenv("EDITOR");
        unsetenv("ZOV_TEST_OUT");
        std::filesystem::remove_all(dir_);
    }
    static void WriteScript(const std::string& path)
    {
        std::ofstream(path) << kRecorder;
        chmod(path.c_str(), 0755);
    }
    // The recorder's lines, once it has run (generous wait for a loaded machine).
    std::vector<std::string> Recorded()
    {
        for (int i = 0; i < 600 && !std::filesystem::exists(out_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::ifstream in(out_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        std::filesystem::remove(out_);
        return lines;
    }
    static std::vector<std::string> Args(const std::vector<std::string>& lines)
    {
        std::vector<std::string> args;
        for (const std::string& l : lines) {
            if (l.rfind("arg:", 0) == 0) {
                args.push_back(l.substr(4));
            }
        }
        return args;
    }
    static std::string Field(const std::vector<std::string>& lines, const std::string& prefix)
    {
        for (const std::string& l : lines) {
            if (l.rfind(prefix, 0) == 0) {
                std::string v = l.substr(prefix.size());
                v.erase(0, v.find_first_not_of(" \t"));
                return v;
            }
        }
        return "";
    }
    // The recorder's directory has a blank in its name, so it is reached by
    // PATH in the words of $EDITOR.
    void UseBinInPath() { setenv("PATH", (dir_ + "/bin:/usr/bin:/bin").c_str(), 1); }

    std::string dir_, recorder_, out_, savedPath_;
};
} // namespace

TEST(SplitCommandWords, SplitsAtBlanksAndTabsOnly)
{
    EXPECT_EQ(SplitCommandWords("  code   --wait\t-n "), (std::vector<std::string>{"code", "--wait", "-n"}));
    EXPECT_EQ(SplitCommandWords("vi"), std::vector<std::string>{"vi"});
    EXPECT_EQ(SplitCommandWords("\"a b\""), (std::vector<std::string>{"\"a", "b\""}));
    EXPECT_TRUE(SplitCommandWords(" \t ").empty());
}

TEST_F(ShellTest, EditorGetsAPathWithBlanksAsOneArgument)
{
    UseBinInPath();
    setenv("EDITOR", "'record  --wait -n", 1); // a word with a quote stays a word
    std::string file = dir_ + "/My Documents/AUTORPLY.TXT";
    EXPECT_EQ(OpenTextEditor(file), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    std::filesystem::rename(recorder_, dir_ + "/bin/record");
    setenv("EDITOR", "record  --wait\t-n ", 1);
    ASSERT_EQ(OpenTextEditor(file), 0u);
    EXPECT_EQ(Args(Recorded()), (std::vector<std::string>{"--wait", "-n", file}));

    // $VISUAL comes first; an empty one counts as unset.
    setenv("VISUAL", "record visual", 1);
    setenv("EDITOR", "no-such-editor-zov", 1);
    ASSERT_EQ(OpenTextEditor(file), 0u);
    EXPECT_EQ(Args(Recorded()), (std::vector<std::string>{"visual", file}));
    setenv("VISUAL", "  ", 1);
    setenv("EDITOR", "record editor", 1);
    ASSERT_EQ(OpenTextEditor(file), 0u);
    EXPECT_EQ(Args(Recorded()), (std::vector<std::string>{"editor", file}));
}

TEST_F(ShellTest, WithoutEditorSettingsXdgOpenServesEditorAndBrowser)
{
    UseBinInPath();
    std::string file = dir_ + "/a b/NQT.CTL";
    ASSERT_EQ(OpenTextEditor(file), 0u);
    EXPECT_EQ(Args(Recorded()), std::vector<std::string>{file});

    std::filesystem::create_directories(dir_ + "/home/ann/INETMAIL/INBOX");
    ASSERT_EQ(OpenFileBrowser(dir_ + "/home/ann/INETMAIL/INBOX"), 0u);
    EXPECT_EQ(Args(Recorded()), std::vector<std::string>{dir_ + "/home/ann/INETMAIL/INBOX"});
    EXPECT_EQ(OpenFileBrowser(dir_ + "/home/nobody"), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(OpenFileBrowser(recorder_), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(OpenFileBrowser(""), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    // No xdg-open at all: the browser reports it.
    setenv("PATH", (dir_ + "/empty").c_str(), 1);
    EXPECT_EQ(OpenFileBrowser(dir_), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ShellTest, ProgramsThatCannotStartReportAnError)
{
    std::string plain = dir_ + "/not-executable";
    std::ofstream(plain) << "#!/bin/sh\n";
    chmod(plain.c_str(), 0644);
    struct Case {
        std::string program;
        DWORD code;
    };
    const Case cases[] = {
        {"/nonexistent/editor", ERROR_FILE_NOT_FOUND},
        {"no-such-editor-zov", ERROR_FILE_NOT_FOUND},
        {plain, ERROR_ACCESS_DENIED},
        {dir_, ERROR_ACCESS_DENIED},
        {"", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LaunchProgram(c.program, {"x"}), c.code) << c.program;
        setenv("EDITOR", c.program.c_str(), 1);
        if (!c.program.empty()) {
            EXPECT_EQ(OpenTextEditor(dir_ + "/x"), c.code) << c.program;
        }
    }
    int status;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1); // no child left behind
}

TEST_F(ShellTest, LaunchIsNotWaitedForAndStartsWithACleanSignalState)
{
    // As a service would have it: signals blocked, SIGPIPE ignored.
    sigset_t blocked, saved;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &blocked, &saved);
    struct sigaction ignore {}, savedPipe {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &savedPipe);

    auto start = std::chrono::steady_clock::now();
    DWORD rc = LaunchProgram(dir_ + "/bin/record editor", {"slow", "two words"});
    auto took = std::chrono::steady_clock::now() - start;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    sigaction(SIGPIPE, &savedPipe, nullptr);
    ASSERT_EQ(rc, 0u);
    EXPECT_LT(took, std::chrono::seconds(60)); // the program itself stays 300 s

    std::vector<std::string> lines = Recorded();
    EXPECT_EQ(Args(lines), (std::vector<std::string>{"slow", "two words"}));
    EXPECT_EQ(Field(lines, "SigBlk:"), "0000000000000000");
    EXPECT_EQ(Field(lines, "SigIgn:"), "0000000000000000");
    pid_t pid = static_cast<pid_t>(std::atol(Field(lines, "pid:").c_str()));
    ASSERT_GT(pid, 1);
    int status;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1); // not our child: nothing to reap
    kill(pid, SIGKILL);
}
