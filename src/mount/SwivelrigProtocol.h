#pragma once
// The texts, sizes and limits of the mount service protocol, shared by the
// client and the service stand-in. Each is defined here once.
#include <cstddef>
#include <cstdint>

namespace swivelrig {

inline constexpr const char* kServiceName = "Quorvanta Swivelrig Service";
inline constexpr const char* kPrefix = "{7D092729-8CA4-44bd-BE27-8CEDF1278522}";
inline constexpr const char* kShareName = "SwivelrigServiceShare{7D092729-8CA4-44bd-BE27-8CEDF1278522}";
inline constexpr const char* kPipeName = "\\\\.\\pipe\\SwivelrigServicePipe{7D092729-8CA4-44bd-BE27-8CEDF1278522}";
inline constexpr const char* kObjectNamespace = "Global\\";
inline constexpr const char* kExecPrefix = "Exec";
inline constexpr const char* kDonePrefix = "Done";
inline constexpr const char* kFreePrefix = "Free";
inline constexpr const char* kMapPrefix = "Map";

// The mapping: text area, then the request length (little-endian), then 4 unused bytes.
inline constexpr std::size_t kTextAreaSize = 4096;
inline constexpr std::size_t kLengthOffset = 4096;
inline constexpr std::size_t kSpareOffset = 4100;
inline constexpr std::size_t kMappingSize = 4104;
inline constexpr std::size_t kMaxRequestLength = kTextAreaSize - 1;

// Notifications through the pipe: buffers of the mapping's size, read over the text area.
inline constexpr std::size_t kPipeBufferSize = 4104;
inline constexpr std::size_t kNotificationTextSize = 4096;

inline constexpr std::uint32_t kTransactTimeoutMs = 1000;  // for the "Free" mutex and for "Done"
inline constexpr std::size_t kDescriptionSize = 1024;      // GetDeviceDescription / GetStatus buffers
inline constexpr int kWindowSlots = 16;
inline constexpr int kNoHandle = -1;
inline constexpr int kHandleNothing = -3;     // use_device: no action
inline constexpr int kHandleSelectRig = -4;   // use_device: the mount selection dialog

// Connect's wait for the service.
inline constexpr std::uint32_t kServicePollMs = 500;
inline constexpr int kServicePollCount = 120;
// The notification thread's start and stop checks.
inline constexpr std::uint32_t kThreadCheckMs = 100;
inline constexpr int kStartChecks = 50;
inline constexpr int kStopChecks = 20;
// How often the notification thread looks whether the service was stopped
// or restarted under the client.
inline constexpr std::uint32_t kServiceWatchMs = 250;

inline constexpr const char* kDefaultClientName = "Quorvanta Inc.";
inline constexpr const char* kNoCommunication = "result=error&reason=no_communication";
inline constexpr const char* kInvalidPrefix = "result=error&reason=invalid_prefix";
inline constexpr const char* kNoHandleReply = "result=error&reason=no_handle";

// Request grammar.
inline constexpr const char* kRequestFormat = "prefix=%s&command=%s&param=%s";
inline constexpr const char* kRegistrationFormat = "%s,%u,%u";
inline constexpr const char* kDeviceHandleKey = "device_handle=";
inline constexpr const char* kMoveFormat = "%f,%f";

// Commands.
inline constexpr const char* kGetDeviceCount = "get_device_count";
inline constexpr const char* kGetDeviceId = "get_device_id";
inline constexpr const char* kGetDeviceDescription = "get_device_description";
inline constexpr const char* kRegisterClient = "register_client";
inline constexpr const char* kRegisterSendDescription = "register_client_send_device_description";
inline constexpr const char* kMoveTo = "move_to";
inline constexpr const char* kMoveBy = "move_by";

// Reply and notification keys.
inline constexpr const char* kKeyResult = "result";
inline constexpr const char* kKeyReason = "reason";
inline constexpr const char* kResultOk = "ok";
inline constexpr const char* kKeyDeviceCount = "device_count";
inline constexpr const char* kKeyDeviceId = "device_id";
inline constexpr const char* kKeyVersion = "version";
inline constexpr const char* kKeyExtendedName = "extended_name";
inline constexpr const char* kKeyHandle = "handle";
inline constexpr const char* kKeyX = "x";
inline constexpr const char* kKeyY = "y";
inline constexpr const char* kKeyPrefix = "prefix";
inline constexpr const char* kKeyUseHandle = "use_handle";
inline constexpr const char* kKeyStatus = "status";
// The status the client reports to its windows for the mount in use while
// the service is away.
inline constexpr const char* kStatusResetting = "resetting";

}  // namespace swivelrig
