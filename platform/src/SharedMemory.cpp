// Shared blocks are POSIX shared memory objects. An event is a futex word in a block of its own:
// futexes on a shared mapping wake waiters in every process that maps it.
#include "plat/SharedMemory.h"

#include "plat/File.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat
{
// Lives in the shared mapping, so every process that maps an event must agree on this layout. The
// first word is 0 or 1 and is also the word waiters sleep on; the second carries the creator's
// reset mode to those who open the event.
struct NamedEvent::State
{
    std::atomic<std::uint32_t> signalled;
    std::uint32_t manual;
};

namespace
{
// Object names become one path component below /dev/shm. Bytes that cannot stand in a
// component are escaped, so that distinct names stay distinct.
bool ShmName(const char* kind, const char* name, std::string* out, DWORD* error)
{
    if (!name || !*name)
    {
        *error = ERROR_INVALID_NAME;
        return false;
    }
    // The kind is part of the name, so a block and an event may share a name without meeting.
    std::string result = std::string("/ludex.") + kind + ".";
    for (const char* p = name; *p; ++p)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        // The percent sign is escaped as well: "a/b" becomes "a%2Fb", and a literal "a%2Fb"
        // becomes "a%252Fb", so the two cannot collide.
        if (c == '/' || c == '%' || c < 0x20)
        {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            result += buf;
        }
        else
            result += static_cast<char>(c);
    }
    if (result.size() > NAME_MAX)
    {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    *out = result;
    return true;
}

// Callers pass the plain operations; the private variants would reach only waiters in the same
// process.
long Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* timeout)
{
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, timeout, nullptr, 0);
}

// Zero stands both for an empty object and for a failure or a size beyond 32 bits; callers refuse
// it in either case.
DWORD BlockSize(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > static_cast<off_t>(UINT32_MAX))
        return 0;
    return static_cast<DWORD>(st.st_size);
}
} // namespace

// Takes over the descriptor and closes it on success and failure alike. The mapping stays valid
// without it.
bool SharedMemory::Map(int fd, DWORD size)
{
    void* view = size ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    // Saved before the close, which may overwrite errno.
    const int error = size ? errno : EINVAL;
    ::close(fd);
    if (view == MAP_FAILED)
    {
        m_lastError = Win32ErrorFromErrno(error);
        return false;
    }
    m_view = view;
    m_size = size;
    m_lastError = 0;
    return true;
}

bool SharedMemory::Create(const char* name, DWORD size)
{
    Close();
    std::string shm;
    if (!ShmName("mem", name, &shm, &m_lastError))
        return false;
    if (size == 0)
    {
        m_lastError = ERROR_INVALID_PARAMETER;
        return false;
    }
    const int fd = ::shm_open(shm.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        m_lastError = Win32ErrorFromErrno(errno);
        return false;
    }
    // An existing object is only ever grown. If it is already larger, it keeps its size and
    // contents, and this side maps just the first size bytes.
    if (BlockSize(fd) < size && ::ftruncate(fd, size) != 0)
    {
        m_lastError = Win32ErrorFromErrno(errno);
        ::close(fd);
        ::shm_unlink(shm.c_str());
        return false;
    }
    if (!Map(fd, size))
    {
        ::shm_unlink(shm.c_str());
        return false;
    }
    // Only Create records the name, so Close removes it on the creating side only. Mappings that
    // others hold stay usable after that, but the name can no longer be opened.
    m_unlinkName = shm;
    return true;
}

