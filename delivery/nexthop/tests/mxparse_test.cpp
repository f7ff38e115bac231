// The answer walk of the MX lookup on hand-built answers (each copied into
// an allocation of exactly its size, so a read past the received bytes is
// caught under ASan), the preference sort and the choice of a record by
// try number and error code.
#include "delivery/nexthop/getsmtpserver.h"
#include "delivery/nexthop/mxlookup.h"
#include "dnswire.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Feeds hand-built answers to ParseMxAnswer and checks both its result and the records it
// collected, then tests the steps around it: reading a record header, sorting by preference,
// choosing a record and splitting the server list. Cases builds the table of answers with DnsWire,
// and AnswerTable runs each one. The expected names are compared for failed answers too, so
// records read before the damage are part of what is checked.
struct ParseCase {
    const char* name;
    DnsWire wire;
    bool ok;
    std::vector<std::string> names;   // in answer order
};

// The preferences are out of order on purpose: the parser must keep answer order, since sorting is
// a separate step.
DnsWire ThreeMx()
{
    DnsWire w;
    w.Header(1, 3);
    w.Question("d.test");
    w.Mx(30, "c.d.test");
    w.Mx(10, "a.d.test");
    w.Mx(20, "b.d.test");
    return w;
}

std::vector<ParseCase> Cases()
{
    std::vector<ParseCase> cases;
    cases.push_back({"three records", ThreeMx(), true, {"c.d.test", "a.d.test", "b.d.test"}});
    {
        DnsWire w;
        w.Header(1, 3);
        w.Question("d.test");
        // The data is the encoded name "xyz": a length byte, three letters and the closing zero.
        // The header's count of 3 covers the records that are not MX as well, so the walk has to
        // step over them by their length.
        w.Other(5, {3, 'x', 'y', 'z', 0});   // a CNAME first
        w.Mx(5, "m.d.test");
        w.Other(1, {127, 0, 0, 1});
        cases.push_back({"CNAME before MX", w, true, {"m.d.test"}});
    }
    {
        DnsWire w;
        w.Header(1, 25);
        w.Question("d.test");
        std::vector<std::string> first20;
        for (int i = 0; i < 25; ++i) {
            std::string n = "mx" + std::to_string(i) + ".d.test";
            // Preferences fall from 100 to 76, so the five records dropped (80 to 76) are the most
            // preferred ones. This pins the limit to answer order, not to preference.
            w.Mx(static_cast<unsigned>(100 - i), n);
            if (i < 20) {
                first20.push_back(n);
            }
        }
        cases.push_back({"25 records keep the first 20", w, true, first20});
    }
    {
        DnsWire w = ThreeMx();
        // "b.d.test" takes 10 bytes, so the cut removes "est" and the closing zero. RDLENGTH still
        // says 12 with only 8 bytes left; the answer fails but the two earlier records stay.
        w.bytes.resize(w.bytes.size() - 4);   // the last RDATA cut short
        cases.push_back({"truncated RDATA", w, false, {"c.d.test", "a.d.test"}});
    }
    {
        DnsWire w;
        w.Header(1, 1);
        w.Question("d.test");
        w.MxHead(4, 10);
        // The size is taken before the pointer is appended, so it is the pointer's own offset: 12
        // for the header, 12 for the question and 14 for the fixed part, 38 in all. RDLENGTH 4 is
        // right for preference plus pointer, which leaves the loop as the only defect.
        w.Pointer(static_cast<unsigned>(w.bytes.size()));   // points at itself
        cases.push_back({"compression loop", w, false, {}});
    }
    {
        DnsWire w;
        w.Header(1, 1);
        w.Question("d.test");
        w.Other(15, {0, 10});   // preference only
        cases.push_back({"MX data shorter than 3", w, false, {}});
    }
    {
        DnsWire w;
        w.Header(1, 2);
        w.Question("d.test");
        // RDLENGTH 3 leaves one byte for the exchange, but the name written takes 13. The sound
        // record after it is not collected either, as the walk stops at the bad one.
        w.MxHead(3, 10);   // the name runs on past its record
        w.Name("long.d.test");
        w.Mx(20, "b.d.test");
        cases.push_back({"exchange longer than its record", w, false, {}});
    }
    {
        DnsWire w;
        // Both questions must be skipped by the header's count before the answer section begins.
        w.Header(2, 1);
        w.Question("d.test");
        w.Question("e.test");
        w.Mx(10, "a.d.test");
        cases.push_back({"two questions", w, true, {"a.d.test"}});
    }
    {
        DnsWire w;
        w.Header(3, 1);
        w.Question("d.test");
        cases.push_back({"question count past the end", w, false, {}});
    }
    {
        DnsWire w;
        w.Header(1, 0);
        // Two bytes short of the 12 that a DNS header takes.
        w.bytes.resize(10);
        cases.push_back({"shorter than a header", w, false, {}});
    }
    {
        DnsWire w;
        // Running out of bytes exactly between two records ends the walk with success, unlike the
        // truncated case, where the data stops inside a record.
        w.Header(1, 9);
        w.Question("d.test");
        w.Mx(10, "a.d.test");
        cases.push_back({"answer count above the records present", w, true, {"a.d.test"}});
    }
    {
        DnsWire w;
        w.Header(1, 1);
        w.Question("d.test");
        // 7 is 2 for the preference, 3 for the label "mx" with its length byte and 2 for the
        // pointer.
        w.MxHead(7, 10);
        w.U8(2);
        w.U8('m');
        w.U8('x');
        w.Pointer(12);   // "mx" + the question name
        cases.push_back({"compressed exchange", w, true, {"mx.d.test"}});
    }
    {
        DnsWire w;
        w.Header(1, 1);
        w.Question("d.test");
        // The length is correct for what follows: 2 for the preference, four labels of 1 + 63
        // bytes and the closing zero, 259 in all. The name alone is 257 bytes, so its size and not
        // a wrong RDLENGTH causes the refusal.
        w.MxHead(2 + 4 * 64 + 1, 10);
        std::string label(63, 'a');
        w.Name(label + "." + label + "." + label + "." + label);   // over 255: refused by the expander
        cases.push_back({"exchange over the name limit", w, false, {}});
    }
    return cases;
}

