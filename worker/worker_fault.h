#pragma once

// Only in the tests' build of the worker: faults to show what the handler
// does with a worker that hangs, grows or crashes. The file named by
// QUESSEL_WORKER_FAULT_FILE, read at each request, holds one word; no file,
// or any other word, decodes as usual. The shipped worker has none of this.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace worker {

inline void act_on_fault()
{
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("QUESSEL_WORKER_FAULT_FILE", path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return;
    char word[16] = {};
    if (FILE* f = std::fopen(path, "rb")) {
        const size_t got = std::fread(word, 1, sizeof word - 1, f);
        word[got] = '\0';
        std::fclose(f);
    }
    if (std::strncmp(word, "hang", 4) == 0) {
        Sleep(INFINITE);
    } else if (std::strncmp(word, "grow", 4) == 0) {
        // Touches memory, as a codec holding a huge frame does, up to
        // 512 MiB (far past any cap a test sets), then waits to be ended;
        // an allocation the job refuses leaves it waiting too.
        std::vector<void*> blocks;
        for (int i = 0; i < 32; ++i) {
            void* block = VirtualAlloc(nullptr, 16 << 20, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
            if (block == nullptr)
                break;
            std::memset(block, 1, 16 << 20);
            blocks.push_back(block);
        }
        Sleep(INFINITE);
    } else if (std::strncmp(word, "crash", 5) == 0) {
        *static_cast<volatile int*>(nullptr) = 1;
    }
}

}  // namespace worker
