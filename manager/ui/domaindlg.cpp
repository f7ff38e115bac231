// "Domain": OK hands the values to the core's check and stays open while it
// refuses them.
#include "manager/ui/domaindlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
QLineEdit* Edit(QWidget* parent, const char* name, const std::string& text, int maxLength)
{
    auto* e = new QLineEdit(QString::fromStdString(text), parent);
    e->setObjectName(name);
    if (maxLength > 0) {
        e->setMaxLength(maxLength);
    }
    return e;
}
} // namespace

CDomainDlg::CDomainDlg(const DomainDialogValues& values, DialogCheck<DomainDialogValues> check, QWidget* parent)
    : QDialog(parent), shown_(values), check_(std::move(check))
{
    setWindowTitle("Domain");
    name_ = Edit(this, "domain", values.name, 63);
    limit_ = Edit(this, "accountLimit", values.accountLimit, 0);

    auto* mailbox = new QGroupBox("Selecting a mailbox", this);
    common_ = new QRadioButton("Common box. (Not separates.)", mailbox);
    common_->setObjectName("commonBox");
    separate_ = new QRadioButton("Separate in the connection Domain or IP.", mailbox);
    separate_->setObjectName("separateBox");
    (values.mailboxChoice == 1 ? separate_ : common_)->setChecked(true);
    smtp_ = Edit(mailbox, "smtpAddress", values.smtpAddress, 0);
    pop3_ = Edit(mailbox, "pop3Address", values.pop3Address, 0);
    imap4_ = Edit(mailbox, "imap4Address", values.imap4Address, 0);
    folder_ = Edit(mailbox, "folder", values.folder, 256);
    auto* boxForm = new QFormLayout;
    boxForm->addRow(common_);
    boxForm->addRow(separate_);
    boxForm->addRow("IP address(SMTP)", smtp_);
    boxForm->addRow("IP address(POP3)", pop3_);
    boxForm->addRow("IP address(IMAP4)", imap4_);
    boxForm->addRow("Folder name", folder_);
    mailbox->setLayout(boxForm);
    // Every domain uses the common mailbox here: the whole group is shown
    // as loaded and cannot be changed.
    mailbox->setEnabled(false);

    auto* form = new QFormLayout;
    form->addRow("Domain", name_);
    form->addRow("Number of accounts to permit. (0 = unlimit)", limit_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(mailbox);
    layout->addWidget(buttons);
}

DomainDialogValues CDomainDlg::Values() const
{
    DomainDialogValues v = shown_;
    v.name = name_->text().toStdString();
    v.accountLimit = limit_->text().toStdString();
    v.mailboxChoice = separate_->isChecked() ? 1 : 0;
    v.smtpAddress = smtp_->text().toStdString();
    v.pop3Address = pop3_->text().toStdString();
    v.imap4Address = imap4_->text().toStdString();
    v.folder = folder_->text().toStdString();
    return v;
}

void CDomainDlg::accept()
{
    if (check_ && !check_(Values())) {
        return;
    }
    QDialog::accept();
}
