// QMessageBox for ManagerMessageBox (the account manager and the control
// panel): MB_OK, MB_OKCANCEL, MB_YESNO and the
// exclamation and stop icons; the answer as the ID of the button chosen.
#include "manager/ui/qtmessageport.h"

#include <QApplication>
#include <QMessageBox>

// Builds the box from two bit groups of type, blocks in exec() until it is answered and turns the
// Qt button into a Win32 ID. Escape counts as the escape button set below: IDCANCEL, IDNO or IDOK.
int QtMessagePort::Show(const std::string& text, const std::string& caption, unsigned type)
{
    // An open dialog comes first as parent, so that a box raised from inside it lies over that
    // dialog and not behind it.
    QMessageBox box(QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                      : QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(caption.empty() ? MessageAppTitle() : caption));
    box.setText(QString::fromStdString(text));
    // Type 0x31, for example, splits into icon 0x30 (exclamation) and buttons 0x1 (OK and Cancel).
    unsigned icon = type & 0x00F0;
    box.setIcon(icon == MB_ICONEXCLAMATION ? QMessageBox::Warning
                : icon == MB_ICONSTOP      ? QMessageBox::Critical
                                           : QMessageBox::NoIcon);
    switch (type & 0x000F) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    // Other button groups also end here, with a lone OK.
    default:
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDOK;
    }
}
