#include "platform/vcam/pipewire/PipeWireSystem.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace platform::vcam {

namespace {

constexpr const char* kLoopName = "vistrelo-pw";
// Buffers the node asks for: enough that a reader holding one or two for
// display never leaves the camera without a free one.
constexpr int kBuffersWanted = 4, kBuffersMin = 2, kBuffersMax = 8;
constexpr std::size_t kPodBytes = 1024;  // room for one format or buffer parameter

struct SpaFormat {
    PipeWireFormat format;
    spa_video_format id;
};
constexpr SpaFormat kSpaFormats[] = {
    {PipeWireFormat::Yuy2, SPA_VIDEO_FORMAT_YUY2},
    {PipeWireFormat::I420, SPA_VIDEO_FORMAT_I420},
    {PipeWireFormat::Bgrx, SPA_VIDEO_FORMAT_BGRx},
};

spa_video_format SpaId(PipeWireFormat format) {
    for (const SpaFormat& entry : kSpaFormats)
        if (entry.format == format) return entry.id;
    return SPA_VIDEO_FORMAT_UNKNOWN;
}

std::optional<PipeWireFormat> FromSpaId(std::uint32_t id) {
    for (const SpaFormat& entry : kSpaFormats)
        if (entry.id == id) return entry.format;
    return std::nullopt;
}

constexpr const char* kDefaultRemote = "pipewire-0";

// Where libpipewire looks for the daemon's socket, in its own order; empty
// when it cannot be told. Without a daemon the feed asks again every second,
// and a whole context (configuration files, modules) for each miss is waste.
std::string DaemonSocket() {
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    const std::string name = remote && *remote ? remote : kDefaultRemote;
    if (name.front() == '/') return name;
    for (const char* variable : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR", "USERPROFILE"})
        if (const char* dir = std::getenv(variable); dir && *dir) return std::string(dir) + "/" + name;
    return {};
}

// One EnumFormat entry: a single format id at one fixed size, as Chromium
// requires of every entry it keeps.
const spa_pod* BuildOffer(spa_pod_builder* b, const PipeWireFrameLayout& offer, PipeWireRate rate) {
    spa_pod_frame frame;
    spa_pod_builder_push_object(b, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(b, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(b, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(b, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(b, SPA_MEDIA_SUBTYPE_raw);
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_id(b, SpaId(offer.format));
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_size, 0);
    spa_pod_builder_rectangle(b, static_cast<std::uint32_t>(offer.width), static_cast<std::uint32_t>(offer.height));
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_framerate, 0);
    spa_pod_builder_fraction(b, rate.num, rate.denom);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &frame));
}

const spa_pod* BuildBuffers(spa_pod_builder* b, const PipeWireFrameLayout& layout) {
    spa_pod_frame object, choice;
    spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    spa_pod_builder_prop(b, SPA_PARAM_BUFFERS_buffers, 0);
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_int(b, kBuffersWanted);
    spa_pod_builder_int(b, kBuffersMin);
    spa_pod_builder_int(b, kBuffersMax);
    spa_pod_builder_pop(b, &choice);
    spa_pod_builder_prop(b, SPA_PARAM_BUFFERS_blocks, 0);
    spa_pod_builder_int(b, 1);
    spa_pod_builder_prop(b, SPA_PARAM_BUFFERS_size, 0);
    spa_pod_builder_int(b, static_cast<std::int32_t>(layout.bytes));
    spa_pod_builder_prop(b, SPA_PARAM_BUFFERS_stride, 0);
    spa_pod_builder_int(b, static_cast<std::int32_t>(layout.stride));
    spa_pod_builder_prop(b, SPA_PARAM_BUFFERS_dataType, 0);
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Flags, 0);
    spa_pod_builder_int(b, (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr));
    spa_pod_builder_pop(b, &choice);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &object));
}

// The header meta carries each frame's capture time and number to readers.
const spa_pod* BuildHeaderMeta(spa_pod_builder* b) {
    spa_pod_frame object;
    spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
    spa_pod_builder_prop(b, SPA_PARAM_META_type, 0);
    spa_pod_builder_id(b, SPA_META_Header);
    spa_pod_builder_prop(b, SPA_PARAM_META_size, 0);
    spa_pod_builder_int(b, static_cast<std::int32_t>(sizeof(spa_meta_header)));
    return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &object));
}

