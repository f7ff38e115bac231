// The details launchers of the Service page's rows.
#include "control/core/servicedetails.h"

void RunServiceDetails(int row, ServiceDetailsPorts& ports)
{
    switch (row) {
    case kReceiverRow:
        RunListenDetail(kSmtpDetail, ports.listen);
        break;
    case kDeliveryRow:
        RunDeliveryDetail(ports.delivery);
        break;
    case kPop3Row:
        RunListenDetail(kPop3Detail, ports.listen);
        break;
    case kImap4Row:
        RunListenDetail(kImap4Detail, ports.listen);
        break;
    default:
        break;
    }
}
