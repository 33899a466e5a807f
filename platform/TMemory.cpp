// SPDX-License-Identifier: MIT
#include "platform/TMemory.h"

#include <QtGlobal>
#include <cstdint>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Calls madvise with advice on the pages wholly inside [data, data + bytes).
void AdvisePages(const void* data, std::size_t bytes, int advice) noexcept
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, advice);
}

} // namespace
#endif

void PrefaultMemory(const void* data, std::size_t bytes) noexcept
{
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
    // Below a megabyte the call costs more than it saves.
    if (bytes >= (std::size_t(1) << 20))
        AdvisePages(data, bytes, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

void DiscardMemory(const void* data, std::size_t bytes) noexcept
{
#ifdef Q_OS_LINUX
    AdvisePages(data, bytes, MADV_DONTNEED);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}