// Thread rule: built and destroyed on the caller's thread; the callbacks run on the loop's thread.
// Lock rule: the thread loop's lock guards every field after construction.
class PipeWireNode final : public IPipeWireNode {
public:
    static std::unique_ptr<IPipeWireNode> Create(const PipeWireNodeSpec& spec, std::string* why);
    ~PipeWireNode() override;
    PipeWireNodeState State() override;
    int Send(PipeWireFormat format, std::int64_t ptsNs, const std::function<bool(std::uint8_t*)>& fill) override;
    int Repeat(PipeWireFormat format, std::int64_t ptsNs) override;

private:
    struct Link {
        PipeWireNode* owner = nullptr;
        std::uint32_t id = 0;
        std::uint32_t outputNode = SPA_ID_INVALID, inputNode = SPA_ID_INVALID;
        pw_link* proxy = nullptr;
        spa_hook listener{};
        pw_link_state state = PW_LINK_STATE_INIT;
        bool refused = false;
    };

    explicit PipeWireNode(PipeWireNodeSpec spec) : m_spec(std::move(spec)) {}
    bool Start(std::string* why);
    void Changed() {
        if (m_spec.changed) m_spec.changed();
    }
    void Lost(const std::string& error);
    // The offer of `format`; a zero layout when it is not offered.
    PipeWireFrameLayout Offer(PipeWireFormat format) const;
    // A free buffer when a reader streams `format`, else null.
    pw_buffer* Dequeue(PipeWireFormat format);
    // Sends `buffer`, which holds a whole frame of `layout`.
    void Queue(pw_buffer* buffer, const PipeWireFrameLayout& layout, std::int64_t ptsNs);
    int CountReaders() const;
    // Binds a link from the node's port (once the node's id is known) and refuses it over the limit.
    void Adopt(Link& link);
    void DropLink(std::uint32_t id);

    static void OnCoreError(void* data, std::uint32_t id, int seq, int res, const char* message);
    static void OnGlobal(void* data, std::uint32_t id, std::uint32_t permissions, const char* type,
                         std::uint32_t version, const spa_dict* props);
    static void OnGlobalRemove(void* data, std::uint32_t id);
    static void OnLinkInfo(void* data, const pw_link_info* info);
    static void OnStreamState(void* data, pw_stream_state old, pw_stream_state state, const char* error);
    static void OnStreamParam(void* data, std::uint32_t id, const spa_pod* param);
    static void OnRemoveBuffer(void* data, pw_buffer* buffer);

    const PipeWireNodeSpec m_spec;
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_registry* m_registry = nullptr;
    pw_stream* m_stream = nullptr;
    spa_hook m_coreListener{}, m_registryListener{}, m_streamListener{};
    pw_core_events m_coreEvents{};
    pw_registry_events m_registryEvents{};
    pw_link_events m_linkEvents{};
    pw_stream_events m_streamEvents{};
    std::map<std::uint32_t, std::unique_ptr<Link>> m_links;  // every link the registry shows, by id
    PipeWireNodeState m_state;
    bool m_streaming = false;
    std::uint64_t m_sequence = 0;
    pw_buffer* m_lastSent = nullptr;  // holds the frame sent last; null after a renegotiation
};

std::unique_ptr<IPipeWireNode> PipeWireNode::Create(const PipeWireNodeSpec& spec, std::string* why) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
    std::unique_ptr<PipeWireNode> node(new PipeWireNode(spec));
    if (!node->Start(why)) return nullptr;
    return node;
}

