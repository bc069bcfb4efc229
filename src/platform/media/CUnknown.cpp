/*
 * Ends the interface lookup chain with a null result and E_NOINTERFACE, and deletes the object at
 * its last release.
 */
#include "platform/media/CUnknown.h"

namespace platform {

HRESULT CUnknown::NonDelegatingQueryInterface(const IID&, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingRelease() {
    // The result is kept in a local because m_refs is gone after the delete, and another thread
    // may change it before.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

}  // namespace platform
