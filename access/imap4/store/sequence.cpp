// Sequence sets of FETCH, STORE, COPY and SEARCH against the session's
// number -> UID map.
#include <algorithm>

#include "access/imap4/store/store.h"

namespace {

// Zero is free for this because ParseSeqNumber refuses it as a number.
constexpr std::uint32_t kStar = 0; // "*" until resolved

// A number above 0 or "*"; false for anything else.
bool ParseSeqNumber(std::string_view text, std::uint32_t* value)
{
    if (text == "*") {
        *value = kStar;
        return true;
    }
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; the range test
    // below then refuses anything larger.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v == 0 || v > 0xFFFFFFFFu) {
        return false;
    }
    *value = static_cast<std::uint32_t>(v);
    return true;
}

} // namespace

bool ParseSequenceSet(std::string_view set, const IMAP4_SESSION* session, bool uidMode,
                      std::vector<std::uint32_t>* numbers)
{
    numbers->clear();
    const std::vector<std::uint32_t>& uids = session->Uids;
    const std::uint32_t count = static_cast<std::uint32_t>(uids.size());
    // One mark per message, which removes duplicates and sorts: "3,1:2,2" gives 1, 2, 3.
    std::vector<bool> chosen(count, false);
    if (set.empty()) {
        return false;
    }
    std::size_t pos = 0;
    for (;;) {
        std::size_t comma = set.find(',', pos);
        std::string_view part = set.substr(pos, comma == std::string_view::npos ? comma : comma - pos);
        std::size_t colon = part.find(':');
        std::uint32_t a = 0;
        std::uint32_t b = 0;
        // Without a colon this takes the whole part. An empty part, as after a trailing comma, is
        // refused here; "1:2:3" fails below, on "2:3".
        if (!ParseSeqNumber(part.substr(0, colon), &a)) {
            return false;
        }
        b = a;
        if (colon != std::string_view::npos && !ParseSeqNumber(part.substr(colon + 1), &b)) {
            return false;
        }
        // back() is the highest UID only because the map is ascending, which the binary searches
        // below need as well.
        const std::uint32_t star = uidMode ? (count ? uids.back() : 0) : count;
        a = a == kStar ? star : a;
        b = b == kStar ? star : b;
        std::uint32_t lo = std::min(a, b);
        std::uint32_t hi = std::max(a, b);
        if (uidMode) {
            // With the UIDs 3, 5, 9, "4:6" marks message 2. "12:*" becomes 9 to 12 and marks
            // message 3, while "12" alone marks nothing and is no error.
            auto first = std::lower_bound(uids.begin(), uids.end(), lo);
            auto last = std::upper_bound(uids.begin(), uids.end(), hi);
            for (auto it = first; it < last; ++it) {
                chosen[static_cast<std::size_t>(it - uids.begin())] = true;
            }
        } else {
            if (lo == 0 || hi > count) {
                return false; // "*" of an empty folder, or above EXISTS
            }
            // The test above keeps lo - 1 from wrapping and hi within the vector: "2:4" fills
            // indexes 1 to 3.
            std::fill(chosen.begin() + (lo - 1), chosen.begin() + hi, true);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        pos = comma + 1;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (chosen[i]) {
            numbers->push_back(i + 1);
        }
    }
    return true;
}
