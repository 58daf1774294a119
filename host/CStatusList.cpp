/*
 * Keeps one colour flag for each start-up line; each SetLine call also runs the repaint hook and
 * empties the message queue, so message handlers can run before it returns.
 */
#include "CStatusList.h"

#include <plat/MessageQueue.h>

#include <cstring>

namespace
{
constexpr const char* kNames[CStatusList::kLineCount] = {
    "RenderEngine",    "FileManager", "VideoManager", "SoundManager",  "Eingabor",
    "DatatypeManager", "BaseScript",  "Rezitations",  "RuntimeSystem", "DataBase",
};
}

CStatusList::CStatusList()
{
    // The copy stops at 63 characters and the array starts zeroed, so each name keeps its
    // terminator.
    for (int i = 0; i < kLineCount; ++i)
        std::strncpy(m_names[i], kNames[i], sizeof(m_names[i]) - 1);
}

void CStatusList::SetLine(int line, bool green)
{
    if (line >= 0 && line < kLineCount)
        m_status[line] = green ? 1 : 0;
    // An index outside the list changes no colour but still counts and repaints.
    ++m_changes;
    if (repaint)
        repaint(*this);
    // Waiting messages are handled between the start-up steps, so the window stays alive.
    plat::MessageQueue& queue = plat::MessageQueue::Current();
    plat::Message message;
    while (queue.Peek(message, true))
    {
        if (message.message == plat::WM_QUIT)
        {
            // Not ours to take: the message loop ends on it.
            queue.PostQuit(int(message.wParam));
            // Peeking on would fetch the reposted quit again.
            break;
        }
        queue.Dispatch(message);
    }
}

bool CStatusList::IsGreen(int line) const
{
    return line >= 0 && line < kLineCount && m_status[line] != 0;
}

const char* CStatusList::Name(int line) const
{
    return line >= 0 && line < kLineCount ? m_names[line] : "";
}
