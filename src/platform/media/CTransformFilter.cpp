/*
 * Joins an input pin and an output pin to one filter whose virtual methods make the decisions. The
 * pins pass type checks, connection steps and buffer sizing on to the filter. A sample enters at
 * the input pin's Receive, goes to the filter's Receive, is transformed into a buffer obtained
 * from the output pin and is delivered from there. The input has to be connected before the
 * output, because output types are checked against the input's current type.
 */
#include "platform/media/CTransformFilter.h"

namespace platform {

CTransformInputPin::CTransformInputPin(const char* objectName, CTransformFilter* filter, HRESULT* phr,
                                       const std::string& name)
    : CBaseInputPin(objectName, filter, &filter->m_csFilter, phr, name), m_transform(filter) {}

HRESULT CTransformInputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
    HRESULT hr = m_transform->CheckInputType(mt);
    if (hr != S_OK) return hr;
    // With the output already connected, a new input type must also fit the type agreed
    // downstream.
    if (m_transform->m_pOutput->IsConnected())
        return m_transform->CheckTransform(mt, &m_transform->m_pOutput->CurrentMediaType());
    return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const AM_MEDIA_TYPE* mt) {
    return m_transform->SetMediaType(PINDIR_INPUT, mt);
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pin) {
    // The filter's hook goes first, so its failure ends the connection attempt before the base pin
    // completes it.
    const HRESULT hr = m_transform->CompleteConnect(PINDIR_INPUT, pin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(pin);
}

HRESULT CTransformInputPin::BreakConnect() {
    // The hook's result is not looked at: a disconnect goes ahead whatever the filter answers.
    m_transform->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::Receive(IMediaSample* sample) {
    // Held until the filter's Receive returns, so it spans the transform and the delivery
    // downstream. Code called from there must not take m_csFilter and then wait for this lock.
    SingleLock guard(m_transform->m_csReceive);
    const HRESULT hr = CBaseInputPin::Receive(sample);
    // Any result but S_OK, S_FALSE included, keeps the sample from the filter and goes back to the
    // sender.
    if (hr != S_OK) return hr;
    return m_transform->Receive(sample);
}

HRESULT CTransformInputPin::EndOfStream() {
    // With no output connected there is nobody to tell, and that counts as success.
    return m_transform->m_pOutput->IsConnected() ? m_transform->m_pOutput->DeliverEndOfStream() : S_OK;
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CBasePin::NewSegment(start, stop, rate);
    return m_transform->m_pOutput->IsConnected() ? m_transform->m_pOutput->DeliverNewSegment(start, stop, rate)
                                                 : S_OK;
}

CTransformOutputPin::CTransformOutputPin(const char* objectName, CTransformFilter* filter, HRESULT* phr,
                                         const std::string& name)
    : CBaseOutputPin(objectName, filter, &filter->m_csFilter, phr, name), m_transform(filter) {}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin) {
    // The output type follows from the input type, so the input comes first.
    if (!m_transform->m_pInput->IsConnected()) return E_UNEXPECTED;
    const HRESULT hr = CBaseOutputPin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    return m_transform->CheckConnect(PINDIR_OUTPUT, pin);
}

HRESULT CTransformOutputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
    // CheckTransform needs a settled input type to compare with, so the question is refused until
    // there is one.
    if (!m_transform->m_pInput->IsConnected()) return E_UNEXPECTED;
    return m_transform->CheckTransform(&m_transform->m_pInput->CurrentMediaType(), mt);
}

HRESULT CTransformOutputPin::GetMediaType(int position, AM_MEDIA_TYPE* mt) {
    return m_transform->GetMediaType(position, mt);
}

HRESULT CTransformOutputPin::SetMediaType(const AM_MEDIA_TYPE* mt) {
    return m_transform->SetMediaType(PINDIR_OUTPUT, mt);
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pin) {
    const HRESULT hr = m_transform->CompleteConnect(PINDIR_OUTPUT, pin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CompleteConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect() {
    m_transform->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    return m_transform->DecideBufferSize(allocator, request);
}

CTransformFilter::CTransformFilter(const char* name, IUnknown*, const CLSID& clsid)
    : CBaseFilter(name, &m_csFilter, clsid) {
    HRESULT hr = S_OK;
    // Both pins are given the address of m_csFilter, so they share one lock with the filter. They
    // are made in the body, when that member already exists, and deleted in the destructor's body,
    // before it goes.
    m_pInput = new CTransformInputPin("Transform input pin", this, &hr, "XForm In");
    m_pOutput = new CTransformOutputPin("Transform output pin", this, &hr, "XForm Out");
}

CTransformFilter::~CTransformFilter() {
    delete m_pInput;
    delete m_pOutput;
}

// The indexes must agree with GetPinCount: 0 is the input, 1 the output, anything else null.
CBasePin* CTransformFilter::GetPin(int n) {
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

HRESULT CTransformFilter::Receive(IMediaSample* sample) {
    if (!m_pOutput->IsConnected()) return S_OK;  // nothing downstream: the sample ends here
    // The smart pointer gives the buffer back on every way out, including a dropped frame or a
    // failed transform.
    ComPtr<IMediaSample> out;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(out.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    hr = Transform(sample, out.get());
    // Must be tested apart from FAILED: S_FALSE is a success code, and without this line an
    // unfilled buffer would be delivered. Upstream sees S_OK and keeps sending.
    if (hr == S_FALSE) return S_OK;  // the filter chose to drop this one
    if (FAILED(hr)) return hr;
    return m_pOutput->Deliver(out.get());
}

}  // namespace platform
