// The control panel's pages, one line a page, in the order of the tabs.
#include "control/ui/pagetable.h"

#include "control/ui/aboutpage.h"
#include "control/ui/aliasespage.h"
#include "control/core/tableeditor.h"
#include "control/ui/dirpage.h"
#include "control/ui/filterpage.h"
#include "control/ui/listspage.h"
#include "control/ui/logpage.h"
#include "control/ui/relaypage.h"
#include "control/ui/servicedetails.h"
#include "control/ui/servicepage.h"
#include "control/ui/setuppage.h"

namespace {

template <typename Page>
QtControlPage* Make(PanelContext& context, QWidget* parent)
{
    return new Page(context, parent);
}

// The Setup page's "Gateway table" opens gateway.dat.
QtControlPage* MakeDirPage(PanelContext& context, QWidget* parent)
{
    return new QtDirPage(context, parent, EditGatewayTable);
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
        {"Setup", MakeDirPage},
        {"Domain", Make<QtSetupPage>},
        {"Service", MakeServicePage},
        {"Relay", Make<QtRelayPage>},
        {"Aliases", Make<QtAliasesPage>},
        {"Lists", Make<QtListsPage>},
        {"Logging", Make<QtLogPage>},
        {"Mail filter", Make<QtFilterPage>},
        {"About", Make<QtAboutPage>},
    };
    return table;
}
