// Windows, queues, sends and timers.
//
// One process-wide lock (State::lock) guards the handle table and every queue.
// Nothing here calls a window procedure with it held; the wake hook of a queue
// is called with it held (it only schedules work, see ThreadQueue.h), which
// keeps "SetWakeHook({}) returns, then no more calls" exact.
//
// A handle is the window's number in the table. Numbers count up from
// kFirstHandle and are never handed out twice in a process (64-bit counter),
// so a stale handle never names a newer window.
//
// Each thread's queue is a QueueImpl held by a thread_local holder. Windows and
// send records keep the queue alive through shared_ptr; when the thread ends,
// the holder's destructor marks the queue dead, removes the thread's windows
// from the table (without WM_DESTROY: the thread is gone) and fails every send
// that was waiting on it.
#include "platform/message/Window.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Event.h"
#include "platform/message/SendGroup.h"
#include "platform/message/ThreadQueue.h"

namespace platform {
namespace {

using TimePoint = Clock::TimePoint;

constexpr std::uintptr_t kFirstHandle = 0x10000;

struct QueueImpl;

struct WindowRec {
    std::uintptr_t id = 0;
    WindowProc proc;
    std::shared_ptr<QueueImpl> queue;
    bool destroying = false;  // DestroyWindow is delivering WM_DESTROY
};

// One cross-thread send, shared by the sender (who waits) and the owner's queue.
struct SendRecord {
    enum class State { Queued, Running, Done, Failed, Abandoned };
    MSG msg;
    State state = State::Queued;
    LRESULT result = 0;
    std::shared_ptr<QueueImpl> sender;  // woken when the state leaves Queued/Running
};

struct Timer {
    std::uintptr_t window = 0;
    UINT_PTR id = 0;
    Clock::Duration interval{};
    TimePoint due{};
};

struct QueueImpl final : ThreadQueue {
    std::thread::id thread = std::this_thread::get_id();
    bool alive = true;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SendRecord>> sends;  // incoming, oldest first
    std::vector<Timer> timers;
    std::optional<int> quitPending;  // PostQuitMessage called, WM_QUIT not yet taken
    bool quitTaken = false;          // the last ProcessPending / loop took WM_QUIT
    int quitCode = 0;
    std::condition_variable changed;
    std::function<void()> wakeHook;

    void SetWakeHook(std::function<void()> hook) override;
    int ProcessPending() override;
    bool QuitRequested(int* exitCode) const override;

