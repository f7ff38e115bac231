// The MX lookup of the delivery agent: one standard MX query per name
// server on the resolver library, each on a private resolver state that
// reads no configuration file, and the bounded walk of the answer.
#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

// One mail exchanger of an answer.
struct MxRecord {
    std::uint16_t preference = 0;
    std::string name;
};

// What the name servers did during one queryMXRecode call.
struct MxQueryStats {
    int asked = 0;      // queries sent
    int answered = 0;   // servers that gave any answer (also an error code)
};

inline constexpr int kMaxMxRecords = 20;
inline constexpr int kDnsAnswerSize = 2048;

// Asks each of `servers` (IPv4 dotted, IPv6 with ":", or a host name) in
// order until one answers with MX records. 0 when the last answer asked
// for could not be taken apart, else 1; *records gets what was found (at
// most 20, in answer order).
int queryMXRecode(const std::string& tag, const std::string& domain, std::vector<MxRecord>* records,
                  const std::vector<std::string>& servers, MxQueryStats* stats);

// The address of an IPv6 name-server entry (numeric, port 53); false, with
// its console line, when the entry is no IPv6 address.
bool NumericIpv6Server(const std::string& entry, sockaddr_in6* out);

// Length of the (compressed) name at `pos`, negative when it cannot be
// skipped inside [pos, end).
int SkipDnsName(const unsigned char* pos, const unsigned char* end);
// Reads the head of the resource record at `pos`: bytes up to its data
// (name length plus 10), -1 when it does not fit before `end`.
int ReadRecordHeader(const unsigned char* pos, std::uint16_t* type, std::uint16_t* klass, std::uint32_t* ttl,
                     std::uint16_t* dataLength, const unsigned char* end);
// Console text of a response code from `server`.
void PrintDnsRcode(int rcode, const std::string& server);

// Walks one answer of `length` bytes (at most the buffer's own size) as
// queryMXRecode does, appending MX records to *records up to 20. false when
// a name could not be skipped or expanded or a record does not fit.
bool ParseMxAnswer(const std::string& tag, const std::string& server, const std::string& domain,
                   const unsigned char* answer, int length, std::vector<MxRecord>* records);

// The sort of the lookup: lowest preference first, by the exchange sort
// the agent has always used (equal preferences may change their order).
void SortMxRecords(std::vector<MxRecord>* records);
