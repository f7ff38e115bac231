// Tests of the named pipes with real clients (zovring, socat, the client
// call): the pending connect and its event, the single instance, deep
// roots, the peer rule, stale sockets, descriptors, and zovring's input.
#include "platform/base/lasterror.h"
#include "platform/ipc/ipc.h"
#include "tests/support/temproot.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Milliseconds allowed for something that is expected to happen. A wait returns as soon as its
// event is set, so the length costs time only when a test fails.
constexpr DWORD kLongWait = 30000;

// `status` is the exit code, or -1 if the command could not be started or did not exit normally.
// `output` holds both streams mixed.
struct Result {
    int status;
    std::string output;
};

// Runs a shell command line, collecting standard output and error.
Result RunCommand(const std::string& command)
{
    Result r{-1, ""};
    // popen hands the text to the shell and captures standard output only. Callers must therefore
    // quote names with spaces, and the redirection brings in the error text.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        return r;
    }
    std::array<char, 512> buf {};
    // Reading until fread returns 0 drains the command's output before pclose, so the child is not
    // cut off while it still writes.
    while (size_t n = fread(buf.data(), 1, buf.size(), p)) {
        r.output.append(buf.data(), n);
    }
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Makes one shell word of any text. A quote inside closes the string, adds an escaped quote and
// opens it again: a'b becomes 'a'\''b'.
std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

const std::string kZovring = std::string(ZOV_BIN_DIR) + "/zovring";

// Entry names in this directory are descriptor numbers, and the iterator leaves out the dot
// entries, so stoi gets digits only.
std::set<int> OpenDescriptors()
{
    std::set<int> fds;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        fds.insert(std::stoi(entry.path().filename().string()));
    }
    return fds;
}

// The usual order in a test is Serve, BeginConnect, a client, WaitStopOrPipe, EndConnect. The
// fixture owns the three handles and TearDown closes them, so a test that closes one itself must
// reset or replace the field.
class PipeTest : public ::testing::Test {
protected:
    void SetUp() override { UseRoot(""); }
    void TearDown() override
    {
        // The pipe's empty value is INVALID_HANDLE_VALUE, the events' is null. The pipe is closed
        // first because a connect may still be pending that names pipeEvent in `ov`.
        if (pipe != INVALID_HANDLE_VALUE) {
            CloseHandle(pipe);
        }
        if (pipeEvent) {
            CloseHandle(pipeEvent);
        }
        if (stopEvent) {
            CloseHandle(stopEvent);
        }
        // The environment belongs to the whole process, so a group set by one test would otherwise
        // reach the next.
        unsetenv("ZOV_PIPE_GROUP");
    }
    // The test's temporary root, optionally a deep subdirectory of it.
    void UseRoot(const std::string& below)
    {
        // Moves the root for whatever is created afterwards, so a test that wants a deep root must
        // call this before Serve. SetUp has already called it once with the plain root.
        ASSERT_TRUE(zovRoot_.ok());
        root = below.empty() ? zovRoot_.path() : zovRoot_.path() + "/" + below;
        fs::create_directories(root);
        zovRoot_.Use(root);
    }
    std::string SocketPath(const std::string& name) { return root + "/run/zov/pipe/" + name; }
    void Serve(const std::string& name)
    {
        // FILE_FLAG_OVERLAPPED is what lets ConnectNamedPipe return with the connect pending. The
        // name may contain spaces.
        pipe = CreateNamedPipe(("\\\\.\\pipe\\" + name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 0, 0, 1000, nullptr);
        // A fatal assertion leaves only this helper, not the test that called it. A caller that
        // cannot go on has to wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
        // Manual reset keeps a ring visible until EndConnect clears it. Both event fields are
        // overwritten here, so a test that serves twice must close the old ones first.
        pipeEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        stopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        ov = OVERLAPPED{};
        ov.hEvent = pipeEvent;
    }
    // Starts an overlapped connect that must be pending.
    void BeginConnect()
    {
        // For an overlapped connect, FALSE with ERROR_IO_PENDING is the good outcome. `ov` is a
        // fixture member so that it outlives the pending operation.
        ASSERT_FALSE(ConnectNamedPipe(pipe, &ov));
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        EXPECT_FALSE(HasOverlappedIoCompleted(&ov));
    }
    // The main-loop wait of a service: stop event first, then the pipe.
    DWORD WaitStopOrPipe(DWORD ms)
    {
        // The order fixes the results: WAIT_OBJECT_0 means stop and WAIT_OBJECT_0 + 1 means the
        // pipe. With both set the lower index wins, so a stop is not held up by clients.
        HANDLE both[] = {stopEvent, pipeEvent};
        return WaitForMultipleObjects(2, both, FALSE, ms);
    }
    void EndConnect()
    {
        // Without the reset the next wait would return at once for a client already dealt with.
        // The disconnect then frees the instance for another connect.
        ResetEvent(pipeEvent);
        EXPECT_TRUE(DisconnectNamedPipe(pipe));
    }
    // One pending connect that the client `ring` answers, then the disconnect.
    template <class F>
    void ExpectRingAnswers(F&& ring)
    {
        BeginConnect();
        // The client runs to its end on this thread before the wait starts, so it must be able to
        // finish without any further server call.
        ring();
        EXPECT_EQ(WaitStopOrPipe(kLongWait), WAIT_OBJECT_0 + 1);
        EndConnect();
    }
    // Serves `name` and checks that its file is a socket; `st` receives its status.
    void ServeSocket(const std::string& name, struct stat* st)
    {
        Serve(name);
        // stat follows the path that outside clients use, which ties the pipe name to the place of
        // its socket.
        ASSERT_EQ(stat(SocketPath(name).c_str(), st), 0);
        EXPECT_TRUE(S_ISSOCK(st->st_mode));
    }

    ScopedZovRoot zovRoot_{"zov-pipe"};
    std::string root;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE pipeEvent = nullptr;
    HANDLE stopEvent = nullptr;
    OVERLAPPED ov {};
};

} // namespace

