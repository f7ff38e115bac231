// Everything one running account manager holds: its document, its domain
// tree, the front end's port and the tree's load-on-select flag. The
// commands of the core take the session.
#pragma once
#include <string>

#include "manager/core/accountloader.h"
#include "manager/core/document.h"
#include "manager/core/domaintree.h"
#include "manager/core/managerui.h"

class AccountModeDialog;
// The dialogs of the alias, mailing-list and mail-control commands, each a
// port of its own (set by the front end; null until then).
class AliasDialogPort;
class ListDialogPort;
class UserControlDialogPort;

struct ManagerSession {
    explicit ManagerSession(ManagerUi& port, AccountModeDialog& setup) : ui(port), setupDialog(setup) {}
    ManagerUi& ui;
    AccountModeDialog& setupDialog;
    ManagerDocument doc;
    DomainTreeModel tree;
    bool loadArmed = false; // armed when the selection is about to change
    bool loading = false;   // a load is running (re-entry guard)
    AliasDialogPort* aliasDialog = nullptr;
    ListDialogPort* listDialog = nullptr;
    UserControlDialogPort* userControlDialog = nullptr;
    // The row loader of a kind text; null uses LoaderOfKind.
    RowLoader (*loaderOf)(const std::string& kind) = nullptr;
};
