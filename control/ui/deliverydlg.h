// The delivery agent's details dialog over the core model
// CDeliveryDetailDlg. PASSWORD starts empty: the stored password is never
// put into a widget, and only a typed one replaces it.
#pragma once
#include <QDialog>

#include "control/core/deliverydetail.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class CDeliveryDetailDialog : public QDialog {
public:
    CDeliveryDetailDialog(CDeliveryDetailDlg& model, QWidget* parent = nullptr);
    void accept() override;

private:
    void StoreValues();
    void LoadValues();
    // "Send of ESMTP" enables the authentication fields.
    void OnSendEsmtp();

    CDeliveryDetailDlg& model_;
    QCheckBox* esmtp_;
    QLabel* authModeLabel_;
    QComboBox* authMode_;
    QLabel* userIdLabel_;
    QLineEdit* userId_;
    QLabel* passwordLabel_;
    QLineEdit* password_;
    QCheckBox* retryInterval_;
    QLineEdit* sendRefusalTime_;
    QLineEdit* sendMaxRetryTime_;
    QLineEdit* sendOtherTime_;
    QLineEdit* timeout_;
};

class QtDeliveryDialog : public DeliveryDialog {
public:
    explicit QtDeliveryDialog(QWidget* parent) : parent_(parent) {}
    bool Run(CDeliveryDetailDlg& dialog) override;

private:
    QWidget* parent_;
};