    // Both with State::lock held.
    void Wake() {
        changed.notify_all();
        if (wakeHook) wakeHook();
    }
    std::optional<TimePoint> NextDue() const {
        std::optional<TimePoint> next;
        for (const Timer& t : timers)
            if (!next || t.due < *next) next = t.due;
        return next;
    }
};

}  // namespace

struct SendGroup::Waiting {
    bool cancelled = false;  // guarded by State::lock
    // Each send in progress with the queue it went to, so that Cancel can
    // withdraw it; guarded by State::lock.
    std::vector<std::pair<std::shared_ptr<SendRecord>, std::shared_ptr<QueueImpl>>> sends;
};

namespace {

struct State {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<WindowRec>> windows;
    std::uintptr_t nextHandle = kFirstHandle;
};

// Never destroyed: thread_local holders of the main thread run after statics.
State& S() {
    static State* state = new State;
    return *state;
}

std::uintptr_t IdOf(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }
HWND HandleOf(std::uintptr_t id) { return reinterpret_cast<HWND>(id); }

// With the lock held; nullptr for an invalid handle.
std::shared_ptr<WindowRec> Find(HWND hwnd) {
    auto it = S().windows.find(IdOf(hwnd));
    return it == S().windows.end() ? nullptr : it->second;
}

// With the lock held: the record's sender may stop waiting.
void Finish(SendRecord& rec, SendRecord::State state, LRESULT result = 0) {
    rec.state = state;
    rec.result = result;
    if (rec.sender) rec.sender->changed.notify_all();
}

// With the lock held: forgets a window that is going away (destroyed or its
// thread ended): its table entry, queued messages, timers and waiting sends.
void Forget(QueueImpl& q, std::uintptr_t id) {
    S().windows.erase(id);
    std::erase_if(q.posted, [&](const MSG& m) { return IdOf(m.hwnd) == id; });
    std::erase_if(q.timers, [&](const Timer& t) { return t.window == id; });
    std::erase_if(q.sends, [&](const std::shared_ptr<SendRecord>& rec) {
        if (IdOf(rec->msg.hwnd) != id) return false;
        Finish(*rec, SendRecord::State::Failed);
        return true;
    });
}

struct QueueHolder {
    std::shared_ptr<QueueImpl> queue = std::make_shared<QueueImpl>();
    ~QueueHolder() {
        std::vector<std::shared_ptr<WindowRec>> gone;  // procedures die after the lock is left
        {
            std::lock_guard<std::mutex> guard(S().lock);
            QueueImpl& q = *queue;
            q.alive = false;
            for (auto it = S().windows.begin(); it != S().windows.end();) {
                if (it->second->queue == queue) {
                    gone.push_back(it->second);
                    it = S().windows.erase(it);
                } else {
                    ++it;
                }
            }
            for (auto& rec : q.sends) Finish(*rec, SendRecord::State::Failed);
            q.sends.clear();
            q.posted.clear();
            q.timers.clear();
            q.wakeHook = nullptr;
        }
    }
};

std::shared_ptr<QueueImpl>& CurrentQueue() {
    thread_local QueueHolder holder;
    return holder.queue;
}

LRESULT CallProc(const std::shared_ptr<WindowRec>& win, const MSG& msg) {
    return win->proc ? win->proc(msg.hwnd, msg.message, msg.wParam, msg.lParam) : 0;
}

// With `lock` held on entry and on return: hands a posted or timer message to
// its window's procedure outside the lock; a message for a window that is
// gone is dropped.
void Deliver(std::unique_lock<std::mutex>& lock, const MSG& msg) {
    std::shared_ptr<WindowRec> win = Find(msg.hwnd);
    if (!win) return;
    lock.unlock();
    CallProc(win, msg);
    lock.lock();
}

// Takes one unit of work from the calling thread's queue and handles it. With
// the lock held on entry and on return (it is released around the procedure).
// Order: sends, then posted messages, then WM_QUIT, then due timers (posted
// messages and timers only when `postedLeft` / the timer's due time allow).
// Returns false when there was nothing to do; sets *quit when WM_QUIT was taken.
bool ServeOne(std::unique_lock<std::mutex>& lock, QueueImpl& q, std::size_t* postedLeft,
              TimePoint timersDueBy, bool* quit) {
    if (!q.sends.empty()) {
        std::shared_ptr<SendRecord> rec = q.sends.front();
        q.sends.pop_front();
        std::shared_ptr<WindowRec> win = Find(rec->msg.hwnd);
        if (!win) {
            Finish(*rec, SendRecord::State::Failed);
            return true;
        }
        rec->state = SendRecord::State::Running;
        lock.unlock();
        LRESULT result = CallProc(win, rec->msg);
        lock.lock();
        if (rec->state == SendRecord::State::Running) Finish(*rec, SendRecord::State::Done, result);
        return true;
    }
    if (!q.posted.empty() && (!postedLeft || *postedLeft > 0)) {
        if (postedLeft) --*postedLeft;
        const MSG msg = q.posted.front();
        q.posted.pop_front();
        Deliver(lock, msg);
        return true;
    }
    if (q.quitPending) {
        q.quitCode = *q.quitPending;
        q.quitPending.reset();
        q.quitTaken = true;
        *quit = true;
        return true;
    }
    // The earliest due timer: one WM_TIMER, then it counts its interval from now.
    auto due = q.timers.end();
    for (auto it = q.timers.begin(); it != q.timers.end(); ++it)
        if (it->due <= timersDueBy && (due == q.timers.end() || it->due < due->due)) due = it;
    if (due != q.timers.end()) {
        due->due = ProgramClock().Now() + due->interval;
        Deliver(lock, MSG{HandleOf(due->window), WM_TIMER, due->id, 0});
        return true;
    }
    return false;
}

void QueueImpl::SetWakeHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(S().lock);
    wakeHook = std::move(hook);
}

int QueueImpl::ProcessPending() {
    std::unique_lock<std::mutex> lock(S().lock);
    quitTaken = false;
    // Only what is ready now: messages posted while we run wait for the next
    // call (their post woke the pump again), and each due timer fires once.
    std::size_t postedLeft = posted.size();
    const TimePoint now = ProgramClock().Now();
    bool quit = false;
    while (ServeOne(lock, *this, &postedLeft, now, &quit))
        if (quit) return 0;
    if (!sends.empty() || !posted.empty() || quitPending) return 0;
    std::optional<TimePoint> next = NextDue();
    if (!next) return -1;
    return MillisecondsUntil(ProgramClock(), *next);
}

bool QueueImpl::QuitRequested(int* exitCode) const {
    std::lock_guard<std::mutex> guard(S().lock);
    if (quitTaken && exitCode) *exitCode = quitCode;
    return quitTaken;
}

// Posts or queues on the window's owner; with the lock held.
bool PostLocked(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<WindowRec> win = Find(hwnd);
    if (!win || !win->queue->alive) return false;
    win->queue->posted.push_back(MSG{hwnd, message, wParam, lParam});
    win->queue->Wake();
    return true;
}

// The common body of SendMessage, SendMessageTimeout and SendGroup::Send.
// `deadline` empty waits for ever; `group`, when given, can call the send off.
bool Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
          std::optional<TimePoint> deadline, SendGroup::Waiting* group, LRESULT* result) {
    if (result) *result = 0;
    std::shared_ptr<QueueImpl> self = CurrentQueue();
    std::unique_lock<std::mutex> lock(S().lock);
    std::shared_ptr<WindowRec> win = Find(hwnd);
    if (!win || !win->queue->alive || (group && group->cancelled)) return false;
    const MSG msg{hwnd, message, wParam, lParam};
    if (win->queue == self) {
        lock.unlock();
        LRESULT r = CallProc(win, msg);
        if (result) *result = r;
        return true;
    }
    auto rec = std::make_shared<SendRecord>();
    rec->msg = msg;
    rec->sender = self;
    const std::shared_ptr<QueueImpl> target = win->queue;
    win.reset();
    target->sends.push_back(rec);
    target->Wake();
    if (group) group->sends.emplace_back(rec, target);
    // Every return below happens with the lock held.
    const auto leave = [&](bool ran) {
        if (group) std::erase_if(group->sends, [&](const auto& entry) { return entry.first == rec; });
        return ran;
    };
    for (;;) {
        if (rec->state == SendRecord::State::Done) {
            if (result) *result = rec->result;
            return leave(true);
        }
        if (rec->state == SendRecord::State::Failed || rec->state == SendRecord::State::Abandoned)
            return leave(false);
        // Sends to our own windows are served while we wait; posted messages are not.
        if (!self->sends.empty()) {
            bool quit = false;
            std::size_t noPosted = 0;
            ServeOne(lock, *self, &noPosted, TimePoint::min(), &quit);
            continue;
        }
        if (!deadline) {
            self->changed.wait(lock);
        } else if (ProgramClock().WaitOnce(lock, self->changed, *deadline) == std::cv_status::timeout &&
                   (rec->state == SendRecord::State::Queued || rec->state == SendRecord::State::Running)) {
            // Withdrawn if it has not started, so the owner never sees it;
            // if it is running, the owner's result is dropped.
            if (rec->state == SendRecord::State::Queued) std::erase(target->sends, rec);
            rec->state = SendRecord::State::Abandoned;
            return leave(false);
        }
    }
}

}  // namespace