bool PipeWireNode::Start(std::string* why) {
    auto fail = [why](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    if (m_spec.offers.empty()) return fail("no format to offer");
    const std::string socket = DaemonSocket();
    struct stat info{};
    if (!socket.empty() && stat(socket.c_str(), &info) != 0)
        return fail("no PipeWire daemon: nothing listens at " + socket);
    m_loop = pw_thread_loop_new(kLoopName, nullptr);
    if (!m_loop) return fail(std::string("cannot make a PipeWire loop: ") + std::strerror(errno));
    m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
    if (!m_context) return fail(std::string("cannot make a PipeWire context: ") + std::strerror(errno));
    if (pw_thread_loop_start(m_loop) < 0) return fail("cannot start the PipeWire loop");

    pw_thread_loop_lock(m_loop);
    m_core = pw_context_connect(m_context, nullptr, 0);
    if (!m_core) {
        const int error = errno;
        pw_thread_loop_unlock(m_loop);
        return fail(std::string("cannot reach the PipeWire daemon: ") + std::strerror(error));
    }
    m_coreEvents.version = PW_VERSION_CORE_EVENTS;
    m_coreEvents.error = &PipeWireNode::OnCoreError;
    pw_core_add_listener(m_core, &m_coreListener, &m_coreEvents, this);

    m_registry = pw_core_get_registry(m_core, PW_VERSION_REGISTRY, 0);
    m_registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
    m_registryEvents.global = &PipeWireNode::OnGlobal;
    m_registryEvents.global_remove = &PipeWireNode::OnGlobalRemove;
    pw_registry_add_listener(m_registry, &m_registryListener, &m_registryEvents, this);
    m_linkEvents.version = PW_VERSION_LINK_EVENTS;
    m_linkEvents.info = &PipeWireNode::OnLinkInfo;

    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE, "Camera",
                                             PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_NODE_NAME, m_spec.name.c_str(), PW_KEY_NODE_DESCRIPTION,
                                             m_spec.description.c_str(), nullptr);
    m_stream = pw_stream_new(m_core, m_spec.name.c_str(), props);
    if (!m_stream) {
        const int error = errno;
        pw_thread_loop_unlock(m_loop);
        return fail(std::string("cannot make the PipeWire stream: ") + std::strerror(error));
    }
    m_streamEvents.version = PW_VERSION_STREAM_EVENTS;
    m_streamEvents.state_changed = &PipeWireNode::OnStreamState;
    m_streamEvents.param_changed = &PipeWireNode::OnStreamParam;
    m_streamEvents.remove_buffer = &PipeWireNode::OnRemoveBuffer;
    pw_stream_add_listener(m_stream, &m_streamListener, &m_streamEvents, this);

    std::vector<std::uint8_t> storage(kPodBytes * m_spec.offers.size());
    spa_pod_builder b{};
    spa_pod_builder_init(&b, storage.data(), static_cast<std::uint32_t>(storage.size()));
    std::vector<const spa_pod*> params;
    for (const PipeWireFrameLayout& offer : m_spec.offers) params.push_back(BuildOffer(&b, offer, m_spec.rate));
    // The camera drives: each frame sent starts a cycle of the readers' graph.
    const int rc = pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                                     static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
                                     params.data(), static_cast<std::uint32_t>(params.size()));
    pw_thread_loop_unlock(m_loop);
    if (rc < 0) return fail(std::string("PipeWire refused the camera node: ") + std::strerror(-rc));
    return true;
}

PipeWireNode::~PipeWireNode() {
    if (!m_loop) return;
    pw_thread_loop_lock(m_loop);
    for (auto& [id, link] : m_links)
        if (link->proxy) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(link->proxy));
    m_links.clear();
    if (m_stream) pw_stream_destroy(m_stream);
    if (m_registry) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_registry));
    if (m_core) pw_core_disconnect(m_core);
    pw_thread_loop_unlock(m_loop);
    pw_thread_loop_stop(m_loop);
    if (m_context) pw_context_destroy(m_context);
    pw_thread_loop_destroy(m_loop);
}

PipeWireNodeState PipeWireNode::State() {
    pw_thread_loop_lock(m_loop);
    PipeWireNodeState state = m_state;
    pw_thread_loop_unlock(m_loop);
    return state;
}

PipeWireFrameLayout PipeWireNode::Offer(PipeWireFormat format) const {
    for (const PipeWireFrameLayout& offer : m_spec.offers)
        if (offer.format == format) return offer;
    return PipeWireFrameLayout{};
}

pw_buffer* PipeWireNode::Dequeue(PipeWireFormat format) {
    if (!m_state.connected || !m_streaming || m_state.format != format) return nullptr;
    return pw_stream_dequeue_buffer(m_stream);
}

void PipeWireNode::Queue(pw_buffer* buffer, const PipeWireFrameLayout& layout, std::int64_t ptsNs) {
    spa_buffer* spa = buffer->buffer;
    spa_data& data = spa->datas[0];
    data.chunk->offset = 0;
    data.chunk->size = static_cast<std::uint32_t>(layout.bytes);
    data.chunk->stride = static_cast<std::int32_t>(layout.stride);
    data.chunk->flags = 0;
    if (auto* header =
            static_cast<spa_meta_header*>(spa_buffer_find_meta_data(spa, SPA_META_Header, sizeof(spa_meta_header)))) {
        header->flags = 0;
        header->pts = ptsNs;
        header->dts_offset = 0;
        header->seq = m_sequence;
    }
    ++m_sequence;
    m_lastSent = buffer;
    pw_stream_queue_buffer(m_stream, buffer);
    pw_stream_trigger_process(m_stream);
}

