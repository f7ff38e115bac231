// Command identifiers of the account manager's menus, toolbar, popups and
// keys; the front end builds its menus from these, the core routes them.
#pragma once

enum ManagerCommand : int {
    ID_ADD_DOMAIN = 200,
    ID_DELETE_DOMAIN = 201,
    ID_UPDATE_DOMAIN = 202,
    ID_ADD_USER = 203,
    ID_DELETE_USER = 204,
    ID_UPDATE_USER = 205,
    ID_IMPORT_USER = 209,
    ID_EXPORT_USER = 210,
    ID_ACCOUNT_MODE = 32773,
    ID_EXPLORE = 32775,
    ID_MAIL_CONTROL = 32776,
    ID_EDIT_VIRUS_FILTER = 32777,
    ID_EDIT_MAIL_FILTER = 32779,
    ID_ADD_ALIASES = 32780,
    ID_DELETE_ALIASES = 32782,
    ID_ADD_MLIST = 32783,
    ID_DELETE_MLIST = 32785,
    ID_UPDATE_ALIASES = 32787,
    ID_UPDATE_MLIST = 32788,
    ID_IMPORT_ALIASES = 32792,
    ID_EXPORT_ALIASES = 32793,
    ID_IMPORT_MLIST = 32794,
    ID_EXPORT_MLIST = 32795,
};
