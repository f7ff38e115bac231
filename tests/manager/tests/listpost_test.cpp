// A list made through the list dialog's model (one member by Add, the
// others by a member file) takes a post end to end: every member gets one
// copy; a post from outside a members-only list is refused to its sender.
#include "common/listdialog/listdialog.h"
#include "common/listdialog/tests/fakelistport.h"
#include "tests/lists/tests/lists-e2e.h"

namespace {

using namespace listse2e;

// One scripted dialog run creates the list, and the agent then works on what that run stored.
// Configuration, local users and the member file come first, both posts are queued before the
// agent starts, and the results are read from the local inboxes and from the sink that takes the
// remote mail.
class ListPostTest : public ListsE2ETest {
protected:
    // Counts by file name: rfind at position 0 is a prefix test, and its bool adds 0 or 1. For
    // base B0000000001 a name starting B0000000001-M counts, while B0000000001.MSG does not.
    size_t CopiesOf(const std::string& user, const std::string& base)
    {
        size_t n = 0;
        for (const std::string& f : Files(Inbox(user))) {
            n += f.rfind(base + "-M", 0) == 0;
        }
        return n;
    }
};

TEST_F(ListPostTest, TheDialogsListGetsOneCopyPerMemberAndRefusesAnOutsider)
{
    ConfigureLists();
    for (const char* u : {"ann", "bob", "cy"}) {
        LocalUser(u);
    }
    const std::string file = root_ + "/members.txt";
    // Mixes a comment line, a blank line and both CRLF and bare LF endings; the import has to
    // yield bob, cy and eve all the same.
    WriteFile(file, "# staff of the list\r\nbob@" + kListDomain + "\r\n\r\ncy@" + kListDomain + "\neve@" +
                        kRemoteDomain + "\n");
    FakeListDialogPort port;
    RecordingMessagePort boxes;
    port.fileAnswers.push_back(file);
    port.scripts.push_back([](ListDialog& d) {
        d.values.name = "staff";
        d.values.newMember = "ann@" + kListDomain;
        d.AddListMember();
        d.ImportListMembers();
        d.values.settings.whoCanPost = kPostMember;
        return true;
    });
    ASSERT_EQ(EditMailingList(port, boxes, ""), "staff");
    ASSERT_TRUE(boxes.boxes().empty());

    const std::string outsider = "out@" + kRemoteDomain;
    Queue("B0000000001", "ann@" + kListDomain, {"staff@" + kListDomain},
          Post("B0000000001", "ann@" + kListDomain, "staff@" + kListDomain));
    Queue("B0000000002", outsider, {"staff@" + kListDomain}, Post("B0000000002", outsider, "staff@" + kListDomain));
    StartAgent();
    ASSERT_TRUE(WaitSettled([&] {
        std::map<std::string, int> sink = SinkRecipients();
        return Count("bob") >= 1 && Count("cy") >= 1 && sink.count("eve@" + kRemoteDomain) && sink.count(outsider);
    }));
    StopAgent();

    for (const char* u : {"ann", "bob", "cy"}) {
        EXPECT_EQ(CopiesOf(u, "B0000000001"), 1u) << u;
        EXPECT_EQ(CopiesOf(u, "B0000000002"), 0u) << u;
    }
    std::map<std::string, int> sink = SinkRecipients();
    // operator[] gives 0 for an address the sink never saw, so a lost mail fails here as 0 against
    // 1.
    EXPECT_EQ(sink["eve@" + kRemoteDomain], 1);
    EXPECT_EQ(sink[outsider], 1);
    std::string refusal;
    for (const Mail& m : SinkMail()) {
        if (std::find(m.envelopeTo.begin(), m.envelopeTo.end(), outsider) != m.envelopeTo.end()) {
            refusal += m.body;
        }
    }
    EXPECT_NE(refusal.find("is not a member or moderator of the 'staff'"), std::string::npos) << refusal;
}

} // namespace
