/*
 * Queues window messages, delivers them to per-window procedures and hands out numbers for named
 * messages. Post and PostQuit may be called from other threads and wake a Get that waits on the
 * condition variable. Peek first lets the optional source run, then takes the oldest message;
 * Dispatch and Send look up the procedure and call it directly. One mutex guards the queue's state
 * and is released before the source or a procedure is called.
 */
#include "plat/MessageQueue.h"

#include "plat/Clock.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace plat
{
struct MessageQueue::Impl
{
    mutable std::mutex mutex;
    std::condition_variable posted;
    std::deque<Message> messages;
    bool quit = false;
    int exitCode = 0;
    Source source;
    std::map<HWND, WindowProc> procs;
};

namespace
{
std::mutex g_registeredMutex;
std::map<std::string, UINT>& Registered()
{
    // Created on first use, so registering during static initialisation does not depend on the
    // order of globals.
    static std::map<std::string, UINT> names;
    return names;
}
} // namespace

MessageQueue& MessageQueue::Current()
{
    // Never destroyed: window procedures may still be removed by static destructors.
    static MessageQueue* queue = new MessageQueue();
    return *queue;
}

MessageQueue::MessageQueue() : m_impl(new Impl) {}

MessageQueue::~MessageQueue()
{
    delete m_impl;
}

UINT MessageQueue::RegisterMessage(const char* name)
{
    if (!name || !*name)
        return 0;
    std::string key(name);
    // Names are compared without case, so "MyMsg" and "MYMSG" share a number.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::lock_guard<std::mutex> lock(g_registeredMutex);
    auto& names = Registered();
    const auto found = names.find(key);
    if (found != names.end())
        return found->second;
    // Names are never removed, so the count gives the next free number: the third name gets the
    // first number plus 2. When the range is used up the result is 0, as for an empty name.
    const std::size_t next = kFirstRegisteredMessage + names.size();
    if (next > kLastRegisteredMessage)
        return 0;
    names.emplace(key, UINT(next));
    return UINT(next);
}

void MessageQueue::Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    {
        const std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->messages.push_back(Message{window, message, wParam, lParam, Clock::Milliseconds()});
    }
    m_impl->posted.notify_all();
}

void MessageQueue::PostQuit(int exitCode)
{
    {
        const std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->quit = true;
        m_impl->exitCode = exitCode;
    }
    m_impl->posted.notify_all();
}

bool MessageQueue::Peek(Message& out, bool remove)
{
    Source source;
    {
        const std::lock_guard<std::mutex> lock(m_impl->mutex);
        // Copied and called without the lock: the source may post messages, and Post takes this
        // same mutex, which is not recursive.
        source = m_impl->source;
    }
    if (source)
        source(false);
    const std::lock_guard<std::mutex> lock(m_impl->mutex);
    if (!m_impl->messages.empty())
    {
        out = m_impl->messages.front();
        if (remove)
            m_impl->messages.pop_front();
        return true;
    }
    // Quit is looked at only once the queue is empty, so messages posted before it are still
    // delivered.
    if (!m_impl->quit)
        return false;
    // The quit message is made up here and never queued; after PostQuit(3) its wParam is 3.
    // Peeking without removal leaves the flag set for the next call.
    out = Message{nullptr, WM_QUIT, WPARAM(m_impl->exitCode), 0, Clock::Milliseconds()};
    if (remove)
        m_impl->quit = false;
    return true;
}

bool MessageQueue::Get(Message& out)
{
    for (;;)
    {
        // The result is false for WM_QUIT, which ends a caller's message loop; out is filled in
        // either case.
        if (Peek(out, true))
            return out.message != WM_QUIT;
        Source source;
        {
            const std::lock_guard<std::mutex> lock(m_impl->mutex);
            source = m_impl->source;
        }
        if (source)
        {
            // The flag is true here, unlike in Peek. Whatever the source posted is picked up by
            // the next round.
            source(true);
            continue;
        }
        std::unique_lock<std::mutex> lock(m_impl->mutex);
        // The predicate is checked under the lock, so a message posted since the Peek above is not
        // missed, and a spurious wake-up goes back to waiting.
        m_impl->posted.wait(lock, [this] { return !m_impl->messages.empty() || m_impl->quit; });
    }
}

void MessageQueue::SetSource(Source source)
{
    const std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->source = std::move(source);
}

void MessageQueue::SetWindowProc(HWND window, WindowProc proc)
{
    const std::lock_guard<std::mutex> lock(m_impl->mutex);
    // An empty procedure removes the window's entry.
    if (proc)
        m_impl->procs[window] = std::move(proc);
    else
        m_impl->procs.erase(window);
}

LRESULT MessageQueue::Dispatch(const Message& message)
{
    return Send(message.window, message.message, message.wParam, message.lParam);
}

LRESULT MessageQueue::Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowProc proc;
    {
        const std::lock_guard<std::mutex> lock(m_impl->mutex);
        const auto found = m_impl->procs.find(window);
        if (!window || found == m_impl->procs.end())
            return 0;
        // A copy is called outside the lock, so the procedure can send, post or even remove
        // itself.
        proc = found->second;
    }
    return proc(window, message, wParam, lParam);
}

std::size_t MessageQueue::Size() const
{
    const std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->messages.size();
}

void MessageQueue::Clear()
{
    const std::lock_guard<std::mutex> lock(m_impl->mutex);
    // Window procedures and registered names stay as they are.
    m_impl->messages.clear();
    m_impl->quit = false;
    m_impl->exitCode = 0;
    m_impl->source = nullptr;
}
} // namespace plat
