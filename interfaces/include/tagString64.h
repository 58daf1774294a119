// tagString64: a 64-byte text buffer (63 characters and the terminating zero), the form in which
// scripts pass widget and node names.
#pragma once

struct tagString64
{
    char text[64];
};
static_assert(sizeof(tagString64) == 64, "tagString64 is exactly its 64 bytes");
