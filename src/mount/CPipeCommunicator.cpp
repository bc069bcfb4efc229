#include "mount/CPipeCommunicator.h"

#include <cerrno>
#include <vector>

#include "mount/SwivelrigProtocol.h"
#include "platform/ipc/IpcNames.h"
#include "platform/kernel/DebugTrace.h"

CPipeCommunicator::~CPipeCommunicator() { ClosePipe(); }

bool CPipeCommunicator::CreatePipe(const std::string& windowsPipeName) {
    ClosePipe();
    const std::string path = platform::PosixSocketPath(windowsPipeName);
    if (path.empty()) {
        m_lastError = ENAMETOOLONG;
        return false;
    }
    if (const int error = platform::SeqPacketListener::Listen(path, m_pipe, m_peerSource)) {
        m_lastError = error;
        return false;
    }
    m_pipeOpen = true;
    return true;
}

void CPipeCommunicator::ClosePipe() {
    m_pipe.reset();
    m_pipeOpen = false;
}

int CPipeCommunicator::PipeFd() const { return m_pipe ? m_pipe->fd() : -1; }

void CPipeCommunicator::ServeConnection(int wakeFd) {
    if (!m_pipe) return;
    // The listener was readable: the connection is there (or was refused).
    std::unique_ptr<platform::SeqPacketSocket> connection = m_pipe->Accept(0, wakeFd);
    if (!connection) return;
    std::vector<std::uint8_t> bytes(swivelrig::kPipeBufferSize, 0);
    const ssize_t got = connection->Receive(bytes.data(), bytes.size(), kPipeIoTimeoutMs, wakeFd);
    // A message longer than the buffer fails the read, as on a message-mode pipe.
    if (got > 0 && static_cast<std::size_t>(got) <= bytes.size()) {
        CBuffer buffer;
        buffer.Append(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        MessageHandler(buffer);
        std::vector<std::uint8_t> out(swivelrig::kPipeBufferSize, 0);
        const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(buffer.GetLength()), out.size());
        std::copy(buffer.GetData(), buffer.GetData() + length, out.begin());
        connection->Send(out.data(), out.size(), kPipeIoTimeoutMs);
    }
    // The flush: the reply counts as delivered once the service has closed its end.
    connection->WaitPeerClosed(kPipeIoTimeoutMs, wakeFd);
}
