// The delivery agent's details dialog with QTest: the loaded values, the
// ESMTP switch enabling the AUTH fields, a PASSWORD that never shows the
// stored one, and what OK leaves: a typed password as a protected blob, an
// untouched one as it was.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "control/ui/deliverydlg.h"
#include "control/ui/servicedetails.h"
#include "control/ui/tests/detailui.h"
#include "platform/dataprotect/dataprotect.h"

namespace {

// Opens the delivery agent's details dialog through RunServiceDetails and works on it from a
// ModalWait callback, because that call does not return until the dialog closes. Each test seeds
// the registry first, acts on the widgets, and reads the registry again afterwards. StoreBlob and
// StoredPassword pass the password through the protection functions, so a test can compare both
// the stored form and the plain text.
class DeliveryDialogTest : public DetailUiTest {
protected:
    // A failed ASSERT_TRUE returns from this helper only: the value is then not written, but the
    // calling test goes on.
    static void StoreBlob(const std::string& plain)
    {
        std::string blob;
        ASSERT_TRUE(ProtectData(plain, blob));
        RegWriteBinaryRoot(nullptr, kZovdsKey, "SMTPAUTHPass", blob.data(), static_cast<DWORD>(blob.size()));
    }
    // The stored password as the agent unprotects it.
    static std::string StoredPassword()
    {
        char buffer[256] = {};
        DWORD count = RegReadStringRoot(nullptr, kZovdsKey, "SMTPAUTHPass", "", buffer, sizeof buffer);
        std::string plain;
        // Building the string with an explicit length keeps zero bytes inside the blob, where a
        // plain C string would end early.
        EXPECT_TRUE(UnprotectData(std::string(buffer, count), plain));
        return plain;
    }
};

TEST_F(DeliveryDialogTest, EsmtpEnablesTheAuthFieldsAndATypedPasswordIsStoredProtected)
{
    RegWriteStringRoot(nullptr, kZovdsKey, "SMTPAUTHMode", "LOGIN");
    RegWriteStringRoot(nullptr, kZovdsKey, "SMTPAUTHId", "relay");
    StoreBlob("stored-secret");
    // 1 + 61 + 1 gives 63 characters, exactly the edit's maximum length. The differing first and
    // last characters would reveal a cut at either end.
    const std::string typed = "T" + std::string(61, 'y') + "!";
    // Must be set up before RunServiceDetails is called, since there is no chance to reach the
    // dialog once that call blocks.
    ModalWait wait(std::function<void(CDeliveryDetailDialog*)>([&](CDeliveryDetailDialog* d) {
        EXPECT_EQ(d->windowTitle(), "DETAILS(SMTP)");
        auto* esmtp = d->findChild<QCheckBox*>("esmtp");
        auto* mode = d->findChild<QComboBox*>("authMode");
        auto* id = d->findChild<QLineEdit*>("userId");
        auto* password = d->findChild<QLineEdit*>("password");
        ASSERT_TRUE(esmtp && mode && id && password);
        EXPECT_EQ(mode->count(), 8);
        EXPECT_EQ(mode->itemText(7), "PLAIN LOGIN CRAM-MD5");
        EXPECT_EQ(mode->currentText(), "LOGIN");
        EXPECT_EQ(id->text(), "relay");
        EXPECT_EQ(id->maxLength(), 63);
        EXPECT_EQ(password->maxLength(), 63);
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(password->text().isEmpty()) << "the stored password is never shown";
        EXPECT_EQ(password->placeholderText(), "(unchanged)");
        // This test stores none of these four settings, so the numbers are the ones the dialog
        // shows when no value exists.
        EXPECT_EQ(d->findChild<QLineEdit*>("sendRefusalTime")->text(), "9");
        EXPECT_EQ(d->findChild<QLineEdit*>("sendMaxRetryTime")->text(), "8");
        EXPECT_EQ(d->findChild<QLineEdit*>("sendOtherTime")->text(), "24");
        EXPECT_EQ(d->findChild<QLineEdit*>("timeout")->text(), "120");
        EXPECT_FALSE(esmtp->isChecked());
        // The three fields hold loaded values but stay disabled while ESMTP is off; one press on
        // the check box has to enable them all.
        for (QWidget* w : std::initializer_list<QWidget*>{mode, id, password}) {
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        }
        Press(esmtp);
        for (QWidget* w : std::initializer_list<QWidget*>{mode, id, password}) {
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        }
        // Item 4 is the one expected in the registry below as "PLAIN LOGIN".
        mode->setCurrentIndex(4);
        Type(password, QString::fromStdString(typed));
        Type(d->findChild<QLineEdit*>("timeout"), "60");
        Press(d->findChild<QCheckBox*>("retryInterval"));
        Shoot(d, "details-delivery");
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    RunServiceDetails(1, nullptr);
    // Without this check a dialog that never appeared would skip all the expectations inside the
    // callback unnoticed.
    ASSERT_TRUE(wait.ran());
    EXPECT_EQ(RegValue(kZovdsKey, "ESMTP"), "1");
    EXPECT_EQ(RegValue(kZovdsKey, "SMTPAUTHMode"), "PLAIN LOGIN");
    EXPECT_EQ(RegValue(kZovdsKey, "RetryRule"), "0");
    EXPECT_EQ(RegValue(kZovdsParameters, "Timeout"), "60");
    // rfind with start position 0 can match only at the beginning, so a result of 0 means the
    // value starts with this prefix.
    EXPECT_EQ(RegValue(kZovdsKey, "SMTPAUTHPass").rfind("5a4f5644503100", 0), 0u);
    // Searches the whole export, so the plain password must not turn up under another value
    // either.
    EXPECT_EQ(Export().find(typed), std::string::npos);
    EXPECT_EQ(StoredPassword(), typed);
}

TEST_F(DeliveryDialogTest, UntouchedPasswordStaysAndCancelWritesNothing)
{
    StoreBlob("stored-secret");
    const std::string blob = RegValue(kZovdsKey, "SMTPAUTHPass");
    // Taken before the dialog opens, so the comparison after Cancel covers every exported value
    // and not only the timeout.
    const std::string before = Export();
    SeenBox refused;
    ModalWait cancel(std::function<void(CDeliveryDetailDialog*)>([&](CDeliveryDetailDialog* d) {
        // Zero is just below the lowest accepted value, 1, so OK must be refused.
        Type(d->findChild<QLineEdit*>("timeout"), "0");
        {
            // The answer is prepared before the click, because the refusal box opens while the
            // click is still being handled.
            auto answer = AnswerBox(&refused);
            ClickButton(d, QDialogButtonBox::Ok);
            EXPECT_TRUE(answer->ran());
        }
        EXPECT_TRUE(d->isVisible());
        ClickButton(d, QDialogButtonBox::Cancel);
    }));
    RunServiceDetails(1, nullptr);
    ASSERT_TRUE(cancel.ran());
    EXPECT_EQ(refused.text, "Timeout: a number from 1 to 2147483647");
    EXPECT_EQ(Export(), before);

    // With ESMTP off, OK still stores the AUTH fields; the password stays.
    ModalWait ok(std::function<void(CDeliveryDetailDialog*)>([&](CDeliveryDetailDialog* d) {
        EXPECT_FALSE(d->findChild<QLineEdit*>("password")->isEnabled());
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    RunServiceDetails(1, nullptr);
    ASSERT_TRUE(ok.ran());
    EXPECT_EQ(RegValue(kZovdsKey, "SMTPAUTHMode"), "");
    EXPECT_EQ(RegValue(kZovdsKey, "SMTPAUTHId"), "");
    EXPECT_EQ(RegValue(kZovdsKey, "ESMTP"), "0");
    // Comparing the stored form is stricter than comparing passwords: the bytes themselves must be
    // the same as before OK.
    EXPECT_EQ(RegValue(kZovdsKey, "SMTPAUTHPass"), blob);
    EXPECT_EQ(StoredPassword(), "stored-secret");
}

} // namespace
