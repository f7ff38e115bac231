// The console of a service program: its standard output, where every trace
// of the suite goes. On a terminal line by line; elsewhere fully buffered
// and written out at least every kConsoleFlushMs, at stop, and before the
// process ends by a fault. A service's console file is rotated to
// <NAME>.console.1 when a write-out finds it past 16 MiB.
#pragma once

constexpr unsigned kConsoleFlushMs = 250;

// Standard output's buffering, the writer thread and the fault handlers of
// a running service program, `serviceName` naming its console file; made
// before any output, ended (with a last write-out) by the destructor.
class ConsoleWriter {
public:
    explicit ConsoleWriter(const char* serviceName);
    ~ConsoleWriter();
    ConsoleWriter(const ConsoleWriter&) = delete;
    ConsoleWriter& operator=(const ConsoleWriter&) = delete;

private:
    bool running_ = false;
};

// Writes out what is buffered, rotating the console file when it is due.
void ConsoleFlush();
