// The commented templates that the account manager and the control panel
// write into a configuration table that does not exist yet. Every line ends
// in CR LF, as the tables have always been written, and every line of a
// template that holds no rule begins with an apostrophe (a comment).
#pragma once
#include <string_view>

// The filter tables "virus.dat" and "mail.dat" (one template for both): the
// control panel's tables and each user's own in the mailbox directory.
extern const std::string_view kFilterFileTemplate;

// The control panel's tables in etc/zov/: the delivery agent's next-hop
// table "gateway.dat" (all comments) and the receiver's relay permissions
// "effect.dat" (one rule: an empty sender is refused), open-relay database
// zones "ordb.dat" (one zone) and addresses never queried "passdb.dat"
// (the loopback address).
extern const std::string_view kGatewayTableTemplate;
extern const std::string_view kRelayTableTemplate;
extern const std::string_view kOrdbTableTemplate;
extern const std::string_view kOrdbPassTableTemplate;
