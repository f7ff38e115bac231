// Mappings between the registry form and the editor form of a list's
// settings (see listsettings.h).
#include "common/listrecord/listsettings.h"

// Maps the stored 1, 2, 3 to the indexes 1, 0, 2. Other numbers pass through, so a stored 5 stays
// 5. A stored 0 passes through as well and lands on kPostAnyone, which WhoCanSendFromIndex writes
// back as 2.
int WhoCanPostFromRegistry(DWORD whoCanSend)
{
    switch (whoCanSend) {
    case 1:
        return kPostMember;
    case 2:
        return kPostAnyone;
    case 3:
        return kPostModerator;
    default:
        return static_cast<int>(whoCanSend);
    }
}

// The default branch is a plain cast: 5 gives 5 and -1 gives 4294967295.
DWORD WhoCanSendFromIndex(int whoCanPost)
{
    switch (whoCanPost) {
    case kPostAnyone:
        return 2;
    case kPostMember:
        return 1;
    case kPostModerator:
        return 3;
    default:
        return static_cast<DWORD>(whoCanPost);
    }
}

// Plain copies except for two translations: WhoCanSend, and the division pair, which becomes one
// flag and one number.
CListSettings ListSettingsFromRegistry(const ListRegistryRecord& r)
{
    CListSettings s;
    s.noFrom = static_cast<int>(r.NoFrom);
    s.replyTo = static_cast<int>(r.ReplyTo);
    s.extendHeader = static_cast<int>(r.ExtendHeader);
    s.counter = r.MlId;
    s.subjectTag = r.MlToken;
    s.save = static_cast<int>(r.ListSave);
    s.saveFolder = r.ListSaveFolder;
    s.addIn = r.AutoModule;
    s.password = r.ListPassword;
    s.bounceAction = static_cast<int>(r.BounceAction);
    s.bouncesTo = r.BouncesTo;
    s.moderateJoin = static_cast<int>(r.ModeratorControlJoin);
    s.moderateLeave = static_cast<int>(r.ModeratorControlLeave);
    s.moderator = r.Moderator;
    s.whoCanPost = WhoCanPostFromRegistry(r.WhoCanSend);
    s.noReply = static_cast<int>(r.NoReply);
    // A nonzero MaxDivide wins and DomainDivide is dropped: 3 and 7 give equalDivision 1 with
    // number 3, while 0 and 4 give 0 with number 4.
    if (r.MaxDivide != 0) {
        s.equalDivision = 1;
        s.divisionNumber = r.MaxDivide;
    } else {
        s.equalDivision = 0;
        s.divisionNumber = r.DomainDivide;
    }
    return s;
}

ListRegistryRecord ListRegistryFromSettings(const CListSettings& s)
{
    ListRegistryRecord r;
    r.NoFrom = static_cast<DWORD>(s.noFrom);
    r.ReplyTo = static_cast<DWORD>(s.replyTo);
    r.ExtendHeader = static_cast<DWORD>(s.extendHeader);
    r.MlId = s.counter;
    r.MlToken = s.subjectTag;
    r.ListSave = static_cast<DWORD>(s.save);
    r.ListSaveFolder = s.saveFolder;
    r.AutoModule = s.addIn;
    r.ListPassword = s.password;
    r.BounceAction = static_cast<DWORD>(s.bounceAction);
    r.BouncesTo = s.bouncesTo;
    r.ModeratorControlJoin = static_cast<DWORD>(s.moderateJoin);
    r.ModeratorControlLeave = static_cast<DWORD>(s.moderateLeave);
    r.Moderator = s.moderator;
    r.WhoCanSend = WhoCanSendFromIndex(s.whoCanPost);
    r.NoReply = static_cast<DWORD>(s.noReply);
    r.MaxDivide = s.equalDivision != 0 ? s.divisionNumber : 0;
    // The editor form keeps one number, so DomainDivide receives it in both modes. A stored pair
    // of 5 and 2 is read as equal division by 5 and goes back as 5 and 5.
    r.DomainDivide = s.divisionNumber;
    return r;
}

// Built on LIST_SETTINGS_PARENT, not on LISTS_KEY, so the two macros have to name the same place.
// The name is appended as given, without a check.
std::string ListKeyPath(const std::string& listName)
{
    return std::string(LIST_SETTINGS_PARENT) + "\\Lists\\" + listName;
}
