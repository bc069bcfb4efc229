#pragma once
// The reference count and identity lookup that the program's media objects
// derive from. Objects are never aggregated: a derived class answers every
// interface itself (DECLARE_IUNKNOWN routes its IUnknown methods here).
#include <atomic>
#include <string>

#include "platform/media/IUnknown.h"

namespace platform {

// Thread rule: the count may be changed from any thread.
// Lock rule: none; the count is atomic.
class CUnknown {
public:
    explicit CUnknown(const char* name = nullptr) : m_name(name ? name : "") {}
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;
    virtual ~CUnknown() = default;

    // Answers only what the derived class adds; E_NOINTERFACE here.
    virtual HRESULT NonDelegatingQueryInterface(const IID& iid, void** object);
    ULONG NonDelegatingAddRef() { return ++m_refs; }
    ULONG NonDelegatingRelease();

    const std::string& ObjectName() const { return m_name; }

private:
    std::atomic<ULONG> m_refs{0};
    const std::string m_name;
};

}  // namespace platform

#define DECLARE_IUNKNOWN                                                             \
    ::platform::HRESULT QueryInterface(const ::platform::IID& iid, void** object) override { \
        return NonDelegatingQueryInterface(iid, object);                             \
    }                                                                                \
    ::platform::ULONG AddRef() override { return NonDelegatingAddRef(); }            \
    ::platform::ULONG Release() override { return NonDelegatingRelease(); }
