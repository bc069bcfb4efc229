#pragma once
// Many registry writes as one transaction, all or nothing (vistrelo-reg's import).
//
// While a RegTransaction is open, every registry call of this thread joins it
// and other threads wait for it; Commit makes the writes visible together, and
// destruction without Commit discards them. A failed call inside leaves the
// earlier writes of the transaction in place; the owner decides to commit or not.
//
// Thread rule: created, used and destroyed on one thread; it holds the hive's
// lock for its whole life, so keep it short.
#include <memory>
#include <mutex>

#include "platform/kernel/ErrorCodes.h"

namespace platform {

class RegTransaction {
public:
    // Starts the write transaction; the hive's errors as in Registry.h.
    static ErrorCode Begin(std::unique_ptr<RegTransaction>& out);
    ~RegTransaction();
    RegTransaction(const RegTransaction&) = delete;
    RegTransaction& operator=(const RegTransaction&) = delete;

    // Makes every write visible; afterwards the object is spent.
    ErrorCode Commit();

private:
    explicit RegTransaction(std::unique_lock<std::recursive_mutex> lock) : m_lock(std::move(lock)) {}
    std::unique_lock<std::recursive_mutex> m_lock;
    bool m_open = true;
};

}  // namespace platform
