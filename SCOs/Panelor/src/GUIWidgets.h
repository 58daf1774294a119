// The widgets of the GUI: plain objects owned by their container, reached by other plug-ins and
// scripts through the IGUI_* interfaces. Every widget reports to its registered receivers and to
// the GUI's batch script; image widgets draw one textured quad each, texts go through the render
// engine's text path, and all images of the plug-in share one texture cache.
#pragma once

#include <IGUI_Anim.h>
#include <IGUI_Bitmap.h>
#include <IGUI_Button.h>
#include <IGUI_CheckBox.h>
#include <IGUI_Container.h>
#include <IGUI_Cursor.h>
#include <IGUI_Object.h>
#include <IGUI_Slider.h>
#include <IGUI_Text.h>
#include <tagMouseState.h>

#include <Handle.h>

#include <memory>
#include <string>
#include <vector>

// A forward declaration is enough here, because widgets hold the sound only by pointer.
// CSoundHandle is the same type under a second name, not a wrapper that releases anything.
class CSound;
using CSoundHandle = CSound;
namespace plat
{
// Left incomplete on purpose for the header. CGUIText holds it in a unique_ptr, so code that
// destroys or resets that pointer must see the full class.
class Font;
}

// Textures of widget images, shared by file name (compared without case) and counted.
class CResourceManager
{
public:
    static CResourceManager& Instance();
    ~CResourceManager();
    // -1 for no name, a file that is not found or one that does not load.
    int CreateBitmap(const char* file);
    // Each successful CreateBitmap adds one user, so each needs exactly one call here; the texture
    // goes when its last user has gone.
    void DestroyBitmap(int texture);
    // Releases every texture left (the plug-in unloads or a test starts afresh).
    void Clear();
    // Counts different textures, not users. Two widgets that load "a.tga" and "A.TGA" share one
    // entry with refs 2, and the count is 1.
    int Count() const { return static_cast<int>(m_Entries.size()); }

private:
    // One loaded texture. The name is the key for CreateBitmap and the texture number the key for
    // DestroyBitmap, so both must stay unique within the list.
    struct Entry
    {
        std::string name;
        int texture;
        int refs;
    };
    std::vector<Entry> m_Entries;
};

// Common state and default behaviour of every widget. The IGUI_Object part serves plug-ins and
// scripts; the virtual methods after it are the plug-in's own side, through which a container can
// treat all its children alike.
class CGUIObject : public IGUI_Object
{
public:
    CGUIObject(DWORD type, DWORD scriptMask, Handle gui, Handle batch);
    virtual ~CGUIObject();
    // Not copyable, since a member-wise copy would share the raw sound pointer and, in image
    // widgets, a texture number for which no reference was counted.
    CGUIObject(const CGUIObject&) = delete;
    CGUIObject& operator=(const CGUIObject&) = delete;

    // IGUI_Object
    bool SetName(char* name) override;
    // Points into the widget's own buffer, so the result lasts only as long as the widget and
    // changes with its name. The buffer holds 63 characters and the terminator.
    const char* GetName() override { return m_szName; }
    eGUIOBJECTTYPE GetType() override { return static_cast<eGUIOBJECTTYPE>(m_dwType); }
    void SetScript(Handle script) override { m_hScript = script; }
    Handle GetScript() override { return m_hScript; }
    void SetVisible(bool visible) override { m_bVisible = visible; }
    bool IsVisible() override { return m_bVisible; }
    void SetEnabled(bool enabled) override { m_bEnabled = enabled; }
    bool IsEnabled() override { return m_bEnabled; }
    // Stores the number and nothing more. A widget has no pointer to its container, so this call
    // cannot move it within the sorted children; set the value before Add.
    void SetPosZ(int posZ) override { m_iPosZ = posZ; }
    int GetPosZ() override { return m_iPosZ; }
    void SetObjectGroup(DWORD group) override { m_dwGroup = group; }
    DWORD GetObjectGroup() override { return m_dwGroup; }
    void SetObjectID(DWORD id) override { m_dwID = id; }
    DWORD GetObjectID() override { return m_dwID; }
    void SetRect(int x, int y, int width, int height) override;
    void GetRect(int* x, int* y, int* width, int* height) override;
    // Takes two corners, whereas SetRect takes one corner and a size. Passing a width as x1 gives
    // a wrong texture area unless x0 is 0.
    void SetTexRect(int x0, int y0, int x1, int y1) override;
    void GetTexRect(int* x0, int* y0, int* x1, int* y1) override;
    void SetPos(int x, int y) override;
    void GetPos(int* x, int* y) override;
    void SetSize(int width, int height) override;
    void GetSize(int* width, int* height) override;
    // Stored without clamping; 1.0 is the default.
    void SetOpacity(float opacity) override { m_fOpacity = opacity; }
    float GetOpacity() override { return m_fOpacity; }
    void SetFreeLookOnly(bool freeLookOnly) override { m_bFreeLookOnly = freeLookOnly; }
    bool GetFreeLookOnly() override { return m_bFreeLookOnly; }

