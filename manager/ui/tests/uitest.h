// The account manager's front-end test fixture: a private root with the
// manager's current directory (the helpers are in tests/support/qtuitest.h).
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/editreg/registryroot.h"
#include "common/winaccount/winaccount.h"
#include "manager/ui/managerapp.h"
#include "platform/base/root.h"
#include "tests/support/qtuitest.h"

constexpr const char kNqtKey[] = "SOFTWARE\\KAVRO\\NQT";

class ManagerUiTest : public QtUiTest {
protected:
    void SetUp() override
    {
        QtUiTest::SetUp();
        // With a null buffer getcwd allocates the string itself, hence the free below; if it
        // fails, TearDown goes back to "/".
        char* here = getcwd(nullptr, 0);
        cwd_ = here ? here : "/";
        std::free(here);
        // Comes after the directory is saved, because this call changes it.
        ASSERT_TRUE(EnterConfigDirectory());
    }
    void TearDown() override
    {
        // The working directory belongs to the whole process, so a test that left it changed would
        // affect the next one.
        if (chdir(cwd_.c_str()) != 0) {
            ADD_FAILURE() << "cannot return to " << cwd_;
        }
    }

    // The set-up done before: no dialog at the start.
    static void SetupDone(const std::vector<std::string>& domains = {})
    {
        RegEnsureKey(nullptr, kNqtKey);
        RegWriteDwordRoot(nullptr, kNqtKey, "UserManager", 1);
        ASSERT_EQ(AddLocalGroup(nullptr, "NQTUsers", "Mail server user's group"), 0u);
        std::string run;
        for (const std::string& d : domains) {
            run += d;
            // Every name carries its own terminator: "example.test" adds 13 bytes, and run.size()
            // counts them all.
            run.push_back('\0');
        }
        // Without domains the value is not written at all, rather than written empty.
        if (!domains.empty()) {
            ASSERT_EQ(RegWriteBinaryRoot(nullptr, kNqtKey, "DomainNamesAreLocal", run.data(),
                                         static_cast<DWORD>(run.size())),
                      0);
        }
    }

    std::string cwd_;
};
