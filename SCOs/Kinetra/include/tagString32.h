// tagString32: a 32-byte text buffer (31 characters and the terminating zero), passed by value.
#pragma once

struct tagString32
{
    char text[32];
};
static_assert(sizeof(tagString32) == 32, "tagString32 is exactly its 32 bytes");