    virtual bool Draw(int offsetX, int offsetY, int guiWidth, int guiHeight, bool freeLook, bool childGuiActive);
    virtual void Update(DWORD time);
    virtual bool HandleMouse(int offsetX, int offsetY, tagMouseState* mouse);
    virtual bool OnMessage(DWORD bits, DWORD value, int x, int y);
    virtual bool HandleKey(DWORD key, bool up);
    // An override must call this version too, or IsPressed no longer reflects the press.
    virtual void OnPress() { m_bPressed = true; }
    virtual void OnRelease() { m_bPressed = false; }
    // Callback has no field for the group, so the group can only choose which widgets take part at
    // the time of the call. It cannot filter later messages.
    virtual bool RegisterCallback(DWORD mask, DWORD group, Handle receiver);
    virtual bool UnRegisterCallback(DWORD mask, DWORD group, Handle receiver);

    bool CallScript(DWORD bits, DWORD value, int x, int y);
    DWORD GetScriptMask() const { return m_dwScriptMask; }
    bool IsPressed() const { return m_bPressed; }
    size_t CallbackCount() const { return m_Callbacks.size(); }
    // The texture as a quad at the destination rectangle; -1 draws nothing.
    static bool DrawBitmap(int texture, double invWidth, double invHeight, int tx0, int ty0, int tx1, int ty1, int x,
                           int y, int w, int h, float opacity, int guiWidth, int guiHeight);

protected:
    void PlaySound(const char* file);
    bool Inside(int left, int top, int right, int bottom, const tagMouseState& mouse) const;
    // Enter, leave and the button edges; true when the mouse is inside.
    bool TrackMouse(int left, int top, int right, int bottom, tagMouseState* mouse, bool pressCallbacks);

    // One registered receiver. The mask is a set of message bits, so one entry can cover several
    // kinds of message.
    struct Callback
    {
        DWORD mask;
        Handle receiver;
    };
    std::vector<Callback> m_Callbacks;
    int m_iPosZ = 0;
    char m_szName[64] = {};
    int m_iX = 0, m_iY = 0, m_iWidth = 0, m_iHeight = 0;
    int m_TexRect[4] = {};
    Handle m_hScript;
    DWORD m_dwGroup = 0;
    DWORD m_dwID = 0;
    Handle m_hGUI;
    Handle m_hBatch;
    DWORD m_dwType;
    DWORD m_dwScriptMask;
    bool m_bVisible = false;
    bool m_bEnabled = true;
    bool m_bFreeLookOnly = false;
    // This flag and the two after it carry the mouse state from one call to the next, which turns
    // states into edges. A button held down over three calls finds its flag false, true, true, so
    // only the first call is a press.
    bool m_bHovered = false;
    bool m_bLeftSeen = false;
    bool m_bRightSeen = false;
    float m_fOpacity = 1.0f;
    // The widget has room for one sound at a time; the duration below counts from m_dwSoundStart.
    CSoundHandle* m_pSound = nullptr;
    DWORD m_dwSoundStart = 0;
    DWORD m_dwSoundDuration = 0;
    bool m_bPressed = false;
};

