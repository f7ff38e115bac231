// The Domain page's "Detail" dialog: only the account limit can be edited;
// the mailbox choice, the addresses and the folder are shown as stored.
#pragma once
#include <QDialog>

#include "control/core/domaindetail.h"

class QLineEdit;
class QRadioButton;

class CDomainDetailDlg : public QDialog {
public:
    CDomainDetailDlg(const DomainDetailValues& values, DomainDetailCheck check, QWidget* parent = nullptr);
    DomainDetailValues Values() const;
    void accept() override;

private:
    DomainDetailValues shown_;
    DomainDetailCheck check_;
    QLineEdit* limit_;
};

// Runs CDomainDetailDlg modally over `parent`.
class QtDomainDetailDialog : public DomainDetailDialog {
public:
    explicit QtDomainDetailDialog(QWidget* parent) : parent_(parent) {}
    bool Run(DomainDetailValues& values, const DomainDetailCheck& check) override;

private:
    QWidget* parent_;
};
