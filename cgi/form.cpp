// The field check of the writing operations.
#include "cgi/form.h"

bool FormFieldsSound(const CgiForm& form, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (form.faults.count(name)) {
            return false;
        }
    }
    return true;
}