// The class has two polymorphic bases, which lie at different addresses in the object. Convert
// between them with a proper C++ cast or AsObject and FromObject; reinterpreting the pointer would
// call through the wrong table.
class CGUIBitmap : public CGUIObject, public IGUI_Bitmap
{
public:
    CGUIBitmap(Handle gui, Handle batch, DWORD type = eGUIOT_BITMAP, DWORD mask = 0);
    ~CGUIBitmap() override;
    bool SetBitmapFile(const char* file) override;
    bool Draw(int offsetX, int offsetY, int guiWidth, int guiHeight, bool freeLook, bool childGuiActive) override;
    int GetTexture() const { return m_iTexture; }

protected:
    // -1 means no image, the value CreateBitmap returns on failure and DrawBitmap skips, so a
    // widget without a picture needs no special case.
    int m_iTexture = -1;
    // Reciprocals of the texture size, which turn texture pixels into coordinates from 0 to 1. In
    // a texture 256 wide, pixel 64 becomes 64 * (1/256) = 0.25.
    double m_dInvWidth = 0, m_dInvHeight = 0;
};

// An image with a frame counter. There is one texture per widget, so all frames come from the same
// bitmap, and what changes over time is m_iFrame, not the texture.
class CGUIAnim : public CGUIBitmap, public IGUI_Anim
{
public:
    // The default mask 0x30 is the two bits 0x10 and 0x20. Derived classes pass their own type and
    // mask through these parameters.
    CGUIAnim(Handle gui, Handle batch, DWORD type = eGUIOT_ANIM, DWORD mask = 0x30);
    ~CGUIAnim() override = default;
    // Declared again so that one override at this level answers for each base that declares the
    // method; the work stays in CGUIBitmap.
    bool SetBitmapFile(const char* file) override { return CGUIBitmap::SetBitmapFile(file); }
    // Null becomes the empty string, because assigning a null pointer to std::string is undefined.
    void SetSound(const char* file) override { m_sSound = file ? file : ""; }
    void Start() override;
    // Keeps the current frame and direction, so the picture freezes where it is. Rewind is the one
    // that also goes back to frame 0.
    void Stop() override { m_bRunning = false; }
    void SetImageCount(DWORD count) override { m_dwImages = count; }
    void SetFrameTime(DWORD ms) override { m_dwFrameTime = ms; }
    void SetBounce(bool bounce) override { m_bBounce = bounce; }
    void SetLoop(bool loop) override { m_bLoop = loop; }
    void SetDeactivate(bool deactivate) override { m_bDeactivate = deactivate; }
    void SetMouseAnim(bool mouseAnim) override { m_bMouse = mouseAnim; }
    void SetNoAnimStart(bool noAnimStart) override { m_bNoAutoStart = noAnimStart; }

    bool Draw(int offsetX, int offsetY, int guiWidth, int guiHeight, bool freeLook, bool childGuiActive) override;
    void Update(DWORD time) override;
    bool OnMessage(DWORD bits, DWORD value, int x, int y) override;
    int GetFrame() const { return m_iFrame; }
    bool IsRunning() const { return m_bRunning; }

protected:
    // Advances the frame when its time has come; false when the animation hid the widget.
    bool Advance();
    bool DrawFrame(int guiWidth, int guiHeight);
    // Resets the run flag, frame and direction together, so that a later run counts up from 0.
    // Visibility and m_dwFrameStart are left alone.
    void Rewind()
    {
        m_bRunning = false;
        m_iFrame = 0;
        m_bForward = true;
    }

