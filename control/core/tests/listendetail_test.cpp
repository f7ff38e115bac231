// The listen dialog of the receiver and the access servers: ListenIP read
// in stored order and written as REG_MULTI_SZ bytes the servers take, rows
// refused before they could fail a server start, the listen mode and the
// connection limit; Cancel and refusals write nothing.
#include "access/server/settings.h"
#include "control/core/tests/detailtest.h"

#include <cstring>

namespace {

void SetListenIP(const char* key, const std::string& bytes)
{
    RegWriteValueRoot(nullptr, key, "ListenIP", bytes.data(), static_cast<DWORD>(bytes.size()), REG_MULTI_SZ);
}

using Rows = std::vector<ListenRow>;

TEST_F(DetailTest, LoadListenIPKeepsStoredOrderAndGivesTheDefaultPort)
{
    struct Case {
        const char* name;
        std::string bytes;
        Rows rows;
    } cases[] = {
        {"two entries, IPv6 too", std::string("192.0.2.7 2110\0::1 995", 22), {{"192.0.2.7", "2110"}, {"::1", "995"}}},
        {"no blank: the POP3 default port", "10.0.0.1", {{"10.0.0.1", "110"}}},
        {"split at the first blank only", "10.0.0.1 1 2", {{"10.0.0.1", "1 2"}}},
        {"stored order, not sorted", std::string("9.9.9.9 1\0" "1.1.1.1 2", 19), {{"9.9.9.9", "1"}, {"1.1.1.1", "2"}}},
        {"an empty entry ends the list", std::string("1.1.1.1 1\0\0" "2.2.2.2 2", 20), {{"1.1.1.1", "1"}}},
        {"empty value", "", {}},
        {"1023 bytes still read", std::string(1014, 'a') + std::string(" 110\0bbbb", 9),
         {{std::string(1014, 'a'), "110"}, {"bbbb", "110"}}},
        {"1024 bytes read as empty", std::string(1024, 'a'), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetListenIP(kZovpop3dKey, c.bytes);
        Rows rows;
        EXPECT_EQ(LoadListenIP(kZovpop3dKey, kPop3Detail.defaultPort, rows), static_cast<int>(c.rows.size()));
        EXPECT_EQ(rows, c.rows);
    }
}

// OK after the edits stores exactly the entries, in row order, and the
// server's own loader reads them back.
TEST_F(DetailTest, OkStoresTheRowsAsMultiStringBytesTheServerReads)
{
    SetListenIP(kZovpop3dKey, "10.0.0.1");
    FakeListenDialog dialog;
    dialog.script = [](CListenDetailDlg& d) {
        ListenDetailValues& v = d.Values();
        v.address = "2001:db8::5";
        v.port = "";
        EXPECT_TRUE(d.OnAddListenAddress());
        EXPECT_TRUE(v.address.empty() && v.port.empty());
        v.address = "127.0.0.1";
        v.port = "0995";
        EXPECT_TRUE(d.OnAddListenAddress());
        v.listenMode = 1;
        v.acceptLimit = "12";
        return true;
    };
    RunListenDetail(kPop3Detail, dialog);
    EXPECT_EQ(RegType(kZovpop3dKey, "ListenIP"), "multi_sz");
    // The loaded entry gets its default port; "0995" is stored as 995.
    EXPECT_EQ(RegValue(kZovpop3dKey, "ListenIP"), "10.0.0.1 110\\x002001:db8::5 110\\x00127.0.0.1 995");
    EXPECT_EQ(RegValue(kZovpop3dKey, "AcceptLimit"), "12");
    EXPECT_EQ(RegValue(kZovpop3dKey, "ListenMode"), "1");

    POP3D_SETTINGS pop3;
    LoadPop3dSettings(kPop3Program, &pop3);
    EXPECT_EQ(pop3.AcceptLimit, 12u);
    EXPECT_EQ(pop3.ListenMode, 1u);
    const char expected[] = "10.0.0.1 110\0" "2001:db8::5 110\0" "127.0.0.1 995\0";
    EXPECT_EQ(std::memcmp(pop3.ListenIP, expected, sizeof expected), 0);
}

TEST_F(DetailTest, DeleteTakesTheSelectedRowIntoTheEditsAndAllDeletedIsAnEmptyValue)
{
    SetListenIP(kZovimap4dKey, std::string("1.1.1.1 1\0" "2.2.2.2 2\0" "3.3.3.3 3", 29));
    FakeListenDialog dialog;
    dialog.script = [](CListenDetailDlg& d) {
        ListenDetailValues& v = d.Values();
        EXPECT_FALSE(d.OnDeleteListenAddress()) << "no selection";
        v.portSelection = 1; // only the port list has one
        EXPECT_TRUE(d.OnDeleteListenAddress());
        EXPECT_EQ(v.rows, (Rows{{"1.1.1.1", "1"}, {"3.3.3.3", "3"}}));
        EXPECT_EQ(v.address, "2.2.2.2");
        EXPECT_EQ(v.port, "2");
        v.addressSelection = 1; // the address list's wins
        v.portSelection = 0;
        EXPECT_TRUE(d.OnDeleteListenAddress());
        EXPECT_EQ(v.address, "3.3.3.3");
        v.addressSelection = 0;
        EXPECT_TRUE(d.OnDeleteListenAddress());
        EXPECT_TRUE(v.rows.empty());
        return true;
    };
    RunListenDetail(kImap4Detail, dialog);
    EXPECT_EQ(RegType(kZovimap4dKey, "ListenIP"), "multi_sz");
    EXPECT_EQ(RegValue(kZovimap4dKey, "ListenIP"), "");
    IMAP4D_SETTINGS imap4;
    LoadImap4dSettings(kImap4Program, &imap4);
    EXPECT_EQ(imap4.ListenIP[0], '\0');
}

// Each refused "Add" names the fault, adds nothing and keeps the edits.
TEST_F(DetailTest, AddRefusesWhatWouldFailTheServer)
{
    struct Case {
        const char* address;
        const char* port;
        const char* box;
    } cases[] = {
        {" 127.0.0.1", "110", "ListenIP: \" 127.0.0.1\" is not an IPv4 or IPv6 address"},
        {"127.0.0.1 ", "110", "ListenIP: \"127.0.0.1 \" is not an IPv4 or IPv6 address"},
        {"127.0.0.1 2110", "", "ListenIP: \"127.0.0.1 2110\" is not an IPv4 or IPv6 address"},
        {"1.2.3", "110", "ListenIP: \"1.2.3\" is not an IPv4 or IPv6 address"},
        {"256.1.1.1", "110", "ListenIP: \"256.1.1.1\" is not an IPv4 or IPv6 address"},
        {"mail.example.com", "110", "ListenIP: \"mail.example.com\" is not an IPv4 or IPv6 address"},
        {"fe80::1%lo", "110", "ListenIP: \"fe80::1%lo\" is not an IPv4 or IPv6 address"},
        {"::ffff:192.0.2.1", "110", "ListenIP: \"::ffff:192.0.2.1\": write an IPv6 address in hexadecimal only"},
        {"127.0.0.1", "0", "ListenIP port: a number from 1 to 65535"},
        {"127.0.0.1", "65536", "ListenIP port: a number from 1 to 65535"},
        {"127.0.0.1", "11a", "ListenIP port: a number from 1 to 65535"},
        {"127.0.0.1", "-110", "ListenIP port: a number from 1 to 65535"},
        {"127.0.0.1", " 110", "ListenIP port: a number from 1 to 65535"},
        {"192.0.2.1", "25", "ListenIP: \"192.0.2.1 25\" is already in the list"},
        {"0:0::1", "025", "ListenIP: \"0:0::1 25\" is already in the list"},
    };
    SetListenIP(kZovrsKey, std::string("192.0.2.1 25\0::1 25", 19));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + "|" + c.port);
        CListenDetailDlg d(kSmtpDetail);
        d.Load();
        d.Values().address = c.address;
        d.Values().port = c.port;
        boxes_ = RecordingMessagePort();
        EXPECT_FALSE(d.OnAddListenAddress());
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
        ASSERT_EQ(boxes_.boxes().size(), 1u);
        EXPECT_EQ(boxes_.boxes()[0].caption, "ZovControl");
        EXPECT_EQ(d.Values().rows.size(), 2u);
        EXPECT_EQ(d.Values().address, c.address);
        EXPECT_EQ(d.Values().port, c.port);
    }
    // An empty address edit is no row at all: no box.
    CListenDetailDlg d(kSmtpDetail);
    d.Load();
    d.Values().port = "25";
    boxes_ = RecordingMessagePort();
    EXPECT_FALSE(d.OnAddListenAddress());
    EXPECT_TRUE(BoxTexts().empty());
}

