// The alias dialog and its port (see aliasdlg.h).
#include "manager/ui/aliasdlg.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFormLayout>
#include <QLineEdit>

#include "common/aliasrecord/aliasrecord.h"
#include "common/namecheck/namecheck.h"
#include "common/winaccount/messageport.h"

namespace {

QLineEdit* MakeEdit(const std::string& text, const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(QString::fromStdString(text), parent);
    edit->setObjectName(name);
    // The manager's buffers; the OK check tells about longer texts.
    edit->setMaxLength(static_cast<int>(kMaxAliasTextChars));
    return edit;
}

} // namespace

CAliasDlg::CAliasDlg(const AliasDialogValues& values, DialogCheck<AliasDialogValues> check, QWidget* parent)
    : QDialog(parent), check_(std::move(check))
{
    setWindowTitle("Aliases");
    alias_ = MakeEdit(values.alias, "alias", this);
    target_ = MakeEdit(values.target, "address", this);
    alias_->installEventFilter(this);
    target_->installEventFilter(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout(this);
    form->addRow("Aliases", alias_);
    form->addRow("Address", target_);
    form->addRow(buttons);
    setMinimumWidth(360);
}

AliasDialogValues CAliasDlg::Values() const
{
    AliasDialogValues v;
    v.alias = alias_->text().toStdString();
    v.target = target_->text().toStdString();
    return v;
}

bool CAliasDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        // Focus that leaves for a window of its own (a box of these very
        // warnings, a menu) is no move to another field.
        Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            std::string text = static_cast<QLineEdit*>(watched)->text().toStdString();
            if (watched == alias_) {
                CheckAliasName(text, ManagerMessagePort());
            } else if (watched == target_) {
                CheckAliasAddress(text, ManagerMessagePort());
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CAliasDlg::accept()
{
    if (check_ && !check_(Values())) {
        return;
    }
    QDialog::accept();
}

bool QtAliasDialog::Run(AliasDialogValues& values, const DialogCheck<AliasDialogValues>& check)
{
    CAliasDlg dlg(values, check, parent_);
    if (dlg.exec() != QDialog::Accepted) {
        return false;
    }
    values = dlg.Values();
    return true;
}
