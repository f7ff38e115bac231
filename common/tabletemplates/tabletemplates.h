// The commented templates that the account manager and the control panel
// write into a configuration table that does not exist yet. Every line ends
// in CR LF, as the tables have always been written, and every line of a
// template that holds no rule begins with an apostrophe (a comment).
#pragma once
#include <string_view>

// The filter tables "virus.dat" and "mail.dat" (one template for both): the
// control panel's tables and each user's own in the mailbox directory.
extern const std::string_view kFilterFileTemplate;