    bool m_bLoop = false, m_bBounce = false, m_bDeactivate = false, m_bNoAutoStart = false;
    std::string m_sSound;
    bool m_bRunning = false;
    DWORD m_dwFrameTime = 0;
    // Elapsed time should be an unsigned difference, which survives the wrap of the counter: 5 -
    // 0xFFFFFFFB gives 10.
    DWORD m_dwFrameStart = 0;
    bool m_bMouse = false;
    bool m_bForward = true;
    DWORD m_dwImages = 0;
    // Signed, while m_dwImages is unsigned. In a direct comparison a frame of -1 would turn into a
    // huge number, so test for the lower end before comparing with the count.
    int m_iFrame = 0;
};

// An animated image with three sounds of its own, kept apart from the animation's m_sSound. It
// overrides only OnMessage for its behaviour; drawing and frame timing are inherited from
// CGUIAnim.
class CGUIButton : public CGUIAnim, public IGUI_Button
{
public:
    CGUIButton(Handle gui, Handle batch);
    bool SetBitmapFile(const char* file) override { return CGUIBitmap::SetBitmapFile(file); }
    void SetSounds(const char* click, const char* release, const char* rollOver) override;
    bool OnMessage(DWORD bits, DWORD value, int x, int y) override;
    // Kept from the description; nothing reads them.
    std::string m_sClickAnim, m_sTrigger1, m_sTrigger2;
    bool m_bColorKey = false;

private:
    std::string m_sClick, m_sRelease, m_sRollOver;
};

class CGUICursor : public CGUIAnim, public IGUI_Cursor
{
public:
    CGUICursor(Handle gui, Handle batch);
    bool SetBitmapFile(const char* file) override { return CGUIBitmap::SetBitmapFile(file); }
    void SetHotSpot(int x, int y) override
    {
        m_iHotX = x;
        m_iHotY = y;
    }
    void GetHotSpot(int* x, int* y) override;
    // Takes two corners, not a position and size. The rectangle is separate from the widget's own
    // one set by SetRect.
    void SetCursorRect(int left, int top, int right, int bottom, bool click) override;
    void GetCursorRect(int* left, int* top, int* right, int* bottom, bool* click) override;
    bool Draw(int offsetX, int offsetY, int guiWidth, int guiHeight, bool freeLook, bool childGuiActive) override;
    bool HandleMouse(int offsetX, int offsetY, tagMouseState* mouse) override;
    bool OnMessage(DWORD bits, DWORD value, int x, int y) override;

private:
    int m_iHotX = 0, m_iHotY = 0;
    int m_Cursor[4] = {};
    bool m_bClick = false;
    bool m_bEntered = false;
};

// Both looks come from one texture: m_TexRect is the area inherited from the base and m_Checked
// the second area, so a single bitmap file must contain both.
class CGUICheckBox : public CGUIBitmap, public IGUI_CheckBox
{
public:
    CGUICheckBox(Handle gui, Handle batch);
    bool SetBitmapFile(const char* file) override { return CGUIBitmap::SetBitmapFile(file); }
    void SetCheckTexRect(int x0, int y0, int x1, int y1) override;
    // Changes the state silently. No callback or script is called from here, so code that sets the
    // box cannot trigger itself.
    void SetChecked(bool checked) override { m_bChecked = checked; }
    bool IsChecked() override { return m_bChecked; }
    bool Draw(int offsetX, int offsetY, int guiWidth, int guiHeight, bool freeLook, bool childGuiActive) override;
    bool OnMessage(DWORD bits, DWORD value, int x, int y) override;

private:
    bool m_bChecked = false;
    int m_Checked[4] = {};
};

