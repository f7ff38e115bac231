// "Setup AUTH File": the password for the SMTP AUTH file.
#pragma once
#include <QDialog>

#include <string>

#include "manager/core/managerui.h"

class QLineEdit;

class CAuthFileDlg : public QDialog {
public:
    CAuthFileDlg(const std::string& password, DialogCheck<std::string> check, QWidget* parent = nullptr);
    std::string Password() const;
    void accept() override;

private:
    DialogCheck<std::string> check_;
    QLineEdit* password_;
};
