// The property sheet's rules without a toolkit: a page is made at its
// first activation, shown at each, and OK or Apply checks every page made
// so far before any of them writes.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "control/core/page.h"

// A page as the sheet drives it: its core and, in a front end, the moves
// of its widgets' values in and out of that core.
class SheetPage {
public:
    virtual ~SheetPage() = default;
    virtual ControlPage& Core() = 0;
    virtual void StoreToCore() {}
    virtual void LoadFromCore() {}
};

class PanelSheet {
public:
    // `make` creates the page of a tab (0-based) at its first activation.
    using Maker = std::function<std::unique_ptr<SheetPage>(int tab)>;
    PanelSheet(int tabs, Maker make);

    int Tabs() const { return static_cast<int>(pages_.size()); }
    int Current() const { return current_; }
    // Null until the tab was first activated.
    SheetPage* Page(int tab) const;

    // Shows `tab`: the first time the page is made, OnInitDialog runs and
    // the widgets take its values; then at every showing OnSetActive runs
    // on the page's current values.
    SheetPage* Activate(int tab);

    // OK and Apply. Each page made so far, in tab order, stores its
    // widgets and is checked; the first refusal returns its tab and
    // nothing is written. Otherwise every such page applies in tab order
    // and -1 is returned.
    int Apply();

private:
    Maker make_;
    std::vector<std::unique_ptr<SheetPage>> pages_;
    int current_ = -1;
};
