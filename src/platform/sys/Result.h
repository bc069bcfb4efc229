#pragma once
// What every wrapper in platform/sys returns: the call's value, or the Error
// that says which call failed, on what, and with which errno. A result is
// tested with ok() (or in a condition); value() of a failed result and
// failure() of a good one are programming errors.
// Thread rule: a value; no state shared between threads.
#include <cassert>
#include <utility>

#include "platform/sys/Error.h"

namespace platform::sys {

// The part that every result has, with or without a value.
class [[nodiscard]] ResultBase {
public:
    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    // The errno of a failure, 0 for a good result.
    int error() const { return m_failed ? m_error.code() : 0; }
    const Error& failure() const {
        assert(m_failed);
        return m_error;
    }

protected:
    ResultBase() = default;
    explicit ResultBase(const Error& error) : m_error(error), m_failed(true) {}

private:
    Error m_error;
    bool m_failed = false;
};

template <typename T>
class [[nodiscard]] Result : public ResultBase {
public:
    Result(T value) : m_value(std::move(value)) {}         // NOLINT: a value is a good result
    Result(const Error& error) : ResultBase(error) {}      // NOLINT: an error is a failed one

    T& value() & {
        assert(ok());
        return m_value;
    }
    const T& value() const& {
        assert(ok());
        return m_value;
    }
    T&& value() && {
        assert(ok());
        return std::move(m_value);
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    T m_value{};
};

template <>
class [[nodiscard]] Result<void> : public ResultBase {
public:
    Result() = default;
    Result(const Error& error) : ResultBase(error) {}  // NOLINT: an error is a failed result
};

}  // namespace platform::sys