int PipeWireNode::Send(PipeWireFormat format, std::int64_t ptsNs, const std::function<bool(std::uint8_t*)>& fill) {
    pw_thread_loop_lock(m_loop);
    int rc = 0;
    if (pw_buffer* buffer = Dequeue(format)) {
        const PipeWireFrameLayout layout = Offer(format);
        spa_data& data = buffer->buffer->datas[0];
        const bool fits = data.data && layout.bytes > 0 && data.maxsize >= layout.bytes;
        if (fits && fill(static_cast<std::uint8_t*>(data.data))) {
            Queue(buffer, layout, ptsNs);
            rc = 1;
        } else {
            // Handed back empty: a reader must never see a half-written frame.
            data.chunk->size = 0;
            pw_stream_queue_buffer(m_stream, buffer);
            rc = fits ? 0 : -ENOSPC;
        }
    }
    pw_thread_loop_unlock(m_loop);
    return rc;
}

int PipeWireNode::Repeat(PipeWireFormat format, std::int64_t ptsNs) {
    pw_thread_loop_lock(m_loop);
    int rc = 0;
    pw_buffer* last = m_lastSent;
    if (pw_buffer* buffer = last ? Dequeue(format) : nullptr) {
        const PipeWireFrameLayout layout = Offer(format);
        // Readers only read what they were given, so the last frame is still whole in its buffer.
        if (buffer != last)
            std::memcpy(buffer->buffer->datas[0].data, last->buffer->datas[0].data, layout.bytes);
        Queue(buffer, layout, ptsNs);
        rc = 1;
    }
    pw_thread_loop_unlock(m_loop);
    return rc;
}

void PipeWireNode::Lost(const std::string& error) {
    if (!m_state.connected) return;
    m_state.connected = false;
    m_state.error = error;
    m_state.format.reset();
    m_state.readers = 0;
    m_streaming = false;
    m_lastSent = nullptr;
    Changed();
}

int PipeWireNode::CountReaders() const {
    int readers = 0;
    for (const auto& [id, link] : m_links)
        if (link->outputNode == m_state.nodeId && !link->refused && link->state >= PW_LINK_STATE_INIT) ++readers;
    return readers;
}

void PipeWireNode::Adopt(Link& link) {
    if (link.proxy || link.refused || link.outputNode != m_state.nodeId || m_state.nodeId == SPA_ID_INVALID) return;
    if (CountReaders() > m_spec.maxReaders) {
        // Counted above with this link; it is the one over the limit.
        link.refused = true;
        ++m_state.refused;
        pw_registry_destroy(m_registry, link.id);
        return;
    }
    link.proxy = static_cast<pw_link*>(pw_registry_bind(m_registry, link.id, PW_TYPE_INTERFACE_Link,
                                                        PW_VERSION_LINK, 0));
    if (link.proxy) pw_link_add_listener(link.proxy, &link.listener, &m_linkEvents, &link);
}

void PipeWireNode::DropLink(std::uint32_t id) {
    auto found = m_links.find(id);
    if (found == m_links.end()) return;
    if (found->second->proxy) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(found->second->proxy));
    m_links.erase(found);
}

void PipeWireNode::OnCoreError(void* data, std::uint32_t id, int /*seq*/, int res, const char* message) {
    auto* self = static_cast<PipeWireNode*>(data);
    // Errors about other objects (a refused link's proxy, say) leave the node as it is.
    if (id != PW_ID_CORE) return;
    if (res == -EPIPE)
        self->Lost("the PipeWire daemon went away");
    else
        self->Lost(std::string("PipeWire: ") + (message ? message : std::strerror(-res)));
}

