// A persistent object with a field of every stored type, as an SCO's attribute block would
// hold them, and a nested object.
#pragma once

#include "IClassStorage.h"
#include "ISerialize.h"
#include "Point3.h"

#include <cstring>

// Turns the storage's 0 for success into the nonzero value that an object has to return for
// success.
struct TestChild : ISerialize
{
    int value = 0;
    int Serialize(IClassStorage* storage) override { return storage->Serialize(value) == 0; }
};

// The order of the calls in Serialize is the stream format, and the embedded resource holds a
// stream in that order. A new field must also be added to Sample and to the comparison, or the
// round trip does not check it.
struct TestRecord : ISerialize
{
    double d = 0;
    float f = 0;
    char c = 0;
    bool b = false;
    BYTE by = 0;
    DWORD dw = 0;
    int i = 0;
    unsigned u = 0;
    GUID g{};
    char name[64] = {};
    // Starts as "x", so a load that left the buffer untouched would not pass for an empty text.
    char empty[8] = {'x'};
    TestChild child;
    _Point3<float> pos;

    int Serialize(IClassStorage* s) override
    {
        s->Serialize(d);
        s->Serialize(f);
        s->Serialize(c);
        s->Serialize(b);
        s->Serialize(by);
        s->Serialize(dw);
        s->Serialize(i);
        s->Serialize(u);
        s->Serialize(g);
        // Loading a text needs the size of its buffer, so the directions part here. Both branches
        // must keep the same order: name, empty text, child, position.
        if (s->IsLoading())
        {
            s->ReadString(name, sizeof name);
            s->ReadString(empty, sizeof empty);
            *s >> child >> pos;
        }
        else
        {
            *s << name << static_cast<const char*>(nullptr) << child << pos;
        }
        return 1;
    }

    static TestRecord Sample()
    {
        TestRecord r;
        r.d = -1234.5678e100;
        r.f = 3.25f;
        r.c = 'Q';
        r.b = true;
        r.by = 0xAB;
        r.dw = 0xFEEDF00Du;
        r.i = -123456;
        r.u = 4000000000u;
        r.g = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
        std::strcpy(r.name, "gloStart object");
        r.empty[0] = 0;
        r.child.value = 77;
        r.pos = _Point3<float>(1.5f, -2.5f, 1e-3f);
        return r;
    }

    bool operator==(const TestRecord& o) const
    {
        // Exact comparison of the floating-point fields is right, as their bytes are stored
        // unchanged. Texts are compared up to the NUL, so leftover bytes behind it do not count.
        return d == o.d && f == o.f && c == o.c && b == o.b && by == o.by && dw == o.dw && i == o.i && u == o.u &&
               g == o.g && std::strcmp(name, o.name) == 0 && std::strcmp(empty, o.empty) == 0 &&
               child.value == o.child.value && pos.x == o.pos.x && pos.y == o.pos.y && pos.z == o.pos.z;
    }
};
