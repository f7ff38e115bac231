// The progress window of long operations: frameless, a text above a
// progress bar, centred on its owner, shown modeless.
#pragma once
#include <QDialog>

#include <cstdint>
#include <string>

class QLabel;
class QProgressBar;

class CLoadingDlg : public QDialog {
public:
    CLoadingDlg(const std::string& text, QWidget* owner);

    // The bar holds a 32-bit range; above what an int holds it counts in
    // scaled steps.
    void SetRange(uint32_t upper);
    void SetPos(uint32_t pos);

    QProgressBar* Bar() const { return bar_; }
    QString Text() const;
    // How often the bar has been painted (the loaders' pauses let it paint).
    int BarPaints() const { return barPaints_; }
    int PaintedValue() const { return paintedValue_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CentreOnOwner();
    QLabel* text_;
    QProgressBar* bar_;
    int shift_ = 0;
    int barPaints_ = 0;
    int paintedValue_ = -1;
};
