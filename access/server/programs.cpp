// What the framework takes from the current program for a connection:
// its session record and its settings record.
#include "access/server/buffers.h"
#include "access/server/server.h"
#include "access/server/settings.h"

#include <cstdlib>

CLIENT_CONTEXT* NewClientContext()
{
    auto* client = static_cast<CLIENT_CONTEXT*>(std::calloc(1, sizeof(CLIENT_CONTEXT)));
    if (client) {
        client->pSession = CurrentProgram().newSession();
        if (!client->pSession) {
            std::free(client);
            return nullptr;
        }
        InitLineBuffers(client->pSession);
    }
    return client;
}

void FreeClientContext(CLIENT_CONTEXT* client)
{
    if (client) {
        if (client->pSession) {
            CurrentProgram().deleteSession(client->pSession);
        }
        std::free(client);
    }
}

ACCESS_SERVER_SETTINGS& ServerSettings() { return CurrentProgram().settings(); }
