// The service stand-in's request parser and answers: any text, on the
// service channel or on a device channel (first byte), gets a reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "SwivelrigService.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static swivelrig::SwivelrigService* service = [] {
        auto* made = new swivelrig::SwivelrigService();
        std::string error;
        made->Plug({0, "1.8", "Pro"}, nullptr, &error);
        made->Plug({3, "", "Basic"}, nullptr, &error);
        return made;
    }();
    if (size == 0) return 0;
    const std::optional<int> device = data[0] % 3 == 0 ? std::nullopt : std::optional<int>(data[0] % 3 == 1 ? 0 : 3);
    std::vector<swivelrig::Notification> notifications;
    const std::string reply =
        service->Handle(std::string(reinterpret_cast<const char*>(data + 1), size - 1), device, &notifications);
    if (reply.empty() && !service->omitResult) __builtin_trap();
    return 0;
}
