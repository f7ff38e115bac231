// The program a test runs the framework as: there is no default, so each
// fixture names the server it means, for its own lifetime.
#pragma once
#include "access/server/server.h"
#include "access/server/settings.h"

class ScopedServerProgram {
public:
    explicit ScopedServerProgram(const AccessServerProgram& program) { SetAccessServerProgram(&program); }
    ~ScopedServerProgram() { SetAccessServerProgram(nullptr); }
    ScopedServerProgram(const ScopedServerProgram&) = delete;
    ScopedServerProgram& operator=(const ScopedServerProgram&) = delete;
};
