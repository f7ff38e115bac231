// "Select user manager.": the account kind, the PDC and the local group of
// the mail users; OK runs the set-up's check and stays open on refusal.
#include "manager/ui/accountmodeform.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// The group list is filled from the PDC typed so far each time it drops
// down, as the administrator may have changed the PDC meanwhile.
class GroupCombo : public QComboBox {
public:
    explicit GroupCombo(QWidget* parent) : QComboBox(parent) {}
    std::function<void()> beforePopup;
    void showPopup() override
    {
        if (beforePopup) {
            beforePopup();
        }
        QComboBox::showPopup();
    }
};

CSelectUserManagerDlg::CSelectUserManagerDlg(const AccountModeValues& values, GroupFiller fillGroups,
                                             AccountModeCheck check, QWidget* parent)
    : QDialog(parent), fillGroups_(std::move(fillGroups)), check_(std::move(check))
{
    setWindowTitle("Select user manager.");
    windowsAccount_ = new QRadioButton("Windows account", this);
    windowsAccount_->setObjectName("windowsAccount");
    zovAccount_ = new QRadioButton("ZOV account", this);
    zovAccount_->setObjectName("zovAccount");
    pdc_ = new QLineEdit(QString::fromStdString(values.pdc), this);
    pdc_->setObjectName("pdc");
    pdc_->setMaxLength(static_cast<int>(kMaxMembershipChars));
    view_ = new QPushButton("View", this);
    view_->setObjectName("view");
    view_->setAutoDefault(false);
    group_ = new GroupCombo(this);
    group_->setObjectName("localGroup");
    group_->setEditable(true);
    group_->setInsertPolicy(QComboBox::NoInsert);
    group_->setCompleter(nullptr);
    group_->lineEdit()->setMaxLength(static_cast<int>(kMaxMailGroupChars));
    exportForm_ = new QComboBox(this);
    exportForm_->setObjectName("exportForm");
    exportForm_->addItems({"Encode", "Plain"});
    exportForm_->setCurrentText(QString::fromStdString(values.exportForm));

    auto* kind = new QGroupBox("Account", this);
    auto* kindLayout = new QVBoxLayout(kind);
    kindLayout->addWidget(windowsAccount_);
    kindLayout->addWidget(zovAccount_);

    auto* pdcLabel = new QLabel("PDC", this);
    auto* groupLabel = new QLabel("Local Group", this);
    auto* exportLabel = new QLabel("Exporting password form", this);
    auto* grid = new QGridLayout;
    grid->addWidget(pdcLabel, 0, 0);
    grid->addWidget(pdc_, 0, 1);
    grid->addWidget(view_, 0, 2);
    grid->addWidget(groupLabel, 1, 0);
    grid->addWidget(group_, 1, 1, 1, 2);
    grid->addWidget(exportLabel, 2, 0);
    grid->addWidget(exportForm_, 2, 1, 1, 2);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(kind);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    windowsAccount_->setChecked(values.accountKind == 0);
    zovAccount_->setChecked(values.accountKind == 1);
    zovAccount_->setEnabled(false);
    view_->setEnabled(false);
    exportLabel->setEnabled(false);
    exportForm_->setEnabled(false);

    connect(windowsAccount_, &QRadioButton::clicked, this, [this, pdcLabel, groupLabel] {
        pdcLabel->setEnabled(true);
        groupLabel->setEnabled(true);
        OnWindowsAccount();
    });
    group_->beforePopup = [this] {
        QString text = group_->currentText();
        FillGroupList();
        SelectGroupText(text);
    };

    QString group = QString::fromStdString(values.group);
    SelectGroupText(group);
    FillGroupList();
    SelectGroupText(group);
}

void CSelectUserManagerDlg::FillGroupList()
{
    QString text = group_->currentText();
    group_->clear();
    if (fillGroups_) {
        QStringList names;
        for (const std::string& name : fillGroups_(pdc_->text().toStdString())) {
            names << QString::fromStdString(name);
        }
        names.sort(Qt::CaseInsensitive);
        group_->addItems(names);
    }
    group_->setEditText(text);
}

// The first item that begins with `text`, without case, becomes the
// selection; without one the text stays as typed.
void CSelectUserManagerDlg::SelectGroupText(const QString& text)
{
    int at = text.isEmpty() ? -1 : group_->findText(text, Qt::MatchStartsWith);
    if (at >= 0) {
        group_->setCurrentIndex(at);
    } else {
        group_->setCurrentIndex(-1);
        group_->setEditText(text);
    }
}

void CSelectUserManagerDlg::OnWindowsAccount()
{
    pdc_->setEnabled(true);
    view_->setEnabled(false);
    group_->setEnabled(true);
    QString text = group_->currentText();
    FillGroupList();
    SelectGroupText(text);
}

AccountModeValues CSelectUserManagerDlg::Values() const
{
    AccountModeValues v;
    v.accountKind = zovAccount_->isChecked() ? 1 : 0;
    v.pdc = pdc_->text().toStdString();
    v.group = group_->currentText().toStdString();
    v.exportForm = exportForm_->currentText().toStdString();
    return v;
}

void CSelectUserManagerDlg::accept()
{
    if (check_ && !check_(Values())) {
        return;
    }
    QDialog::accept();
}

bool QtAccountModeDialog::Run(AccountModeValues& values, const GroupFiller& fillGroups, const AccountModeCheck& check)
{
    CSelectUserManagerDlg dlg(values, fillGroups, check, parent_);
    if (!title_.isEmpty()) {
        dlg.setWindowTitle(title_);
    }
    if (dlg.exec() != QDialog::Accepted) {
        return false;
    }
    values = dlg.Values();
    return true;
}
