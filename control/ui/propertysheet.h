// The control panel's property sheet: one tab a page of the table, each
// page made at its first showing, OK and Apply over every page made so
// far, Cancel writing nothing.
#pragma once
#include <QDialog>

#include <vector>

#include "control/core/sheet.h"
#include "control/ui/pagetable.h"

class QDialogButtonBox;
class QPushButton;
class QTabWidget;

class QtPropertySheet : public QDialog {
public:
    QtPropertySheet(PanelContext& context, const std::vector<PanelPageEntry>& pages, QWidget* parent = nullptr);

    QTabWidget* Tabs() const { return tabs_; }
    // Null until the tab was first shown.
    QtControlPage* Page(int tab) const;
    // What OK and Apply do: false when a page refused (it is shown then).
    bool ApplyPages();

private:
    void OnTab(int tab);

    PanelContext& context_;
    std::vector<PanelPageEntry> entries_;
    std::vector<QtControlPage*> pages_;
    PanelSheet sheet_;
    QTabWidget* tabs_;
    QDialogButtonBox* buttons_;
    QPushButton* apply_;
};