// Three kinds of client ring the same server one after the other, which also shows that connect
// and disconnect can be repeated on one handle.
TEST_F(PipeTest, ZovringAndSocatRingThePipe)
{
    struct stat st {};
    ASSERT_NO_FATAL_FAILURE(ServeSocket("ZOV SMTPDLV", &st));
    // The mask drops the file type from st_mode and keeps the permission bits: read and write for
    // owner and group, nothing for others.
    EXPECT_EQ(st.st_mode & 07777, 0660u);

    BeginConnect();
    EXPECT_EQ(WaitStopOrPipe(0), WAIT_TIMEOUT);
    Result ring = RunCommand(kZovring); // the default pipe name
    EXPECT_EQ(ring.status, 0) << ring.output;
    EXPECT_EQ(WaitStopOrPipe(kLongWait), WAIT_OBJECT_0 + 1);
    EXPECT_TRUE(HasOverlappedIoCompleted(&ov));
    // 0 marks success. A cancelled connect leaves ERROR_OPERATION_ABORTED in this field instead.
    EXPECT_EQ(ov.Internal, 0u);
    EndConnect();

    ExpectRingAnswers([&] {
        // With -u and /dev/null as the source, socat meets the end of its input at once, so it
        // merely connects and exits.
        Result socat = RunCommand("socat -u OPEN:/dev/null UNIX-CONNECT:" + Quote(SocketPath("ZOV SMTPDLV")));
        EXPECT_EQ(socat.status, 0) << socat.output;
    });
    ExpectRingAnswers([] { EXPECT_TRUE(CallNamedPipeConnect("\\\\.\\pipe\\ZOV SMTPDLV", 1000)); });
}

