// Inside the logon handlers: the checks LOGIN and AUTHENTICATE share.
#pragma once
#include <string>

#include "access/imap4/session.h"

// The mailbox directory of szUser into szBaseDir ("" when the name is bad
// or unknown, or the account has no mailbox).
void SetBaseDirectory(IMAP4_SESSION* session);

// The mail password of the password file of szBaseDir into szPassword:
// false when there is none, and when the stored password is empty (an
// empty key would let anyone answer).
bool ReadMailPassword(IMAP4_SESSION* session);

// Whether the account of szUser holds the batch logon right.
bool HasBatchLogonRight(const IMAP4_SESSION* session);

// Equal texts, compared in a time that does not depend on where they
// differ.
bool SameSecret(const std::string& a, const std::string& b);

// Forgets the password given or read.
void ForgetPassword(IMAP4_SESSION* session);