// 1007 bytes are stored; a row past them is refused on "Add". A stored
// value of 1008 to 1023 bytes is read whole, but OK refuses it.
TEST_F(DetailTest, ValueOver1007BytesIsRefusedAndNothingWritten)
{
    Rows rows; // 45 entries of 21 bytes and 44 NULs: 989 bytes
    for (int i = 0; i < 45; ++i) {
        rows.push_back({"100.100.100." + std::to_string(100 + i), "65535"});
    }
    ASSERT_EQ(ListenIPBytes(rows).size(), 989u);
    CListenDetailDlg d(kPop3Detail);
    d.Load();
    d.Values().rows = rows;
    d.Values().address = "10.10.10.10";
    d.Values().port = "12345"; // a NUL and 17 bytes: 1007
    EXPECT_TRUE(d.OnAddListenAddress());
    EXPECT_EQ(ListenIPBytes(d.Values().rows).size(), 1007u);
    d.Values().address = "1.1.1.1";
    d.Values().port = "1";
    EXPECT_FALSE(d.OnAddListenAddress());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"ListenIP: at most 1007 bytes"});
    ASSERT_TRUE(d.OnOK());
    EXPECT_EQ(RegValue(kZovpop3dKey, "ListenIP").size(), 1007u + 45 * 3); // each NUL prints as \x00
    POP3D_SETTINGS pop3;
    LoadPop3dSettings(kPop3Program, &pop3);
    EXPECT_STREQ(pop3.ListenIP, "100.100.100.100 65535");

    struct Case {
        const char* name;
        std::string last;
        const char* box;
    } cases[] = {
        {"a valid 1008-byte value", "100.100.10.10 1234", "ListenIP: at most 1007 bytes"},
        {"a port longer than the edit", "10.10.10.10 123456", "ListenIP port: a number from 1 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = ListenIPBytes(rows) + '\0' + c.last;
        ASSERT_EQ(bytes.size(), 1008u);
        SetListenIP(kZovpop3dKey, bytes);
        const std::string before = Everything();
        FakeListenDialog dialog;
        dialog.script = [&](CListenDetailDlg& v) {
            EXPECT_EQ(ListenIPBytes(v.Values().rows), bytes);
            return true;
        };
        boxes_ = RecordingMessagePort();
        RunListenDetail(kPop3Detail, dialog);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
        EXPECT_EQ(Everything(), before);
    }
}

