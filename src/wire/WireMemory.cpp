#include "wire/WireMemory.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void WireMemory::KeepFreedMemory()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        // By default glibc takes every block of 128 KiB or more straight from the system and
        // gives it back when freed, and returns the top of a heap as soon as 128 KiB lie free
        // there. Memory taken again from the system costs a page fault per 4 KiB, which on a
        // virtual machine is slower than copying the page many times over. The frames, the
        // JSON text and the scratch buffers of the wire keep their memory, but a long text
        // still passes through several blocks of twice its size on its way into a
        // QJsonObject (Qt stores it as UTF-16 and copies it through a QString), and a
        // message's blocks are freed together when it is dropped. glibc raises both limits
        // by itself after it has freed a large block, up to 32 MiB and 64 MiB; these are those
        // values, from the start.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    });
#endif
}