TEST(MxParse, AnswerTable)
{
    for (const ParseCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<unsigned char[]> exact(new unsigned char[c.wire.bytes.size()]);
        std::copy(c.wire.bytes.begin(), c.wire.bytes.end(), exact.get());
        std::vector<MxRecord> records;
        bool ok = ParseMxAnswer("tag", "127.0.0.1", "d.test", exact.get(), c.wire.Size(), &records);
        EXPECT_EQ(ok, c.ok);
        std::vector<std::string> names;
        for (const MxRecord& r : records) {
            names.push_back(r.name);
        }
        EXPECT_EQ(names, c.names);
    }
}

TEST(MxParse, RecordHeaderNeedsTenBytesAfterItsName)
{
    DnsWire w;
    w.Name("a.test");
    w.U16(15);
    w.U16(1);
    w.U32(7);
    w.U16(9);
    std::uint16_t type = 0, klass = 0, length = 0;
    std::uint32_t ttl = 0;
    const unsigned char* p = w.bytes.data();
    // The result counts the name too: "a.test" takes 8 bytes, then type, class, TTL and length
    // take 10. One byte less must give -1.
    ASSERT_EQ(ReadRecordHeader(p, &type, &klass, &ttl, &length, p + w.Size()), 8 + 10);
    EXPECT_EQ(type, 15);
    EXPECT_EQ(klass, 1);
    EXPECT_EQ(ttl, 7u);
    EXPECT_EQ(length, 9);
    EXPECT_EQ(ReadRecordHeader(p, &type, &klass, &ttl, &length, p + w.Size() - 1), -1);
    // Three bytes hold the label "a" and the length byte of "test", but none of its letters.
    EXPECT_LT(SkipDnsName(p, p + 3), 0);
}

std::vector<unsigned> Preferences(const std::vector<MxRecord>& records)
{
    std::vector<unsigned> out;
    for (const MxRecord& r : records) {
        out.push_back(r.preference);
    }
    return out;
}

TEST(MxSort, LowestPreferenceFirst)
{
    // Covers empty and single lists, a repeated preference and both ends of the 16-bit range.
    const std::vector<std::pair<std::vector<unsigned>, std::vector<unsigned>>> table = {
        {{30, 10, 20}, {10, 20, 30}},
        {{5}, {5}},
        {{}, {}},
        {{65535, 0, 1, 0}, {0, 0, 1, 65535}},
        {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const auto& [in, want] : table) {
        std::vector<MxRecord> records;
        for (unsigned p : in) {
            records.push_back({static_cast<std::uint16_t>(p), "h" + std::to_string(p)});
        }
        SortMxRecords(&records);
        EXPECT_EQ(Preferences(records), want);
        for (const MxRecord& r : records) {
            EXPECT_EQ(r.name, "h" + std::to_string(r.preference));   // names travel with their preference
        }
    }
}

TEST(MxChoice, TryAndErrorCodeTable)
{
    // Sorted 10, 20, 30 = indices 0, 1, 2.
    struct Row {
        unsigned tryNumber;
        int code;
        std::size_t index;
    };
    // With code 0 or -1 the index is half the try number, rounded down, modulo the record count:
    // try 3 gives 1, try 6 gives 3 % 3 = 0 and try 8 gives 4 % 3 = 1. The codes 421 and 451 stay
    // on index 0 whatever the try. The largest unsigned value gives 1; read as a signed -1 it
    // would give 0.
    const Row rows[] = {
        {0, 0, 0}, {2, 0, 1}, {4, 0, 2}, {6, 0, 0}, {3, 0, 1},
        {0, 421, 0}, {2, 421, 0}, {4, 421, 0}, {6, 451, 0},
        {0, -1, 0}, {2, -1, 1}, {4, -1, 2}, {8, -1, 1},
        {4294967295u, 0, (4294967295u / 2) % 3},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ChooseMxRecord(r.tryNumber, r.code, 3), r.index) << r.tryNumber << " " << r.code;
    }
    EXPECT_EQ(ChooseMxRecord(7, 0, 1), 0u);
}

TEST(NameServers, FirstThreeBlankSeparatedEntries)
{
    EXPECT_EQ(SplitNameServers(""), std::vector<std::string>{});
    EXPECT_EQ(SplitNameServers("   "), std::vector<std::string>{});
    EXPECT_EQ(SplitNameServers("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
    // Runs of blanks yield no empty entries, and the fourth address is dropped.
    EXPECT_EQ(SplitNameServers(" 10.0.0.1  ::1 10.0.0.2 10.0.0.3"),
              (std::vector<std::string>{"10.0.0.1", "::1", "10.0.0.2"}));
}

} // namespace
