/*
 * Decodes pictures in a separate process held by a job object, a deadline and a memory cap.
 * start() builds the pipe, the shared section and the job, launches the worker and waits for its
 * ready record. decode() then sends one request and answers the worker's asks for member bytes
 * until a result comes, while transfer() watches deadline_, cap_ and the process itself. Any
 * failure on the way goes through end(), which kills the worker; after that decode() only reports
 * a crash, and a new worker has to be started. A worker that answered properly stays alive for the
 * next request.
 */
#include "shell/decode_worker.h"

#include "stream/exception.h"

#include <psapi.h>

#include <cstring>
#include <cwchar>

namespace {

// Between checks of the worker's memory while a request runs.
constexpr uint64_t memory_check_ms = 10;
// The job's limit while the worker starts, before any request sets one.
constexpr uint64_t start_cap = uint64_t(256) << 20;
// The largest result a worker may return: a whole frame at its bound.
constexpr uint64_t max_result_bytes = uint64_t(1) << 30;

// Keeps pipe names apart when one process starts several workers, even within the same clock tick;
// it is raised with an interlocked call, so threads may start workers side by side.
LONG volatile pipe_counter = 0;

// Closes its handle on every way out of a scope. Both null and INVALID_HANDLE_VALUE count as
// empty, because CreateFileW reports failure with the latter.
struct handle_closer {
    HANDLE h = nullptr;
    ~handle_closer()
    {
        if (h != nullptr && h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

// A primary token for the worker: the caller's with every privilege but
// change-notify dropped, at low integrity. Null where the platform
// refuses any step; low says whether the integrity took.
HANDLE worker_token(bool& low)
{
    low = false;
    handle_closer own;
    if (!OpenProcessToken(GetCurrentProcess(),
                          TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT, &own.h))
        return nullptr;
    HANDLE restricted = nullptr;
    if (!CreateRestrictedToken(own.h, DISABLE_MAX_PRIVILEGE, 0, nullptr, 0, nullptr, 0, nullptr, &restricted))
        return nullptr;
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sid_size = sizeof sid;
    if (CreateWellKnownSid(WinLowLabelSid, nullptr, sid, &sid_size)) {
        TOKEN_MANDATORY_LABEL label = {};
        label.Label.Attributes = SE_GROUP_INTEGRITY;
        label.Label.Sid = sid;
        // A refused label does not fail the function: the token without its privileges is still
        // returned, with low left false.
        low = SetTokenInformation(restricted, TokenIntegrityLevel, &label, DWORD(sizeof label + GetLengthSid(sid))) !=
              FALSE;
    }
    return restricted;
}

// Whether the process's token says low integrity: a platform may take the
// label and start the process at its caller's level all the same.
bool runs_at_low_integrity(HANDLE process)
{
    handle_closer token;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token.h))
        return false;
    alignas(TOKEN_MANDATORY_LABEL) BYTE buffer[sizeof(TOKEN_MANDATORY_LABEL) + SECURITY_MAX_SID_SIZE];
    DWORD got = 0;
    if (!GetTokenInformation(token.h, TokenIntegrityLevel, buffer, sizeof buffer, &got))
        return false;
    PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
    // The integrity level is the last sub-authority of the label's SID. Anything at or below the
    // low level passes, so an untrusted process counts too.
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    return count > 0 && *GetSidSubAuthority(sid, count - 1) <= SECURITY_MANDATORY_LOW_RID;
}

uint64_t tick() { return GetTickCount64(); }

}  // namespace

// Turns the allowance into milliseconds at allowance_per_second. The division rounds down, and
// small allowances are raised to min_deadline_ms.
uint64_t decode_worker::deadline_for(uint64_t allowance) noexcept
{
    const uint64_t ms = allowance / (allowance_per_second / 1000);
    return ms < min_deadline_ms ? min_deadline_ms : ms;
}

uint64_t decode_worker::cap_for(uint64_t allowance) const noexcept
{
    // Clamps the allowance so that the sum below cannot wrap: at the clamp, base_ + above +
    // memory_slack is exactly UINT64_MAX. A wrapped sum would give a tiny cap and end the worker
    // at once.
    const uint64_t above = allowance > UINT64_MAX - memory_slack - base_ ? UINT64_MAX - memory_slack - base_ : allowance;
    return base_ + above + memory_slack;
}

uint64_t decode_worker::memory_now() const noexcept
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (process_ == nullptr ||
        !K32GetProcessMemoryInfo(process_, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters))
        return 0;
    // The largest counter wins, so one that the platform leaves at zero does not hide what another
    // shows. When nothing can be read the method returns 0, which never exceeds a cap.
    const uint64_t commit = counters.PrivateUsage > counters.PagefileUsage ? counters.PrivateUsage : counters.PagefileUsage;
    return commit > counters.WorkingSetSize ? commit : counters.WorkingSetSize;
}

