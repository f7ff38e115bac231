// The Mail filter page: one switch of the receiver's key, two tables.
#include "control/core/filterpage.h"

#include "common/editreg/registryroot.h"
#include "control/core/tableeditor.h"

void CVilus::OnInitDialog() { filterOn = context_.settings.VirusCheck != 0; }

void CVilus::OnApply() { RegWriteDwordRoot(nullptr, kZovrsKey, "VirusCheck", filterOn ? 1 : 0); }

void CVilus::OnEditVirusFilter()
{
    if (EditButtonsEnabled()) {
        EditFilterFile("virus.dat");
    }
}

void CVilus::OnEditMailFilter()
{
    if (EditButtonsEnabled()) {
        EditFilterFile("mail.dat");
    }
}
