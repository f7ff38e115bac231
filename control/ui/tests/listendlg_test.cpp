// The listen dialog with QTest: stored rows side by side in stored order,
// rows added and deleted at their index so the two lists stay aligned, the
// radio of a stored mode, refusals in a box, and what OK and Cancel leave
// in the registry.
#include <QLineEdit>
#include <QRadioButton>

#include "control/ui/listendlg.h"
#include "control/ui/servicedetails.h"
#include "control/ui/tests/detailui.h"

namespace {

using Lines = std::vector<std::string>;

// Drives the modal listen dialog from inside its own event loop and then checks the registry. A
// test seeds one service key, arms a ModalWait whose lambda types, clicks and closes the dialog,
// and calls RunServiceDetails with a row number, which comes back once the dialog is closed. The
// stored values are compared after that return, and wait.ran() comes first because the checks in
// the lambda count for nothing if the dialog never opened. The helpers write the raw address list
// and click a row in either of the two lists.
class ListenDialogTest : public DetailUiTest {
protected:
    // The size comes from the string, not from a NUL, so entries parted by NULs reach the registry
    // whole. No closing NUL is added: the value ends with the last byte given.
    static void SetListenIP(const char* key, const std::string& bytes)
    {
        RegWriteValueRoot(nullptr, key, "ListenIP", bytes.data(), static_cast<DWORD>(bytes.size()), REG_MULTI_SZ);
    }
    static void ClickRow(QListWidget* list, int row)
    {
        // visualItemRect answers in viewport coordinates, so the click has to go to the viewport
        // and not to the list widget.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
};

TEST_F(ListenDialogTest, RowsStayAlignedThroughAddAndDelete)
{
    SetListenIP(kZovpop3dKey, std::string("10.0.0.1\0::1 995", 16));
    // 5 belongs to neither radio, so both start unchecked below and OK has to choose a mode
    // itself.
    RegWriteDwordRoot(nullptr, kZovpop3dKey, "ListenMode", 5);
    RegWriteDwordRoot(nullptr, kZovpop3dKey, "AcceptLimit", 3);
    ModalWait wait(std::function<void(CListenDetailDialog*)>([&](CListenDetailDialog* d) {
        EXPECT_EQ(d->windowTitle(), "DETAILS(POP3)");
        auto* addresses = d->findChild<QListWidget*>("addressList");
        auto* ports = d->findChild<QListWidget*>("portList");
        auto* address = d->findChild<QLineEdit*>("address");
        auto* port = d->findChild<QLineEdit*>("port");
        auto* add = d->findChild<QPushButton*>("add");
        auto* remove = d->findChild<QPushButton*>("delete");
        // A failed ASSERT leaves only this lambda; it guards the pointers used from here on.
        ASSERT_TRUE(addresses && ports && address && port && add && remove);
        EXPECT_EQ(address->maxLength(), 40);
        EXPECT_EQ(port->maxLength(), 6);
        EXPECT_EQ(d->findChild<QLineEdit*>("acceptLimit")->text(), "3");
        EXPECT_FALSE(d->findChild<QRadioButton*>("allAddresses")->isChecked());
        EXPECT_FALSE(d->findChild<QRadioButton*>("listAddresses")->isChecked());
        EXPECT_EQ(Items(addresses), (Lines{"10.0.0.1", "::1"}));
        // The entry stored without a port is shown with 110, the POP3 default, which keeps both
        // lists at two rows.
        EXPECT_EQ(Items(ports), (Lines{"110", "995"}));

        // Added rows go last, not sorted; an empty port is the default.
        Type(address, "127.0.0.1");
        QTest::mouseClick(add, Qt::LeftButton);
        EXPECT_EQ(Items(addresses), (Lines{"10.0.0.1", "::1", "127.0.0.1"}));
        EXPECT_EQ(Items(ports), (Lines{"110", "995", "110"}));
        EXPECT_TRUE(address->text().isEmpty());

        // A row chosen in the port list is the row of both.
        ClickRow(ports, 0);
        EXPECT_EQ(addresses->currentRow(), 0);
        QTest::mouseClick(remove, Qt::LeftButton);
        EXPECT_EQ(Items(addresses), (Lines{"::1", "127.0.0.1"}));
        EXPECT_EQ(Items(ports), (Lines{"995", "110"}));
        EXPECT_EQ(address->text(), "10.0.0.1");
        EXPECT_EQ(port->text(), "110");
        Type(port, "2110");
        QTest::mouseClick(add, Qt::LeftButton);
        ClickRow(addresses, 0);
        EXPECT_EQ(ports->currentRow(), 0);
        EXPECT_EQ(Items(addresses), (Lines{"::1", "127.0.0.1", "10.0.0.1"}));
        EXPECT_EQ(Items(ports), (Lines{"995", "110", "2110"}));
        Shoot(d, "details-pop3");
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    RunServiceDetails(2, nullptr);
    ASSERT_TRUE(wait.ran());
    EXPECT_EQ(RegValue(kZovpop3dKey, "ListenIP"), "::1 995\\x00127.0.0.1 110\\x0010.0.0.1 2110");
    EXPECT_EQ(RegValue(kZovpop3dKey, "ListenMode"), "1") << "no radio chosen writes 1";
    EXPECT_EQ(RegValue(kZovpop3dKey, "AcceptLimit"), "3");
}

TEST_F(ListenDialogTest, RefusalsKeepTheDialogOpenAndCancelWritesNothing)
{
    SetListenIP(kZovimap4dKey, "192.0.2.1 143");
    // Taken after the seeding, so any difference at the end is a write by the dialog.
    const std::string before = Export();
    SeenBox addBox;
    SeenBox okBox;
    ModalWait wait(std::function<void(CListenDetailDialog*)>([&](CListenDetailDialog* d) {
        EXPECT_EQ(d->windowTitle(), "DETAILS(IMAP4)");
        // No ListenMode is stored for this key, and the dialog then starts on "allAddresses".
        EXPECT_TRUE(d->findChild<QRadioButton*>("allAddresses")->isChecked());
        auto* address = d->findChild<QLineEdit*>("address");
        auto* port = d->findChild<QLineEdit*>("port");
        Type(address, "1.2.3");
        Type(port, "143");
        {
            // The answer is armed before the click because the click does not return until the box
            // is closed.
            auto answer = AnswerBox(&addBox);
            QTest::mouseClick(d->findChild<QPushButton*>("add"), Qt::LeftButton);
            EXPECT_TRUE(answer->ran());
        }
        EXPECT_EQ(Items(d->findChild<QListWidget*>("addressList")), (Lines{"192.0.2.1"}));
        EXPECT_EQ(address->text(), "1.2.3") << "the edit is kept for a correction";
        // This change is valid in itself; it gives Cancel something to throw away besides the
        // refused limit.
        Press(d->findChild<QRadioButton*>("listAddresses"));
        Type(d->findChild<QLineEdit*>("acceptLimit"), "-1");
        {
            auto answer = AnswerBox(&okBox);
            ClickButton(d, QDialogButtonBox::Ok);
            EXPECT_TRUE(answer->ran());
        }
        EXPECT_TRUE(d->isVisible());
        Shoot(d, "details-imap4");
        ClickButton(d, QDialogButtonBox::Cancel);
    }));
    RunServiceDetails(3, nullptr);
    ASSERT_TRUE(wait.ran());
    EXPECT_EQ(addBox.text, "ListenIP: \"1.2.3\" is not an IPv4 or IPv6 address");
    EXPECT_EQ(addBox.caption, "ZovControl");
    EXPECT_EQ(okBox.text, "AcceptLimit: a number from 0 to 2147483647");
    EXPECT_EQ(Export(), before);
}

TEST_F(ListenDialogTest, ReceiverRowOpensTheSmtpDialogOnItsKey)
{
    ModalWait wait(std::function<void(CListenDetailDialog*)>([&](CListenDetailDialog* d) {
        EXPECT_EQ(d->windowTitle(), "DETAILS(SMTP)");
        Type(d->findChild<QLineEdit*>("address"), "::1");
        QTest::mouseClick(d->findChild<QPushButton*>("add"), Qt::LeftButton);
        Press(d->findChild<QRadioButton*>("listAddresses"));
        Shoot(d, "details-smtp");
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    RunServiceDetails(0, nullptr);
    ASSERT_TRUE(wait.ran());
    // The port edit was left empty, so the entry gets 25; row 0 writes to the kZovrsKey key, and
    // an untouched limit is written as 0.
    EXPECT_EQ(RegValue(kZovrsKey, "ListenIP"), "::1 25");
    EXPECT_EQ(RegValue(kZovrsKey, "ListenMode"), "1");
    EXPECT_EQ(RegValue(kZovrsKey, "AcceptLimit"), "0");
}

} // namespace