// Once end() has let the process go, this returns the figure end() saved just before.
uint64_t decode_worker::peak() const noexcept
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (process_ == nullptr)
        return last_peak_;
    if (!K32GetProcessMemoryInfo(process_, &counters, sizeof counters))
        return 0;
    return counters.PeakWorkingSetSize;
}

// Returns 2 when the job took every limit, 1 when it took all but the memory limit, and 0 when it
// took neither set.
int decode_worker::set_limits(uint64_t cap) noexcept
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_ACTIVE_PROCESS |
                                              JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                                              JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.BasicLimitInformation.ActiveProcessLimit = 1;
    limits.ProcessMemoryLimit = SIZE_T(cap);
    if (SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return 2;
    limits.BasicLimitInformation.LimitFlags &= ~DWORD(JOB_OBJECT_LIMIT_PROCESS_MEMORY);
    return SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits) ? 1 : 0;
}

std::unique_ptr<decode_worker> decode_worker::start(const std::wstring& program, bool restricted, HRESULT& code)
{
    // Must run before another call overwrites the thread's last error. If that error is zero, the
    // conversion would give S_OK, so E_FAIL replaces it: a null worker never comes with a success
    // code.
    auto fail = [&code]() {
        code = HRESULT_FROM_WIN32(GetLastError());
        if (SUCCEEDED(code))
            code = E_FAIL;
        return nullptr;
    };
    std::unique_ptr<decode_worker> w(new decode_worker);

    wchar_t name[128];
    std::swprintf(name, sizeof name / sizeof name[0], L"\\\\.\\pipe\\quessel-decode-%lu-%ld-%llu",
                  GetCurrentProcessId(), InterlockedIncrement(&pipe_counter), tick());
    // This end is overlapped so that transfer() can wait on it with a time limit.
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes the call fail if the name already exists, rather than
    // join a pipe made elsewhere.
    w->pipe_ = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                4096, 4096, 0, nullptr);
    if (w->pipe_ == INVALID_HANDLE_VALUE) {
        // The destructor tests only for null, so the invalid value must not stay in the member.
        w->pipe_ = nullptr;
        return fail();
    }
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    // The worker's end, opened here and inherited. This process's copy closes when start()
    // returns; if it stayed open, the pipe would not break when the worker dies.
    handle_closer client;
    client.h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
    if (client.h == INVALID_HANDLE_VALUE)
        return fail();
    w->event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (w->event_ == nullptr)
        return fail();
    {
        OVERLAPPED connect = {};
        connect.hEvent = w->event_;
        // The client is already open at this point, so ERROR_PIPE_CONNECTED is the expected answer
        // and means success. On another error the request is cancelled and waited for, since the
        // system may still write to the OVERLAPPED on this stack frame.
        if (!ConnectNamedPipe(w->pipe_, &connect) && GetLastError() != ERROR_PIPE_CONNECTED) {
            CancelIoEx(w->pipe_, &connect);
            DWORD n = 0;
            GetOverlappedResult(w->pipe_, &connect, &n, TRUE);
            return fail();
        }
    }

    w->section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                     DWORD(worker::shared_section_bytes >> 32), DWORD(worker::shared_section_bytes),
                                     nullptr);
    if (w->section_ == nullptr)
        return fail();
    w->view_ = static_cast<uint8_t*>(MapViewOfFile(w->section_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
    if (w->view_ == nullptr)
        return fail();
    handle_closer child_section;
    // The worker gets an inheritable duplicate limited to mapping rights; section_ itself stays
    // uninheritable.
    if (!DuplicateHandle(GetCurrentProcess(), w->section_, GetCurrentProcess(), &child_section.h,
                         FILE_MAP_READ | FILE_MAP_WRITE, TRUE, 0))
        return fail();

    w->job_ = CreateJobObjectW(nullptr, nullptr);
    if (w->job_ == nullptr)
        return fail();
    // Kill-on-close is what must hold: nothing of a worker outlives its
    // handler. The memory limit may be refused; the watch then holds alone.
    const int limits = w->set_limits(start_cap);
    if (limits == 0)
        return fail();
    w->job_memory_limit_ = limits == 2;
    JOBOBJECT_BASIC_UI_RESTRICTIONS ui = {};
    ui.UIRestrictionsClass = JOB_OBJECT_UILIMIT_DESKTOP | JOB_OBJECT_UILIMIT_DISPLAYSETTINGS |
                             JOB_OBJECT_UILIMIT_EXITWINDOWS | JOB_OBJECT_UILIMIT_GLOBALATOMS |
                             JOB_OBJECT_UILIMIT_HANDLES | JOB_OBJECT_UILIMIT_READCLIPBOARD |
                             JOB_OBJECT_UILIMIT_SYSTEMPARAMETERS | JOB_OBJECT_UILIMIT_WRITECLIPBOARD;
    SetInformationJobObject(w->job_, JobObjectBasicUIRestrictions, &ui, sizeof ui);

    // An inherited handle has the same value in the child, so the numbers can be passed as decimal
    // text on the command line.
    std::wstring command = L"\"" + program + L"\" " + std::to_wstring(uintptr_t(client.h)) + L" " +
                           std::to_wstring(uintptr_t(child_section.h));
    // Only the two handles are inherited, where the platform can say so.
    HANDLE inherited[2] = {client.h, child_section.h};
    SIZE_T list_size = 0;
    // This first call only asks how large the list must be, and is expected to fail.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::unique_ptr<uint8_t[]> list_bytes(new uint8_t[list_size == 0 ? 1 : list_size]);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.get());
    bool have_list = list_size != 0 && InitializeProcThreadAttributeList(list, 1, 0, &list_size) &&
                     UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                               nullptr, nullptr);
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = have_list ? list : nullptr;
    // The process starts suspended so that it is inside the job before it runs any code of its
    // own.
    const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0);

    PROCESS_INFORMATION made = {};
    bool low = false;
    handle_closer token;
    if (restricted)
        token.h = worker_token(low);
    BOOL created = FALSE;
    // Restriction is tried, not required: without a token, or if the launch with it fails, the
    // plain CreateProcessW below starts the worker. low_integrity_ tells which case came about,
    // and is set only if the running process confirms the level.
    if (token.h != nullptr) {
        created = CreateProcessAsUserW(token.h, program.c_str(), &command[0], nullptr, nullptr, TRUE, flags, nullptr,
                                       nullptr, &startup.StartupInfo, &made);
        w->low_integrity_ = created && low && runs_at_low_integrity(made.hProcess);
    }
    if (!created)
        created = CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                 &startup.StartupInfo, &made);
    if (have_list)
        DeleteProcThreadAttributeList(list);
    if (!created)
        return fail();
    w->process_ = made.hProcess;
    // A process that did not get into the job is not covered by kill-on-close, so it is terminated
    // by hand here. The error code is taken first, because the clean-up calls may change it. The
    // process handle is already in process_, for the destructor to close.
    if (!AssignProcessToJobObject(w->job_, made.hProcess)) {
        code = HRESULT_FROM_WIN32(GetLastError());
        TerminateProcess(made.hProcess, 1);
        CloseHandle(made.hThread);
        WaitForSingleObject(made.hProcess, INFINITE);
        return nullptr;
    }
    ResumeThread(made.hThread);
    CloseHandle(made.hThread);

    // transfer() compares against deadline_ and cap_, so both must be set before the first
    // receive.
    w->deadline_ = tick() + start_timeout_ms;
    w->cap_ = start_cap;
    worker::decode_record ready;
    const wait got = w->receive(ready);
    if (got != wait::done || ready.what != worker::decode_record::ready) {
        code = got == wait::timed_out ? HRESULT_FROM_WIN32(ERROR_TIMEOUT) : E_FAIL;
        w->end(got);
        return nullptr;
    }
    // Measured while the worker is ready but idle. cap_for() adds each request's allowance to
    // this, so the worker's own footprint is not charged to the picture.
    w->base_ = w->memory_now();
    code = S_OK;
    return w;
}

