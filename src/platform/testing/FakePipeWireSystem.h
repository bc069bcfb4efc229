#pragma once
// A PipeWire daemon in a box: publishing succeeds while `available`, the test
// sets what the readers negotiated and how many there are, takes the daemon
// away, and reads every frame the feed sent.
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcam/pipewire/IPipeWireSystem.h"

namespace platform::testing {

using namespace platform::vcam;

struct SentFrame {
    PipeWireFormat format;
    std::int64_t ptsNs;
    std::vector<std::uint8_t> bytes;
};

// Thread rule: any thread. Lock rule: m_lock guards everything; `changed` is called without it.
class FakePipeWireSystem : public IPipeWireSystem,
                           public std::enable_shared_from_this<FakePipeWireSystem> {
public:
    class Node : public IPipeWireNode {
    public:
        Node(std::shared_ptr<FakePipeWireSystem> system, PipeWireNodeSpec spec)
            : m_system(std::move(system)), m_spec(std::move(spec)) {}
        ~Node() override {
            std::lock_guard<std::mutex> guard(m_system->m_lock);
            if (m_system->m_node == this) m_system->m_node = nullptr;
        }
        PipeWireNodeState State() override {
            std::lock_guard<std::mutex> guard(m_system->m_lock);
            return m_state;
        }
        int Send(PipeWireFormat format, std::int64_t ptsNs,
                 const std::function<bool(std::uint8_t*)>& fill) override {
            std::lock_guard<std::mutex> guard(m_system->m_lock);
            if (!m_state.connected || m_state.format != format || m_system->m_noFreeBuffer) return 0;
            const PipeWireFrameLayout* offer = nullptr;
            for (const PipeWireFrameLayout& entry : m_spec.offers)
                if (entry.format == format) offer = &entry;
            if (!offer) return -EINVAL;
            // Poisoned, so a conversion that leaves bytes unwritten shows.
            std::vector<std::uint8_t> bytes(offer->bytes, 0xA5);
            if (!fill(bytes.data())) return 0;
            m_system->m_frames.push_back(SentFrame{format, ptsNs, std::move(bytes)});
            m_system->m_repeatable = true;
            return 1;
        }
        int Repeat(PipeWireFormat format, std::int64_t ptsNs) override {
            std::lock_guard<std::mutex> guard(m_system->m_lock);
            if (!m_state.connected || m_state.format != format || m_system->m_noFreeBuffer ||
                !m_system->m_repeatable)
                return 0;
            SentFrame again = m_system->m_frames.back();
            again.ptsNs = ptsNs;
            m_system->m_frames.push_back(std::move(again));
            return 1;
        }

        const std::shared_ptr<FakePipeWireSystem> m_system;
        const PipeWireNodeSpec m_spec;
        PipeWireNodeState m_state;  // guarded by m_system->m_lock
    };

    std::unique_ptr<IPipeWireNode> Publish(const PipeWireNodeSpec& spec, std::string* why) override {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_publishAttempts;
        if (!m_available) {
            if (why) *why = "cannot reach the PipeWire daemon: No such file or directory";
            return nullptr;
        }
        auto node = std::make_unique<Node>(shared_from_this(), spec);
        node->m_state.nodeId = 42;
        m_node = node.get();
        m_specs.push_back(spec);
        return node;
    }

    void SetAvailable(bool available) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_available = available;
    }
    void SetNoFreeBuffer(bool none) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_noFreeBuffer = none;
    }
    // What the daemon would tell the node; false when no node is published.
    bool Negotiate(std::optional<PipeWireFormat> format, int readers) {
        return Change([&](PipeWireNodeState& state) {
            // A new format drops the buffers, and the frame sent last with them.
            if (state.format != format) m_repeatable = false;
            state.format = format;
            state.readers = readers;
        });
    }
    // One more reader over the limit had its link taken away.
    bool Refuse() {
        return Change([&](PipeWireNodeState& state) { ++state.refused; });
    }
    bool Disconnect(const std::string& error) {
        return Change([&](PipeWireNodeState& state) {
            state.connected = false;
            state.error = error;
            state.format.reset();
            state.readers = 0;
        });
    }
    bool Published() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_node != nullptr;
    }
    int PublishAttempts() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_publishAttempts;
    }
    std::vector<PipeWireNodeSpec> Specs() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_specs;
    }
    std::vector<SentFrame> Frames() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_frames;
    }

private:
    template <typename Edit>
    bool Change(Edit edit) {
        std::function<void()> changed;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_node) return false;
            edit(m_node->m_state);
            changed = m_node->m_spec.changed;
        }
        if (changed) changed();
        return true;
    }

    std::mutex m_lock;
    bool m_available = true;
    bool m_noFreeBuffer = false;
    bool m_repeatable = false;  // a frame of the negotiated format was sent
    int m_publishAttempts = 0;
    Node* m_node = nullptr;
    std::vector<PipeWireNodeSpec> m_specs;
    std::vector<SentFrame> m_frames;
};

}  // namespace platform::testing
