// The control panel's pages, one line a page, in the order of the tabs.
#include "control/ui/pagetable.h"

#include "control/ui/aboutpage.h"
#include "control/ui/aliasespage.h"
#include "control/ui/dirpage.h"
#include "control/ui/listspage.h"
#include "control/ui/servicedetails.h"
#include "control/ui/servicepage.h"
#include "control/ui/setuppage.h"

namespace {

template <typename Page>
QtControlPage* Make(PanelContext& context, QWidget* parent)
{
    return new Page(context, parent);
}

// The Service page's four "Details" buttons open the detail dialogs.
QtControlPage* MakeServicePage(PanelContext& context, QWidget* parent)
{
    return new QtServicePage(context, [parent](int row) { RunServiceDetails(row, parent); }, parent);
}

} // namespace

const std::vector<PanelPageEntry>& PanelPageTable()
{
    static const std::vector<PanelPageEntry> table = {
        {"Setup", Make<QtDirPage>},
        {"Domain", Make<QtSetupPage>},
        {"Service", MakeServicePage},
        {"Aliases", Make<QtAliasesPage>},
        {"Lists", Make<QtListsPage>},
        {"About", Make<QtAboutPage>},
    };
    return table;
}
