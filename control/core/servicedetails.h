// The Service page's four "Details" buttons: which dialog each row opens.
#pragma once
#include "control/core/deliverydetail.h"
#include "control/core/listendetail.h"

// The rows of the Service page.
constexpr int kReceiverRow = 0;
constexpr int kDeliveryRow = 1;
constexpr int kPop3Row = 2;
constexpr int kImap4Row = 3;

struct ServiceDetailsPorts {
    ListenDialog& listen;
    DeliveryDialog& delivery;
};

// CService::OnReceiverDetails, OnDeliveryDetails, OnPop3Details and
// OnImap4Details by row: reads the row's values, runs its dialog, and on
// OK writes them. Another row does nothing.
void RunServiceDetails(int row, ServiceDetailsPorts& ports);
