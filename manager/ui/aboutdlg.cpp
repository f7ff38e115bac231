// The About box: the program icon, the version line built from the
// product name and the version constant, and an OK button.
#include "manager/ui/aboutdlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>

#include "manager/core/document.h"

QString CAboutDlg::VersionLine()
{
    return QString::fromStdString(std::string(kManagerProduct) + " (" + ManagerVersion() + ")");
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Account Manager");
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    auto* version = new QLabel(VersionLine(), this);
    version->setObjectName("version");
    auto* note = new QLabel("Accounts, domains and mailing lists of the mail server.", this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* grid = new QGridLayout(this);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(version, 0, 1);
    grid->addWidget(note, 1, 1);
    grid->addWidget(buttons, 2, 0, 1, 2);
}
