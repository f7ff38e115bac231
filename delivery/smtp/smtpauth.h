// SMTP AUTH of the client: which mechanism to use, taken only from the
// "AUTH" line of the EHLO reply, and the credential texts of CRAM-MD5,
// LOGIN and PLAIN. The texts built here carry secrets: callers never
// print or log them.
#pragma once
#include <string>
#include <string_view>

enum class AuthMechanism { None, CramMd5, Login, Plain };

// True when the settings ask for authentication at all (ESMTP on and
// SMTPAUTHMode neither empty nor "no").
bool AuthConfigured(unsigned esmtp, std::string_view authMode);

// The first of CRAM-MD5, LOGIN and PLAIN that `authMode` names and the
// "AUTH"/"AUTH=" line of `ehloReply` offers; None without one.
AuthMechanism ChooseAuthMechanism(std::string_view authMode, std::string_view ehloReply);

// Base64 of arbitrary bytes.
std::string Base64Of(std::string_view bytes);

// The CRAM-MD5 answer (Base64 of id, a blank and the 32 lower-case hex
// digits of the challenge's HMAC-MD5 under the password) to the 334 reply
// `reply`; false when its challenge cannot be decoded.
bool CramMd5Answer(std::string_view reply, const std::string& id, const std::string& password, std::string* answer);

// The initial response of AUTH PLAIN: Base64 of NUL, id, NUL, password.
std::string PlainResponse(const std::string& id, const std::string& password);
