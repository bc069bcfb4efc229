/*
 * Exercises a tee filter that hands each sample from its one input to a row of outputs that grows
 * and shrinks as sinks come and go. TeeRig puts a push source and the tee into a graph; a test
 * connects the input first and then adds sinks, each taking the output that is still free. The
 * sinks write their names into one shared log, so the order of the log is the order of delivery.
 * The tests go from naming and type agreement through delivery and failure to the removal of
 * surplus outputs, which stay usable while somebody holds them.
 */
#include "video/CTee.h"

#include <gtest/gtest.h>

#include "platform/media/CFilterGraph.h"
#include "platform/media/TestFilters.h"
#include "video/RecordingSink.h"

using namespace platform;

namespace {

std::vector<std::string> PinNames(IBaseFilter* f) {
    std::vector<ComPtr<IPin>> pins;
    f->EnumPins(&pins);
    std::vector<std::string> names;
    for (auto& p : pins) {
        std::string id;
        p->QueryId(&id);
        names.push_back(id);
    }
    return names;
}

// An output counts as free when asking for its peer gives VFW_E_NOT_CONNECTED. With no such output
// the result is an empty pointer, so callers rely on the tee keeping one free.
ComPtr<IPin> FirstFreeOutput(IBaseFilter* f) {
    std::vector<ComPtr<IPin>> pins;
    f->EnumPins(&pins);
    for (auto& p : pins) {
        PIN_DIRECTION d;
        ComPtr<IPin> peer;
        p->QueryDirection(&d);
        if (d == PINDIR_OUTPUT && p->ConnectedTo(peer.ReleaseAndGetAddressOf()) == VFW_E_NOT_CONNECTED) return p;
    }
    return {};
}

// On the tee, position 0 is the input and position n is the pin named "Output" followed by n.
ComPtr<IPin> PinOf(IBaseFilter* f, int n) {
    std::vector<ComPtr<IPin>> pins;
    f->EnumPins(&pins);
    return pins.at(static_cast<std::size_t>(n));
}

// Members are initialised in the order they are declared, so `source` must stay ahead of
// `sourceFilter`, which takes its reference from it. `sinks` holds plain pointers for access to
// the test pins, while `keep` holds the references that keep them valid.
struct TeeRig {
    ComPtr<IGraphBuilder> graph{new CFilterGraph([](HWND, UINT, WPARAM, LPARAM) { return true; })};
    test::PushSource* source = new test::PushSource({MakeVideoType(MEDIASUBTYPE_RGB24, 32, 24, 333333)});
    ComPtr<IBaseFilter> sourceFilter{source};
    ComPtr<IBaseFilter> tee;
    std::vector<std::string> log;
    std::vector<test::RecordingSink*> sinks;
    std::vector<ComPtr<IBaseFilter>> keep;

    TeeRig() {
        HRESULT hr = E_FAIL;
        tee = new CTee(nullptr, nullptr, &hr);
        EXPECT_EQ(hr, S_OK);
        graph->AddFilter(sourceFilter.get(), "Source");
        graph->AddFilter(tee.get(), "Tee");
    }
    // The destructor body runs before the members are destroyed, so the graph is stopped while the
    // filters and the log still exist.
    ~TeeRig() { graph.As<IMediaControl>()->Stop(); }
    // A failed ASSERT returns from this helper only; the calling test goes on.
    void ConnectInput() {
        ASSERT_EQ(graph->ConnectDirect(PinOf(sourceFilter.get(), 0).get(), PinOf(tee.get(), 0).get(), nullptr), S_OK);
    }
    // The free output is looked up on each call, because connecting the previous sink has created
    // a new one. Sinks therefore land on Output1, Output2 and so on in the order they are added.
    test::RecordingSink* AddSink(const std::string& name) {
        auto* sink = new test::RecordingSink(name, &log);
        keep.emplace_back(sink);
        graph->AddFilter(sink, name);
        EXPECT_EQ(graph->ConnectDirect(FirstFreeOutput(tee.get()).get(), PinOf(sink, 0).get(), nullptr), S_OK);
        sinks.push_back(sink);
        return sink;
    }
};

}  // namespace

TEST(CTee, ConnectingTheFreeOutputCreatesTheNextOne) {
    TeeRig rig;
    EXPECT_EQ(PinNames(rig.tee.get()), (std::vector<std::string>{"Input", "Output1"}));
    rig.ConnectInput();
    rig.AddSink("a");
    EXPECT_EQ(PinNames(rig.tee.get()), (std::vector<std::string>{"Input", "Output1", "Output2"}));
    rig.AddSink("b");
    EXPECT_EQ(PinNames(rig.tee.get()), (std::vector<std::string>{"Input", "Output1", "Output2", "Output3"}));
}

TEST(CTee, OutputsWaitForTheInputAndOfferItsType) {
    TeeRig rig;
    auto* early = new test::RecordingSink("early", &rig.log);
    ComPtr<IBaseFilter> keep(early);
    rig.graph->AddFilter(early, "early");
    // This is the call that succeeds in AddSink; it fails here because the tee's input has no type
    // yet.
    EXPECT_TRUE(FAILED(rig.graph->ConnectDirect(FirstFreeOutput(rig.tee.get()).get(), PinOf(early, 0).get(), nullptr)));
    rig.ConnectInput();
    std::vector<AM_MEDIA_TYPE> offered;
    FirstFreeOutput(rig.tee.get())->EnumMediaTypes(&offered);
    // A single type is offered, the one agreed on the input, down to its frame time of 333333.
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], MakeVideoType(MEDIASUBTYPE_RGB24, 32, 24, 333333));
    auto* sink = rig.AddSink("a");
    AM_MEDIA_TYPE carried;
    sink->Pin().ConnectionMediaType(&carried);
    EXPECT_EQ(carried, offered[0]);
}