ThreadQueue& ThreadQueue::Current() { return *CurrentQueue(); }

HWND CreateWindow(WindowProc proc) {
    std::shared_ptr<QueueImpl> self = CurrentQueue();
    auto win = std::make_shared<WindowRec>();
    win->proc = std::move(proc);
    win->queue = self;
    std::lock_guard<std::mutex> guard(S().lock);
    win->id = S().nextHandle++;
    S().windows.emplace(win->id, win);
    return HandleOf(win->id);
}

bool DestroyWindow(HWND hwnd) {
    std::shared_ptr<QueueImpl> self = CurrentQueue();
    std::shared_ptr<WindowRec> win;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        win = Find(hwnd);
        if (!win || win->queue != self || win->destroying) return false;
        win->destroying = true;
    }
    CallProc(win, MSG{hwnd, WM_DESTROY, 0, 0});
    std::lock_guard<std::mutex> guard(S().lock);
    Forget(*self, win->id);
    return true;
}

bool IsWindow(HWND hwnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    return Find(hwnd) != nullptr;
}

bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(S().lock);
    return PostLocked(hwnd, message, wParam, lParam);
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    Send(hwnd, message, wParam, lParam, std::nullopt, nullptr, &result);
    return result;
}

bool SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                        std::uint32_t timeoutMs, LRESULT* result) {
    std::optional<TimePoint> deadline;
    if (timeoutMs != INFINITE) deadline = ProgramClock().After(std::chrono::milliseconds(timeoutMs));
    return Send(hwnd, message, wParam, lParam, deadline, nullptr, result);
}

