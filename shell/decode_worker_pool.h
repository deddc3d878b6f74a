#pragma once

#include "shell/decode_worker.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

// The module's decode workers: started on first need, kept for the jobs
// and threads that follow, each taking one request at a time, at most one
// per processor and never more than max_workers. A thread that finds them
// all busy waits for one (each request has a deadline). Ended when the
// module is unloaded; at process exit their job objects end them.
class decode_worker_pool {
public:
    static constexpr size_t max_workers = 4;
    // A worker that holds this much more than it did at start is ended
    // after its request rather than kept.
    static constexpr uint64_t max_growth = uint64_t(64) << 20;

    // The module's pool, made on first need, looking for the worker beside
    // the module that holds this code; null when it cannot be made. It is
    // never destroyed: at process exit there is nothing to tear down.
    static decode_worker_pool* of_module() noexcept;
    // Ends the module pool's idle workers, if it was made; at unload.
    static void end_module_workers() noexcept;

    explicit decode_worker_pool(std::wstring program);
    decode_worker_pool(const decode_worker_pool&) = delete;
    decode_worker_pool& operator=(const decode_worker_pool&) = delete;

    // A worker for one request, or null when none can start, with the
    // error in code.
    decode_worker* acquire(HRESULT& code);
    // Gives it back after its request; one that was ended, or grew, goes.
    void release(decode_worker* worker);
    // Ends the idle workers; at unload, when no job runs.
    void end_all() noexcept;

private:
    std::wstring program_;
    size_t limit_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE freed_ = CONDITION_VARIABLE_INIT;
    std::vector<std::unique_ptr<decode_worker>> idle_;
    std::vector<std::unique_ptr<decode_worker>> busy_;
    size_t starting_ = 0;
    LONG volatile unrestricted_ = 0;
};