// Background and knob share one texture, with m_TexRect and m_Knob as their source areas.
class CGUISlider : public CGUIBitmap, public IGUI_Slider
{
public:
    CGUISlider(Handle gui, Handle batch);
    bool SetBitmapFile(const char* file) override { return CGUIBitmap::SetBitmapFile(file); }
    // An offset and a size, unlike SetSliderTexRect below, which takes two corners in the texture.
    void SetHotRect(int xOffset, int yOffset, int width, int height) override;
    void SetSliderTexRect(int x0, int y0, int x1, int y1) override;
    void SetRange(int minimum, int maximum) override;
    void SetMin(int minimum) override;
    void SetMax(int maximum) override;
    int GetMin() override { return m_iMin; }
    int GetMax() override { return m_iMax; }
    // Stored unchecked, so zero and negative steps reach the field as given.
    void SetStep(int step) override { m_iStep = step; }
    int GetStep() override { return m_iStep; }
    void SetValue(int value) override;
    int GetValue() override { return m_iValue; }
    bool Draw(int offsetX, int offsetY, int guiWidth, int guiHeight, bool freeLook, bool childGuiActive) override;
    bool HandleMouse(int offsetX, int offsetY, tagMouseState* mouse) override;

private:
    int m_Knob[4] = {};
    int m_Hot[4] = {};
    int m_iMin = 1, m_iMax = 100, m_iValue = 1, m_iStep = 1;
};

// The text exists in a narrow and a wide buffer, and DrawnText yields the single string for
// drawing. Code that changes one buffer must consider the other, or old text may remain.
class CGUIText : public CGUIObject, public IGUI_Text
{
public:
    // The default mask 0x35 is the 0x30 of animations plus the bits 0x01 and 0x04.
    CGUIText(Handle gui, Handle batch, const char* textFile, DWORD type = eGUIOT_TEXT, DWORD mask = 0x35);
    // Declared here and not defaulted inline, because destroying m_pFont needs the complete
    // plat::Font.
    ~CGUIText() override;
    void SetText(const char* text) override;
    void SetTextW(const char16_t* text) override;
    void SetTextByKey(const char* key) override;
    void SetFont(const char* face, int height) override;
    // COLORREF keeps red in the lowest byte: 0x0000FF is red and 0xFF0000 is blue. The default
    // 0xFFFFFF is white in either order.
    void SetColor(COLORREF color) override { m_Color = color; }
    void SetCenter(bool centre) override { m_bCentred = centre; }
    void SetClickable(bool clickable) override { m_bClickable = clickable; }
    // Both buffers must be empty; the key does not count, so a widget can have a key and still be
    // empty.
    bool IsEmpty() override { return m_szTextW[0] == 0 && m_szText[0] == 0; }
    const char* GetTextKey() override { return m_szKey; }

    bool Draw(int offsetX, int offsetY, int guiWidth, int guiHeight, bool freeLook, bool childGuiActive) override;
    bool HandleMouse(int offsetX, int offsetY, tagMouseState* mouse) override;
    // Loads the text of the key from the text file (the last line with that key wins).
    bool LoadTextByKey(const char* key);
    const char16_t* GetTextW() const { return m_szTextW; }
    const char* GetText() const { return m_szText; }
    COLORREF GetColor() const { return m_Color; }
    int GetFontHeight() const { return m_iFontHeight; }
    const char* GetFontFace() const { return m_szFace; }
    bool IsClickable() const { return m_bClickable; }
    // The text as the render engine's text path takes it.
    std::string DrawnText() const;

protected:
    char m_szKey[64] = {};
    // A bare pointer, which must stay valid for as long as LoadTextByKey can be called.
    const char* m_pTextFile;
    char m_szFace[64] = "Arial";
    int m_iFontHeight = 24;
    int m_iGdiHeight = 0;
    bool m_bCentred = false;
    COLORREF m_Color = 0xFFFFFF;
    std::unique_ptr<plat::Font> m_pFont;
    // Room for 255 UTF-16 units and the terminator. A character outside the basic plane takes two
    // units, so a cut at the end must not split a pair.
    char16_t m_szTextW[256] = {};
    char m_szText[256] = {};
    bool m_bClickable = false;
};

