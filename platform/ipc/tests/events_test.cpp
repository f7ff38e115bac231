// Tests of events and waits: manual and auto reset, the lowest signalled
// index, a stop event waking a blocked wait, and the failure codes.
#include "platform/base/lasterror.h"
#include "platform/ipc/event.h"
#include "platform/ipc/ipc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

// A zero timeout makes each wait a plain look at the state, so the test never blocks. `on` starts
// signalled and satisfies two waits in a row, because a wait on a manual-reset event takes
// nothing.
TEST(Events, ManualResetStaysSignalledUntilReset)
{
    HANDLE on = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    HANDLE off = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(WaitForSingleObject(on, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(on, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(off, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(off));
    // Signals are not counted: two sets in a row are undone by the single reset below.
    EXPECT_TRUE(SetEvent(off));
    EXPECT_EQ(WaitForSingleObject(off, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(off));
    EXPECT_EQ(WaitForSingleObject(off, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ResetEvent(off)); // resetting a reset event is fine
    CloseHandle(on);
    CloseHandle(off);
}

// The first half checks the signal on one thread, the second half with four threads competing for
// one signal.
TEST(Events, AutoResetReleasesOneWaitPerSignal)
{
    HANDLE e = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    // Setting a set event has no further effect.
    SetEvent(e);
    SetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);

    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    // One waiter gets the signal and the other three run into their 3000 ms limit, so the joins
    // end without further signals.
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            if (WaitForSingleObject(e, 3000) == WAIT_OBJECT_0) {
                ++woken;
            }
        });
    }
    // The pause lets the threads block first. A thread that starts later does not change the
    // count, since the signal stays until one wait takes it.
    std::this_thread::sleep_for(200ms);
    SetEvent(e);
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(woken.load(), 1);
    CloseHandle(e);
}

TEST(Events, MultipleWaitGivesLowestSignalledIndex)
{
    HANDLE a = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE b = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE c = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE all[] = {a, b, c};
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);
    // c is set before b, so a result of index 1 shows that array order decides, not the order of
    // signalling.
    SetEvent(c);
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
    ResetEvent(b);
    // This also proves that the wait which returned b left the auto-reset c alone: only the event
    // that is reported may be consumed.
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT); // c was taken
    SetEvent(a);
    SetEvent(c);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0);
    for (HANDLE h : all) {
        CloseHandle(h);
    }
}

TEST(Events, StopEventWakesBlockedWaitAndTimeoutsHold)
{
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE other = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE both[] = {stop, other};

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 300), WAIT_TIMEOUT);
    // A wait may end late but not early, so only the lower bound is checked here.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

    std::thread setter([&] {
        std::this_thread::sleep_for(200ms);
        SetEvent(stop);
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 60000), WAIT_OBJECT_0);
    // 30 s lies far above the setter's 200 ms delay and well below the 60 s timeout, so a slow
    // machine passes while a missed wake-up fails.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    setter.join();
    // INFINITE on a set event returns at once.
    EXPECT_EQ(WaitForSingleObject(stop, INFINITE), WAIT_OBJECT_0);
    CloseHandle(stop);
    CloseHandle(other);
}

TEST(Events, FailuresAndDescriptors)
{
    HANDLE e = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    auto* object = FromHandle<EventObject>(e);
    ASSERT_NE(object, nullptr);
    int flags = fcntl(object->WaitDescriptor(), F_GETFD);
    EXPECT_TRUE(flags & FD_CLOEXEC);

    EXPECT_EQ(CreateEvent(nullptr, TRUE, FALSE, "Global\\named"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ResetEvent(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // One bad entry fails the whole wait, even with a valid handle before it.
    HANDLE bad[] = {e, nullptr};
    EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForMultipleObjects(0, bad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The same handle may appear many times. One entry over the limit is refused, while exactly
    // MAXIMUM_WAIT_OBJECTS entries are accepted and time out because e is not set.
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, e);
    EXPECT_EQ(WaitForMultipleObjects(many.size(), many.data(), FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_TIMEOUT);
    // Waiting for all is refused even for one handle, where it would mean the same as waiting for
    // any.
    EXPECT_EQ(WaitForMultipleObjects(1, &e, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    CloseHandle(e);
}
