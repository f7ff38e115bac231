// The account manager's document: the node table of the domain tree (four
// slots per domain) and the rows of the right pane. Nothing is saved: every
// command writes its change through at once. The two limits are checked
// here and nowhere else.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "common/listrecord/listsettings.h"

constexpr int kMaxDomains = 512;
constexpr size_t kMaxAccountRows = 10'000'000;

// Kind texts of the tree's kind nodes, spelled as stored and shown.
constexpr const char kKindUser[] = "User";
constexpr const char kKindAliases[] = "Ailases";
constexpr const char kKindMList[] = "MList";
constexpr const char kDomainListsRoot[] = "Domain Lists";

// "ZOV Account Manager (Windows Account)".
constexpr const char kManagerProduct[] = "ZOV Account Manager";
constexpr const char kAccountModeName[] = "Windows Account";
// The version the About box shows, held behind a NUL so that the control
// panel's search of the program file finds it as a string of its own.
extern const char kManagerVersionMark[];
const char* ManagerVersion();

// One node record: the domain node (kind "") or one of its kind nodes.
struct CDomainNode {
    std::string name;
    std::string kind;
};

// One row of the right pane: an account, an alias or a mailing list.
struct CAccountRecord {
    int index = 0;
    std::string kind;
    std::string name;
    std::string password;   // accounts: "**********" when read; aliases: key name
    std::string secondText; // full name, or the alias target
    std::string domain;     // accounts: the domain joined, or ""
    std::string home;
    int mailControl = 0; // 0 none, 1 forward, 2 reply
    int firstPasswordFile = 0;
    int secondPasswordFile = 0;
    unsigned boxLimit = 0;
    int pop3Off = 0;
    int imap4Off = 0;
    std::string sharedFolder;
    int sharedWritable = 0;
};

constexpr const char kUnchangedPassword[] = "**********";

class ManagerDocument {
public:
    std::string membership;
    std::string mailGroup = "NQTUsers";
    std::vector<CDomainNode> nodes; // slot 4d domain, 4d+1 User, 4d+2 Ailases, 4d+3 MList
    std::vector<CAccountRecord> rows;
    int sortAscending = 1; // the sort's direction flag, flipped before each sort
    CListSettings listSettings;

    int DomainCount() const { return static_cast<int>(nodes.size() / 4); }
    bool DomainTableFull() const { return DomainCount() >= kMaxDomains; }
    bool RowTableFull() const { return rows.size() >= kMaxAccountRows; }
    int RowCount() const { return static_cast<int>(rows.size()); }

    // Appends the four node records of `name`; false (nothing added) when
    // the table holds kMaxDomains domains.
    bool AppendDomain(const std::string& name);
    // Removes the four records of domain number `d` (later ones move up).
    void RemoveDomain(int d);
    // The slot whose name and kind equal these (both with case), or -1.
    int FindNode(const std::string& name, const std::string& kind) const;
    // The domain number of the first domain node named `name` (with case),
    // or -1.
    int FindDomain(const std::string& name) const;
    // Sets the name of the four records of domain number `d`.
    void RenameDomainNodes(int d, const std::string& name);
    // Appends a row, its index the row count; false when the table is full.
    bool AppendRow(CAccountRecord row);
    // Removes row `r`; rows with a greater index count down by one.
    void RemoveRow(int r);

    // "ZOV Account Manager (Windows Account)".
    static std::string ModeTitle();
};
