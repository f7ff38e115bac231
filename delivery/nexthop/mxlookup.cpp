// queryMXRecode and the answer walk: each name server gets its own zeroed
// resolver state (no resolv.conf, no per-thread _res), one query with the
// retry count 4, and an answer of at most 2048 bytes whose every read stays
// inside the bytes actually received.
#include "delivery/nexthop/mxlookup.h"

#include "delivery/nexthop/hoptrace.h"
#include "delivery/spool/agentstate.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Turns a list of name servers into MX records, asking one server after another until one leaves a
// record in the list. queryMXRecode resolves an entry, has SendOneQuery fill a shared answer
// buffer, and passes replies with response code 0 to ParseMxAnswer. That walk moves a cursor by
// the lengths SkipDnsName and ReadRecordHeader return, checking them against the end of the answer
// first. Records stay in answer order; sorting is a separate call for the caller to make.
std::uint16_t Get16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Each high byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
// fit an int. The bytes 00 00 0E 10 give 3600.
std::uint32_t Get32(const unsigned char* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

} // namespace

bool NumericIpv6Server(const std::string& entry, sockaddr_in6* out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_DGRAM;
    // With this flag getaddrinfo only parses the text and sends no lookup, so a host name fails
    // here.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    // The service "53" puts the port into the returned address, so callers need not set it.
    if (getaddrinfo(entry.c_str(), "53", &hints, &list) != 0 || !list) {
        ConsoleTrace("getaddrinfo failed with error\n");
        return false;
    }
    std::memcpy(out, list->ai_addr, std::min<std::size_t>(list->ai_addrlen, sizeof *out));
    freeaddrinfo(list);
    return true;
}

