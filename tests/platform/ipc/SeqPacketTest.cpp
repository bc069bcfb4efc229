/*
 * Tests message sockets that live at a path in the runtime folder and are open to one user only. A
 * listener binds the path and hands out connections, and a connector reaches it by the same path.
 * Each side asks for the user id of its peer and refuses a different one; the tests replace that
 * lookup with a function of their own to play a foreign user.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/ipc/PeerCheck.h"
#include "platform/ipc/SeqPacketListener.h"
#include "platform/ipc/SeqPacketSocket.h"
#include "platform/kernel/Paths.h"

using namespace platform;

namespace {

TEST(PeerCheckTest, OnlyTheSameUserIsAllowed) {
    // Equality is the whole rule: root gets no exception in either direction, as the rows with 0
    // and 1000 show.
    const struct {
        uid_t peer, own;
        bool allowed;
    } table[] = {{1000, 1000, true}, {0, 0, true}, {0, 1000, false}, {1001, 1000, false}, {1000, 0, false}};
    for (const auto& c : table) EXPECT_EQ(IsPeerAllowed(c.peer, c.own), c.allowed) << c.peer << " " << c.own;
    // When the lookup itself fails there is no id to compare, and the peer is refused.
    EXPECT_FALSE(CheckPeer(-1, [](int, uid_t*) { return false; }, geteuid()));  // unknown peer
}

TEST(SeqPacketTest, MessagesKeepTheirBoundariesAndTheSocketIsPrivate) {
    const std::string path = RuntimeFolder() + "/test.sock";
    std::unique_ptr<SeqPacketListener> listener;
    ASSERT_EQ(SeqPacketListener::Listen(path, listener), 0);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::thread peer([&] {
        std::unique_ptr<SeqPacketSocket> socket;
        // A failed ASSERT in this lambda ends only the peer thread, not the test; Accept would
        // then time out and return null.
        ASSERT_EQ(SeqPacketSocket::Connect(path, socket), 0);
        socket->Send("one", 3, 1000);
        socket->Send("second", 6, 1000);
    });
    auto connection = listener->Accept(5000);
    ASSERT_NE(connection, nullptr);
    char buffer[4] = {};
    EXPECT_EQ(connection->Receive(buffer, sizeof buffer, 5000), 3);
    // "second" has 6 bytes and the buffer 4. A message larger than the buffer is thus recognised
    // by a result above the buffer size, and its rest does not turn up as another message.
    EXPECT_EQ(connection->Receive(buffer, sizeof buffer, 5000), 6);  // cut, and its real size reported
    // The peer's socket is destroyed when its lambda ends, which is what WaitPeerClosed sees next.
    peer.join();
    EXPECT_TRUE(connection->WaitPeerClosed(5000));
    listener.reset();
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(SeqPacketTest, ListenerAndConnectorRefuseAnotherUsersPeer) {
    const std::string path = RuntimeFolder() + "/refuse.sock";
    const PeerUidSource stranger = [](int, uid_t* uid) {
        *uid = geteuid() + 1;
        return true;
    };
    std::unique_ptr<SeqPacketListener> listener;
    ASSERT_EQ(SeqPacketListener::Listen(path, listener, stranger), 0);
    std::unique_ptr<SeqPacketSocket> socket;
    // This connect uses the normal lookup and succeeds before Accept is called; the refusal comes
    // only when the listener takes the connection.
    ASSERT_EQ(SeqPacketSocket::Connect(path, socket), 0);
    // Cleared so that the ETIMEDOUT below must come from Accept.
    errno = 0;
    EXPECT_EQ(listener->Accept(200), nullptr);  // dropped, then no one else came
    EXPECT_EQ(errno, ETIMEDOUT);
    char byte = 0;
    EXPECT_EQ(socket->Receive(&byte, 1, 5000), 0);  // the listener closed it
    std::unique_ptr<SeqPacketSocket> refused;
    EXPECT_EQ(SeqPacketSocket::Connect(path, refused, stranger), EACCES);
    EXPECT_EQ(refused, nullptr);
}

TEST(SeqPacketTest, ListenTakesOverOnlyItsOwnStaleSocket) {
    const std::string path = RuntimeFolder() + "/stale.sock";
    {
        std::unique_ptr<SeqPacketListener> first;
        ASSERT_EQ(SeqPacketListener::Listen(path, first), 0);
        std::unique_ptr<SeqPacketListener> second;
        // The path is still bound by `first`, so a plain bind would fail with EADDRINUSE; the old
        // socket file has to go first.
        EXPECT_EQ(SeqPacketListener::Listen(path, second), 0);  // a stale one of ours is replaced
    }
    const std::string file = RuntimeFolder() + "/plain";
    FILE* f = fopen(file.c_str(), "w");
    fclose(f);
    std::unique_ptr<SeqPacketListener> listener;
    // A regular file is not a socket, so it is left in place and the call fails. The check after
    // this one makes sure the file still exists.
    EXPECT_EQ(SeqPacketListener::Listen(file, listener), EEXIST);
    EXPECT_EQ(access(file.c_str(), F_OK), 0);
    EXPECT_EQ(SeqPacketListener::Listen(std::string(200, 'x'), listener), ENAMETOOLONG);
}

}  // namespace
