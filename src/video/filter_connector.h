#pragma once
#include <stdexcept>

#include "platform/media/IGraphBuilder.h"
#include "video/filter_and_name.h"

// What a failed step of the connector raises; its text is one of the quoted ones below.
class filter_connector_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kNoGraphText = "the filter graph is null";
inline constexpr const char* kNoFilterText = "the filter is null";
inline constexpr const char* kCannotAddText = "cannot add filter to graph";
inline constexpr const char* kNoInputPinText = "the input pin is null";
inline constexpr const char* kNoFreePinText = "cannot get free pin";
inline constexpr const char* kCannotConnectText = "cannot connect pins";

// Adds filters to a graph one after another and connects each to the one
// before it. Nothing is rolled back: the caller tears the graph down.
// Thread rule: the graph owner's thread.
// Lock rule: none.
class filter_connector {
public:
    explicit filter_connector(platform::IGraphBuilder* graph) : m_graph(graph) {}

    // Adds the filter (unless it is in the graph already) and connects the
    // previous filter's output to its first input. Throws filter_connector_error.
    void Add(const filter_and_name& entry);

    void ClearPrevious() { m_previous = nullptr; }
    void SetDirect(bool direct) { m_direct = direct; }
    void SetCaptureCategory(bool capture) { m_captureCategory = capture; }

private:
    bool InGraph(platform::IBaseFilter* filter);
    platform::ComPtr<platform::IPin> PreviousOutput();

    platform::IGraphBuilder* const m_graph;
    platform::IBaseFilter* m_previous = nullptr;
    bool m_direct = true;
    bool m_captureCategory = true;
};
