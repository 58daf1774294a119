// Stand-ins for the item handlers' tests: a GUI object with a "Global" container of widgets, an
// item, a script object that records the hooks it is called with, and a runtime whose moves
// keep the child lists of the objects' descriptors.
#pragma once

#include "FakeDescriptor.h"
#include "TestObjects.h"
#include "TestRts.h"

#include <ISCO_GUI.h>
#include <ISCO_Item.h>
#include <ISCO_Script.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Moves update the child lists, as the runtime's directory does.
class InventoryRts : public TestRts
{
public:
    std::map<std::string, FakeDescriptor*> descriptors; // by object GUID text
    // Filled by Place under the same key as descriptors, because the descriptor calls want the
    // owning container beside the list they change.
    std::map<std::string, ISCO_SCOContainer*> containers;
    // GetTime returns this, so time stands still until a test changes it.
    DWORD now = 0;

    // Makes an object known under a name and hangs it below its parent. Parents have to be placed
    // before their children: for a parent without a descriptor here, such as the null handle, the
    // parent link is set but the child enters no list.
    void Place(RtsObject* object, FakeDescriptor* descriptor, const char* name, const Handle& parent)
    {
        Track(object, name);
        SetParent(object->GetHandle(), parent);
        descriptor->parent = parent;
        descriptors[Key(object->GetHandle())] = descriptor;
        containers[Key(object->GetHandle())] = object;
        if (FakeDescriptor* up = Descriptor(parent))
        {
            SCOPOSITION pos = nullptr;
            // Place fills both maps together, so a parent found in descriptors has its container
            // entry too and operator[] creates no empty one.
            up->InsertChildAfter(&pos, containers[Key(parent)], nullptr, object->GetHandle());
        }
    }
    FakeDescriptor* Descriptor(const Handle& h)
    {
        // find rather than operator[], which would add a null entry for an unknown handle.
        const auto it = descriptors.find(Key(h));
        return it == descriptors.end() ? nullptr : it->second;
    }
    // Unlinks the object from its old parent's list, links it into the new one and then updates
    // both records of its parent. Since the unlinking comes first, a move within one parent
    // doesn't list the child twice. The answer is always true, so a refused move can't be played
    // with this runtime.
    bool MoveObject(Handle newParent, Handle object) override
    {
        Handle old;
        // Has to be read before the SetParent below overwrites it.
        GetParent(&old, object);
        if (FakeDescriptor* from = Descriptor(old))
        {
            SCOPOSITION pos = nullptr;
            from->FindChild(&pos, nullptr, object);
            // An object whose parent was unknown when it was placed is in no list, so there may be
            // no position to remove.
            if (pos)
                from->RemoveChildAt(&pos, containers[Key(old)], pos);
        }
        if (FakeDescriptor* to = Descriptor(newParent))
        {
            SCOPOSITION pos = nullptr;
            to->InsertChildAfter(&pos, containers[Key(newParent)], nullptr, object);
        }
        // The descriptor holds the parent as well as the runtime, and the two have to agree.
        if (FakeDescriptor* d = Descriptor(object))
            d->parent = newParent;
        SetParent(object, newParent);
        return true;
    }
    DWORD GetTime() override { return now; }

    // Names for log texts and expectations. A null GUID gives "null" and one without a name gives
    // "?", so the result can be compared and joined without a null check.
    std::string NameOf(const _GUID& guid)
    {
        const Handle h(guid);
        if (h.IsNull())
            return "null";
        const char* name = GetName(h);
        return name ? name : "?";
    }

private:
    // The raw bytes of the GUID. The length is passed because a GUID may hold zero bytes, at which
    // a C string would end and let different objects share a key.
    static std::string Key(const Handle& h)
    {
        return std::string(reinterpret_cast<const char*>(&h.Get()), sizeof(_GUID));
    }
};

// Stores what is set on it, so a test can read it back. One object serves as both interfaces; type
// decides whether TestGUI::GetBitmap hands it out. Values without a field below, such as opacity
// or depth, are dropped and read back as constants.
class TestWidget : public IGUI_Object, public IGUI_Bitmap
{
public:
    std::string name;
    eGUIOBJECTTYPE type = eGUIOT_BITMAP;
    DWORD group = 0;
    Handle script;
    // Marks a widget without a bitmap. SetBitmapFile(nullptr) brings it back, so a cleared slot
    // can be told from one given an empty file name.
    std::string bitmap = "<none>";
    bool visible = true;
    int x = 0, y = 0, w = 10, h = 10;
    int tex[4] = {0, 0, 0, 0};