void PipeWireNode::OnGlobal(void* data, std::uint32_t id, std::uint32_t /*permissions*/, const char* type,
                            std::uint32_t /*version*/, const spa_dict* props) {
    auto* self = static_cast<PipeWireNode*>(data);
    if (!type || std::strcmp(type, PW_TYPE_INTERFACE_Link) != 0 || !props) return;
    auto link = std::make_unique<Link>();
    link->owner = self;
    link->id = id;
    if (const char* node = spa_dict_lookup(props, PW_KEY_LINK_OUTPUT_NODE))
        link->outputNode = static_cast<std::uint32_t>(std::strtoul(node, nullptr, 10));
    if (const char* node = spa_dict_lookup(props, PW_KEY_LINK_INPUT_NODE))
        link->inputNode = static_cast<std::uint32_t>(std::strtoul(node, nullptr, 10));
    Link& kept = *link;
    self->m_links[id] = std::move(link);
    self->Adopt(kept);
    const int readers = self->CountReaders();
    if (readers != self->m_state.readers) {
        self->m_state.readers = readers;
        self->Changed();
    }
}

void PipeWireNode::OnGlobalRemove(void* data, std::uint32_t id) {
    auto* self = static_cast<PipeWireNode*>(data);
    self->DropLink(id);
    const int readers = self->CountReaders();
    if (readers != self->m_state.readers) {
        self->m_state.readers = readers;
        self->Changed();
    }
}

void PipeWireNode::OnLinkInfo(void* data, const pw_link_info* info) {
    auto* link = static_cast<Link*>(data);
    if (!info || !(info->change_mask & PW_LINK_CHANGE_MASK_STATE)) return;
    link->state = info->state;
    PipeWireNode* self = link->owner;
    const int readers = self->CountReaders();
    if (readers != self->m_state.readers) {
        self->m_state.readers = readers;
        self->Changed();
    }
}

void PipeWireNode::OnStreamState(void* data, pw_stream_state /*old*/, pw_stream_state state, const char* error) {
    auto* self = static_cast<PipeWireNode*>(data);
    self->m_streaming = state == PW_STREAM_STATE_STREAMING;
    if (state == PW_STREAM_STATE_ERROR) {
        self->Lost(std::string("PipeWire: ") + (error ? error : "the camera node failed"));
        return;
    }
    if (state == PW_STREAM_STATE_UNCONNECTED) {
        self->Lost("the PipeWire daemon dropped the camera node");
        return;
    }
    if (state == PW_STREAM_STATE_PAUSED && self->m_state.nodeId == SPA_ID_INVALID) {
        self->m_state.nodeId = pw_stream_get_node_id(self->m_stream);
        for (auto& [id, link] : self->m_links) self->Adopt(*link);
        self->m_state.readers = self->CountReaders();
    }
    self->Changed();
}

void PipeWireNode::OnStreamParam(void* data, std::uint32_t id, const spa_pod* param) {
    auto* self = static_cast<PipeWireNode*>(data);
    if (id != SPA_PARAM_Format) return;
    self->m_state.format.reset();
    self->m_lastSent = nullptr;
    spa_video_info_raw info{};
    if (param && spa_format_video_raw_parse(param, &info) >= 0) {
        const std::optional<PipeWireFormat> format = FromSpaId(info.format);
        for (const PipeWireFrameLayout& offer : self->m_spec.offers) {
            if (!format || offer.format != *format || static_cast<int>(info.size.width) != offer.width ||
                static_cast<int>(info.size.height) != offer.height)
                continue;
            self->m_state.format = format;
            std::uint8_t storage[2 * kPodBytes];
            spa_pod_builder b{};
            spa_pod_builder_init(&b, storage, sizeof(storage));
            const spa_pod* params[] = {BuildBuffers(&b, offer), BuildHeaderMeta(&b)};
            pw_stream_update_params(self->m_stream, params, 2);
        }
    }
    self->Changed();
}

void PipeWireNode::OnRemoveBuffer(void* data, pw_buffer* buffer) {
    auto* self = static_cast<PipeWireNode*>(data);
    if (self->m_lastSent == buffer) self->m_lastSent = nullptr;
}

class PipeWireSystem final : public IPipeWireSystem {
public:
    std::unique_ptr<IPipeWireNode> Publish(const PipeWireNodeSpec& spec, std::string* why) override {
        return PipeWireNode::Create(spec, why);
    }
};

}  // namespace

std::shared_ptr<IPipeWireSystem> CurrentPipeWireSystem() {
    static const std::shared_ptr<IPipeWireSystem> system = std::make_shared<PipeWireSystem>();
    return system;
}

}  // namespace platform::vcam