TEST_F(DetailTest, ListenModeRadioAndAcceptLimit)
{
    struct Case {
        const char* name;
        DWORD storedMode;
        int shownRadio;
        int chosenRadio;
        DWORD writtenMode;
    } cases[] = {
        {"0 shows the first radio and keeps it", 0, 0, 0, 0},
        {"1 shows the second", 1, 1, 1, 1},
        {"5 shows no radio; OK writes 1", 5, -1, -1, 1},
        {"choosing the first writes 0", 5, -1, 0, 0},
    };
    SetListenIP(kZovimap4dKey, "127.0.0.1 1143");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegWriteDwordRoot(nullptr, kZovimap4dKey, "ListenMode", c.storedMode);
        FakeListenDialog dialog;
        dialog.script = [&](CListenDetailDlg& d) {
            EXPECT_EQ(d.Values().listenMode, c.shownRadio);
            d.Values().listenMode = c.chosenRadio;
            return true;
        };
        RunListenDetail(kImap4Detail, dialog);
        EXPECT_EQ(RegValue(kZovimap4dKey, "ListenMode"), std::to_string(c.writtenMode));
    }

    RegWriteDwordRoot(nullptr, kZovimap4dKey, "AcceptLimit", 7);
    for (const char* bad : {"", "-1", "x", "1 0", "2147483648"}) {
        SCOPED_TRACE(bad);
        FakeListenDialog dialog;
        dialog.script = [&](CListenDetailDlg& d) {
            EXPECT_EQ(d.Values().acceptLimit, "7");
            d.Values().acceptLimit = bad;
            d.Values().listenMode = 1;
            return true;
        };
        boxes_ = RecordingMessagePort();
        const std::string before = Everything();
        RunListenDetail(kImap4Detail, dialog);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"AcceptLimit: a number from 0 to 2147483647"});
        EXPECT_EQ(Everything(), before);
    }
    FakeListenDialog dialog;
    dialog.script = [](CListenDetailDlg& d) {
        d.Values().acceptLimit = "0";
        return true;
    };
    RunListenDetail(kImap4Detail, dialog);
    EXPECT_EQ(RegValue(kZovimap4dKey, "AcceptLimit"), "0");

    // The list's addresses alone, with none: the server could not start.
    for (int mode : {1, -1}) {
        SCOPED_TRACE(mode);
        dialog.script = [mode](CListenDetailDlg& d) {
            d.Values().rows.clear();
            d.Values().listenMode = mode;
            return true;
        };
        boxes_ = RecordingMessagePort();
        const std::string before = Everything();
        RunListenDetail(kImap4Detail, dialog);
        EXPECT_EQ(BoxTexts(),
                  std::vector<std::string>{"ListenIP: \"Replies to list's addresses.\" needs at least one address"});
        EXPECT_EQ(Everything(), before);
    }
}

TEST_F(DetailTest, CancelAndAMissingKeyWriteNothing)
{
    SetListenIP(kZovrsKey, "10.0.0.1 25");
    const std::string before = Everything();
    FakeListenDialog dialog;
    dialog.script = [](CListenDetailDlg& d) {
        d.Values().rows.clear();
        d.Values().acceptLimit = "3";
        return false;
    };
    RunListenDetail(kSmtpDetail, dialog);
    EXPECT_EQ(Everything(), before);

    // Not registered: the key is not made by the dialog.
    ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, kZovimap4dParameters), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, kZovimap4dKey), ERROR_SUCCESS);
    dialog.script = [](CListenDetailDlg& d) {
        d.Values().address = "127.0.0.1";
        EXPECT_TRUE(d.OnAddListenAddress());
        EXPECT_EQ(d.Values().rows, (Rows{{"127.0.0.1", "143"}}));
        return true;
    };
    RunListenDetail(kImap4Detail, dialog);
    EXPECT_EQ(RegValue(kZovimap4dKey, "ListenIP"), "<none>");
    HKEY h = nullptr;
    EXPECT_NE(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kZovimap4dKey, 0, KEY_READ, &h), ERROR_SUCCESS);
}

} // namespace