TEST(CTee, EverySampleReachesTheOutputsInCreationOrderWithoutACopy) {
    TeeRig rig;
    rig.ConnectInput();
    rig.AddSink("first");
    rig.AddSink("second");
    rig.AddSink("third");
    ASSERT_EQ(rig.graph.As<IMediaControl>()->Run(), S_OK);
    ASSERT_EQ(rig.source->Pin().Push(std::vector<std::uint8_t>(32 * 24 * 3, 1)), S_OK);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(rig.sinks[0]->Pin().lastData, rig.sinks[2]->Pin().lastData) << "all outputs see the same buffer";
}

TEST(CTee, AFailedDeliveryStopsTheRoundAndGoesBackUpstream) {
    TeeRig rig;
    rig.ConnectInput();
    rig.AddSink("first");
    // The sink logs its name before it answers, so "second" appears in the log although it fails,
    // and the missing "third" shows that the round ended there.
    rig.AddSink("second")->Pin().answer = E_FAIL;
    rig.AddSink("third");
    ASSERT_EQ(rig.graph.As<IMediaControl>()->Run(), S_OK);
    EXPECT_EQ(rig.source->Pin().Push(std::vector<std::uint8_t>(32 * 24 * 3, 1)), E_FAIL);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"first", "second"}));
    // S_FALSE is not a failure: the round goes on.
    rig.log.clear();
    // The graph was not restarted after the failure, so this push also shows that one failed
    // delivery does not block the next sample. The S_FALSE of the middle sink does not come back
    // to the source, which gets S_OK.
    rig.sinks[1]->Pin().answer = S_FALSE;
    EXPECT_EQ(rig.source->Pin().Push(std::vector<std::uint8_t>(32 * 24 * 3, 1)), S_OK);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"first", "second", "third"}));
}

TEST(CTee, AfterDisconnectionExactlyOneOutputIsFreeTheEarliest) {
    TeeRig rig;
    rig.ConnectInput();
    rig.AddSink("a");
    rig.AddSink("b");
    ComPtr<IPin> output3 = PinOf(rig.tee.get(), 3);  // the free one
    // IGraphBuilder::Disconnect releases one pin per call, so both ends of the connection are
    // named. Afterwards Output1 and Output3 are both free: Output1 stays as the earliest and
    // Output3 is retired.
    ASSERT_EQ(rig.graph->Disconnect(PinOf(rig.sinks[0], 0).get()), S_OK);
    ASSERT_EQ(rig.graph->Disconnect(PinOf(rig.tee.get(), 1).get()), S_OK);
    std::vector<ComPtr<IPin>> pins;
    rig.tee->EnumPins(&pins);
    // Counting starts at 1 to leave out the input pin.
    int free = 0;
    for (std::size_t i = 1; i < pins.size(); ++i) {
        ComPtr<IPin> peer;
        if (pins[i]->ConnectedTo(peer.ReleaseAndGetAddressOf()) == VFW_E_NOT_CONNECTED) ++free;
    }
    EXPECT_EQ(free, 1);
    EXPECT_EQ(PinNames(rig.tee.get()), (std::vector<std::string>{"Input", "Output1", "Output2"}));
    std::string id;
    EXPECT_EQ(output3->QueryId(&id), S_OK) << "a retired pin stays usable while held";
    EXPECT_EQ(id, "Output3");
    auto* tee = static_cast<CTee*>(rig.tee.get());
    // The test's own reference keeps the retired pin counted here; the count falls to 0 as soon as
    // that reference is dropped.
    EXPECT_EQ(tee->RetiredPins(), 1u);
    output3.Reset();
    EXPECT_EQ(tee->RetiredPins(), 0u) << "its last reference deletes a retired pin";
}

TEST(CTee, AGraphBuiltAgainUsesTheSameOutputsAndKeepsNoRetiredPins) {
    TeeRig rig;
    rig.ConnectInput();
    auto* tee = static_cast<CTee*>(rig.tee.get());
    for (int build = 0; build < 3; ++build) {
        // The names become "sink0", "preview0", "camera0" and so on. Sinks of earlier builds stay
        // in `rig.sinks`, so the current build is the last three entries: in the second build they
        // start at 6 - 3 = 3.
        for (const char* name : {"sink", "preview", "camera"}) rig.AddSink(name + std::to_string(build));
        EXPECT_EQ(PinNames(tee), (std::vector<std::string>{"Input", "Output1", "Output2", "Output3", "Output4"}))
            << "build " << build;
        ComPtr<IPin> peer;
        ASSERT_EQ(PinOf(tee, 1)->ConnectedTo(peer.ReleaseAndGetAddressOf()), S_OK);
        PIN_INFO info;
        ASSERT_EQ(peer->QueryPinInfo(&info), S_OK);
        EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(rig.sinks[rig.sinks.size() - 3]))
            << "the first sink of every build sits on Output1";
        // QueryPinInfo returns the owning filter with a reference added, which the caller must
        // give back or the sink is never freed.
        info.pFilter->Release();
        peer.Reset();
        for (std::size_t i = rig.sinks.size() - 3; i < rig.sinks.size(); ++i)
            ASSERT_EQ(rig.graph->RemoveFilter(rig.sinks[i]), S_OK);
        // Removing the sinks from the graph is enough to free their outputs; no Disconnect call is
        // needed. Four outputs shrink back to the single free one, ready for the next build.
        EXPECT_EQ(PinNames(tee), (std::vector<std::string>{"Input", "Output1"}));
        EXPECT_EQ(tee->RetiredPins(), 0u) << "retired pins are not kept";
    }
}
