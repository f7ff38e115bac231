// The Service page's "Details" buttons: each row opens its own dialog on
// its own key with its own default port; OK writes there alone, Cancel and
// other rows write nothing.
#include "control/core/tests/detailtest.h"

namespace {

TEST_F(DetailTest, EachRowOpensItsDialogOnItsOwnKey)
{
    struct Case {
        int row;
        const char* title;  // nullptr: the delivery agent's dialog
        const char* key;
        const char* port;   // what an entry without a port gets
    } cases[] = {
        {kReceiverRow, "DETAILS(SMTP)", kZovrsKey, "25"},
        {kDeliveryRow, nullptr, kZovdsKey, nullptr},
        {kPop3Row, "DETAILS(POP3)", kZovpop3dKey, "110"},
        {kImap4Row, "DETAILS(IMAP4)", kZovimap4dKey, "143"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        FakeListenDialog listen;
        FakeDeliveryDialog delivery;
        listen.script = [](CListenDetailDlg& d) {
            d.Values().address = "127.0.0.1";
            EXPECT_TRUE(d.OnAddListenAddress());
            d.Values().acceptLimit = "5";
            return true;
        };
        delivery.script = [](CDeliveryDetailDlg& d) {
            d.Values().sendRefusalTime = "4";
            return true;
        };
        ServiceDetailsPorts ports{listen, delivery};
        const std::string before = Everything();
        RunServiceDetails(c.row, ports);
        if (c.title) {
            EXPECT_EQ(listen.titles, std::vector<std::string>{c.title});
            EXPECT_EQ(delivery.runs, 0);
            EXPECT_EQ(RegValue(c.key, "ListenIP"), std::string("127.0.0.1 ") + c.port);
            EXPECT_EQ(RegValue(c.key, "AcceptLimit"), "5");
        } else {
            EXPECT_EQ(listen.runs, 0);
            EXPECT_EQ(delivery.runs, 1);
            EXPECT_EQ(RegValue(kZovdsKey, "SendRefusalTime"), "4");
        }
        // Only the row's own key changed.
        for (const char* other : {kZovrsKey, kZovdsKey, kZovpop3dKey, kZovimap4dKey}) {
            if (std::string(other) != c.key) {
                EXPECT_EQ(RegValue(other, "AcceptLimit"), "<none>") << other;
                EXPECT_EQ(RegValue(other, "ListenIP"), "<none>") << other;
            }
        }
        for (const char* key : {kZovrsKey, kZovdsKey, kZovpop3dKey, kZovimap4dKey}) {
            for (const char* name : {"AcceptLimit", "ListenMode", "ListenIP", "SendRefusalTime", "Timeout",
                                     "SendMaxRetryTime", "SendOtherTime", "RetryRule", "ESMTP", "SMTPAUTHMode",
                                     "SMTPAUTHId"}) {
                RegRemoveValue(nullptr, key, name);
            }
        }
        RegRemoveValue(nullptr, kZovdsParameters, "Timeout");
        EXPECT_EQ(Everything(), before);
    }
}

TEST_F(DetailTest, CancelAndRowsWithoutDetailsWriteNothing)
{
    FakeListenDialog listen;
    FakeDeliveryDialog delivery;
    listen.script = [](CListenDetailDlg& d) {
        d.Values().acceptLimit = "9";
        return false;
    };
    delivery.script = [](CDeliveryDetailDlg& d) {
        d.Values().timeout = "9";
        d.Values().password = "typed";
        d.Values().passwordEdited = true;
        return false;
    };
    ServiceDetailsPorts ports{listen, delivery};
    RegWriteStringRoot(nullptr, kZovdsKey, "SMTPAUTHPass", "legacy-plain");
    const std::string before = Everything();
    for (int row : {-1, 0, 1, 2, 3, 4}) {
        RunServiceDetails(row, ports);
    }
    EXPECT_EQ(listen.runs, 3);
    EXPECT_EQ(delivery.runs, 1);
    EXPECT_EQ(Everything(), before);
}

} // namespace
