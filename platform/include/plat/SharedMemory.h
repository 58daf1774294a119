// Named shared memory and named events across processes, in place of CreateFileMappingA /
// OpenFileMappingA / MapViewOfFile and CreateEventA / OpenEventA.
//
// A name is any text without NUL; "/" and "\" are allowed and kept apart from one another. As
// on Windows, the object vanishes from the name space when the process that created it closes
// it; processes that opened it before keep using it.
#pragma once

#include "plat/Export.h"
#include "plat/WinTypes.h"

#include <atomic>
#include <string>

namespace plat
{
class PLAT_API SharedMemory
{
public:
    SharedMemory() = default;
    ~SharedMemory() { Close(); }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates the block (or takes the existing one, grown to size when smaller) and maps it
    // read-write. A new block is zero-filled.
    bool Create(const char* name, DWORD size);
    // Maps an existing block whole; ERROR_FILE_NOT_FOUND when there is none.
    bool Open(const char* name);
    void Close();

    void* Data() const { return m_view; }
    DWORD Size() const { return m_size; }
    DWORD LastError() const { return m_lastError; }

private:
    bool Map(int fd, DWORD size);

    void* m_view = nullptr;
    DWORD m_size = 0;
    std::string m_unlinkName; // set when this side created the block
    DWORD m_lastError = 0;
};

// An event that several processes can wait on and signal, kept in a small shared block.
class PLAT_API NamedEvent
{
public:
    NamedEvent() = default;
    ~NamedEvent() { Close(); }
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Creates the event in the given state; an existing one of that name is reset to it.
    bool Create(const char* name, bool manualReset, bool initialState);
    bool Open(const char* name);
    void Close();
    bool IsOpen() const { return m_state != nullptr; }

    void Set();
    void Reset();
    // True when signalled within the time; an auto-reset event is consumed by the wait.
    bool Wait(DWORD timeoutMs = INFINITE);
    DWORD LastError() const { return m_lastError; }

    struct State;

private:
    State* m_state = nullptr;
    std::string m_unlinkName;
    DWORD m_lastError = 0;
};
} // namespace plat
