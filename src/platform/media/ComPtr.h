#pragma once
// A field or local that owns one reference to an interface.
#include <utility>

#include "platform/media/IUnknown.h"

namespace platform {

// Thread rule: a ComPtr is a plain value; sharing one between threads needs the owner's lock.
// Lock rule: none of its own.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(T* p) : m_p(p) {  // NOLINT: adding a reference is what a copy means here
        if (m_p) m_p->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }

    // Takes over a reference that the caller already holds.
    static ComPtr Adopt(T* p) {
        ComPtr c;
        c.m_p = p;
        return c;
    }

    void Reset() {
        if (T* p = std::exchange(m_p, nullptr)) p->Release();
    }
    // Gives up the reference without releasing it.
    T* Detach() { return std::exchange(m_p, nullptr); }

    // For out parameters that hand over one reference: releases what is held.
    T** ReleaseAndGetAddressOf() {
        Reset();
        return &m_p;
    }
    void** AsVoidOut() { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // Asks the object for another of its interfaces.
    template <typename U>
    ComPtr<U> As() const {
        ComPtr<U> out;
        if (m_p) m_p->QueryInterface(U::iid, out.AsVoidOut());
        return out;
    }

private:
    T* m_p = nullptr;
};

template <typename U, typename T>
ComPtr<U> QueryAs(T* p) {
    ComPtr<U> out;
    if (p) p->QueryInterface(U::iid, out.AsVoidOut());
    return out;
}

// Stores `p` with one added reference into an out parameter.
template <typename T>
HRESULT GetInterface(T* p, void** object) {
    if (!object) return E_POINTER;
    *object = p;
    p->AddRef();
    return S_OK;
}

}  // namespace platform