// A client may arrive while no connect is pending. The server must then treat ERROR_PIPE_CONNECTED
// as a ring.
TEST_F(PipeTest, ClientBeforeConnectIsReportedAsConnected)
{
    Serve("early");
    ASSERT_TRUE(CallNamedPipeConnect("\\\\.\\pipe\\early", 1000));
    EXPECT_FALSE(ConnectNamedPipe(pipe, &ov));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
    // The event stays unset in this case, so a server that went on to wait for it would miss the
    // client.
    EXPECT_EQ(WaitForSingleObject(pipeEvent, 0), WAIT_TIMEOUT);
    // Still connected until the disconnect.
    EXPECT_FALSE(ConnectNamedPipe(pipe, &ov));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
    EndConnect();
    // The connect is pending again, which shows that the disconnect used up the early client.
    BeginConnect();
}

TEST_F(PipeTest, EveryRingOfABurstIsAnswered)
{
    // The delivery agent's loop while receivers ring from many threads:
    // each ring is answered, either by the event or as already connected.
    Serve("burst");
    constexpr int kRings = 12;
    std::atomic<int> rung{0};
    std::vector<std::thread> ringers;
    // All ringers may connect at once while the loop below serves one at a time, so the others
    // have to queue. Their long timeout allows for that.
    for (int i = 0; i < kRings; ++i) {
        ringers.emplace_back([&] {
            if (CallNamedPipeConnect("\\\\.\\pipe\\burst", kLongWait)) {
                ++rung;
            }
        });
    }
    int answered = 0;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (answered < kRings && std::chrono::steady_clock::now() < deadline) {
        // TRUE, ERROR_PIPE_CONNECTED and a pending connect whose event fires each count as one
        // answer.
        if (!ConnectNamedPipe(pipe, &ov)) {
            DWORD code = GetLastError();
            if (code == ERROR_IO_PENDING) {
                // After a second without a ring the pending connect is cancelled and begun again
                // uncounted, which lets the loop check its deadline.
                if (WaitStopOrPipe(1000) != WAIT_OBJECT_0 + 1) {
                    EndConnect();
                    continue;
                }
            } else {
                ASSERT_EQ(code, ERROR_PIPE_CONNECTED);
            }
        }
        ++answered;
        EndConnect();
    }
    // The ringers refer to the local `rung`, so they must end before it is read and goes out of
    // scope.
    for (std::thread& t : ringers) {
        t.join();
    }
    EXPECT_EQ(rung.load(), kRings);
    // The loop stops at 12 answers, so two rings merged into one would show up here as a smaller
    // number.
    EXPECT_EQ(answered, kRings);
}

