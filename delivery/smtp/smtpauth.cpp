// SMTP AUTH of the client (see smtpauth.h).
#include "delivery/smtp/smtpauth.h"

#include "common/codec/base64.h"
#include "common/codec/hmacmd5.h"
#include "platform/base/asciicase.h"

#include <set>
#include <sstream>
#include <vector>

namespace {

constexpr int kChallengeBytes = 256;

// The mechanisms of the AUTH line(s) of an EHLO reply.
std::set<std::string> OfferedMechanisms(std::string_view reply)
{
    std::set<std::string> offered;
    std::size_t pos = 0;
    while (pos < reply.size()) {
        std::size_t end = reply.find('\n', pos);
        if (end == std::string_view::npos) {
            end = reply.size();
        }
        std::string_view line = reply.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() < 4) {
            continue;
        }
        std::string keyword = FoldUpper(line.substr(4));
        if (keyword.size() < 5 || keyword.compare(0, 4, "AUTH") != 0 || (keyword[4] != ' ' && keyword[4] != '=')) {
            continue;
        }
        std::istringstream words(keyword.substr(5));
        std::string word;
        while (words >> word) {
            offered.insert(word);
        }
    }
    return offered;
}

} // namespace

bool AuthConfigured(unsigned esmtp, std::string_view authMode)
{
    return esmtp != 0 && !authMode.empty() && FoldUpper(authMode) != "NO";
}

AuthMechanism ChooseAuthMechanism(std::string_view authMode, std::string_view ehloReply)
{
    const std::string mode = FoldUpper(authMode);
    const std::set<std::string> offered = OfferedMechanisms(ehloReply);
    const std::pair<const char*, AuthMechanism> order[] = {
        {"CRAM-MD5", AuthMechanism::CramMd5}, {"LOGIN", AuthMechanism::Login}, {"PLAIN", AuthMechanism::Plain}};
    for (const auto& [name, mechanism] : order) {
        if (mode.find(name) != std::string::npos && offered.count(name)) {
            return mechanism;
        }
    }
    return AuthMechanism::None;
}

std::string Base64Of(std::string_view bytes)
{
    // Four characters for each started group of three bytes, plus one spare: 5 bytes give 4 * (7 /
    // 3) + 1 = 9.
    std::vector<char> out(4 * ((bytes.size() + 2) / 3) + 1);
    int n = Base64Encode(bytes.data(), static_cast<int>(bytes.size()), out.data(), static_cast<int>(out.size()));
    return n < 0 ? std::string() : std::string(out.data(), static_cast<std::size_t>(n));
}

bool CramMd5Answer(std::string_view reply, const std::string& id, const std::string& password, std::string* answer)
{
    // Four characters are the code and separator, as in "334 "; a reply with nothing after them
    // has no challenge.
    if (reply.size() <= 4) {
        return false;
    }
    std::string_view challenge = reply.substr(4);
    std::size_t end = challenge.find_first_of("\r\n");
    if (end != std::string_view::npos) {
        challenge = challenge.substr(0, end);
    }
    // Padded Base64 comes in groups of four, so any other length is rejected before decoding.
    if (challenge.empty() || challenge.size() % 4 != 0) {
        return false;
    }
    for (char c : challenge) {
        if (Base64CharValue(static_cast<unsigned char>(c)) == -2) {
            return false;
        }
    }
    char decoded[kChallengeBytes];
    int n = Base64Decode(challenge.data(), static_cast<int>(challenge.size()), decoded, kChallengeBytes);
    if (n <= 0) {
        return false;
    }
    // Room for 32 hex digits and the terminating NUL.
    char digest[33];
    HmacMd5Hex(decoded, password.c_str(), digest);
    *answer = Base64Of(id + " " + digest);
    return true;
}

std::string PlainResponse(const std::string& id, const std::string& password)
{
    std::string credentials;
    // Appended as a single character, because a "\0" literal would count as an empty string and
    // add nothing. With id "bob" and password "pw" the result has 1 + 3 + 1 + 2 = 7 bytes.
    credentials += '\0';
    credentials += id;
    credentials += '\0';
    credentials += password;
    return Base64Of(credentials);
}
