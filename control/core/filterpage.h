// "Mail filter": the receiver's filter switch `VirusCheck` and the editors
// of its two filter tables, usable only while the switch is on.
#pragma once
#include "control/core/page.h"

class CVilus : public ControlPage {
public:
    explicit CVilus(PanelContext& context) : context_(context) {}
    const char* Title() const override { return "Mail filter"; }
    void OnInitDialog() override;
    void OnApply() override;

    // A click on the switch.
    void OnFilterCheck(bool on) { filterOn = on; }
    // "Edit Virus(viurs.dat) filter" and "Edit Mail(mail.dat) filter" are
    // enabled only while the switch is on.
    bool EditButtonsEnabled() const { return filterOn; }
    void OnEditVirusFilter();
    void OnEditMailFilter();

    bool filterOn = false; // "Uses the filter function (virus infection prevention) of the mail"

private:
    PanelContext& context_;
};
