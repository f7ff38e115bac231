// The details launchers with the Qt dialogs as their ports.
#include "control/ui/servicedetails.h"

#include "control/core/servicedetails.h"
#include "control/ui/deliverydlg.h"
#include "control/ui/listendlg.h"

void RunServiceDetails(int row, QWidget* parent)
{
    QtListenDialog listen(parent);
    QtDeliveryDialog delivery(parent);
    ServiceDetailsPorts ports{listen, delivery};
    RunServiceDetails(row, ports);
}
