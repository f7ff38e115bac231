// The small widget makers the panel's pages and dialogs share.
#include "control/ui/widgets.h"

// Builds named widgets whose deletion is left to their parent, and rewrites an edit only on a real
// change, since setText moves the cursor to the end and drops the selection and undo history.
QLineEdit* NamedEdit(QWidget* parent, const char* name, int maxLength)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    return e;
}

QPushButton* NamedButton(QWidget* parent, const QString& name, const char* text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

void SetEditText(QLineEdit* edit, const std::string& text)
{
    QString t = QString::fromStdString(text);
    if (edit->text() != t) {
        edit->setText(t);
    }
}
