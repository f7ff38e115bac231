// The listen dialog of the receiver and the two access servers
// (CSmtpDetailDlg, CPop3DetailDlg, CImap4DetailDlg are one model with three
// kinds): the connection limit, the listen mode and the ListenIP rows, with
// the codec of ListenIP and a port for the dialog itself.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// One dialog of the family: its title, its service key and the port an
// entry gets when none is given.
struct ListenDetailKind {
    const char* title;
    const char* key;
    const char* defaultPort;
};
extern const ListenDetailKind kSmtpDetail;  // "DETAILS(SMTP)", ZOVRS, 25
extern const ListenDetailKind kPop3Detail;  // "DETAILS(POP3)", ZOVPOP3D, 110
extern const ListenDetailKind kImap4Detail; // "DETAILS(IMAP4)", ZOVIMAP4D, 143

// The readers' buffer, and the longest value they still end with a NUL.
constexpr size_t kListenIPBuffer = 1024;
constexpr size_t kListenIPLimit = 1007;
constexpr int kListenAddressChars = 40;
constexpr int kListenPortChars = 6;

// One row of the two side-by-side lists.
struct ListenRow {
    std::string address;
    std::string port;
    bool operator==(const ListenRow&) const = default;
};

// The stored entries of `key` appended to `rows` in stored order, up to the
// first empty one; an entry without a blank gets `defaultPort`. A value
// that does not fit the readers' buffer reads as empty. Returns the number
// of rows.
int LoadListenIP(const char* key, const char* defaultPort, std::vector<ListenRow>& rows);
// The REG_MULTI_SZ bytes of `rows`: "address port" entries joined by single
// NULs, none after the last (no rows: no bytes).
std::string ListenIPBytes(const std::vector<ListenRow>& rows);
// Why `row` cannot be stored ("" when it can): the address must be an IPv4
// or IPv6 literal, the port a number from 1 to 65535.
std::string CheckListenRow(const ListenRow& row);
// Why `rows` cannot be stored: a bad row, the same address and port twice,
// or more than kListenIPLimit bytes.
std::string CheckListenRows(const std::vector<ListenRow>& rows);
// Writes `rows` as REG_MULTI_SZ into the existing key; false, nothing
// written and the reason in `error`, when CheckListenRows refuses them.
bool SaveListenIP(const char* key, const std::vector<ListenRow>& rows, std::string* error);

// What the dialog shows and edits.
struct ListenDetailValues {
    std::string acceptLimit; // "Number of the connection sessions", as typed
    int listenMode = 0;      // radio index: 0 all addresses, 1 the list's; -1 none chosen
    std::vector<ListenRow> rows;
    std::string address; // the edits of the next row
    std::string port;
    int addressSelection = -1; // selected row of each list, -1 for none
    int portSelection = -1;
};

class CListenDetailDlg {
public:
    explicit CListenDetailDlg(const ListenDetailKind& kind) : kind_(kind) {}
    const ListenDetailKind& Kind() const { return kind_; }
    ListenDetailValues& Values() { return values_; }

    // The launcher's reads (AcceptLimit, ListenMode) and the first
    // showing's LoadListenIP.
    void Load();
    // "Add": the edits as a new last row, both edits emptied. An empty
    // address adds nothing; a bad row, or one that makes the value too long,
    // is refused with a box and the edits stay.
    bool OnAddListenAddress();
    // "Delete": the selected row (the address list's, else the port list's)
    // leaves both lists and its texts go into the edits.
    bool OnDeleteListenAddress();
    // OK's check of every value, and that a list to listen on alone is not
    // empty; false after its box.
    bool CheckOK();
    // OK: AcceptLimit, ListenMode (1 unless the first radio is chosen) and
    // ListenIP into the service key. Writes nothing when the values do not
    // pass CheckOK.
    bool OnOK();

private:
    const ListenDetailKind& kind_;
    ListenDetailValues values_;
};

// The dialog itself (Qt, or a scripted fake in tests).
class ListenDialog {
public:
    virtual ~ListenDialog() = default;
    // Shows `dialog` modally under its kind's title; its buttons call the
    // model's handlers, and OK closes only once CheckOK passes. True for
    // OK, false for Cancel.
    virtual bool Run(CListenDetailDlg& dialog) = 0;
};

// The launcher: reads, runs the dialog, and on OK writes; Cancel writes
// nothing.
void RunListenDetail(const ListenDetailKind& kind, ListenDialog& dialog);
