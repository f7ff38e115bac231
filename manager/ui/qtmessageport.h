// Message boxes of the account manager as modal QMessageBoxes over the
// active window, with the buttons and icon of the MB_ bits.
#pragma once
#include "common/winaccount/messageport.h"

class QtMessagePort : public MessagePort {
public:
    int Show(const std::string& text, const std::string& caption, unsigned type) override;
};
