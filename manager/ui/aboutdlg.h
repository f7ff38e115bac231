// The About box "Account Manager".
#pragma once
#include <QDialog>

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    // "ZOV Account Manager (2.21)".
    static QString VersionLine();
};
