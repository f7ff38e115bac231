// The property sheet's page creation, showing and two-pass apply.
#include "control/core/sheet.h"

PanelSheet::PanelSheet(int tabs, Maker make) : make_(std::move(make)), pages_(tabs > 0 ? tabs : 0) {}

SheetPage* PanelSheet::Page(int tab) const { return tab >= 0 && tab < Tabs() ? pages_[tab].get() : nullptr; }

SheetPage* PanelSheet::Activate(int tab)
{
    if (tab < 0 || tab >= Tabs()) {
        return nullptr;
    }
    std::unique_ptr<SheetPage>& page = pages_[tab];
    if (!page) {
        page = make_(tab);
        if (!page) {
            return nullptr;
        }
        page->Core().OnInitDialog();
        page->LoadFromCore();
    } else {
        page->StoreToCore();
    }
    current_ = tab;
    page->Core().OnSetActive();
    page->LoadFromCore();
    return page.get();
}

int PanelSheet::Apply()
{
    for (int tab = 0; tab < Tabs(); ++tab) {
        if (SheetPage* page = pages_[tab].get()) {
            page->StoreToCore();
            if (!page->Core().CheckApply()) {
                return tab;
            }
        }
    }
    for (const std::unique_ptr<SheetPage>& page : pages_) {
        if (page) {
            page->Core().OnApply();
            page->LoadFromCore();
        }
    }
    return -1;
}
