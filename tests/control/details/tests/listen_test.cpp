// A listen address applied in the POP3 details dialog: after a restart of
// the installed zovpop3d, poplib is served there and the old port refuses.
#include "control/core/tests/detailtest.h"
#include "tests/pop3d/tests/pop3-e2e.h"

namespace {

using namespace pop3test;

class ListenApplied : public InstalledServerTest {};

TEST_F(ListenApplied, AppliedAddressAndPortServePoplibAfterARestart)
{
    AddUser("erin", "erin-pw");
    Install();
    ASSERT_EQ(Svc("start").exitCode, 0);
    ASSERT_TRUE(Greets()) << "on the old port first";

    // Picked while the server still runs on port_. A result of 0 counts as no port found and ends
    // the test here.
    const int applied = FreePort();
    ASSERT_NE(applied, 0);
    RecordingMessagePort boxes;
    // The port keeps a pointer to this local, so it is set back to null below before boxes goes
    // out of scope.
    SetManagerMessagePort(&boxes);
    FakeListenDialog listen;
    FakeDeliveryDialog delivery;
    listen.script = [&](CListenDetailDlg& d) {
        d.Values().address = "127.0.0.1";
        d.Values().port = std::to_string(applied);
        // The address and port must be filled in before the add, which takes them from Values().
        // The mode is switched afterwards.
        EXPECT_TRUE(d.OnAddListenAddress());
        d.Values().listenMode = 1;
        return true;
    };
    ServiceDetailsPorts ports{listen, delivery};
    RunServiceDetails(kPop3Row, ports);
    SetManagerMessagePort(nullptr);
    EXPECT_TRUE(boxes.boxes().empty());
    ASSERT_EQ(listen.titles, std::vector<std::string>{"DETAILS(POP3)"});

    ASSERT_EQ(Svc("stop").exitCode, 0);
    ASSERT_EQ(Svc("start").exitCode, 0);
    LineClient probe;
    // An accepted connection alone is not enough: the greeting must start with "+OK", and a failed
    // try is repeated until WaitFor gives up.
    ASSERT_TRUE(WaitFor([&] { return probe.Connect(applied) && probe.ReadLine(5).rfind("+OK", 0) == 0; }, 60))
        << ReadFile(dir_ + "/var/log/zov/ZOVPOP3D.console");

    Result r = RunClient({kPython, "-c",
                          "import poplib, sys\n"
                          "p = poplib.POP3('127.0.0.1', int(sys.argv[1]), timeout=60)\n"
                          "p.user('erin')\n"
                          "print(p.pass_('erin-pw').decode())\n"
                          "print(p.quit().decode())\n",
                          std::to_string(applied)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("+OK erin's mailbox has 0 message(s)", 0), 0u) << r.out;
    // Checked after poplib was served on the new port, so a refusal here cannot come from a server
    // that is still starting.
    LineClient old;
    EXPECT_FALSE(old.Connect(port_)) << "the old port is no longer served";
}

} // namespace
