// quessel-decode.exe: decodes members for quessel.dll in a process of its
// own, so that whatever a codec does with a hostile file (runs for minutes,
// holds gigabytes, crashes) ends with this process and never with the
// handler's host. The handler starts it inside a job object that limits
// its memory and ends it with the handler, hands it a pipe and a section,
// and then sends decode requests one at a time: the member's bytes come
// over the pipe as the codecs ask for them, and the thumbnail's rows go
// back through the section.
//
//   quessel-decode PIPE SECTION   (inherited handles, in decimal)
#include "imaging/picture_thumbnail.h"
#include "worker/decode_record.h"
#include "worker/piped_stream.h"
#include "worker/worker_pipe.h"

#include <windows.h>
#include <wincodec.h>

#include <cstdlib>
#include <cstring>

#ifdef QUESSEL_WORKER_FAULTS
#include "worker/worker_fault.h"
#endif

namespace {

const CLSID clsid_wic_imaging_factory2 = {0x317D06E8, 0x5F24, 0x433D, {0xBD, 0xF7, 0x79, 0xCE, 0x68, 0xD8, 0xAB, 0xC2}};
const IID iid_wic_imaging_factory = {0xEC5EC8A9, 0xC395, 0x4314, {0x9C, 0x77, 0x54, 0xD7, 0xA9, 0x35, 0xFF, 0x70}};

// A codec's fault ends the process at once, with the exception's code,
// rather than waking a debugger or an error report.
LONG WINAPI end_on_fault(EXCEPTION_POINTERS* fault)
{
    TerminateProcess(GetCurrentProcess(), fault->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

HANDLE handle_argument(const char* text)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return end != text && *end == '\0' ? reinterpret_cast<HANDLE>(uintptr_t(value)) : nullptr;
}

class decoder_process {
public:
    decoder_process(worker::worker_pipe& pipe, IWICImagingFactory* factory, uint8_t* shared)
        : pipe_(pipe), factory_(factory), shared_(shared)
    {
    }

    // One request; false when the pipe failed and the process should end.
    bool run(const worker::decode_record& request)
    {
#ifdef QUESSEL_WORKER_FAULTS
        worker::act_on_fault();
#endif
        worker::piped_stream member(pipe_, shared_, request.bound);
        HBITMAP bitmap = nullptr;
        if (request.decoder == worker::decode_record::wic)
            bitmap = picture_thumbnail(factory_, &member, thumbnail_size{request.cx, request.cy}, request.depth, 0,
                                       request.value);
        if (!member.pipe_sound()) {
            if (bitmap != nullptr)
                DeleteObject(bitmap);
            return false;
        }
        const bool sent = bitmap != nullptr ? send_rows(bitmap) : send_none();
        if (bitmap != nullptr)
            DeleteObject(bitmap);
        return sent;
    }

private:
    bool send_none()
    {
        worker::decode_record r;
        r.what = worker::decode_record::result;
        r.status = S_FALSE;
        return pipe_.send(r);
    }

    bool send_rows(HBITMAP bitmap)
    {
        DIBSECTION dib = {};
        if (GetObjectW(bitmap, sizeof dib, &dib) != sizeof dib || dib.dsBm.bmBits == nullptr)
            return send_none();
        worker::decode_record r;
        r.what = worker::decode_record::result;
        r.cx = dib.dsBmih.biWidth;
        r.cy = dib.dsBmih.biHeight;
        r.depth = dib.dsBmih.biBitCount;
        r.value = uint64_t(uint32_t(dib.dsBm.bmWidthBytes)) * uint32_t(dib.dsBm.bmHeight);
        if (r.value <= worker::shared_section_bytes) {
            std::memcpy(shared_, dib.dsBm.bmBits, size_t(r.value));
            r.status = S_OK;
            return pipe_.send(r);
        }
        // A picture that is not to be reduced (a box of no size) can be
        // larger than the shared section: the handler makes one to fit.
        r.status = worker::decode_record::needs_section;
        worker::decode_record answer;
        if (!pipe_.send(r) || !pipe_.receive(answer) || answer.what != worker::decode_record::section)
            return false;
        HANDLE section = reinterpret_cast<HANDLE>(uintptr_t(answer.value));
        void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, size_t(r.value));
        CloseHandle(section);
        if (view == nullptr)
            return send_none();
        std::memcpy(view, dib.dsBm.bmBits, size_t(r.value));
        UnmapViewOfFile(view);
        r.status = S_OK;
        return pipe_.send(r);
    }

    worker::worker_pipe& pipe_;
    IWICImagingFactory* factory_;
    uint8_t* shared_;
};

}  // namespace

int main(int argc, char** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&end_on_fault);
    if (argc != 3)
        return 2;
    HANDLE pipe_handle = handle_argument(argv[1]);
    HANDLE section = handle_argument(argv[2]);
    if (pipe_handle == nullptr || section == nullptr)
        return 2;
    auto* shared = static_cast<uint8_t*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, size_t(worker::shared_section_bytes)));
    if (shared == nullptr)
        return 3;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 4;
    IWICImagingFactory* factory = nullptr;
    if (CoCreateInstance(clsid_wic_imaging_factory2, nullptr, CLSCTX_INPROC_SERVER, iid_wic_imaging_factory,
                         reinterpret_cast<void**>(&factory)) != S_OK)
        return 5;

    worker::worker_pipe pipe(pipe_handle);
    worker::decode_record ready;
    ready.what = worker::decode_record::ready;
    if (!pipe.send(ready))
        return 0;
    decoder_process decoder(pipe, factory, shared);
    worker::decode_record request;
    while (pipe.receive(request)) {
        if (request.what != worker::decode_record::decode)
            break;
        try {
            if (!decoder.run(request))
                break;
        } catch (...) {
            // An allocation refused by the job's memory limit, or any other
            // failure: this request has no picture; the process stays sound.
            worker::decode_record none;
            none.what = worker::decode_record::result;
            none.status = S_FALSE;
            if (!pipe.send(none))
                break;
        }
    }
    // The handler closed the pipe or ended the request: end without
    // tearing down codecs that may be in any state.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
