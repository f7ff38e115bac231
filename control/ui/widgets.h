// The small widget makers the panel's pages and dialogs share: widgets
// named for the tests and the sheet, buttons that never take Enter.
#pragma once
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <string>

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

// An edit named `name`; `maxLength` as QLineEdit's own default unless given.
QLineEdit* NamedEdit(QWidget* parent, const char* name, int maxLength = 32767);

// A push button named `name`; it is no auto-default, so Enter in an edit
// reaches the sheet's OK rather than the nearest button.
QPushButton* NamedButton(QWidget* parent, const QString& name, const char* text);

// The edit's text set only when it differs, so that the cursor and the
// edit's signals stay put while the text is the same.
void SetEditText(QLineEdit* edit, const std::string& text);
