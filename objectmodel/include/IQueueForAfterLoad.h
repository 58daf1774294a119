// The after-load queue of a level: objects whose binding must wait until the level has loaded.
#pragma once

class Handle;

class IQueueForAfterLoad
{
public:
    virtual void QueueForAfterLoad(Handle object) = 0;

protected:
    ~IQueueForAfterLoad() = default;
};
