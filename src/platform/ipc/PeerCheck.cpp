/*
 * Decides whether the other end of a connected Unix socket may stay: the uid recorded by the
 * kernel, or the one an injected source reports, must equal ownUid, and a failed lookup counts as
 * a refusal.
 */
#include "platform/ipc/PeerCheck.h"

#include <sys/socket.h>

#include "platform/kernel/DebugTrace.h"

namespace platform {

bool PeerUidFromSocket(int fd, uid_t* uid) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    *uid = credentials.uid;
    return true;
}

bool CheckPeer(int fd, const PeerUidSource& source, uid_t ownUid) {
    uid_t peer = 0;
    const bool known = source ? source(fd, &peer) : PeerUidFromSocket(fd, &peer);
    if (known && IsPeerAllowed(peer, ownUid)) return true;
    // A uid of -1 in the trace means that it could not be read.
    DebugTracef("ipc: refused a peer of uid %d (own uid %u)\n", known ? static_cast<int>(peer) : -1,
                static_cast<unsigned>(ownUid));
    return false;
}

}  // namespace platform
