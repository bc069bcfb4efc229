/*
 * Builds the names of channels, their kernel objects and the notification pipe from the protocol's
 * fixed prefixes.
 */
#include "mount/ChannelNames.h"

#include "mount/SwivelrigProtocol.h"

namespace swivelrig {

ChannelNames ChannelObjectNames(const std::string& channel) {
    const std::string ns = kObjectNamespace;
    // The order must match the fields of ChannelNames: exec, done, free, map.
    return {ns + kExecPrefix + channel, ns + kDonePrefix + channel, ns + kFreePrefix + channel,
            ns + kMapPrefix + channel};
}

std::string ServiceChannelName() { return kShareName; }

// Handle 3 gives the service channel's name followed by "_3".
std::string DeviceChannelName(int handle) { return std::string(kShareName) + "_" + std::to_string(handle); }

std::string NotificationPipeName(const std::string& registration) {
    return std::string(kPipeName) + "_" + registration;
}

}  // namespace swivelrig
