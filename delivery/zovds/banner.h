// The version banner the delivery agent prints at start: name, version and
// date, the system's version line and its processors.
#pragma once
#include <string>

struct BannerSystem {
    std::string release; // uname release, "6.1.0-18-amd64"
    std::string machine; // uname machine, "x86_64"
    long processors = 1;
};

// The system as uname and sysconf describe it.
BannerSystem CurrentBannerSystem();
// The three banner lines; `date` is the RFC 822 date of now.
std::string FormatVersionBanner(const char* displayName, const char* version, const char* date,
                                const BannerSystem& system);
// Prints the banner of now on standard output.
void PrintVersionBanner(const char* displayName, const char* version);