TEST_F(PipeTest, SecondServerGetsPipeBusy)
{
    Serve("ZOV POP3D");
    HANDLE second = CreateNamedPipe("\\\\.\\pipe\\ZOV POP3D", PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                    PIPE_TYPE_MESSAGE, 1, 0, 0, 1000, nullptr);
    EXPECT_EQ(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);

    // The same claim is repeated from another process, because a lock can behave differently
    // there: POSIX record locks, for one, do not conflict within a process.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        HANDLE h = CreateNamedPipe("\\\\.\\pipe\\ZOV POP3D", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
        // _exit skips destructors and exit handlers, so the child neither tears down the fixture
        // nor reports as a test. Its exit code carries the result.
        _exit(h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The busy attempts left the first server's socket in place.
    BeginConnect();
    EXPECT_TRUE(CallNamedPipeConnect("\\\\.\\pipe\\ZOV POP3D", 1000));
    EXPECT_EQ(WaitStopOrPipe(kLongWait), WAIT_OBJECT_0 + 1);

    // Once closed the name is free again, and the socket is gone.
    CloseHandle(pipe);
    // Marks the handle as closed, so that TearDown does not close it a second time.
    pipe = INVALID_HANDLE_VALUE;
    // symlink_status looks at the directory entry itself, so a leftover of any kind would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(SocketPath("ZOV POP3D"))));
    EXPECT_FALSE(CallNamedPipeConnect("\\\\.\\pipe\\ZOV POP3D", 1000));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    pipe = CreateNamedPipe("\\\\.\\pipe\\ZOV POP3D", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    EXPECT_NE(pipe, INVALID_HANDLE_VALUE);
}

TEST_F(PipeTest, DeadServersSocketIsReplaced)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        HANDLE h = CreateNamedPipe("\\\\.\\pipe\\stale", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
        // Leaving without CloseHandle keeps the socket file on disk, as a crash would.
        _exit(h == INVALID_HANDLE_VALUE ? 1 : 0); // dies holding the name
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The leftover file is the premise of this test. Without it the later Serve would prove
    // nothing about replacement.
    ASSERT_TRUE(fs::exists(fs::symlink_status(SocketPath("stale"))));
    // A socket file that nobody listens on must look to the client like a name that does not
    // exist.
    EXPECT_FALSE(CallNamedPipeConnect("\\\\.\\pipe\\stale", 1000));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    Serve("stale");
    BeginConnect();
    EXPECT_EQ(RunCommand(kZovring + " stale").status, 0);
    EXPECT_EQ(WaitStopOrPipe(kLongWait), WAIT_OBJECT_0 + 1);
}

TEST_F(PipeTest, DeepRootOverSunPathWorks)
{
    // The two directories alone add 121 characters, more than the 108 bytes that sun_path holds on
    // Linux.
    UseRoot(std::string(60, 'd') + "/" + std::string(60, 'e'));
    ASSERT_GT(SocketPath("ZOV SMTPDLV").size(), 108u);
    struct stat st {};
    ASSERT_NO_FATAL_FAILURE(ServeSocket("ZOV SMTPDLV", &st));

    ExpectRingAnswers([] {
        Result ring = RunCommand(kZovring + " 'ZOV SMTPDLV'");
        EXPECT_EQ(ring.status, 0) << ring.output;
    });
    ExpectRingAnswers([] { EXPECT_TRUE(CallNamedPipeConnect("\\\\.\\pipe\\ZOV SMTPDLV", 1000)); });
}

TEST_F(PipeTest, StopEventEndsPendingWaitAndDisconnectCancels)
{
    Serve("stop");
    BeginConnect();
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        SetEvent(stopEvent);
    });
    // The stop event is first in the array, hence WAIT_OBJECT_0. The connect is still pending at
    // this point and ends only with the disconnect.
    EXPECT_EQ(WaitStopOrPipe(60000), WAIT_OBJECT_0);
    stopper.join();
    EXPECT_TRUE(DisconnectNamedPipe(pipe));
    EXPECT_TRUE(HasOverlappedIoCompleted(&ov));
    // The cancelled operation counts as completed, and its status tells it apart from a real
    // client.
    EXPECT_EQ(ov.Internal, ERROR_OPERATION_ABORTED);

    // A client after the cancelled connect does not signal the old event,
    // and the next connect finds it waiting.
    EXPECT_TRUE(CallNamedPipeConnect("\\\\.\\pipe\\stop", 1000));
    // The 300 ms give a late signal time to appear. The timeout also shows that the cancellation
    // itself did not set the event.
    EXPECT_EQ(WaitForSingleObject(pipeEvent, 300), WAIT_TIMEOUT);
    EXPECT_FALSE(ConnectNamedPipe(pipe, &ov));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
}