SendGroup::SendGroup() : m_waiting(std::make_unique<Waiting>()) {}

SendGroup::~SendGroup() = default;

bool SendGroup::Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return platform::Send(hwnd, message, wParam, lParam, std::nullopt, m_waiting.get(), result);
}

void SendGroup::Cancel() {
    std::lock_guard<std::mutex> guard(S().lock);
    m_waiting->cancelled = true;
    // Each sender removes its own entry once it wakes.
    for (const auto& [rec, target] : m_waiting->sends) {
        if (rec->state == SendRecord::State::Queued) std::erase(target->sends, rec);
        if (rec->state == SendRecord::State::Queued || rec->state == SendRecord::State::Running)
            Finish(*rec, SendRecord::State::Abandoned);
    }
}

void SendGroup::Reopen() {
    std::lock_guard<std::mutex> guard(S().lock);
    m_waiting->cancelled = false;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, std::uint32_t elapseMs) {
    if (id == 0) return 0;
    std::shared_ptr<QueueImpl> self = CurrentQueue();
    std::lock_guard<std::mutex> guard(S().lock);
    std::shared_ptr<WindowRec> win = Find(hwnd);
    if (!win || win->queue != self) return 0;
    const auto interval = std::chrono::milliseconds(std::max<std::uint32_t>(elapseMs, 1));
    auto it = std::find_if(self->timers.begin(), self->timers.end(),
                           [&](const Timer& t) { return t.window == win->id && t.id == id; });
    if (it == self->timers.end()) it = self->timers.insert(self->timers.end(), Timer{win->id, id, {}, {}});
    it->interval = interval;
    it->due = ProgramClock().Now() + interval;
    self->Wake();
    return id;
}

bool KillTimer(HWND hwnd, UINT_PTR id) {
    std::shared_ptr<QueueImpl> self = CurrentQueue();
    std::lock_guard<std::mutex> guard(S().lock);
    std::shared_ptr<WindowRec> win = Find(hwnd);
    if (!win || win->queue != self) return false;
    const auto removed = std::erase_if(
        self->timers, [&](const Timer& t) { return t.window == win->id && t.id == id; });
    if (removed) self->Wake();
    return removed != 0;
}

void PostQuitMessage(int exitCode) {
    std::shared_ptr<QueueImpl> self = CurrentQueue();
    std::lock_guard<std::mutex> guard(S().lock);
    self->quitPending = exitCode;
    self->Wake();
}

int RunMessageLoop() {
    std::shared_ptr<QueueImpl> self = CurrentQueue();
    std::unique_lock<std::mutex> lock(S().lock);
    self->quitTaken = false;
    for (;;) {
        bool quit = false;
        if (ServeOne(lock, *self, nullptr, ProgramClock().Now(), &quit)) {
            if (quit) return self->quitCode;
            continue;
        }
        if (std::optional<TimePoint> next = self->NextDue())
            ProgramClock().WaitOnce(lock, self->changed, *next);
        else
            self->changed.wait(lock);
    }
}

}  // namespace platform
