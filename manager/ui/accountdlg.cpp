// "Account": the core checks the values on OK (the dialog stays open while
// it refuses); the name is also checked, as a warning, when its field
// loses the focus.
#include "manager/ui/accountdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/namecheck/namecheck.h"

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

QCheckBox* Check(QWidget* parent, const char* name, const char* text, bool on)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    c->setChecked(on);
    return c;
}
} // namespace

CAccountDlg::CAccountDlg(const AccountDialogValues& values, DialogCheck<AccountDialogValues> check,
                         FolderBrowser browse, QWidget* parent)
    : QDialog(parent), check_(std::move(check)), browse_(std::move(browse))
{
    setWindowTitle("Account");
    account_ = Edit(this, "account", values.account, 20);
    password_ = Edit(this, "password", values.password, 14);
    password_->setEchoMode(QLineEdit::Password);
    fullName_ = Edit(this, "fullName", values.fullName, 30);
    homeDir_ = Edit(this, "homeDir", values.homeDir, 50);
    domain_ = Edit(this, "domain", values.domain, 63);
    boxLimit_ = Edit(this, "boxLimit", values.boxLimit, 0);
    authFile_ = Check(this, "authFile", "Setup AUTH File", values.authFile);
    pop3Off_ = Check(this, "pop3Off", "Disable POP3", values.pop3Off);
    imap4Off_ = Check(this, "imap4Off", "Disable IMAP4", values.imap4Off);
    shared_ = Edit(this, "sharedFolder", values.sharedFolder, 0);
    writable_ = Check(this, "sharedWritable", "Write enable.", values.sharedWritable);
    view_ = new QPushButton("View", this);
    view_->setObjectName("view");
    view_->setAutoDefault(false);
    connect(view_, &QPushButton::clicked, this, &CAccountDlg::BrowseSharedFolder);

    auto* limitRow = new QHBoxLayout;
    limitRow->addWidget(boxLimit_);
    limitRow->addWidget(new QLabel("byte", this));
    auto* sharedRow = new QHBoxLayout;
    sharedRow->addWidget(shared_);
    sharedRow->addWidget(view_);

    auto* form = new QFormLayout;
    form->addRow("Account", account_);
    form->addRow("Password", password_);
    form->addRow("Full name", fullName_);
    form->addRow("Home dir", homeDir_);
    form->addRow("Domain", domain_);
    form->addRow("Mailbox size limit", limitRow);
    form->addRow(authFile_);
    form->addRow(pop3Off_);
    form->addRow(imap4Off_);
    form->addRow("'#shared/' folder :", sharedRow);
    form->addRow(writable_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    account_->installEventFilter(this);
}

AccountDialogValues CAccountDlg::Values() const
{
    AccountDialogValues v;
    v.account = account_->text().toStdString();
    v.password = password_->text().toStdString();
    v.fullName = fullName_->text().toStdString();
    v.homeDir = homeDir_->text().toStdString();
    v.domain = domain_->text().toStdString();
    v.boxLimit = boxLimit_->text().toStdString();
    v.authFile = authFile_->isChecked();
    v.pop3Off = pop3Off_->isChecked();
    v.imap4Off = imap4Off_->isChecked();
    v.sharedFolder = shared_->text().toStdString();
    v.sharedWritable = writable_->isChecked();
    return v;
}

void CAccountDlg::accept()
{
    if (check_ && !check_(Values())) {
        return;
    }
    QDialog::accept();
}

// The folder chosen always gets a "/" appended: the shared-folder root is
// kept as a directory prefix.
void CAccountDlg::BrowseSharedFolder()
{
    if (!browse_) {
        return;
    }
    if (std::optional<std::string> folder = browse_()) {
        shared_->setText(QString::fromStdString(*folder + "/"));
    }
}

void CAccountDlg::CheckAccountName()
{
    CheckNameText(account_->text().toStdString(), NameSet::Account, ManagerMessagePort());
}

// Only a move of the focus within the dialog checks the name: a box or
// another window taking the focus would otherwise warn again and again, and
// a press of Cancel needs no warning.
bool CAccountDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == account_ && event->type() == QEvent::FocusOut) {
        auto reason = static_cast<QFocusEvent*>(event)->reason();
        bool inDialog = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                        reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason;
        if (inDialog && QApplication::focusWidget() != cancel_) {
            CheckAccountName();
        }
    }
    return QDialog::eventFilter(watched, event);
}
