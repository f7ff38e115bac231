// The list test of join and query until the list modes are built here.
#include "cgi/cgiaccounts.h"
#include "cgi/lists.h"
#include "common/listrecord/listsettings.h"

int IsMailingList(const std::string& name, const std::string& groups)
{
    for (const std::string& group : SplitNames(groups)) {
        if (!group.empty() && IsMailingList(name.c_str(), group.c_str())) {
            return 1;
        }
    }
    return IsMailingList(name.c_str(), "");
}
