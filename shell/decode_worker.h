#pragma once

#include "imaging/thumbnail_size.h"
#include "stream/stream.h"
#include "worker/decode_record.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

// One decode worker (quessel-decode.exe) as the handler drives it: the
// process in a job object of its own (ended when the job's handle closes,
// one process, no access to the desktop's UI, a memory limit), at low
// integrity with a restricted token where the platform grants it, its
// pipe and the section its results come back through. It takes one
// request at a time; while a request runs, the calling thread serves the
// member's reads and watches the worker's deadline and memory, and ends
// the worker at either.
class decode_worker {
public:
    enum class outcome {
        picture,     // the thumbnail came back
        no_picture,  // the worker decoded the member: it is no picture
        deadline,    // ended at its deadline
        memory,      // ended at its memory cap
        crash,       // ended by itself, or its pipe broke
    };

    // How long a worker may take to start and say it is ready.
    static constexpr DWORD start_timeout_ms = 5000;
    // The least a request may take, and how much of an allowance a worker
    // is given a second to decode.
    static constexpr uint64_t min_deadline_ms = 1000;
    static constexpr uint64_t allowance_per_second = uint64_t(128) << 20;
    // Beyond the allowance: the pipe's buffers, the bands of rows, the
    // thumbnail itself.
    static constexpr uint64_t memory_slack = uint64_t(32) << 20;

    // A request's deadline and memory cap from the thumbnail's decode
    // allowance: max(1 s, allowance / 128 MiB a second), and the worker's
    // base plus the allowance plus 32 MiB.
    static uint64_t deadline_for(uint64_t allowance) noexcept;
    uint64_t cap_for(uint64_t allowance) const noexcept;

    // Starts the program, with the restricted low-integrity token when
    // restricted and the platform grants one; null when it cannot start or
    // does not say it is ready in time, with the error in code.
    static std::unique_ptr<decode_worker> start(const std::wstring& program, bool restricted, HRESULT& code);
    ~decode_worker();
    decode_worker(const decode_worker&) = delete;
    decode_worker& operator=(const decode_worker&) = delete;

    // Decodes the member (first frame, upright, into the box at depth, as
    // picture_thumbnail does) within the limits the allowance gives. On
    // picture, bitmap receives the thumbnail, the caller's from then on.
    // Any outcome but picture and no_picture leaves the worker ended.
    outcome decode(vek::stream& member, uint64_t size_bound, thumbnail_size size, int32_t depth,
                   uint64_t directory_reach, uint64_t allowance, HBITMAP& bitmap);

    // Whether it can take another request: started, not ended, and its
    // process still there.
    bool running() const noexcept
    {
        return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
    }
    // Its memory (commit or working set, the larger) once started, now, and
    // its peak working set so far (at its end, once ended).
    uint64_t base() const noexcept { return base_; }
    uint64_t memory_now() const noexcept;
    uint64_t peak() const noexcept;
    // What the last request that did not finish was limited to: its
    // deadline in ms, its cap in bytes, or the worker's exit code.
    uint64_t last_limit() const noexcept { return last_limit_; }
    // Whether the job object's memory limit and the lowered integrity took.
    bool limited_by_job() const noexcept { return job_memory_limit_; }
    bool low_integrity() const noexcept { return low_integrity_; }

private:
    decode_worker() = default;

    enum class wait { done, timed_out, over_memory, ended, failed };
    wait transfer(bool write, void* buffer, uint32_t count);
    wait send(const worker::decode_record& r) { return transfer(true, const_cast<worker::decode_record*>(&r), sizeof r); }
    wait receive(worker::decode_record& r) { return transfer(false, &r, sizeof r); }
    // Sets the job's limits: 2 with the memory cap, 1 without it (refused),
    // 0 when even the rest is refused.
    int set_limits(uint64_t cap) noexcept;
    // Ends the process and says why.
    outcome end(wait why);
    // Answers a read or size record from the member's stream.
    void serve_read(vek::stream& member, const worker::decode_record& ask, wait& w);
    HBITMAP bitmap_from(const worker::decode_record& result, const uint8_t* rows) const;

    HANDLE process_ = nullptr;
    HANDLE job_ = nullptr;
    HANDLE pipe_ = nullptr;
    HANDLE event_ = nullptr;
    HANDLE section_ = nullptr;
    uint8_t* view_ = nullptr;
    uint64_t base_ = 0;
    uint64_t deadline_ = 0;  // GetTickCount64 at which the request ends
    uint64_t cap_ = 0;
    uint64_t next_memory_check_ = 0;
    uint64_t last_limit_ = 0;
    uint64_t last_peak_ = 0;  // once ended
    bool job_memory_limit_ = false;
    bool low_integrity_ = false;
};
