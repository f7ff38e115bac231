// The sheet's pages in tab order: each entry's tab text and how its Qt
// page is made, at the page's first activation.
#pragma once
#include <QWidget>

#include <functional>
#include <vector>

#include "control/ui/qtpage.h"

struct PanelPageEntry {
    const char* tab;
    std::function<QtControlPage*(PanelContext& context, QWidget* parent)> make;
};

const std::vector<PanelPageEntry>& PanelPageTable();