// Also runs on a half-built worker when start() fails, so each member is tested. After end(),
// process_ and job_ are already null and only the pipe, event, view and section remain.
decode_worker::~decode_worker()
{
    if (process_ != nullptr) {
        TerminateProcess(process_, 0);
        CloseHandle(process_);
    }
    if (job_ != nullptr)
        CloseHandle(job_);  // ends anything left in it
    if (pipe_ != nullptr)
        CloseHandle(pipe_);
    if (event_ != nullptr)
        CloseHandle(event_);
    if (view_ != nullptr)
        UnmapViewOfFile(view_);
    if (section_ != nullptr)
        CloseHandle(section_);
}

// Moves exactly count bytes or says why not. The pipe is a byte stream and may deliver a part: if
// 60 of 100 bytes arrive, at moves on by 60 and the loop asks for the other 40.
decode_worker::wait decode_worker::transfer(bool write, void* buffer, uint32_t count)
{
    auto* at = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        if (process_ == nullptr)
            return wait::ended;
        OVERLAPPED io = {};
        io.hEvent = event_;
        ResetEvent(event_);
        const BOOL begun = write ? WriteFile(pipe_, at, count, nullptr, &io) : ReadFile(pipe_, at, count, nullptr, &io);
        // The request never started, so there is nothing to cancel. A signalled process handle
        // tells a dead worker from a pipe error.
        if (!begun && GetLastError() != ERROR_IO_PENDING)
            return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0 ? wait::ended : wait::failed;
        wait outcome = wait::done;
        for (;;) {
            const uint64_t now = tick();
            if (now >= deadline_) {
                outcome = wait::timed_out;
                break;
            }
            // Memory is looked at once per interval, not on each pass, and the time of the next
            // look carries over from one transfer to the next.
            if (now >= next_memory_check_) {
                next_memory_check_ = now + memory_check_ms;
                if (memory_now() > cap_) {
                    outcome = wait::over_memory;
                    break;
                }
            }
            const uint64_t left = deadline_ - now;
            // Waits no longer than the memory interval or the time left, whichever is less: with 3
            // ms to the deadline it waits 3 ms, with 500 ms it waits 10 ms and checks again.
            const DWORD slice = DWORD(left < memory_check_ms ? left : memory_check_ms);
            // The event comes first because the lowest signalled index is reported: a transfer
            // that completed just as the worker exited still counts as done.
            HANDLE objects[2] = {event_, process_};
            const DWORD r = WaitForMultipleObjects(2, objects, FALSE, slice);
            if (r == WAIT_OBJECT_0)
                break;
            if (r == WAIT_OBJECT_0 + 1) {
                outcome = wait::ended;
                break;
            }
            if (r != WAIT_TIMEOUT) {
                outcome = wait::failed;
                break;
            }
        }
        if (outcome != wait::done)
            CancelIoEx(pipe_, &io);
        DWORD n = 0;
        // Waits even after a cancel: io and the caller's buffer must not go out of use while the
        // system may still write to them.
        const BOOL finished = GetOverlappedResult(pipe_, &io, &n, TRUE);
        if (outcome != wait::done)
            return outcome;
        if (!finished || n == 0)
            return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0 ? wait::ended : wait::failed;
        at += n;
        count -= n;
    }
    return wait::done;
}

