// "Aliases": the alias text and its target, each warned about by the name
// rule when it loses the focus; OK runs the core's check.
#pragma once
#include <QDialog>

#include "manager/core/aliasdialog.h"

class QLineEdit;

class CAliasDlg : public QDialog {
public:
    CAliasDlg(const AliasDialogValues& values, DialogCheck<AliasDialogValues> check, QWidget* parent = nullptr);
    AliasDialogValues Values() const;
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DialogCheck<AliasDialogValues> check_;
    QLineEdit* alias_;
    QLineEdit* target_;
};

// The alias dialog port of the front end: a CAliasDlg owned by `parent`.
class QtAliasDialog : public AliasDialogPort {
public:
    void SetParent(QWidget* parent) { parent_ = parent; }
    bool Run(AliasDialogValues& values, const DialogCheck<AliasDialogValues>& check) override;

private:
    QWidget* parent_ = nullptr;
};