// A text widget tied to a key number held elsewhere, which it reaches through m_pWatched. Refresh
// and m_iShown serve to keep the text in step with that number.
class CGUIHotKey : public CGUIText
{
public:
    CGUIHotKey(Handle gui, Handle batch, const char* textFile);
    bool Draw(int offsetX, int offsetY, int guiWidth, int guiHeight, bool freeLook, bool childGuiActive) override;
    bool HandleKey(DWORD key, bool up) override;
    // Sets both flags: the base call keeps IsPressed right for outside callers, while
    // m_bHotPressed is private to this class. OnRelease must clear the same two.
    void OnPress() override
    {
        CGUIObject::OnPress();
        m_bHotPressed = true;
    }
    void OnRelease() override
    {
        CGUIObject::OnRelease();
        m_bHotPressed = false;
    }
    // The widget does not own the DWORD. It must outlive the widget or be replaced by another
    // source first.
    virtual void SetKeySource(DWORD* watched);

private:
    void Refresh();
    // -1 stands for nothing shown yet, so it differs from every key number from 0 up.
    int m_iShown = -1;
    DWORD* m_pWatched = nullptr;
    bool m_bHotPressed = false;
};

// A container is itself a widget, so containers can nest, and its overrides are where drawing,
// time, mouse, keys and registrations can pass from parent to children.
class CGUIContainer : public CGUIObject, public IGUI_Container
{
public:
    CGUIContainer(Handle gui, Handle batch);
    ~CGUIContainer() override;

    IGUI_Object* GetFirstByGroup(DWORD group) override;
    // The previous result is the only loop state: no group is passed and the container stores
    // none. Nested loops therefore do not disturb each other, but changing the widget's group in
    // the loop changes what the next call can look for.
    IGUI_Object* GetNextByGroup(IGUI_Object* widget) override;
    IGUI_Object* GetFirstByType(eGUIOBJECTTYPE type) override;
    // Works like GetNextByGroup, with the type of the widget passed in as the search value.
    IGUI_Object* GetNextByType(IGUI_Object* widget) override;
    bool SetDragObject(Handle object, const char* bitmap) override;
    // Never null, and owned by the container as a plain member; callers must not delete it.
    IGUI_Object* GetDragObject() override { return &m_Drag; }

    // Overridden for containers, while SetVisible is not: hiding a container changes only its own
    // flag and leaves those of the children as they were.
    void SetEnabled(bool enabled) override;
    bool Draw(int offsetX, int offsetY, int guiWidth, int guiHeight, bool freeLook, bool childGuiActive) override;
    void Update(DWORD time) override;
    bool HandleMouse(int offsetX, int offsetY, tagMouseState* mouse) override;
    bool HandleKey(DWORD key, bool up) override;
    bool RegisterCallback(DWORD mask, DWORD group, Handle receiver) override;
    bool UnRegisterCallback(DWORD mask, DWORD group, Handle receiver) override;

    // Takes ownership; the children stay sorted by ascending posZ.
    void Add(CGUIObject* child);
    // The list is read-only but the widgets are not. Calling Add while looping over it can
    // invalidate the iterators.
    const std::vector<CGUIObject*>& Children() const { return m_Children; }
    // Depth first, without case; the container's own name first.
    CGUIObject* Find(const char* name);
    // Every widget of the tree, depth first, the container first.
    void Walk(std::vector<CGUIObject*>& out);

private:
    // Raw pointers that own their widgets, so a widget may be in one container only; in two it
    // would be deleted twice.
    std::vector<CGUIObject*> m_Children;
    // Kept by value and outside m_Children, so a loop over the children does not meet it.
    CGUIBitmap m_Drag;
};

// A new widget of the type (1 to 9) for the GUI; null for another type.
CGUIObject* NewWidget(DWORD type, Handle gui, Handle batch, const char* textFile);
// The widget's kind interfaces, through its class; null when it is not of that kind.
IGUI_Object* AsObject(CGUIObject* widget);
// The way back from an interface pointer to the plug-in's class, which gives access to methods
// such as HandleMouse and CallScript that IGUI_Object users do not go through.
CGUIObject* FromObject(IGUI_Object* object);