// Turns the reason into an outcome and kills the worker; all but a timeout or excess memory counts
// as a crash. The job goes too, so this object cannot decode again.
decode_worker::outcome decode_worker::end(wait why)
{
    outcome said = outcome::crash;
    switch (why) {
    case wait::timed_out:
        said = outcome::deadline;
        break;
    case wait::over_memory:
        said = outcome::memory;
        break;
    default:
        break;
    }
    if (process_ != nullptr) {
        DWORD code = 0;
        if (said == outcome::crash)
            WaitForSingleObject(process_, 200);  // a broken pipe may come before the exit
        // For a crash, last_limit_ holds the worker's exit code. STILL_ACTIVE means it has not
        // exited, so there is no code to keep.
        if (said == outcome::crash && GetExitCodeProcess(process_, &code) && code != STILL_ACTIVE)
            last_limit_ = code;
        // Has to be read while process_ is still open; peak() returns this saved value afterwards.
        last_peak_ = peak();
        TerminateProcess(process_, 1);
        // Gone before the next request starts another.
        WaitForSingleObject(process_, INFINITE);
        CloseHandle(process_);
        process_ = nullptr;
    }
    if (job_ != nullptr) {
        CloseHandle(job_);
        job_ = nullptr;
    }
    return said;
}

// Answers one ask from the worker. Member bytes go into the shared view, and the record sent back
// carries only their count and a status.
void decode_worker::serve_read(vek::stream& member, const worker::decode_record& ask, wait& w)
{
    // The time this process spends reading the member (a slow source, an
    // inflate) is not the worker's: its deadline moves on by as much.
    const uint64_t began = tick();
    worker::decode_record answer;
    answer.what = worker::decode_record::data;
    if (ask.what == worker::decode_record::size) {
        // Stream exceptions become a status in the answer. The worker is waiting for a record, so
        // an exception leaving here would skip the reply.
        try {
            answer.value = uint64_t(member.length.get());
        } catch (const vek::exception& e) {
            answer.status = e.hresult;
        } catch (...) {
            answer.status = E_FAIL;
        }
        deadline_ += tick() - began;
        w = send(answer);
        return;
    }
    const uint32_t wanted = ask.count > worker::max_transfer ? worker::max_transfer : ask.count;
    uint64_t got = 0;
    try {
        // seek takes a signed offset; a larger one would turn negative in the cast.
        if (ask.offset > uint64_t(INT64_MAX))
            throw vek::exception(STG_E_INVALIDFUNCTION);
        member.seek(int64_t(ask.offset), vek::seek_origin::begin);
        while (got < wanted) {
            const uint64_t n = member.read(view_ + got, wanted - got);
            // The end of the member is no error: the answer then simply has a count below what was
            // asked, possibly zero.
            if (n == 0)
                break;
            got += n;
        }
    } catch (const vek::exception& e) {
        answer.status = e.hresult;
    } catch (...) {
        answer.status = E_FAIL;
    }
    answer.count = uint32_t(got);
    deadline_ += tick() - began;
    w = send(answer);
}

