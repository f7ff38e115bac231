// The settings dump the delivery agent prints on its console at start.
#pragma once
#include "delivery/spool/settings.h"

#include <string>

// The whole dump, one labelled line per value, the password masked.
std::string FormatSettingsDump(const DeliveryAgentSettings& settings);
// Prints it on standard output.
void PrintSettingsDump(const DeliveryAgentSettings& settings);
