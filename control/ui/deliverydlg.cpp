// The delivery agent's details dialog: the ESMTP and SMTP AUTH fields and
// the retry schedule. The password edit is masked, starts empty and marks
// the password as typed on the first edit.
#include "control/ui/deliverydlg.h"
#include "control/ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Shows the values of a model in a modal dialog and writes the widgets back into it. The
// constructor fills the widgets through LoadValues; StoreValues runs on OK and at each click on
// the ESMTP box, because the model decides whether the authentication fields are enabled. The
// password goes one way only, from the edit to the model, and only once it has been typed. Run
// opens the dialog and reports whether OK passed the model's check.
constexpr int kNumberChars = 10;

QCheckBox* Check(QWidget* parent, const char* name, const char* text)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    return c;
}

std::string S(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

} // namespace

CDeliveryDetailDialog::CDeliveryDetailDialog(CDeliveryDetailDlg& model, QWidget* parent)
    : QDialog(parent), model_(model)
{
    setWindowTitle(kDeliveryDetailTitle);
    esmtp_ = Check(this, "esmtp", "Send of ESMTP");
    authModeLabel_ = new QLabel("SMTP authentication way", this);
    authMode_ = new QComboBox(this);
    authMode_->setObjectName("authMode");
    // The user may type a mode that is not in the list; NoInsert keeps such a text from being
    // added to the items. The box has a line edit only once it is editable, so the length limit
    // below depends on this call.
    authMode_->setEditable(true);
    authMode_->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& item : AuthModeItems()) {
        authMode_->addItem(Q(item));
    }
    authMode_->lineEdit()->setMaxLength(kAuthTextChars);
    userIdLabel_ = new QLabel("USER ID", this);
    userId_ = NamedEdit(this, "userId", kAuthTextChars);
    passwordLabel_ = new QLabel("PASSWORD", this);
    password_ = NamedEdit(this, "password", kAuthTextChars);
    password_->setEchoMode(QLineEdit::Password);
    retryInterval_ = Check(this, "retryInterval", "With the retrial interval.");
    sendRefusalTime_ = NamedEdit(this, "sendRefusalTime", kNumberChars);
    sendMaxRetryTime_ = NamedEdit(this, "sendMaxRetryTime", kNumberChars);
    sendOtherTime_ = NamedEdit(this, "sendOtherTime", kNumberChars);
    timeout_ = NamedEdit(this, "timeout", kNumberChars);

    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(esmtp_, row++, 0, 1, 3);
    grid->addWidget(authModeLabel_, row, 0);
    grid->addWidget(authMode_, row++, 1, 1, 2);
    grid->addWidget(userIdLabel_, row, 0);
    grid->addWidget(userId_, row++, 1, 1, 2);
    grid->addWidget(passwordLabel_, row, 0);
    grid->addWidget(password_, row++, 1, 1, 2);
    grid->addWidget(retryInterval_, row++, 0, 1, 3);
    const struct {
        const char* label;
        QLineEdit* edit;
        const char* unit;
    } numbers[] = {
        {"Retrial number of times.(refusal)", sendRefusalTime_, "times"},
        {"Retrial period.(abnormal stop)", sendMaxRetryTime_, "(h)"},
        {"Retrial period.(no response)", sendOtherTime_, "(h)"},
        {"Retrial interval.", timeout_, "(s)"},
    };
    // The row counter advances with the last widget of each row, so label, edit and unit share one
    // row.
    for (const auto& n : numbers) {
        n.edit->setAlignment(Qt::AlignRight);
        grid->addWidget(new QLabel(n.label, this), row, 0);
        grid->addWidget(n.edit, row, 1);
        grid->addWidget(new QLabel(n.unit, this), row++, 2);
    }
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(box);

    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // clicked is not emitted by setChecked, so LoadValues cannot set off a store while the widgets
    // are only half filled.
    connect(esmtp_, &QCheckBox::clicked, this, [this] { OnSendEsmtp(); });
    // Any user edit counts, even one that ends in an empty text; the clear in LoadValues does not.
    connect(password_, &QLineEdit::textEdited, this, [this] {
        model_.Values().passwordEdited = true;
        password_->setPlaceholderText("");
    });
    // The load has to come first: OnSendEsmtp begins by storing the widgets, and empty ones would
    // overwrite the model's values.
    LoadValues();
    OnSendEsmtp();
}

void CDeliveryDetailDialog::StoreValues()
{
    DeliveryDetailValues& v = model_.Values();
    v.esmtp = esmtp_->isChecked();
    v.authMode = authMode_->currentText().toStdString();
    v.userId = S(userId_);
    // Without a typed password the empty edit says nothing about the stored one, so the model's
    // password is left alone.
    if (v.passwordEdited) {
        WipeText(v.password);
        v.password = S(password_);
    }
    v.retryInterval = retryInterval_->isChecked();
    v.sendRefusalTime = S(sendRefusalTime_);
    v.sendMaxRetryTime = S(sendMaxRetryTime_);
    v.sendOtherTime = S(sendOtherTime_);
    v.timeout = S(timeout_);
}

void CDeliveryDetailDialog::LoadValues()
{
    const DeliveryDetailValues& v = model_.Values();
    esmtp_->setChecked(v.esmtp);
    authMode_->setCurrentText(Q(v.authMode));
    userId_->setText(Q(v.userId));
    password_->clear();
    // The hint tells a stored password from none, as the edit is empty in both cases.
    password_->setPlaceholderText(v.passwordStored && !v.passwordEdited ? "(unchanged)" : "");
    retryInterval_->setChecked(v.retryInterval);
    sendRefusalTime_->setText(Q(v.sendRefusalTime));
    sendMaxRetryTime_->setText(Q(v.sendMaxRetryTime));
    sendOtherTime_->setText(Q(v.sendOtherTime));
    timeout_->setText(Q(v.timeout));
}

void CDeliveryDetailDialog::OnSendEsmtp()
{
    // The model must know the new state of the box before it is asked about the fields.
    StoreValues();
    const bool on = model_.AuthFieldsEnabled();
    for (QWidget* w : std::initializer_list<QWidget*>{authModeLabel_, authMode_, userIdLabel_, userId_,
                                                      passwordLabel_, password_}) {
        // Disabled fields keep their texts, and StoreValues still copies them.
        w->setEnabled(on);
    }
}

void CDeliveryDetailDialog::accept()
{
    // When CheckOK refuses, the dialog stays open with the texts as typed. An ESMTP click also
    // stores into the model, so Run's result, not the model's content, tells whether OK was
    // passed.
    StoreValues();
    if (model_.CheckOK()) {
        QDialog::accept();
    }
}

bool QtDeliveryDialog::Run(CDeliveryDetailDlg& dialog)
{
    CDeliveryDetailDialog d(dialog, parent_);
    return d.exec() == QDialog::Accepted;
}
