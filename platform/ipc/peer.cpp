// The peer rule of the pipes: the server's own user, root, and members of
// the pipe group (by primary group or by the group's member list).
#include "platform/ipc/peer.h"

#include "platform/ipc/ipc.h"

#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

std::string PipePeerGroup()
{
    const char* env = std::getenv("ZOV_PIPE_GROUP");
    return (env && *env) ? env : "zov";
}

namespace {

// The pipe group's entry, its texts in `buf`; nullptr when there is none.
group* LookUpPipeGroup(group* gr, std::vector<char>* buf)
{
    std::string groupName = PipePeerGroup();
    buf->resize(16384);
    group* grp = nullptr;
    if (getgrnam_r(groupName.c_str(), gr, buf->data(), buf->size(), &grp) != 0) {
        return nullptr;
    }
    return grp;
}

bool UserInGroup(uid_t uid, gid_t peerGid)
{
    std::vector<char> buf;
    group gr {};
    group* grp = LookUpPipeGroup(&gr, &buf);
    if (!grp) {
        return false;
    }
    if (peerGid == grp->gr_gid) {
        return true;
    }
    std::vector<char> pbuf(16384);
    passwd pw {};
    passwd* pwp = nullptr;
    if (getpwuid_r(uid, &pw, pbuf.data(), pbuf.size(), &pwp) != 0 || !pwp) {
        return false;
    }
    if (pwp->pw_gid == grp->gr_gid) {
        return true;
    }
    for (char** member = grp->gr_mem; member && *member; ++member) {
        if (std::strcmp(*member, pwp->pw_name) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

bool PipeGroupId(gid_t& gid)
{
    std::vector<char> buf;
    group gr {};
    group* grp = LookUpPipeGroup(&gr, &buf);
    if (!grp) {
        return false;
    }
    gid = grp->gr_gid;
    return true;
}

bool PipePeerAllowed(int socketFd)
{
    ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
        return false;
    }
    if (cred.uid == 0 || cred.uid == geteuid()) {
        return true;
    }
    return UserInGroup(cred.uid, cred.gid);
}
