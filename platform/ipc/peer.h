// Who may connect to a pipe of this process: checked on every accepted
// socket with SO_PEERCRED.
#pragma once

// True for the process's own user, root, and members of PipePeerGroup().
bool PipePeerAllowed(int socketFd);

#include <sys/types.h>

// The id of the pipe group; false when the group does not exist.
bool PipeGroupId(gid_t& gid);
