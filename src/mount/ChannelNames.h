#pragma once
// The Windows names of the four objects of a channel; platform/ipc turns each
// into its POSIX name.
#include <string>

namespace swivelrig {

struct ChannelNames {
    std::string exec, done, free, map;
};

// The objects of the channel named `channel`: "Global\Exec" + channel and so on.
ChannelNames ChannelObjectNames(const std::string& channel);

// The service channel's name, and the device channel's of mount `handle` ("%s_%d").
std::string ServiceChannelName();
std::string DeviceChannelName(int handle);

// "%s_%s" of the pipe name and the registration text.
std::string NotificationPipeName(const std::string& registration);

}  // namespace swivelrig
