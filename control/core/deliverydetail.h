// The delivery agent's details dialog (CDeliveryDetailDlg, "DETAILS(SMTP)"):
// its retry schedule and its ESMTP and SMTP AUTH use towards other servers.
// The stored password is never read into the dialog: PASSWORD starts empty
// and only a typed one replaces the stored one.
#pragma once
#include <string>
#include <vector>

constexpr const char kDeliveryDetailTitle[] = "DETAILS(SMTP)";
constexpr int kAuthTextChars = 63; // SMTPAUTHMode, SMTPAUTHId, SMTPAUTHPass

// The items of "SMTP authentication way", as the Service page's combo.
const std::vector<std::string>& AuthModeItems();

struct DeliveryDetailValues {
    bool esmtp = false;      // "Send of ESMTP"
    std::string authMode;    // "SMTP authentication way"
    std::string userId;      // "USER ID"
    std::string password;    // "PASSWORD": only what was typed
    bool passwordEdited = false;
    bool passwordStored = false; // a password is stored (its text is not shown)
    bool retryInterval = false;  // "With the retrial interval." (RetryRule 0)
    // As typed: "Retrial number of times.(refusal)", "Retrial
    // period.(abnormal stop)", "Retrial period.(no response)", "Retrial
    // interval."
    std::string sendRefusalTime;
    std::string sendMaxRetryTime;
    std::string sendOtherTime;
    std::string timeout;
};

class CDeliveryDetailDlg {
public:
    CDeliveryDetailDlg() = default;
    ~CDeliveryDetailDlg();
    CDeliveryDetailDlg(const CDeliveryDetailDlg&) = delete;
    CDeliveryDetailDlg& operator=(const CDeliveryDetailDlg&) = delete;

    DeliveryDetailValues& Values() { return values_; }
    // The launcher's reads, with their defaults: SendOtherTime is three
    // times the SendMaxRetryTime read; Timeout comes from ZOVDS\Parameters
    // alone.
    void Load();
    // "Send of ESMTP" enables the authentication fields.
    bool AuthFieldsEnabled() const { return values_.esmtp; }
    // OK's check of every value; false after its box.
    bool CheckOK();
    // OK: Timeout into ZOVDS\Parameters, then SendRefusalTime,
    // SendMaxRetryTime, SendOtherTime, RetryRule, ESMTP, SMTPAUTHMode,
    // SMTPAUTHId and SMTPAUTHPass into ZOVDS (the AUTH fields even with
    // ESMTP off). An untouched password stays as stored (a plain one is
    // stored again protected), a typed one is stored protected. Writes
    // nothing when the values do not pass CheckOK.
    bool OnOK();

private:
    DeliveryDetailValues values_;
};

// The dialog itself (Qt, or a scripted fake in tests).
class DeliveryDialog {
public:
    virtual ~DeliveryDialog() = default;
    // Shows `dialog` modally; OK closes only once CheckOK passes. True for
    // OK, false for Cancel.
    virtual bool Run(CDeliveryDetailDlg& dialog) = 0;
};

// The launcher: reads, runs the dialog, and on OK writes; Cancel writes
// nothing.
void RunDeliveryDetail(DeliveryDialog& dialog);

// Overwrites a secret's bytes before it is released.
void WipeText(std::string& text);
