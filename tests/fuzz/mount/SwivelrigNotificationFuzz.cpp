// The client's notification handler: any message of up to the pipe buffer's
// size; the reply must stay within the buffer and keep the received text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mount/CSwivelrigClientThread.h"
#include "mount/CSwivelrigSvcSvrClient.h"
#include "mount/SwivelrigProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CSwivelrigSvcSvrClient* client = new CSwivelrigSvcSvrClient();
    static CSwivelrigClientThread* thread = new CSwivelrigClientThread("fuzz", *client);
    if (size > swivelrig::kPipeBufferSize) return 0;
    std::vector<std::uint8_t> bytes(swivelrig::kPipeBufferSize, 0);
    std::memcpy(bytes.data(), data, size);
    CBuffer buffer;
    buffer.Append(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    thread->MessageHandler(buffer);
    if (buffer.GetLength() != static_cast<std::int32_t>(swivelrig::kPipeBufferSize)) __builtin_trap();
    const std::size_t text = strnlen(reinterpret_cast<const char*>(bytes.data()), swivelrig::kNotificationTextSize);
    if (std::memcmp(buffer.GetData(), bytes.data(), text) != 0) __builtin_trap();
    return 0;
}
