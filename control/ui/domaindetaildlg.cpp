// "Detail": OK hands the values to the page's check and stays open while it
// refuses them.
#include "control/ui/domaindetaildlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Shows a domain's details in a modal dialog in which only the account limit can be changed. The
// values passed in are kept as a copy, and Values returns that copy with the limit as typed. OK
// passes this result to the caller's check and closes the dialog only if it agrees. Run writes to
// the caller's values after such an OK and at no other time.
QLineEdit* ShownEdit(QWidget* parent, const char* name, const std::string& text)
{
    auto* e = new QLineEdit(QString::fromStdString(text), parent);
    e->setObjectName(name);
    return e;
}
} // namespace

CDomainDetailDlg::CDomainDetailDlg(const DomainDetailValues& values, DomainDetailCheck check, QWidget* parent)
    : QDialog(parent), shown_(values), check_(std::move(check))
{
    setWindowTitle("Detail");
    auto* domain = new QLabel(QString::fromStdString(values.domain), this);
    domain->setObjectName("domainName");
    limit_ = ShownEdit(this, "accountLimit", values.accountLimit);

    auto* mailbox = new QGroupBox("Selecting a mailbox", this);
    mailbox->setObjectName("mailbox");
    // Both buttons have mailbox as parent, so checking one clears the other. A stored choice of 1
    // checks the separate box, and any other number the common one.
    auto* common = new QRadioButton("Common box. (Not separates.)", mailbox);
    common->setObjectName("commonBox");
    auto* separate = new QRadioButton("Separate in the connection Domain or IP.", mailbox);
    separate->setObjectName("separateBox");
    (values.mailboxChoice == 1 ? separate : common)->setChecked(true);
    auto* boxForm = new QFormLayout;
    boxForm->addRow(common);
    boxForm->addRow(separate);
    boxForm->addRow("IP Address(SMTP)", ShownEdit(mailbox, "smtpAddress", values.smtpAddress));
    boxForm->addRow("IP Address(POP3)", ShownEdit(mailbox, "pop3Address", values.pop3Address));
    boxForm->addRow("IP Address(IMAP4)", ShownEdit(mailbox, "imap4Address", values.imap4Address));
    boxForm->addRow("Folder name", ShownEdit(mailbox, "folder", values.folder));
    mailbox->setLayout(boxForm);
    // The common mailbox is the only one the services serve: the choice
    // and its fields are shown as stored.
    mailbox->setEnabled(false);

    auto* form = new QFormLayout;
    form->addRow(domain);
    form->addRow("Number of accounts to permit. (0 = unlimit)", limit_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(mailbox);
    layout->addWidget(buttons);
    limit_->setFocus();
}

DomainDetailValues CDomainDetailDlg::Values() const
{
    // Starting from the copy returns the domain and the disabled mailbox fields exactly as they
    // came in, without reading their widgets.
    DomainDetailValues v = shown_;
    v.accountLimit = limit_->text().toStdString();
    return v;
}

void CDomainDetailDlg::accept()
{
    // A dialog built without a check accepts at once; the test also keeps an empty check_ from
    // being called.
    if (check_ && !check_(Values())) {
        return;
    }
    QDialog::accept();
}

bool QtDomainDetailDialog::Run(DomainDetailValues& values, const DomainDetailCheck& check)
{
    CDomainDetailDlg dlg(values, check, parent_);
    // exec blocks until the dialog closes. On Cancel the caller's values are left untouched.
    if (dlg.exec() != QDialog::Accepted) {
        return false;
    }
    values = dlg.Values();
    return true;
}
