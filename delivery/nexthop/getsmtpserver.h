// GetSMTPServer: the next hop of a recipient domain, through the gateway
// table, the gateway host, the domain's own address on odd tries and its
// MX records (rotated by the retry record's try number and error code).
#pragma once
#include "delivery/nexthop/mxlookup.h"
#include "delivery/queue/deliveryops.h"

#include <stop_token>
#include <string>
#include <vector>

// Results besides kNextHopOutage (deliveryops.h).
inline constexpr int kNextHopNone = 0;
inline constexpr int kNextHopDirect = 1;
inline constexpr int kNextHopMx = 2;
inline constexpr int kNextHopGateway = 3;

// `ops` gives the retry record (GetTryServer without increment). *host and
// *port get the next hop, *sslMark the table line's TLS mark; *hopChosen is 0
// unless a host was chosen; *lookupDone becomes 1 for results 3 and 1 and
// whenever an MX query was made, else keeps the caller's value. A stop
// while waiting for the MX lookup lock gives 0.
int GetSMTPServer(DeliveryOps& ops, const std::string& nameServers, const std::string& domain,
                  const std::string& messagePath, std::string* host, int* port, int* sslMark, int* lookupDone,
                  int* hopChosen, std::stop_token stop);

// The first three blank-separated entries of a name-server text.
std::vector<std::string> SplitNameServers(const std::string& nameServers);

// Which of the sorted records a try takes: (try / 2) modulo the count
// when the error code is -1, or when it is 0 and the try is above 0; else
// the first. `records` is not empty.
std::size_t ChooseMxRecord(unsigned tryNumber, int errorCode, std::size_t count);