HBITMAP decode_worker::bitmap_from(const worker::decode_record& result, const uint8_t* rows) const
{
    if (result.cx <= 0 || result.cy <= 0 || (result.depth != 24 && result.depth != 32))
        return nullptr;
    // Rows are padded to four bytes. For 5 pixels at 24 bits: 120 + 31 = 151, shifted to 18,
    // masked to 16, which holds the 15 bytes of pixels. Positive int sizes keep the product with
    // cy below 2^64.
    const uint64_t stride = ((uint64_t(result.depth) * uint32_t(result.cx) + 31) >> 3) & ~uint64_t(3);
    // The byte count the worker states must match its own dimensions, because the copy below takes
    // that many bytes into a bitmap sized from cx, cy and depth. Four rows of the 16-byte stride
    // must come as 64.
    if (stride * uint32_t(result.cy) != result.value)
        return nullptr;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = result.cx;
    // A positive height makes a bottom-up bitmap, and the rows are copied as they come, so they
    // are expected in that order.
    info.bmiHeader.biHeight = result.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = WORD(result.depth);
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap != nullptr)
        std::memcpy(pixels, rows, size_t(result.value));
    return bitmap;
}

// One request and its conversation. Branches that fail set w and continue, so the test at the top
// of the loop is the one place that ends the worker. bitmap is set only for outcome::picture, and
// the caller then owns it.
decode_worker::outcome decode_worker::decode(vek::stream& member, uint64_t size_bound, thumbnail_size size,
                                             int32_t depth, uint64_t directory_reach, uint64_t allowance,
                                             HBITMAP& bitmap)
{
    bitmap = nullptr;
    if (process_ == nullptr)
        return outcome::crash;
    const uint64_t deadline_ms = deadline_for(allowance);
    cap_ = cap_for(allowance);
    // Where the job refused a memory limit at the start it is not asked again; the checks in
    // transfer() apply cap_ either way.
    if (job_memory_limit_)
        set_limits(cap_);
    deadline_ = tick() + deadline_ms;
    // Zero makes the first transfer look at the memory at once.
    next_memory_check_ = 0;

    worker::decode_record request;
    request.what = worker::decode_record::decode;
    request.decoder = worker::decode_record::wic;
    request.cx = size.cx;
    request.cy = size.cy;
    request.depth = depth;
    request.value = directory_reach;
    request.bound = size_bound;
    wait w = send(request);
    HANDLE own_section = nullptr;
    outcome said = outcome::picture;
    for (;;) {
        if (w != wait::done) {
            said = end(w);
            break;
        }
        worker::decode_record r;
        w = receive(r);
        if (w != wait::done)
            continue;
        if (r.what == worker::decode_record::read || r.what == worker::decode_record::size) {
            serve_read(member, r, w);
            continue;
        }
        if (r.what != worker::decode_record::result) {
            w = wait::failed;
            continue;
        }
        // S_FALSE is a proper answer, not a failure, so the worker is kept.
        if (r.status == S_FALSE) {
            said = outcome::no_picture;
            break;
        }
        // The worker asks for a section of its own when it needs one for the result, naming the
        // bytes. It is granted once per request and up to max_result_bytes; a second ask, or one
        // of zero or too many bytes, falls through to the status test below and ends the worker.
        if (r.status == worker::decode_record::needs_section && own_section == nullptr && r.value > 0 &&
            r.value <= max_result_bytes) {
            own_section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, DWORD(r.value >> 32),
                                             DWORD(r.value), nullptr);
            HANDLE theirs = nullptr;
            // The duplicate is made inside the worker's process, so the number sent on has a
            // meaning only there.
            if (own_section == nullptr ||
                !DuplicateHandle(GetCurrentProcess(), own_section, process_, &theirs, FILE_MAP_READ | FILE_MAP_WRITE,
                                 FALSE, 0)) {
                w = wait::failed;
                continue;
            }
            worker::decode_record given;
            given.what = worker::decode_record::section;
            given.value = uint64_t(uintptr_t(theirs));
            w = send(given);
            continue;
        }
        if (r.status != S_OK) {
            w = wait::failed;
            continue;
        }
        // Without a section of its own the result lies in the shared view, and a stated size
        // beyond that view gives no bitmap.
        if (own_section == nullptr) {
            if (r.value <= worker::shared_section_bytes)
                bitmap = bitmap_from(r, view_);
        } else if (void* rows = MapViewOfFile(own_section, FILE_MAP_READ, 0, 0, 0)) {
            bitmap = bitmap_from(r, static_cast<const uint8_t*>(rows));
            UnmapViewOfFile(rows);
        }
        // A result that bitmap_from turns down counts as no picture, and the worker lives on.
        said = bitmap != nullptr ? outcome::picture : outcome::no_picture;
        break;
    }
    if (own_section != nullptr)
        CloseHandle(own_section);
    // The unit of last_limit_ depends on the outcome: milliseconds for a deadline, bytes for
    // memory. For a crash, end() has already dealt with it.
    if (said == outcome::deadline)
        last_limit_ = deadline_ms;
    else if (said == outcome::memory)
        last_limit_ = cap_;
    return said;
}
