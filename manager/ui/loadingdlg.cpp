// The frameless progress window; the owner's pumping of paint events is
// what repaints it while an operation runs in the interface thread.
#include "manager/ui/loadingdlg.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <climits>

// Shows the progress of a long operation as a text above a bar. The bar starts with the range 0 to
// 0, which Qt draws as a busy indicator, until SetRange gives it an end. SetPos scales by the
// shift SetRange chose, so the range has to be set first. An event filter on the bar records its
// paints.
CLoadingDlg::CLoadingDlg(const std::string& text, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName("loadingDlg");
    text_ = new QLabel(QString::fromStdString(text.empty() ? "loading......" : text), this);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 0);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(bar_);
    setFixedSize(225, 91); // 150 x 56 dialog units
    CentreOnOwner();
}

QString CLoadingDlg::Text() const
{
    return text_->text();
}

void CLoadingDlg::CentreOnOwner()
{
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area = owner ? owner->frameGeometry() : (screen() ? screen()->availableGeometry() : QRect());
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void CLoadingDlg::SetRange(uint32_t upper)
{
    shift_ = 0;
    // An upper of 3,000,000,000 exceeds INT_MAX, so shift_ becomes 1 and the bar ends at
    // 1,500,000,000; position 2,000,000,000 is then set as 1,000,000,000.
    while ((upper >> shift_) > static_cast<uint32_t>(INT_MAX)) {
        ++shift_;
    }
    bar_->setRange(0, static_cast<int>(upper >> shift_));
}

void CLoadingDlg::SetPos(uint32_t pos)
{
    bar_->setValue(static_cast<int>(pos >> shift_));
}

bool CLoadingDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The filter runs before the bar handles the event, so the value noted is the one about to be
    // drawn.
    if (watched == bar_ && event->type() == QEvent::Paint) {
        ++barPaints_;
        paintedValue_ = bar_->value();
    }
    return QDialog::eventFilter(watched, event);
}