    // A null name is refused and leaves the old one; otherwise the comma expression assigns first
    // and then yields true.
    bool SetName(char* n) override { return n && (name = n, true); }
    const char* GetName() override { return name.c_str(); }
    eGUIOBJECTTYPE GetType() override { return type; }
    void SetScript(Handle s) override { script = s; }
    Handle GetScript() override { return script; }
    void SetVisible(bool v) override { visible = v; }
    bool IsVisible() override { return visible; }
    void SetEnabled(bool) override {}
    bool IsEnabled() override { return true; }
    void SetPosZ(int) override {}
    int GetPosZ() override { return 0; }
    void SetObjectGroup(DWORD g) override { group = g; }
    DWORD GetObjectGroup() override { return group; }
    void SetObjectID(DWORD) override {}
    DWORD GetObjectID() override { return 0; }
    void SetRect(int x0, int y0, int w0, int h0) override { x = x0, y = y0, w = w0, h = h0; }
    void GetRect(int* x0, int* y0, int* w0, int* h0) override { *x0 = x, *y0 = y, *w0 = w, *h0 = h; }
    void SetTexRect(int a, int b, int c, int d) override { tex[0] = a, tex[1] = b, tex[2] = c, tex[3] = d; }
    void GetTexRect(int* a, int* b, int* c, int* d) override { *a = tex[0], *b = tex[1], *c = tex[2], *d = tex[3]; }
    void SetPos(int x0, int y0) override { x = x0, y = y0; }
    void GetPos(int* x0, int* y0) override { *x0 = x, *y0 = y; }
    void SetSize(int w0, int h0) override { w = w0, h = h0; }
    void GetSize(int* w0, int* h0) override { *w0 = w, *h0 = h; }
    void SetOpacity(float) override {}
    float GetOpacity() override { return 1; }
    void SetFreeLookOnly(bool) override {}
    bool GetFreeLookOnly() override { return false; }

    bool SetBitmapFile(const char* file) override
    {
        bitmap = file ? file : "<none>";
        return true;
    }
};

// Searches widgets by group in the order they were added. The pointers in children are borrowed
// from TestGUI::widgets, and drag is a widget of its own that the searches don't find.
class TestContainer : public IGUI_Container
{
public:
    std::vector<TestWidget*> children;
    TestWidget drag;

    IGUI_Object* GetFirstByGroup(DWORD group) override { return From(0, group); }
    // Continues a search without being told the group: it takes the group of the widget passed in.
    // With groups 1001, 1002 and 7, the search after the second widget starts at index 2, finds no
    // further 1002 and returns null. A widget that isn't a child also ends the search.
    IGUI_Object* GetNextByGroup(IGUI_Object* widget) override
    {
        for (std::size_t i = 0; i < children.size(); ++i)
            if (children[i] == widget)
                return From(i + 1, children[i]->group);
        return nullptr;
    }
    IGUI_Object* GetFirstByType(eGUIOBJECTTYPE) override { return nullptr; }
    IGUI_Object* GetNextByType(IGUI_Object*) override { return nullptr; }
    bool SetDragObject(Handle object, const char* bitmap) override
    {
        drag.script = object;
        drag.bitmap = bitmap ? bitmap : "<none>";
        return true;
    }
    IGUI_Object* GetDragObject() override { return &drag; }

private:
    // A start at or beyond the end finds nothing, which is how the search after the last child
    // ends.
    IGUI_Object* From(std::size_t start, DWORD group)
    {
        for (std::size_t i = start; i < children.size(); ++i)
            if (children[i]->group == group)
                return children[i];
        return nullptr;
    }
};

// The GUI object: widgets in its "Global" container, the registrations it was given.
class TestGUI : public RtsObject, public ISCO_GUI
{
public:
    TestContainer global;
    // Owned through pointers, so the addresses kept in global.children and by the tests stay valid
    // when the vector grows.
    std::vector<std::unique_ptr<TestWidget>> widgets;
    // One "mask/group" text for each RegisterCallback, refused ones included.
    std::vector<std::string> registrations;
    Handle player;
    tagMouseState mouse{};
    // The answer RegisterCallback gives; false plays a GUI that refuses.
    bool registerResult = true;

    explicit TestGUI(ISCODescriptor* d) : RtsObject(NewGuid(), NewGuid(), d) {}

    // Owns the widget here and lists it in the container. The order of the calls is the order in
    // which a group search meets the widgets.
    TestWidget* Add(const char* name, DWORD group, eGUIOBJECTTYPE type = eGUIOT_BITMAP)
    {
        widgets.push_back(std::make_unique<TestWidget>());
        TestWidget* w = widgets.back().get();
        w->name = name;
        w->group = group;
        w->type = type;
        global.children.push_back(w);
        return w;
    }
    // Ignores case; of several widgets with one name the first added is found.
    TestWidget* Find(const char* name)
    {
        for (auto& w : widgets)
            if (strcasecmp(w->name.c_str(), name) == 0)
                return w.get();
        return nullptr;
    }

