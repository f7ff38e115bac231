// "Setup AUTH File": one password-style field of at most 14 characters.
#include "manager/ui/authfiledlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

CAuthFileDlg::CAuthFileDlg(const std::string& password, DialogCheck<std::string> check, QWidget* parent)
    : QDialog(parent), check_(std::move(check))
{
    setWindowTitle("Setup AUTH File");
    password_ = new QLineEdit(QString::fromStdString(password), this);
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaxLength(14);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout(this);
    form->addRow("Password", password_);
    form->addRow(buttons);
}

std::string CAuthFileDlg::Password() const
{
    return password_->text().toStdString();
}

void CAuthFileDlg::accept()
{
    if (check_ && !check_(Password())) {
        return;
    }
    QDialog::accept();
}
