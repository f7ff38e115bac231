// The per-user tools of the account view's "User" rows: the account's
// mailbox directory in the file browser ("Explore") and the account's own
// filter tables in the text editor ("Edit Virus filter", "Edit Mail
// filter"). Boxes go through the manager's message port.
#pragma once
#include <string>
#include <vector>

constexpr const char kVirusFilterFile[] = "virus.dat";
constexpr const char kMailFilterFile[] = "mail.dat";

// What a tool acts on, as the views hold it.
struct UserToolSelection {
    // The selected tree item is a domain itself (its parent is the root
    // "Domain Lists"), not one of the domain's kind nodes.
    bool domainSelected = false;
    // The accounts of the selected rows, in row order; only the first is used.
    std::vector<std::string> accounts;
};

// Makes the last level of the first selected account's mailbox directory
// (failure ignored) and opens the directory in the file browser.
// "Select domain." (caption "account") with a domain selected; nothing
// without a selected row; "Path not found." (caption "explore") for an
// account without a local mailbox directory or a directory that is not
// there; "The file browser could not be started (%lu)." when the browser
// cannot be run.
void ExploreMailDirectory(const UserToolSelection& selection);

// Opens `fileName` (kVirusFilterFile or kMailFilterFile) of the first
// selected account's mailbox directory in the text editor. The file is
// found in any case; a missing one is first created 0600 with the filter
// table template, an existing one is never changed. The selection's boxes
// are those of ExploreMailDirectory; "Path not found." (caption "explore")
// when the file can neither be read nor created; "The text editor could
// not be started (%lu)." when the editor cannot be run.
void EditFilterFile(const UserToolSelection& selection, const char* fileName);
