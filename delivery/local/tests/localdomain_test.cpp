// The local-domain test with an injected resolver: no lookup reaches the
// host's resolver. Exact names without case, the address comparison of
// a longer name that ends in an entry (no dot boundary), the lookup
// family, and the end of the list at its first empty entry.
#include "delivery/local/localdomain.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

struct FakeDns {
    std::map<std::string, std::vector<std::string>> v4;
    std::map<std::string, std::vector<std::string>> v6;
    std::vector<std::string> asked;
    std::set<bool> families;

    AddressResolver Resolver()
    {
        return [this](const std::string& name, bool withIpv6) {
            asked.push_back(name);
            families.insert(withIpv6);
            std::vector<std::string> out = v4[name];
            if (withIpv6) {
                out.insert(out.end(), v6[name].begin(), v6[name].end());
            }
            return out;
        };
    }
};

} // namespace

TEST(IsLocalDomainTest, NamesAndAddresses)
{
    FakeDns dns;
    dns.v4 = {{"a.example", {"192.0.2.1", "192.0.2.9"}},
              {"mail.a.example", {"198.51.100.7", "192.0.2.1"}},
              {"other.a.example", {"192.0.2.9"}},
              {"xa.example", {"192.0.2.1"}}};
    LocalConfig config;
    config.domainNamesAreLocal = {"a.example", "b.example"};
    config.resolver = dns.Resolver();

    struct Case {
        const char* domain;
        DWORD checkIp;
        int expected;
    };
    const Case cases[] = {
        {"", 1, 1},
        {"A.EXAMPLE", 0, 1},
        {"b.example", 0, 1},
        {"c.example", 1, 0},
        {"mail.a.example", 1, 1},  // one of its addresses is the entry's first
        {"mail.a.example", 0, 0},
        {"other.a.example", 1, 0}, // the entry's second address does not count
        {"xa.example", 1, 1},      // no dot boundary
        {"unknown.a.example", 1, 0},
        {"example", 1, 0},         // shorter than the entry
    };
    for (const Case& c : cases) {
        config.checkLocalDomainIP = c.checkIp;
        EXPECT_EQ(IsLocalDomain(c.domain, config), c.expected) << c.domain << " checkIp=" << c.checkIp;
    }
}

TEST(IsLocalDomainTest, NoLookupWithoutSuffixAndFamilyFollowsSetting)
{
    FakeDns dns;
    dns.v6 = {{"a.example", {"2001:db8::1"}}, {"mx.a.example", {"2001:db8::1"}}};
    LocalConfig config;
    config.domainNamesAreLocal = {"a.example"};
    config.resolver = dns.Resolver();

    EXPECT_EQ(IsLocalDomain("z.example", config), 0);
    EXPECT_TRUE(dns.asked.empty());

    config.addressFamily = 0;
    EXPECT_EQ(IsLocalDomain("mx.a.example", config), 0); // IPv4 only: nothing found
    config.addressFamily = 1;
    EXPECT_EQ(IsLocalDomain("mx.a.example", config), 1);
    EXPECT_EQ(dns.families, (std::set<bool>{false, true}));
}

TEST(IsLocalDomainTest, WalkEndsAtFirstEmptyEntryAndGoesOnAfterAddressMatch)
{
    FakeDns dns;
    dns.v4 = {{"a.example", {"192.0.2.1"}}, {"m.a.example", {"192.0.2.1"}}, {"example", {"192.0.2.5"}}};
    LocalConfig config;
    config.domainNamesAreLocal = {"a.example", "example", "", "c.example"};
    config.resolver = dns.Resolver();

    EXPECT_EQ(IsLocalDomain("c.example", config), 0);
    dns.asked.clear();
    EXPECT_EQ(IsLocalDomain("m.a.example", config), 1);
    // The second entry is tried after the first matched by address.
    EXPECT_NE(std::find(dns.asked.begin(), dns.asked.end(), "example"), dns.asked.end());
}
