#pragma once
// Who may talk to our sockets: only processes of the same user. The uid of
// the other end comes from SO_PEERCRED; tests replace that source to see the
// refusal, which a test running as one user cannot provoke for real.
//
// Thread rule: pure functions; any thread. Lock rule: none.
#include <sys/types.h>

#include <functional>

namespace platform {

// The uid of the process at the other end of a connected Unix socket.
using PeerUidSource = std::function<bool(int fd, uid_t* uid)>;

bool PeerUidFromSocket(int fd, uid_t* uid);

// True when a peer of `peerUid` may use a socket of this process (`ownUid`).
inline bool IsPeerAllowed(uid_t peerUid, uid_t ownUid) { return peerUid == ownUid; }

// Reads the peer's uid through `source` (SO_PEERCRED when empty) and checks it;
// a peer whose uid cannot be read is refused.
bool CheckPeer(int fd, const PeerUidSource& source, uid_t ownUid);

}  // namespace platform