TEST_F(PipeTest, BlockingConnectReturnsWithClient)
{
    pipe = CreateNamedPipe("\\\\.\\pipe\\plain", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    std::thread client([] {
        // The delay lets the server block first. A client that came earlier would turn the result
        // into FALSE with ERROR_PIPE_CONNECTED.
        std::this_thread::sleep_for(200ms);
        CallNamedPipeConnect("\\\\.\\pipe\\plain", kLongWait);
    });
    // Without an OVERLAPPED the call itself waits for the client, so success is TRUE and no event
    // is involved.
    EXPECT_TRUE(ConnectNamedPipe(pipe, nullptr));
    client.join();
    EXPECT_TRUE(DisconnectNamedPipe(pipe));
}

TEST_F(PipeTest, PeerRuleRefusesOtherUsersAndAdmitsGroup)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a client as another user";
    }
    if (RunCommand("command -v setpriv").status != 0) {
        GTEST_SKIP() << "setpriv missing";
    }
    // Make the pipe directory reachable for the other user.
    fs::permissions(zovRoot_.path(), fs::perms(0755));
    Serve("guard");
    // UseRoot creates only the root, so these directories are opened up after Serve, when the
    // socket is in place. Another user needs search permission on each level of the path.
    fs::permissions(root + "/run", fs::perms(0755));
    fs::permissions(root + "/run/zov", fs::perms(0755));
    fs::permissions(root + "/run/zov/pipe", fs::perms(0755));
    // Clearing the supplementary groups matters: a group kept from root could otherwise grant
    // access.
    const std::string asNobody = "setpriv --reuid 65534 --regid 65534 --clear-groups ";
    const std::string socat = "socat -u OPEN:/dev/null UNIX-CONNECT:" + Quote(SocketPath("guard"));

    // The socket's mode keeps the stranger out.
    BeginConnect();
    // Connecting to a Unix socket needs write permission on its file, which 0660 denies to others,
    // so socat itself fails.
    EXPECT_NE(RunCommand(asNobody + socat).status, 0);
    EXPECT_EQ(WaitForSingleObject(pipeEvent, 500), WAIT_TIMEOUT);

    // With the mode opened wide, SO_PEERCRED still refuses the connect.
    chmod(SocketPath("guard").c_str(), 0666);
    Result refused = RunCommand(asNobody + socat);
    // socat succeeds because the kernel accepts the connection and the server drops the peer
    // afterwards. Only the silent event shows the refusal.
    EXPECT_EQ(refused.status, 0) << refused.output;
    EXPECT_EQ(WaitForSingleObject(pipeEvent, 1000), WAIT_TIMEOUT);
    // The refused peer did not end the pending connect: an allowed one rings.
    EXPECT_TRUE(CallNamedPipeConnect("\\\\.\\pipe\\guard", 1000));
    EXPECT_EQ(WaitStopOrPipe(kLongWait), WAIT_OBJECT_0 + 1);
    EndConnect();
    CloseHandle(pipe);
    pipe = INVALID_HANDLE_VALUE;

    // A member of the pipe group may ring; the socket is given to the group,
    // so its 0660 mode suffices.
    group* g = getgrgid(65534);
    if (!g) {
        GTEST_SKIP() << "no group 65534";
    }
    // The variable is set before the second Serve, so that the new pipe is created with the group
    // in force.
    setenv("ZOV_PIPE_GROUP", g->gr_name, 1);
    // Serve overwrites both fields with new events, so the old ones are closed here.
    CloseHandle(pipeEvent);
    CloseHandle(stopEvent);
    Serve("guard");
    struct stat st {};
    ASSERT_EQ(stat(SocketPath("guard").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    BeginConnect();
    // The command is the same one that was refused above. Only the configured group, matching its
    // group id 65534, makes the difference.
    Result member = RunCommand(asNobody + socat);
    EXPECT_EQ(member.status, 0) << member.output;
    EXPECT_EQ(WaitStopOrPipe(kLongWait), WAIT_OBJECT_0 + 1);
}

TEST_F(PipeTest, BadNamesAndArgumentsAreRefused)
{
    // The list covers a missing name or prefix, separators and dot entries that would leave the
    // pipe directory, the .lock ending, a control character and another host.
    const char* badNames[] = {
        nullptr,          "",
        "\\\\.\\pipe\\", "plain name",
        "\\\\.\\pipe\\a/b", "\\\\.\\pipe\\.",
        "\\\\.\\pipe\\..", "\\\\.\\pipe\\x.lock",
        "\\\\.\\pipe\\a\nb", "\\\\host\\pipe\\x",
    };
    for (const char* name : badNames) {
        // Server and client must refuse the same names with the same code, so each name goes
        // through both.
        EXPECT_EQ(CreateNamedPipe(name, PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << (name ? name : "(null)");
        EXPECT_FALSE(CallNamedPipeConnect(name, 0));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << (name ? name : "(null)");
    }
    std::string longName = "\\\\.\\pipe\\" + std::string(257, 'n');
    EXPECT_EQ(CreateNamedPipe(longName.c_str(), PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    // An instance count of 0 and an access mode of 0 are invalid, whereas 4 instances are a valid
    // request that is not supported. The codes keep the two cases apart.
    EXPECT_EQ(CreateNamedPipe("\\\\.\\pipe\\x", PIPE_ACCESS_DUPLEX, 0, 0, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateNamedPipe("\\\\.\\pipe\\x", 0, 0, 1, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateNamedPipe("\\\\.\\pipe\\x", PIPE_ACCESS_DUPLEX, 0, 4, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(ConnectNamedPipe(nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(DisconnectNamedPipe(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // A name within sun_path's reach through the directory but not beyond.
    std::string tooLong = "\\\\.\\pipe\\" + std::string(120, 'n');
    // Two limits are told apart: 257 characters make the name itself invalid, while 120 are only
    // too long for the socket address.
    EXPECT_EQ(CreateNamedPipe(tooLong.c_str(), PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);

    // The prefix compares without case, as on the original system.
    Serve("ok");
    EXPECT_TRUE(CallNamedPipeConnect("\\\\.\\PIPE\\ok", 1000));
}

TEST_F(PipeTest, EveryDescriptorIsCloseOnExec)
{
    // Descriptors that the test program already had are left out of the check.
    std::set<int> before = OpenDescriptors();
    Serve("fds");
    BeginConnect();
    ASSERT_TRUE(CallNamedPipeConnect("\\\\.\\pipe\\fds", 1000));
    // No EndConnect follows, so the accepted client's descriptor is still open when the second
    // list is taken.
    ASSERT_EQ(WaitStopOrPipe(kLongWait), WAIT_OBJECT_0 + 1);
    std::set<int> after = OpenDescriptors();
    int added = 0;
    for (int fd : after) {
        if (before.count(fd)) {
            continue;
        }
        int flags = fcntl(fd, F_GETFD);
        if (flags < 0) {
            continue; // the directory iterator's own descriptor, now closed
        }
        ++added;
        EXPECT_TRUE(flags & FD_CLOEXEC) << "descriptor " << fd;
    }
    // The minimum keeps the loop from passing merely because it found nothing to check.
    EXPECT_GE(added, 5); // directory, lock, socket, client, two events
}

TEST_F(PipeTest, ZovringInputAndFailures)
{
    // `args` is shell text with its own quoting, and `text` need only occur somewhere in the
    // output. Status 2 stands for bad usage or a bad name, 1 for a pipe that could not be reached.
    struct Case {
        std::string args;
        int status;
        std::string text;
    };
    const Case cases[] = {
        {"a b", 2, "too many arguments"},
        {"''", 2, "empty pipe name"},
        {"-x", 2, "unknown option -x"},
        {"'a/b'", 2, "error 123"},
        {"nobody-home", 1, "error 2: "},
        {"'\\\\.\\pipe\\nobody-home'", 1, "\\\\.\\pipe\\nobody-home: error 2"},
    };
    for (const Case& c : cases) {
        Result r = RunCommand(kZovring + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << c.args << ": " << r.output;
    }
    Serve("here");
    BeginConnect();
    Result ok = RunCommand(kZovring + " '\\\\.\\pipe\\here'");
    EXPECT_EQ(ok.status, 0) << ok.output;
    // A successful ring prints nothing, so scripts can treat any output as a problem.
    EXPECT_EQ(ok.output, "");
    EXPECT_EQ(WaitStopOrPipe(kLongWait), WAIT_OBJECT_0 + 1);
}