namespace {

// The address of one name-server entry; false (with its console line) when
// it has none.
struct ServerAddress {
    // Tells which of the two addresses below is filled.
    bool v6 = false;
    sockaddr_in in4{};
    sockaddr_in6 in6{};
};

bool ResolveServer(const std::string& entry, ServerAddress* out)
{
    if (entry.find(':') != std::string::npos) {
        if (!NumericIpv6Server(entry, &out->in6)) {
            return false;
        }
        out->v6 = true;
        return true;
    }
    out->in4.sin_family = AF_INET;
    // Set up front because both ways below supply only sin_addr.
    out->in4.sin_port = htons(NAMESERVER_PORT);
    if (inet_aton(entry.c_str(), &out->in4.sin_addr) != 0) {
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    // The entry is a host name by now; the system resolver looks it up and the first IPv4 address
    // is taken.
    if (getaddrinfo(entry.c_str(), nullptr, &hints, &list) != 0 || !list) {
        ConsoleTrace("There is no addres for %s\n", entry.c_str());
        return false;
    }
    out->in4.sin_addr = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr;
    freeaddrinfo(list);
    return true;
}

// One query to one server on a private state. The answer length (clamped
// to the buffer: after a truncated reply glibc's TCP retry reports the
// full length even when it kept only the buffer's worth), or -1 with errno.
int SendOneQuery(const ServerAddress& server, const std::string& domain, const std::string& tag,
                 const std::string& entry, unsigned char* answer, int answerSize, MxQueryStats* stats)
{
    struct __res_state state;
    // The zeroed state together with RES_INIT counts as already initialised, which keeps the
    // library from loading resolv.conf into it.
    std::memset(&state, 0, sizeof state);
    // pfcode stays 0: set, glibc loops for ever on an empty NOERROR answer
    // that is neither authoritative nor recursive.
    state.options = RES_INIT | RES_RECURSE;
    // With a single server, 4 tries of 5 seconds mean a silent one can hold the caller for about
    // 20 seconds.
    state.retry = 4;
    state.retrans = 5;
    state.nscount = 1;
    state._vcsock = -1;   // else closing the state closes descriptor 0
    if (server.v6) {
        // Family 0 makes glibc take the server from the nsaddrs slot instead, as an IPv6 address
        // does not fit nsaddr_list. The slot comes from malloc because res_nclose may release it
        // with free.
        state.nsaddr_list[0].sin_family = 0;
        auto* slot = static_cast<sockaddr_in6*>(std::malloc(sizeof(sockaddr_in6)));
        if (!slot) {
            errno = ENOMEM;
            return -1;
        }
        *slot = server.in6;
        state._u._ext.nsaddrs[0] = slot;
    } else {
        state.nsaddr_list[0] = server.in4;
    }

    HopTrace("[%s] (%s)->[%s] queryMXRecode:resomake query\n", tag.c_str(), entry.c_str(), domain.c_str());
    unsigned char query[kDnsAnswerSize];
    int queryLen = res_nmkquery(&state, ns_o_query, domain.c_str(), ns_c_in, ns_t_mx, nullptr, 0, nullptr, query,
                                sizeof query);
    ConsoleTrace("queryLen=%d\n", queryLen);
    int length = -1;
    // Stays the reported error when the query cannot be built, for instance for a name that cannot
    // be encoded; `asked` is then not raised.
    int err = EINVAL;
    if (queryLen > 0) {
        HopTrace("[%s] (%s)->[%s] queryMXRecode:res_send:Len=%d\n", tag.c_str(), entry.c_str(), domain.c_str(),
                 queryLen);
        // Counted before sending, so a send that fails still counts as asked.
        ++stats->asked;
        errno = 0;
        length = res_nsend(&state, query, queryLen, answer, answerSize);
        // Saved because closing the state and freeing the slot may change errno; it is put back
        // just before the return.
        err = errno;
    }
    res_nclose(&state);
    // res_nclose frees the slots only once res_nsend has taken them over.
    if (state._u._ext.nsaddrs[0]) {
        std::free(state._u._ext.nsaddrs[0]);
        state._u._ext.nsaddrs[0] = nullptr;
    }
    if (length > answerSize) {
        length = answerSize;
    }
    errno = err;
    return length;
}

} // namespace

int SkipDnsName(const unsigned char* pos, const unsigned char* end)
{
    // The length is that of the name as stored, so a bare compression pointer counts 2 bytes
    // however long the name it stands for.
    int n = pos < end ? dn_skipname(pos, end) : -1;
    if (n < 0) {
        ConsoleTrace("dn_skipname failed\n");
    }
    return n;
}

int ReadRecordHeader(const unsigned char* pos, std::uint16_t* type, std::uint16_t* klass, std::uint32_t* ttl,
                     std::uint16_t* dataLength, const unsigned char* end)
{
    int n = SkipDnsName(pos, end);
    // The 10 bytes are type 2, class 2, TTL 4 and data length 2. Comparing distances avoids
    // forming a pointer past the buffer. A 2-byte name gives a result of 12.
    if (n < 0 || end - pos < n + 10) {
        return -1;
    }
    const unsigned char* p = pos + n;
    *type = Get16(p);
    *klass = Get16(p + 2);
    *ttl = Get32(p + 4);
    *dataLength = Get16(p + 8);
    return n + 10;
}

void PrintDnsRcode(int rcode, const std::string& server)
{
    const char* text = "Unexpected error\n";
    switch (rcode) {
    case 1: text = "FORMERR response\n"; break;
    case 2: text = "SERVFAIL response\n"; break;
    case 3: text = "NXDOMAIN response\n"; break;
    case 4: text = "NOTIMP response\n"; break;
    case 5: text = "REFUSED response\n"; break;
    default: break;
    }
    ConsoleTrace("%s: ", server.c_str());
    ConsoleTrace("%s", text);
}

// On false, records appended before the bad spot stay in the list.
bool ParseMxAnswer(const std::string& tag, const std::string& server, const std::string& domain,
                   const unsigned char* answer, int length, std::vector<MxRecord>* records)
{
    // The counts read below lie in the 12-byte header, so a shorter answer must be turned away
    // first.
    if (length < HFIXEDSZ) {
        ConsoleTrace("dn_skipname failed\n");
        return false;
    }
    const unsigned char* end = answer + length;
    const int questions = Get16(answer + 4);
    const int answers = Get16(answer + 6);
    const unsigned char* p = answer + HFIXEDSZ;
    for (int q = 0; q < questions; ++q) {
        int n = SkipDnsName(p, end);
        // After the name each question holds QFIXEDSZ (4) bytes, its type and class.
        if (n < 0 || end - p < n + QFIXEDSZ) {
            if (n >= 0) {
                ConsoleTrace("dn_skipname failed\n");
            }
            return false;
        }
        p += n + QFIXEDSZ;
    }
    // Running out of bytes before the announced count is reached ends the walk without an error.
    // The cap counts what the list already held.
    for (int a = 0; a < answers && p < end && records->size() < kMaxMxRecords; ++a) {
        std::uint16_t type = 0;
        std::uint16_t klass = 0;
        std::uint32_t ttl = 0;
        std::uint16_t dataLength = 0;
        int head = ReadRecordHeader(p, &type, &klass, &ttl, &dataLength, end);
        if (head < 0) {
            return false;
        }
        ConsoleTrace("skipToData=%d\n", head);
        p += head;
        const std::ptrdiff_t left = end - p;
        // Other types, such as a CNAME ahead of the MX records, are stepped over. A length beyond
        // the end just finishes the walk, whereas for an MX record it is a failure.
        if (type != ns_t_mx) {
            p = dataLength <= left ? p + dataLength : end;
            continue;
        }
        // A preference and at least the root name, all inside the answer.
        if (dataLength < 3 || dataLength > left) {
            ConsoleTrace("dn_expand failed\n");
            return false;
        }
        char name[1025];
        // Compression pointers are offsets from the start of the message, hence `answer` as the
        // base. The result is the bytes used in this record, not the length of the expanded name.
        int n = dn_expand(answer, end, p + 2, name, sizeof name);
        // The name must end within its own record: with a data length of 9, the preference takes 2
        // and the name may use at most 7.
        if (n < 0 || n > dataLength - 2) {
            ConsoleTrace("dn_expand failed\n");
            return false;
        }
        records->push_back(MxRecord{Get16(p), name});
        HopTrace("[%s] (%s)->[%s] queryMXRecode:dn_expand:*mxNum=%d\n", tag.c_str(), server.c_str(),
                 domain.c_str(), static_cast<int>(records->size()));
        p += dataLength;
    }
    return true;
}

void SortMxRecords(std::vector<MxRecord>* records)
{
    std::vector<MxRecord>& r = *records;
    // Each pass brings the largest remaining preference to position p: 30, 10, 20 becomes 20, 10,
    // 30 and then 10, 20, 30. The signed index lets an empty list start at -1 and skip the loop.
    for (int p = static_cast<int>(r.size()) - 1; p >= 0; --p) {
        for (int q = p - 1; q >= 0; --q) {
            if (r[p].preference < r[q].preference) {
                std::swap(r[p], r[q]);
            }
        }
    }
}

int queryMXRecode(const std::string& tag, const std::string& domain, std::vector<MxRecord>* records,
                  const std::vector<std::string>& servers, MxQueryStats* stats)
{
    records->clear();
    int result = 1;
    alignas(8) unsigned char answer[kDnsAnswerSize];
    for (const std::string& entry : servers) {
        ConsoleTrace("Query (%s:%s)\n", entry.c_str(), domain.c_str());
        ServerAddress address;
        if (!ResolveServer(entry, &address)) {
            continue;
        }
        // Forgets an earlier server's parse failure, so the result speaks for the last server
        // asked. An entry that does not resolve leaves it as it was.
        result = 1;
        int length = SendOneQuery(address, domain, tag, entry, answer, sizeof answer, stats);
        if (length <= 0) {
            // errno comes from SendOneQuery and has to be read before another call can change it.
            if (errno == ECONNREFUSED) {
                ConsoleTrace("There is no name server running on %s\n", entry.c_str());
            } else {
                ConsoleTrace("There was no response from %s\n", entry.c_str());
            }
            continue;
        }
        // Raised before the length and response code are checked, so a server that replies
        // SERVFAIL still counts as answering and GetSMTPServer reports no outage.
        ++stats->answered;
        ConsoleTrace("responseLen=%d\n", length);
        if (length < HFIXEDSZ) {
            ConsoleTrace("dn_skipname failed\n");
            result = 0;
            continue;
        }
        // The response code is the low four bits of the fourth header byte. Any error, NXDOMAIN
        // included, moves on to the next server and leaves the result at 1.
        const int rcode = answer[3] & 0x0f;
        if (rcode != 0) {
            PrintDnsRcode(rcode, entry);
            continue;
        }
        // Bit 0x04 is the authoritative flag; it only affects the trace, and records from other
        // servers are used just the same.
        const bool authoritative = (answer[2] & 0x04) != 0;
        if (!authoritative) {
            ConsoleTrace("%s is not authpritaive for %s\n", entry.c_str(), domain.c_str());
        }
        HopTrace("[%s] (%s)->[%s] queryMXRecode:while():(%sauthpritaive)/*mxNum=%d\n", tag.c_str(), entry.c_str(),
                 domain.c_str(), authoritative ? "" : "not ", static_cast<int>(Get16(answer + 6)));
        if (!ParseMxAnswer(tag, entry, domain, answer, length, records)) {
            result = 0;
        }
        // Records end the search even after a failed parse, in which case the result stays 0. A
        // good answer without MX records lets the next server be asked.
        if (!records->empty()) {
            break;
        }
    }
    HopTrace("[%s] [%s] queryMXRecode:sts=%s\n", tag.c_str(), domain.c_str(), result ? "TRUE" : "FALSE");
    return result;
}
