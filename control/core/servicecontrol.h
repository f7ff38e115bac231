// Service control of the control panel: the four service rows, their
// registration, start, stop and removal through the service control manager
// with the panel's messages, and the state a row shows.
#pragma once
#include "platform/base/wintypes.h"

#include <string>

constexpr int kServiceRows = 4;

// One row of the Service page.
struct ServiceRow {
    const char* service;        // "ZOVRS"
    const char* displayName;
    const char* program;        // file name in the program directory
    const char* stoppedFirst[2]; // services stopped before a start (null: none)
    const char* legacy;         // set to demand start at first-run registration
    DWORD defaultPort;
};

// Rows 0 (receiver), 1 (delivery agent), 2 (POP3), 3 (IMAP4).
const ServiceRow& ServiceRowAt(int row);

// `programDir` (with or without its trailing "/", made absolute) and the
// row's program.
std::string ServiceProgramPath(const std::string& programDir, int row);

// Row states as the page shows them.
constexpr int kServiceRunning = 1;
constexpr int kServiceStopped = 0;
constexpr int kServiceAbsent = -1; // no manager, no service, no status, or pending

// The operations of one panel. Each returns the state of `name` afterwards.
// After a start, stop or removal the state is polled while it is pending,
// as long as the service's wait hint allows (at most 30 s), so the row
// shows where the service settled. Messages are boxes of the panel
// (ManagerMessageBox, OK with the warning icon), only for the four row
// services; without access to the manager nothing is shown.
class ServiceControl {
public:
    explicit ServiceControl(std::string programDir) : programDir_(std::move(programDir)) {}

    int QueryState(const char* name) const;
    int StartServiceByName(int row, const char* name);
    int StopServiceByName(int row, const char* name);
    int RemoveServiceByName(int row, const char* name);
    int InstallServiceEntry(int row, const char* name);
    // A row's first button: the services to stop first, then Add when the
    // row's service shows -1, else Start.
    int StartOrAdd(int row);
    // The first-run registration: four automatic services; "SMTPSVC" and the
    // legacy service of each created row set to demand start.
    void RegisterAllServices();

    const std::string& programDir() const { return programDir_; }

private:
    std::string programDir_;
};

// The first-run registration of the start-up, for the programs in `programDir`.
void RegisterAllServices(const std::string& programDir);
