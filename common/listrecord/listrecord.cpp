// Reading and writing a list key's values through the manager's registry
// family (see listsettings.h).
#include "common/listrecord/listsettings.h"
#include "common/editreg/keytree.h"
#include "common/editreg/registryroot.h"

namespace {

// Moves a list's settings between its registry key and memory. ReadListRecord fills the stored
// form value by value, with strings going through a fixed 256-byte buffer, and ReadListSettings
// turns that into the editor form. WriteListSettings goes the other way and reports nothing, so
// its caller must see to it that the key exists. DeleteListKeys removes a list's whole key tree
// inside one batch.
std::string ReadText(const char* key, const char* name)
{
    char buf[kListTextBufferSize];
    RegReadStringRoot(nullptr, key, name, "", buf, sizeof buf);
    return buf;
}

} // namespace

ListRegistryRecord ReadListRecord(const char* key)
{
    ListRegistryRecord r;
    // Read before the list's own values because they are the fallbacks for the last two. With 3 in
    // the agent's MaxDivide and none in the list's key, the list reads 3; a value in the list's
    // key wins.
    DWORD maxDivide = RegReadDwordRoot(nullptr, DELIVERY_AGENT_KEY, "MaxDivide", 0);
    DWORD domainDivide = RegReadDwordRoot(nullptr, DELIVERY_AGENT_KEY, "DomainDivide", 2);
    r.NoFrom = RegReadDwordRoot(nullptr, key, "NoFrom", 0);
    r.ReplyTo = RegReadDwordRoot(nullptr, key, "ReplyTo", 1);
    r.ExtendHeader = RegReadDwordRoot(nullptr, key, "ExtendHeader", 1);
    r.MlId = RegReadDwordRoot(nullptr, key, "MlId", 0);
    r.MlToken = ReadText(key, "MlToken");
    r.ListSave = RegReadDwordRoot(nullptr, key, "ListSave", 0);
    r.ListSaveFolder = ReadText(key, "ListSaveFolder");
    r.AutoModule = ReadText(key, "AutoModule");
    r.ListPassword = ReadText(key, "ListPassword");
    r.BounceAction = RegReadDwordRoot(nullptr, key, "BounceAction", 0);
    r.BouncesTo = ReadText(key, "BouncesTo");
    r.ModeratorControlJoin = RegReadDwordRoot(nullptr, key, "ModeratorControlJoin", 0);
    r.ModeratorControlLeave = RegReadDwordRoot(nullptr, key, "ModeratorControlLeave", 0);
    r.Moderator = ReadText(key, "Moderator");
    r.WhoCanSend = RegReadDwordRoot(nullptr, key, "WhoCanSend", 2);
    r.NoReply = RegReadDwordRoot(nullptr, key, "NoReply", 0);
    r.MaxDivide = RegReadDwordRoot(nullptr, key, "MaxDivide", maxDivide);
    r.DomainDivide = RegReadDwordRoot(nullptr, key, "DomainDivide", domainDivide);
    return r;
}

CListSettings ReadListSettings(const char* listKeyPath)
{
    return ListSettingsFromRegistry(ReadListRecord(listKeyPath));
}

void WriteListSettings(const CListSettings& settings, const char* key)
{
    // Converted in a copy: the caller's record stays in editor form, so a
    // second write stores the same values.
    const ListRegistryRecord r = ListRegistryFromSettings(settings);
    RegWriteDwordRoot(nullptr, key, "NoFrom", r.NoFrom);
    RegWriteDwordRoot(nullptr, key, "ReplyTo", r.ReplyTo);
    RegWriteDwordRoot(nullptr, key, "ExtendHeader", r.ExtendHeader);
    RegWriteDwordRoot(nullptr, key, "MlId", r.MlId);
    RegWriteStringRoot(nullptr, key, "MlToken", r.MlToken.c_str());
    RegWriteDwordRoot(nullptr, key, "ListSave", r.ListSave);
    RegWriteStringRoot(nullptr, key, "ListSaveFolder", r.ListSaveFolder.c_str());
    RegWriteStringRoot(nullptr, key, "AutoModule", r.AutoModule.c_str());
    RegWriteStringRoot(nullptr, key, "ListPassword", r.ListPassword.c_str());
    RegWriteDwordRoot(nullptr, key, "BounceAction", r.BounceAction);
    // An empty address is skipped, not stored as an empty string, so clearing the field leaves an
    // earlier address in the key. Moderator below follows the same rule.
    if (!r.BouncesTo.empty()) {
        RegWriteStringRoot(nullptr, key, "BouncesTo", r.BouncesTo.c_str());
    }
    RegWriteDwordRoot(nullptr, key, "ModeratorControlJoin", r.ModeratorControlJoin);
    RegWriteDwordRoot(nullptr, key, "ModeratorControlLeave", r.ModeratorControlLeave);
    if (!r.Moderator.empty()) {
        RegWriteStringRoot(nullptr, key, "Moderator", r.Moderator.c_str());
    }
    RegWriteDwordRoot(nullptr, key, "NoReply", r.NoReply);
    RegWriteDwordRoot(nullptr, key, "WhoCanSend", r.WhoCanSend);
    RegWriteDwordRoot(nullptr, key, "MaxDivide", r.MaxDivide);
    RegWriteDwordRoot(nullptr, key, "DomainDivide", r.DomainDivide);
}

long DeleteListKeys(const std::string& listName)
{
    // No name would be the Lists key itself.
    if (listName.empty()) {
        return ERROR_INVALID_NAME;
    }
    const std::string path = ListKeyPath(listName);
    // Opened before the delete so that the removals belong to it. Commit is reached only when the
    // whole tree was deleted; on an error that code is returned and nothing is committed.
    RegBatch batch(path.c_str());
    LONG rc = DeleteKeyTree(HKEY_LOCAL_MACHINE, path);
    // A missing key counts as success, so deleting a list twice is no error.
    if (rc == ERROR_FILE_NOT_FOUND) {
        return ERROR_SUCCESS; // gone already
    }
    return rc == ERROR_SUCCESS ? batch.Commit() : rc;
}
