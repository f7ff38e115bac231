// The Service page's "Details" buttons on the Qt side: the row's dialog
// modal over `parent`.
#pragma once
class QWidget;

// Row 0 the receiver, 1 the delivery agent, 2 POP3, 3 IMAP4 (see
// control/core/servicedetails.h).
void RunServiceDetails(int row, QWidget* parent);
