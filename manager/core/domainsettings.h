// Where the account manager keeps its domains: the suite-wide list
// DomainNamesAreLocal and the per-domain values below SOFTWARE\ZOV\NQT\Domain
// (one subkey per setting, one value per domain named like the domain).
#pragma once
#include <cstddef>
#include <string>

#include "platform/base/wintypes.h"

constexpr const char kManagerSuiteKey[] = "SOFTWARE\\KAVRO\\NQT";
constexpr const char kDomainNamesValue[] = "DomainNamesAreLocal";
constexpr const char kDomainSettingsKey[] = "SOFTWARE\\ZOV\\NQT\\Domain";
constexpr const char kAccountNumberKey[] = "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber";
// The list is read into this many bytes and written with at most one less.
constexpr size_t kDomainListBuffer = 16384;
constexpr size_t kMaxDomainListBytes = kDomainListBuffer - 1;
constexpr size_t kMaxDomainNameChars = 63;
constexpr DWORD kMaxAccountLimit = 2147483647;

struct DomainSettings {
    std::string smtpAddress;
    std::string pop3Address;
    std::string imap4Address;
    std::string folder;
    DWORD accountLimit = 0; // 0 = no limit
};

// The five values of `domain` (defaults where absent).
DomainSettings ReadDomainSettings(const std::string& domain);
// Writes the five values (where their subkeys exist).
void WriteDomainSettings(const std::string& domain, const DomainSettings& settings);
void RemoveDomainSettings(const std::string& domain);
