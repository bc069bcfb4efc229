#pragma once
// Slows down password guessing: after kFreeWrongLogins wrong logins from one
// address, each further login from it waits one second longer than the one
// before, up to kMaxLoginDelayMs, before its reply. A right login forgets the
// address; other addresses are unaffected.
// The wait comes before any reply, right or wrong, so its length tells a
// guesser nothing.
//
// Thread rule: any connection thread; CancelLoginWaits and AllowLoginWaits
// from the thread that stops and starts the server. Lock rule: one internal lock guards the table and the
// wait state; it is never held with another lock, and a waiting login does
// not hold it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "remote/ISocket.h"

namespace remote {

constexpr std::uint32_t kFreeWrongLogins = 5;
constexpr std::uint32_t kLoginDelayStepMs = 1000;
constexpr std::uint32_t kMaxLoginDelayMs = 30000;
// Addresses remembered at once; the one least recently seen is forgotten
// first, so a flood of addresses cannot exhaust memory.
constexpr std::size_t kMaxThrottledAddresses = 4096;

// How long a login from `address` must wait before its reply: 0 until the
// address has kFreeWrongLogins wrong logins, then one step more each time.
std::uint32_t AdmitLogin(const std::string& address);
void LoginFailed(const std::string& address);
// A right login: the address starts afresh.
void LoginSucceeded(const std::string& address);
// Waits `ms` before a reply on `socket`, there (ISocket::HoldReplyBack) when
// it can, so that a connection whose login waits does not keep others out;
// ends early when the server stops. The wait is on the program clock.
void WaitBeforeLoginReply(std::uint32_t ms, ISocket& socket);
// Ends every wait in progress, and makes later ones return at once until
// AllowLoginWaits: the stop must not wait for a login that reaches its wait
// just after the cancel.
void CancelLoginWaits();
// Waits wait again (the server starts).
void AllowLoginWaits();

// Forgets every address. For tests.
void ResetLoginThrottle();

}  // namespace remote