    bool QueryInterface(DWORD id, void** out) override
    {
        // The cast picks the ISCO_GUI base, which lies at another address than the RtsObject one,
        // so passing a plain this would hand out the wrong table.
        if (id == ID_ISCO_GUI)
            return OfferInterface(static_cast<ISCO_GUI*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    IGUI_Object* GetObjectA(tagString64* name) override { return Find(name->text); }
    IGUI_Anim* GetAnim(tagString64*) override { return nullptr; }
    IGUI_Bitmap* GetBitmap(tagString64* name) override
    {
        TestWidget* w = Find(name->text);
        // A widget of another type counts as missing, even though GetObjectA finds it under the
        // same name.
        return w && w->type == eGUIOT_BITMAP ? w : nullptr;
    }
    IGUI_Button* GetButton(tagString64*) override { return nullptr; }
    IGUI_Container* GetContainer(tagString64* name) override
    {
        return strcasecmp(name->text, "global") == 0 ? &global : nullptr;
    }
    IGUI_Cursor* GetCursor(tagString64*) override { return nullptr; }
    IGUI_Text* GetText(tagString64*) override { return nullptr; }
    IGUI_Object* CreateObject(eGUIOBJECTTYPE, tagString64*, tagString64*, int) override { return nullptr; }
    bool RegisterCallback(DWORD mask, DWORD group, Handle) override
    {
        char text[64];
        // The mask is written in hex and the group in decimal: mask 0x3F800 with group 0 gives
        // "0x3F800/0".
        std::snprintf(text, sizeof(text), "0x%X/%u", static_cast<unsigned>(mask), static_cast<unsigned>(group));
        registrations.push_back(text);
        return registerResult;
    }
    bool UnRegisterCallback(DWORD, DWORD, Handle) override { return true; }
    bool DrawGUI() override { return true; }
    Handle GetPlayer() override { return player; }
    tagMouseState* GetMouseState() override { return &mouse; }
    // Forwards to the container, so both routes share one drag widget.
    bool SetDragObject(Handle object, const char* bitmap) override { return global.SetDragObject(object, bitmap); }
    IGUI_Object* GetDragObject() override { return &global.drag; }
    IGUI_Object* GetFirstObject(DWORD) override { return nullptr; }
    IGUI_Object* GetNextObject(IGUI_Object*) override { return nullptr; }
    void SetInvertMouse(bool) override {}
    bool GetInvertMouse() override { return false; }
};

// An item: its answers to taking, dropping and combining are set by the test; a combination
// can hand back a result.
class TestItem : public RtsObject, public ISCO_Item
{
public:
    std::string slotBitmap;
    std::string identifyBitmap;
    char slotIndex = '0';
    int cellWidth = 32, cellHeight = 32, bitmapWidth = 128, bitmapHeight = 64;
    float useRange = 64.0f;
    // What OnTake, OnDrop and OnCombine answer; false plays an item that refuses.
    bool takes = true, drops = true, combines = true;
    // Handed back by a successful OnCombine; while null, the combination succeeds without a
    // result.
    Handle combineResult;
    std::vector<std::string>* log = nullptr;

    explicit TestItem(ISCODescriptor* d, const char* bitmap = "")
        : RtsObject(NewGuid(), NewGuid(), d), slotBitmap(bitmap)
    {
    }

    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Item)
            return OfferInterface(static_cast<ISCO_Item*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    const char* GetSlotBitmap() override { return slotBitmap.c_str(); }
    const char* GetIdentifyBitmap() override { return identifyBitmap.c_str(); }
    char GetSlotBitmapIndex() override { return slotIndex; }
    int GetSlotItemWidth() override { return cellWidth; }
    int GetSlotItemHeight() override { return cellHeight; }
    int GetSlotBitmapWidth() override { return bitmapWidth; }
    int GetSlotBitmapHeight() override { return bitmapHeight; }
    float GetUseRange() override { return useRange; }
    bool IsWeapon() override { return false; }
    bool TooBigForInventory() override { return false; }
    bool UseParent() override { return false; }
    bool OnTake() override { return takes; }
    bool OnDrop() override { return drops; }
    // other is input and output at once: the result overwrites it. On a refusal, or without a
    // result, it keeps what the caller passed in, so a caller can't take an unchanged value for a
    // new item.
    bool OnCombine(tagSCO* other) override
    {
        if (combines && !combineResult.IsNull())
            *other = combineResult.ToSCO();
        return combines;
    }
};

// A script object: each run function is logged as "Name(arg, arg...)" with the objects' names
// and floats as numbers; react, when set, runs after the log entry (the script's own work). The
// result it returns is `answer` as a bool.
class HookScript : public RtsObject, public ISCO_Script
{
public:
    // A parameter as it was pushed. data still points at the caller's variable, whatever copy
    // says, so that variable has to live until the function has run.
    struct Pushed
    {
        DATATYPEID type;
        void* data;
        bool copy;
    };
    // The names FindRezitation knows; consulted only while allFunctions is false.
    std::set<std::string> functions;
    bool allFunctions = true;
    std::vector<std::string> log;
    std::vector<Pushed> stack;
    // Turns object parameters into names for the log; while unset they are logged as "?".
    std::function<std::string(const _GUID&)> nameOf;
    std::function<void(const std::string&, std::vector<Pushed>&)> react;
    bool answer = false;
    bool returnsValue = true;
    // Counts calls, including those made on an empty stack.
    int pops = 0;
    // Grows by one with each run. Clearing log doesn't clear it, so the indices of the two can
    // drift apart.
    std::vector<Handle> callers;

    explicit HookScript(ISCODescriptor* d = nullptr) : RtsObject(NewGuid(), NewGuid(), d) {}

    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Script)
            return OfferInterface(static_cast<ISCO_Script*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    bool RunScript(Handle) override { return false; }
    // The pointer returned is a token for the name, not code. RunRezitation compares it to see
    // that a function found under one name isn't run under another.
    void* FindRezitation(const char* name) override
    {
        if (!allFunctions && functions.count(name) == 0)
            return nullptr;
        return Intern(name);
    }
    // Logs the call with the parameters on the stack, then lets react do the script's work. It
    // leaves the stack alone; emptying it is up to the caller, through StackReset or the pops.
    bool RunRezitation(const char* name, void* function, Handle caller) override
    {
        std::string entry = std::string(name ? name : "?") + "(";
        for (std::size_t i = 0; i < stack.size(); ++i)
        {
            if (i)
                entry += ", ";
            entry += Text(stack[i]);
        }
        entry += ")";
        // A mismatch goes into the log entry, so that a test comparing the log fails without a
        // check of its own.
        if (function != Intern(name ? name : ""))
            entry += " wrong function";
        // Logged before react runs, so hooks called from within this one follow it: "TakeItem(B)",
        // then "ChangeSelectedItem(B)".
        log.push_back(entry);
        callers.push_back(caller);
        // react may call the handler, which can reset the stack and push parameters for a nested
        // hook. The copy keeps this call's list intact.
        std::vector<Pushed> params = stack;
        if (react)
            react(name ? name : "", params);
        return true;
    }
    bool StackReset() override
    {
        stack.clear();
        return true;
    }
    bool StackPushParameter(DATATYPEID type, int count, void* data, bool copy) override
    {
        EXPECT_EQ(count, 1);
        stack.push_back({type, data, copy});
        return true;
    }
    // Removes the last parameter pushed and leaves the output arguments untouched.
    bool StackPopParameter(DATATYPEID&, int&, void*&) override
    {
        ++pops;
        if (stack.empty())
            return false;
        stack.pop_back();
        return true;
    }
    bool GetReturnValue(DATATYPEID& type, int& count, void*& data) override
    {
        if (!returnsValue)
            return false;
        type = DT_BOOL;
        count = 1;
        // Points into this object, so the value changes with answer and is valid as long as the
        // script exists.
        data = &answer;
        return true;
    }
    bool Compile(const char*) override { return false; }
    void ClearEmbeddedScript() override {}
    bool IsEmbeddedScript() override { return false; }
    char* GetScriptFileName() override { return nullptr; }
    bool SetScriptFileName(char*) override { return false; }
    bool SaveScript(bool, char*) override { return false; }
    char* GetScriptCode() override { return nullptr; }
    void* GetCompiler() override { return nullptr; }

    // Reads the parameter by its type. Objects become names, floats use %g, so 5.0 appears as "5",
    // and other types appear as "#type:value" from 32 bits, which is why their data has to be at
    // least four bytes long.
    std::string Text(const Pushed& p) const
    {
        if (p.type == DT_SCO)
        {
            _GUID g;
            std::memcpy(&g, p.data, sizeof(g));
            return nameOf ? nameOf(g) : "?";
        }
        if (p.type == DT_FLOAT)
        {
            float f;
            std::memcpy(&f, p.data, sizeof(f));
            char text[32];
            std::snprintf(text, sizeof(text), "%g", f);
            return text;
        }
        std::int32_t v;
        std::memcpy(&v, p.data, sizeof(v));
        return "#" + std::to_string(p.type) + ":" + std::to_string(v);
    }

private:
    void* Intern(const std::string& name)
    {
        // Inserting a name that exists yields the old element, and elements of a std::set don't
        // move. A name therefore keeps one address for the life of the script.
        auto [it, added] = m_Names.insert(name);
        return const_cast<std::string*>(&*it);
    }
    std::set<std::string> m_Names;
};
