// The form record of the user CGI: the fields a request may set, with
// their capacities, and the values held beside them for one request.
#pragma once
#include <set>
#include <string>

struct CgiForm {
    // Text fields hold at most their capacity (see kCgiFieldTable in
    // request.cpp); check boxes are 1 for "on" in any case, else 0.
    std::string mode;        // 7: operation letter and sub-letter
    std::string next;        // 3: the mode the list-of-lists links carry
    std::string server;      // 23
    std::string fullname;    // 79
    std::string homedir;     // 255: shown only, never used
    std::string id;          // 23: account name
    std::string oldpass;     // 23
    std::string newpass;     // 23
    std::string renewpass;   // 23
    std::string group;       // 255: comma-separated groups (domains)
    std::string forward;     // 255
    int discard = 0;         // on: keep the local copy (Discard=no)
    int datadiscard = 0;
    int definedata = 0;
    std::string datasize;    // 11
    int box = 0;             // delete the mailbox directory on leave
    int auth = 0;            // keep the per-user password file(s)
    std::string mlname;      // 127
    std::string mlpass;      // 127
    int mlnofrom = 0;
    int mlreplyto = 0;
    int mlexheader = 0;
    std::string mlcount;     // 9
    std::string mltitle;     // 127
    int mlsave = 0;
    std::string mlsavefolder; // 255
    int mlreport = 0;
    std::string mlreportaddr; // 255
    int mladminjoin = 0;
    int mladminleave = 0;
    std::string mladminaddr; // 255
    int mlwhocanpost = 0;    // page form: 0 anyone, 1 members, 2 moderator
    int mlnoreply = 0;
    int mlmembdel = 0;       // nonzero: mlmember lines are removed
    std::string mlmember;    // 4095: one address a line

    // Request values.
    std::string serverName;  // SERVER_NAME, 79
    bool post = false;       // the request came by POST
    std::string error;       // 79: shown by "<!--error-->"
    // Names of the fields whose value was cut to capacity or held a
    // control character (below 32 or 127; LF allowed in mlmember).
    std::set<std::string> faults;
    // Set by a list operation once the list password was checked: only then
    // does "<!--mlmembers-->" list the members.
    bool showMembers = false;
};

constexpr size_t kCgiBodyMax = 4095;
constexpr size_t kCgiServerNameChars = 79;
constexpr size_t kCgiErrorChars = 79;

// The text of an operation whose fields fail FormFieldsSound.
constexpr const char kFieldFaultText[] = "A field is too long or holds a control character.";
// The text of a writing operation reached by GET.
constexpr const char kPostOnlyText[] = "Send the form with POST.";

// True when none of `names` is in form.faults.
bool FormFieldsSound(const CgiForm& form, std::initializer_list<const char*> names);
