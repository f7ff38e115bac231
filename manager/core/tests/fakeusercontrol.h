// A scripted mail-control dialog for the core's tests: each opening takes
// the next script, which may press the dialog's buttons through the
// actions and edit the values; a refused OK takes the next script.
#pragma once
#include <deque>
#include <functional>
#include <vector>

#include "manager/core/usercontroldialog.h"

class FakeUserControlDialog : public UserControlDialogPort {
public:
    using Script = std::function<bool(UserControlDialogValues&, const UserControlActions&)>; // true = OK
    std::deque<Script> answers;
    std::vector<UserControlDialogValues> shown; // values at each opening
    int checksRefused = 0;

    bool Run(UserControlDialogValues& values, const DialogCheck<UserControlDialogValues>& check,
             const UserControlActions& actions) override
    {
        shown.push_back(values);
        while (!answers.empty()) {
            Script answer = answers.front();
            answers.pop_front();
            UserControlDialogValues edited = values;
            if (!answer(edited, actions)) {
                return false;
            }
            if (!check || check(edited)) {
                values = edited;
                return true;
            }
            ++checksRefused;
        }
        return false;
    }
};
