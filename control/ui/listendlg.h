// The listen dialog of the receiver and the access servers: the connection
// limit, the listen mode and the two side-by-side lists of addresses and
// ports over the core model CListenDetailDlg.
#pragma once
#include <QDialog>

#include "control/core/listendetail.h"

class QButtonGroup;
class QLineEdit;
class QListWidget;

class CListenDetailDialog : public QDialog {
public:
    CListenDetailDialog(CListenDetailDlg& model, QWidget* parent = nullptr);
    void accept() override;

private:
    // Widgets into the model's values, and back.
    void StoreValues();
    void LoadValues();
    void OnAdd();
    void OnDelete();
    // A row chosen in one list is chosen in the other.
    void SelectRow(int row);

    CListenDetailDlg& model_;
    QLineEdit* acceptLimit_;
    QButtonGroup* mode_;
    QListWidget* addresses_;
    QListWidget* ports_;
    QLineEdit* address_;
    QLineEdit* port_;
};

// The port for the core launchers: the dialog modal over `parent`.
class QtListenDialog : public ListenDialog {
public:
    explicit QtListenDialog(QWidget* parent) : parent_(parent) {}
    bool Run(CListenDetailDlg& dialog) override;

private:
    QWidget* parent_;
};
