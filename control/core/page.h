// A page of the control panel's property sheet, without a toolkit: the
// values it edits and the work of its first showing, its showings and the
// sheet's OK or Apply. The Qt page (control/ui/qtpage.h) binds widgets to
// it; tests drive it directly.
#pragma once
#include <string>

#include "control/core/settings.h"

// What every page shares for one run of the sheet.
struct PanelContext {
    PanelSettings settings;     // the start-up load (LoadPanelSettings)
    int userManager = 1;        // the account mode settled at start
    std::string membership;     // "" = the local machine
    std::string mailGroup;
    std::string programDir;     // where the suite's programs are (the panel's own directory)
};

class ControlPage {
public:
    virtual ~ControlPage() = default;
    // The tab text.
    virtual const char* Title() const = 0;
    // The first showing: fill the page's values (from the context, the
    // registry or the system).
    virtual void OnInitDialog() {}
    // Every showing, the first one included (after OnInitDialog).
    virtual void OnSetActive() {}
    // OK or Apply, before any page writes: false refuses the values (the
    // page has shown its box); then no page of the sheet writes anything.
    virtual bool CheckApply() { return true; }
    // OK or Apply, once every created page passed its check: store the
    // page's values.
    virtual void OnApply() = 0;
};
