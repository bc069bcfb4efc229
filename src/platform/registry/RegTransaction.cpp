/*
 * Ties a hive write transaction to the hive's lock: Begin takes both, Commit or destruction ends
 * both.
 */
#include "platform/registry/RegTransaction.h"

#include "platform/registry/Hive.h"

namespace platform {

using registry_detail::Hive;
using registry_detail::HiveUse;

ErrorCode RegTransaction::Begin(std::unique_ptr<RegTransaction>& out) {
    out.reset();
    Hive& hive = Hive::Instance();
    std::unique_lock<std::recursive_mutex> lock(hive.Mutex());
    ErrorCode err = hive.Use(HiveUse::Write);
    if (err == ERROR_SUCCESS) err = hive.Begin();
    if (err != ERROR_SUCCESS) return err;
    out.reset(new RegTransaction(std::move(lock)));
    return ERROR_SUCCESS;
}

RegTransaction::~RegTransaction() {
    // m_lock is destroyed only after this body, so the rollback still runs under the mutex.
    if (m_open) Hive::Instance().Rollback();
}

ErrorCode RegTransaction::Commit() {
    if (!m_open) return ERROR_INVALID_HANDLE;
    // Cleared even if the commit fails: Hive::Commit has then already rolled back an outermost
    // transaction.
    m_open = false;
    const ErrorCode err = Hive::Instance().Commit();
    m_lock.unlock();
    return err;
}

}  // namespace platform
