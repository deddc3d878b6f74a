/*
 * Hands decode workers to threads, one request each, and takes them back for reuse. acquire moves
 * a worker from idle_ to busy_, starts one while there is room, or sleeps on freed_; release moves
 * it back or lets it go. lock_ guards both lists and starting_, and is not held while a process
 * starts or a released worker is destroyed. Idle, busy and starting workers together stay within
 * limit_.
 */
#include "shell/decode_worker_pool.h"

#include <algorithm>

namespace {

// The folder of the module that holds this code: quessel.dll, or a program
// linked with its library.
std::wstring worker_beside_module()
{
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&worker_beside_module), &self))
        return std::wstring();
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A result equal to the buffer's size means the path was cut, so the buffer doubles from
        // 260 and the call is repeated; 33280, reached after seven doublings, is the last size
        // tried.
        const DWORD n = GetModuleFileNameW(self, &path[0], DWORD(path.size()));
        if (n == 0)
            return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768)
            return std::wstring();
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return std::wstring();
    return path.substr(0, slash + 1) + L"quessel-decode.exe";
}

}  // namespace

namespace {

INIT_ONCE module_pool_once = INIT_ONCE_STATIC_INIT;
decode_worker_pool* module_pool = nullptr;

BOOL CALLBACK make_module_pool(PINIT_ONCE, PVOID, PVOID*)
{
    try {
        module_pool = new decode_worker_pool(worker_beside_module());
    } catch (...) {
        // FALSE leaves the once-object unset, so the next of_module call tries again; an exception
        // must not leave the callback.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

decode_worker_pool* decode_worker_pool::of_module() noexcept
{
    if (!InitOnceExecuteOnce(&module_pool_once, &make_module_pool, nullptr, nullptr))
        return nullptr;
    return module_pool;
}

void decode_worker_pool::end_module_workers() noexcept
{
    if (module_pool != nullptr)
        module_pool->end_all();
}

decode_worker_pool::decode_worker_pool(std::wstring program) : program_(std::move(program))
{
    SYSTEM_INFO info = {};
    GetSystemInfo(&info);
    // At least one and at most four: 2 processors give 2 workers, 16 give 4.
    limit_ = std::min<size_t>(max_workers, std::max<DWORD>(1, info.dwNumberOfProcessors));
    // Never more than limit_ of either: moving workers between them under
    // the lock allocates nothing.
    idle_.reserve(limit_);
    busy_.reserve(limit_);
}

decode_worker* decode_worker_pool::acquire(HRESULT& code)
{
    if (program_.empty() || GetFileAttributesW(program_.c_str()) == INVALID_FILE_ATTRIBUTES) {
        code = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    AcquireSRWLockExclusive(&lock_);
    for (;;) {
        // One that ended while idle (ended from outside) is dropped.
        while (!idle_.empty() && !idle_.back()->running())
            idle_.pop_back();
        if (!idle_.empty()) {
            busy_.push_back(std::move(idle_.back()));
            idle_.pop_back();
            decode_worker* w = busy_.back().get();
            ReleaseSRWLockExclusive(&lock_);
            return w;
        }
        // idle_ is empty here, so busy_ plus starting_ is the whole count. With a limit of 4, 3
        // busy and 1 starting make the thread wait.
        if (busy_.size() + starting_ < limit_)
            break;
        SleepConditionVariableSRW(&freed_, &lock_, INFINITE, 0);
    }
    // Holds the place while the lock is released, so that other threads cannot start workers past
    // the limit.
    ++starting_;
    ReleaseSRWLockExclusive(&lock_);

    std::unique_ptr<decode_worker> started;
    try {
        // A platform that takes the restricted token but cannot start the
        // worker with it gets workers without one from then on.
        if (InterlockedCompareExchange(&unrestricted_, 0, 0) == 0)
            started = decode_worker::start(program_, true, code);
        if (!started) {
            started = decode_worker::start(program_, false, code);
            if (started)
                InterlockedExchange(&unrestricted_, 1);
        }
    } catch (...) {
        code = E_OUTOFMEMORY;
    }
    AcquireSRWLockExclusive(&lock_);
    --starting_;
    decode_worker* w = started.get();
    if (w != nullptr)
        busy_.push_back(std::move(started));
    // A failed start gives its place back, so a thread asleep on freed_ may now try; a successful
    // one frees nothing.
    if (w == nullptr)
        WakeConditionVariable(&freed_);
    ReleaseSRWLockExclusive(&lock_);
    return w;
}

void decode_worker_pool::release(decode_worker* worker)
{
    std::unique_ptr<decode_worker> ended;
    AcquireSRWLockExclusive(&lock_);
    for (auto i = busy_.begin(); i != busy_.end(); ++i) {
        if (i->get() != worker)
            continue;
        std::unique_ptr<decode_worker> w = std::move(*i);
        busy_.erase(i);
        // Growth is measured from base(): a worker that started at 20 MiB is kept up to 84 MiB.
        if (w->running() && w->memory_now() <= w->base() + max_growth)
            idle_.push_back(std::move(w));
        ended = std::move(w);
        break;
    }
    WakeConditionVariable(&freed_);
    ReleaseSRWLockExclusive(&lock_);
    // Ended, if it is not kept, outside the lock.
}

void decode_worker_pool::end_all() noexcept
{
    AcquireSRWLockExclusive(&lock_);
    // Swapped out under the lock and destroyed on return, after its release; busy workers are not
    // touched.
    std::vector<std::unique_ptr<decode_worker>> ending;
    ending.swap(idle_);
    ReleaseSRWLockExclusive(&lock_);
}