bool SharedMemory::Open(const char* name)
{
    Close();
    std::string shm;
    if (!ShmName("mem", name, &shm, &m_lastError))
        return false;
    const int fd = ::shm_open(shm.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
    {
        m_lastError = Win32ErrorFromErrno(errno);
        return false;
    }
    // Maps the whole object. One that has not yet been given a size reads as 0, and Map refuses
    // it.
    return Map(fd, BlockSize(fd));
}

void SharedMemory::Close()
{
    if (m_view)
        ::munmap(m_view, m_size);
    if (!m_unlinkName.empty())
        ::shm_unlink(m_unlinkName.c_str());
    m_view = nullptr;
    m_size = 0;
    m_unlinkName.clear();
}

bool NamedEvent::Create(const char* name, bool manualReset, bool initialState)
{
    Close();
    std::string shm;
    if (!ShmName("event", name, &shm, &m_lastError))
        return false;
    const int fd = ::shm_open(shm.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, sizeof(State)) != 0)
    {
        m_lastError = Win32ErrorFromErrno(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    void* view = ::mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int error = errno;
    ::close(fd);
    if (view == MAP_FAILED)
    {
        m_lastError = Win32ErrorFromErrno(error);
        ::shm_unlink(shm.c_str());
        return false;
    }
    m_state = static_cast<State*>(view);
    m_state->manual = manualReset ? 1 : 0;
    m_state->signalled.store(initialState ? 1 : 0);
    m_unlinkName = shm;
    m_lastError = 0;
    return true;
}

bool NamedEvent::Open(const char* name)
{
    Close();
    std::string shm;
    if (!ShmName("event", name, &shm, &m_lastError))
        return false;
    const int fd = ::shm_open(shm.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
    {
        m_lastError = Win32ErrorFromErrno(errno);
        return false;
    }
    // Touching a page beyond the end of the object would raise SIGBUS, so an object too small for
    // the state is not mapped. No errno exists for that case, hence the fixed error code below.
    void* view = BlockSize(fd) >= sizeof(State)
                     ? ::mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                     : MAP_FAILED;
    ::close(fd);
    if (view == MAP_FAILED)
    {
        m_lastError = ERROR_INVALID_HANDLE;
        return false;
    }
    m_state = static_cast<State*>(view);
    m_lastError = 0;
    return true;
}

void NamedEvent::Close()
{
    if (m_state)
        ::munmap(m_state, sizeof(State));
    if (!m_unlinkName.empty())
        ::shm_unlink(m_unlinkName.c_str());
    m_state = nullptr;
    m_unlinkName.clear();
}

void NamedEvent::Set()
{
    if (!m_state)
        return;
    // The store must come before the wake, or a woken waiter could still read 0 and go back to
    // sleep. Manual events wake all waiters; otherwise one is enough, since a single waiter can
    // take the signal. Two calls with no wait between them count as one.
    m_state->signalled.store(1);
    Futex(&m_state->signalled, FUTEX_WAKE, m_state->manual ? INT_MAX : 1, nullptr);
}

void NamedEvent::Reset()
{
    if (m_state)
        m_state->signalled.store(0);
}

bool NamedEvent::Wait(DWORD timeoutMs)
{
    if (!m_state)
        return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Waking up proves nothing by itself: it may be spurious, or another waiter may have taken the
    // signal first. So each pass tests the word again.
    for (;;)
    {
        if (m_state->manual)
        {
            if (m_state->signalled.load() == 1)
                return true;
        }
        else
        {
            // Test and clear are one atomic step, so two waiters, even in different processes,
            // cannot both take the same signal.
            std::uint32_t one = 1;
            if (m_state->signalled.compare_exchange_strong(one, 0))
                return true;
        }
        timespec wait{};
        const timespec* timeout = nullptr;
        if (timeoutMs != INFINITE)
        {
            // The futex timeout is relative, so the time left is worked out anew on each pass:
            // 2500 ms become 2 s and 500000000 ns. A timeout of 0 tests the word once and returns.
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
                return false;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = static_cast<time_t>(ns / 1000000000);
            wait.tv_nsec = static_cast<long>(ns % 1000000000);
            timeout = &wait;
        }
        // Sleeps only while the word still reads 0, so a Set between the check and here is
        // not missed.
        Futex(&m_state->signalled, FUTEX_WAIT, 0, timeout);
    }
}
} // namespace plat
