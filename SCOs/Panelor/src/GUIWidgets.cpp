/*
 * Implements the widgets of a GUI tree, from the shared base through bitmaps, animations, text and
 * the rest up to the container that owns them, plus a counted texture cache. Mouse state enters at
 * the root container, goes down to the children and becomes message bits in TrackMouse; OnMessage
 * hands those bits to registered receivers and then, if the widget's script mask holds them, to
 * CallScript. Key events take a shorter way through HandleKey. Drawing walks the children from low
 * to high Z, while mouse handling walks them backwards, so the topmost child is asked first. Calls
 * into scripts, sound, receivers and the renderer mostly run inside Guarded, which turns an
 * exception into a logged message and a plain result.
 */
#include "GUIWidgets.h"

#include <ISCO_GUIMsgCallBack.h>
#include <ISCO_Script.h>
#include <SCOInterfacePtr.h>
#include <Tonwart.h>

#include <IAktenhof.h>
#include <IMFile.h>
#include <IRTS.h>
#include <Pixelwerk.h>
#include <RtsMessage.h>

#include <plat/Clock.h>
#include <plat/Font.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace
{
constexpr const char* kSource = "Panelor";

// Animation frames are timed with this clock, while sounds are timed with g_pRTS->GetTime().
// Values of the two are not compared with each other and must stay apart.
DWORD Now()
{
    return plat::Clock::Milliseconds();
}

// Names and keys are cut to their fields.
void CopyCut(char* out, size_t size, const char* text)
{
    const size_t n = text ? std::min(std::strlen(text), size - 1) : 0;
    if (n)
        std::memcpy(out, text, n);
    out[n] = 0;
}

// The layout is handed to DrawPrimitive as raw memory together with kQuadFormat, so the order and
// the size of the fields must keep matching that format. Adding or moving a field means changing
// the format constant as well.
struct tagGUIVertex
{
    float x, y, z;
    DWORD diffuse;
    DWORD specular;
    float u, v;
};
static_assert(sizeof(tagGUIVertex) == 28, "the quad vertex is position, two colours and one pair");
constexpr DWORD kQuadFormat = 0x1C2;
constexpr DWORD kTriangleFan = 6;
} // namespace

// ---- texture cache ---------------------------------------------------------------------------

CResourceManager& CResourceManager::Instance()
{
    static CResourceManager s_Cache;
    return s_Cache;
}

CResourceManager::~CResourceManager()
{
    Clear();
}

// Releases each texture whatever its count, so ids still held by widgets are dead afterwards. A
// later DestroyBitmap for such an id finds no entry and does nothing. RE is tested because the
// cache is a function static, destroyed at shutdown, when the renderer may already be gone.
void CResourceManager::Clear()
{
    for (const Entry& e : m_Entries)
        if (RE)
            RE->ReleaseTexture(e.texture);
    m_Entries.clear();
}

// Returns a texture id and takes one reference on it, or returns -1. Each id gained here has to go
// back through DestroyBitmap once. Names are compared without regard to case, so "Panel.tga" and
// "PANEL.TGA" share one texture with a count of 2. A failed load leaves no entry, so the next
// request for that name tries the file again.
int CResourceManager::CreateBitmap(const char* file)
{
    if (!file || !*file)
        return -1;
    for (Entry& e : m_Entries)
        if (strcasecmp(e.name.c_str(), file) == 0)
        {
            ++e.refs;
            return e.texture;
        }
    IAktenhof* files = g_pRTS ? g_pRTS->GetFileManager() : nullptr;
    IMFile* f = nullptr;
    if (!files || FAILED(files->Open(file, 0, 0, &f)) || !f)
    {
        RtsMessage(2, kSource, "Couldn't find bitmap file \"%s\"", file);
        return -1;
    }
    const char* data = nullptr;
    DWORD length = 0;
    // The image is read straight from the memory the file exposes, so the file stays open until
    // the texture has been built. Both this failure path and the normal one close it.
    if (FAILED(f->GetBaseMemPointer(&data)) || !data || FAILED(f->GetLength(&length)) || !REU)
    {
        f->Close();
        RtsMessage(2, kSource, "Couldn't load bitmap file \"%s\"", file);
        return -1;
    }
    // The sized form: a truncated or damaged image is refused, never read past its end.
    const CREPixelFormat format(PF_A8R8G8B8);
    const int texture = REU->LoadTextureFromBuffer(file, data, length, false, &format);
    f->Close();
    if (texture == -1)
    {
        RtsMessage(2, kSource, "Couldn't load bitmap file \"%s\"", file);
        return -1;
    }
    m_Entries.push_back({std::string(file).substr(0, 259), texture, 1});
    return texture;
}

// Gives back one reference; the texture is released and its entry dropped when the count reaches
// zero. With two widgets on one image, the first call leaves 1 and the second frees it. An id of
// -1 or one not in the cache is ignored, which lets widgets call this without checking whether
// they hold a texture.
void CResourceManager::DestroyBitmap(int texture)
{
    if (texture == -1)
        return;
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it)
        if (it->texture == texture)
        {
            if (--it->refs == 0)
            {
                if (RE)
                    RE->ReleaseTexture(texture);
                m_Entries.erase(it);
            }
            return;
        }
}

// ---- common widget ---------------------------------------------------------------------------

CGUIObject::CGUIObject(DWORD type, DWORD scriptMask, Handle gui, Handle batch)
    : m_hGUI(gui), m_hBatch(batch), m_dwType(type), m_dwScriptMask(scriptMask)
{
}

// A sound still playing is cut off with its widget. The release is skipped when the sound manager
// is no longer available.
CGUIObject::~CGUIObject()
{
    if (m_pSound && SoundManagerAvailable())
        GuiSoundRelease(m_pSound);
}

bool CGUIObject::SetName(char* name)
{
    if (!name)
        return false;
    CopyCut(m_szName, sizeof(m_szName), name);
    return true;
}

void CGUIObject::SetRect(int x, int y, int width, int height)
{
    m_iX = x, m_iY = y, m_iWidth = width, m_iHeight = height;
}

void CGUIObject::GetRect(int* x, int* y, int* width, int* height)
{
    if (x)
        *x = m_iX;
    if (y)
        *y = m_iY;
    if (width)
        *width = m_iWidth;
    if (height)
        *height = m_iHeight;
}

void CGUIObject::SetTexRect(int x0, int y0, int x1, int y1)
{
    m_TexRect[0] = x0, m_TexRect[1] = y0, m_TexRect[2] = x1, m_TexRect[3] = y1;
}

void CGUIObject::GetTexRect(int* x0, int* y0, int* x1, int* y1)
{
    if (x0)
        *x0 = m_TexRect[0];
    if (y0)
        *y0 = m_TexRect[1];
    if (x1)
        *x1 = m_TexRect[2];
    if (y1)
        *y1 = m_TexRect[3];
}

void CGUIObject::SetPos(int x, int y)
{
    m_iX = x, m_iY = y;
}

void CGUIObject::GetPos(int* x, int* y)
{
    GetRect(x, y, nullptr, nullptr);
}

void CGUIObject::SetSize(int width, int height)
{
    m_iWidth = width, m_iHeight = height;
}

void CGUIObject::GetSize(int* width, int* height)
{
    GetRect(nullptr, nullptr, width, height);
}

bool CGUIObject::Draw(int, int, int, int, bool, bool)
{
    return true;
}

// Lets go of a sound once its time is over. A sound started at 1000 with a duration of 500 is
// released by the first update whose time is above 1500. The start was taken from
// g_pRTS->GetTime(), so the caller has to pass time from that same clock.
void CGUIObject::Update(DWORD time)
{
    if (m_pSound && m_dwSoundStart + m_dwSoundDuration < time)
    {
        if (SoundManagerAvailable())
            GuiSoundRelease(m_pSound);
        m_pSound = nullptr;
    }
}

void CGUIObject::PlaySound(const char* file)
{
    Guarded(
        [&]
        {
            if (!file || !*file || !SoundManagerAvailable())
                return;
            tagFilename name{};
            CopyCut(name.name, sizeof(name.name), file);
            // From here m_pSound either holds a sound that is playing or is null: a failed start
            // releases it at once, so Update does not wait on a sound without a duration.
            if (!GuiSoundLoad(&name, &m_pSound) || !m_pSound)
                return;
            if (GuiSoundPlay(m_pSound, 1.0f))
            {
                GuiSoundDuration(m_pSound, &m_dwSoundDuration);
                m_dwSoundStart = g_pRTS ? g_pRTS->GetTime() : 0;
            }
            else
            {
                GuiSoundRelease(m_pSound);
                m_pSound = nullptr;
            }
        },
        [&] { RtsMessage(2, kSource, "Exception in PlaySound for \"%s\"", m_szName); });
}

// Left and top belong to the area, right and bottom do not, so two widgets side by side never both
// claim the pixel on their shared edge.
bool CGUIObject::Inside(int left, int top, int right, int bottom, const tagMouseState& mouse) const
{
    return mouse.guiX >= left && mouse.guiX < right && mouse.guiY >= top && mouse.guiY < bottom;
}

// Turns the polled mouse state into messages by comparing it with what the previous call saw.
// Inside the area it sends enter (0x10) once, then presses (0x1 left, 0x2 right) and releases (0x4
// left, 0x8 right) on each change. The return value says whether the pointer is inside. The mouse
// pointer is used unchecked, so callers test it for null first.
bool CGUIObject::TrackMouse(int left, int top, int right, int bottom, tagMouseState* mouse, bool pressCallbacks)
{
    const int x = mouse->guiX, y = mouse->guiY;
    if (Inside(left, top, right, bottom, *mouse))
    {
        if (!m_bHovered)
            OnMessage(0x10, 0, x, y);
        if (mouse->leftDown && !m_bLeftSeen)
            OnMessage(0x1, 0, x, y);
        else if (!mouse->leftDown && m_bLeftSeen)
            OnMessage(0x4, 0, x, y);
        if (mouse->rightDown && !m_bRightSeen)
            OnMessage(0x2, 0, x, y);
        else if (!mouse->rightDown && m_bRightSeen)
            OnMessage(0x8, 0, x, y);
        // The flags are stored after the messages have gone out, because the tests above need the
        // old values. They start false on entry, so a button already held when the pointer comes
        // in counts as a press here.
        m_bHovered = true;
        m_bLeftSeen = mouse->leftDown;
        m_bRightSeen = mouse->rightDown;
        // OnPress runs on each call while the left button is held, unlike the press message, which
        // is sent once per press.
        if (pressCallbacks && mouse->leftDown)
            OnPress();
        return true;
    }
    if (m_bHovered)
        OnMessage(0x20, 0, x, y);
    // Forgetting the buttons on leaving means that letting go outside sends no release message. A
    // check box, which toggles on release, therefore stays unchanged when the user drags off it
    // before letting go.
    m_bHovered = m_bLeftSeen = m_bRightSeen = false;
    if (pressCallbacks && mouse->leftDown && m_bPressed)
        OnRelease();
    return false;
}

bool CGUIObject::HandleMouse(int offsetX, int offsetY, tagMouseState* mouse)
{
    if (!m_bVisible || !m_bEnabled || !mouse)
        return false;
    const int left = offsetX + m_iX, top = offsetY + m_iY;
    return TrackMouse(left, top, left + m_iWidth, top + m_iHeight, mouse, true);
}

// Receivers come first and the script last; only the script's outcome is returned, so a receiver
// cannot mark a message as handled. Each receiver is guarded on its own, so one that throws does
// not keep the message from the rest.
bool CGUIObject::OnMessage(DWORD bits, DWORD value, int x, int y)
{
    // Indexed walk: a receiver may register or unregister while it is called.
    for (size_t i = 0; i < m_Callbacks.size(); ++i)
    {
        // The record is copied because a registration made during the call can move the vector's
        // storage, which would leave a reference dangling.
        const Callback record = m_Callbacks[i];
        if (!(record.mask & bits))
            continue;
        Guarded(
            [&]
            {
                // The holder gives the reference back also when the receiver throws.
                const CSCOInterfacePtr<ISCO_GUIMsgCallBack> receiver(record.receiver);
                if (!receiver)
                    return;
                tagGUIMsg message{};
                message.bits = bits;
                message.objectGroup = m_dwGroup;
                message.objectID = m_dwID;
                message.name = m_szName;
                message.object = m_hScript.ToSCO();
                // Both coordinates share one value, y in the upper 16 bits and x in the lower. For
                // x = 100 and y = 50 this gives 0x00320064. The mask on x keeps a negative x from
                // spilling into the y half.
                message.extra = (DWORD(y) << 16) | (DWORD(x) & 0xFFFF);
                receiver->OnGuiMsg(&message);
            },
            [&] { RtsMessage(2, kSource, "Exception on calling OnGuiMsg"); });
    }
    if (bits & m_dwScriptMask)
        return CallScript(bits, value, x, y);
    return false;
}

// Runs the script function that belongs to one message bit. The order is fixed: reset the stack,
// push the object name and the arguments, look up the function, run it, then pop as many values as
// were pushed. True means that all of this worked, not that the script returned something, as the
// popped values are dropped. The bit must stand alone: a combination such as 0x5 ends in the
// unknown-message branch.
bool CGUIObject::CallScript(DWORD bits, DWORD value, int x, int y)
{
    if (m_hBatch.IsNull())
        return false;
    // Declared outside the guarded body so that the exception handler can still release the
    // interface when a script call throws.
    ISCO_Script* script = nullptr;
    return Guarded(
        [&]() -> bool
        {
            void* part = nullptr;
            if (!m_hBatch.QueryInterface(ID_ISCO_Script, &part) || !part)
                return false;
            script = static_cast<ISCO_Script*>(part);
            // Each failure after the interface was obtained has to release it, and this helper
            // does that together with the message. Values already pushed are left behind; the
            // StackReset of the next call clears them.
            auto fail = [&](const char* text)
            {
                RtsMessage(2, kSource, "%s", text);
                script->ReleaseInterface();
                return false;
            };
            if (!script->StackReset())
                return fail("Error on calling StackReset in CGUIObject::CallScript");
            if (!script->StackPushParameter(DT_STRING64, 1, m_szName, true))
                return fail("Error on  StackPushParameter for ObjectName");
            int pushed = 1;
            const char* function = nullptr;
            BOOL up = 0, right = 0, down = 0;
            DWORD mx = DWORD(x), my = DWORD(y), key = value;
            if (bits == 1 || bits == 2 || bits == 4 || bits == 8)
            {
                function = "OnMouseButton";
                // The four button bits unfold into two flags: 4 and 8 are releases, 2 and 8 belong
                // to the right button. Bit 8 thus reaches OnMouseButton as up = 1, right = 1,
                // followed by the two coordinates.
                up = bits == 4 || bits == 8;
                right = bits == 2 || bits == 8;
                if (!script->StackPushParameter(DT_BOOL, 1, &up, true))
                    return fail("Error on StackPushParamter for bMouseUp");
                if (!script->StackPushParameter(DT_BOOL, 1, &right, true))
                    return fail("Error on StackPushParamter for bRightButton");
                if (!script->StackPushParameter(DT_DWORD, 1, &mx, true))
                    return fail("Error on StackPushParamter for MouseX");
                if (!script->StackPushParameter(DT_DWORD, 1, &my, true))
                    return fail("Error on StackPushParamter for MouseY");
                // Counts the object name as well: the name, two flags and two coordinates make 5.
                // The pop loop below relies on this number, so a new argument must raise it.
                pushed = 5;
            }
            else if (bits == 0x10)
                function = "OnEnterObject";
            else if (bits == 0x20)
                function = "OnLeaveObject";
            else if (bits == 0x40 || bits == 0x80)
            {
                function = "OnKey";
                down = bits == 0x80;
                if (!script->StackPushParameter(DT_BOOL, 1, &down, true))
                    return fail("Error on StackPushParamter for bKeyDown");
                if (!script->StackPushParameter(DT_DWORD, 1, &key, true))
                    return fail("Error on StackPushParamter for Key");
                pushed = 3;
            }
            else
                return fail("Unknown GUIMsg in CGUIObject::CallScript");
            void* code = script->FindRezitation(function);
            if (!code)
            {
                RtsMessage(2, kSource, "Rezitation %s not found in Script", function);
                script->ReleaseInterface();
                return false;
            }
            if (!script->RunRezitation(function, code, m_hGUI))
                return fail("Error running Rezitation in CGUIObject::CallScript");
            for (int i = 0; i < pushed; ++i)
            {
                DATATYPEID type{};
                int count = 0;
                void* data = nullptr;
                if (!script->StackPopParameter(type, count, data))
                    return fail("Error running StackPopParameter in CGUIObject::CallScript");
            }
            script->ReleaseInterface();
            return true;
        },
        [&]() -> bool
        {
            RtsMessage(2, kSource, "Exception in CGUIObject::CallScript for \"%s\"", m_szName);
            if (script)
                script->ReleaseInterface();
            return false;
        });
}

bool CGUIObject::HandleKey(DWORD, bool)
{
    return false;
}

// A widget accepts receivers for its own group only, and false means the group did not match. The
// same receiver can be entered more than once and is then called once per entry.
bool CGUIObject::RegisterCallback(DWORD mask, DWORD group, Handle receiver)
{
    if (group != m_dwGroup)
        return false;
    m_Callbacks.push_back({mask, receiver});
    return true;
}

// Removes the first record whose mask and receiver both match exactly, and no more than one. A
// receiver registered twice has to be unregistered twice, and a different mask does not narrow an
// existing record.
bool CGUIObject::UnRegisterCallback(DWORD mask, DWORD group, Handle receiver)
{
    if (group != m_dwGroup)
        return false;
    for (auto it = m_Callbacks.begin(); it != m_Callbacks.end(); ++it)
        if (it->mask == mask && it->receiver == receiver)
        {
            m_Callbacks.erase(it);
            return true;
        }
    return false;
}

// Draws a pixel rectangle of the texture onto a rectangle in GUI units. The inverse sizes turn
// pixels into texture coordinates: pixel 64 of a 256-wide texture becomes 0.25. A texture of -1
// counts as success, so a widget without an image draws nothing and reports no error.
bool CGUIObject::DrawBitmap(int texture, double invWidth, double invHeight, int tx0, int ty0, int tx1, int ty1, int x,
                            int y, int w, int h, float opacity, int, int guiHeight)
{
    if (texture == -1)
        return true;
    return Guarded(kSource, "CGUIOBject::DrawBitmap", false,
                   [&]() -> bool
                   {
                       if (!RE)
                           return false;
                       // GUI coordinates run downwards while the quad's vertical axis runs
                       // upwards, so y is mirrored at the GUI height. With a height of 480, y = 10
                       // and h = 20 the lower edge lies at 450 and the upper at 470. That is why
                       // the lower vertices take v1 and the upper ones v0.
                       const float X = float(x), Y = float(guiHeight - y - h);
                       const float u0 = float(tx0 * invWidth), v0 = float(ty0 * invHeight);
                       const float u1 = float(tx1 * invWidth), v1 = float(ty1 * invHeight);
                       const float a = std::clamp(opacity, 0.0f, 1.0f);
                       // Opacity goes into the top byte over plain white, which leaves the
                       // texture's colours alone. The 0.5 rounds to the nearest step: 0.5 gives
                       // 127.5 + 0.5 = 128. The clamp before it keeps the conversion within one
                       // byte.
                       const DWORD colour = (DWORD(a * 255.0f + 0.5f) << 24) | 0xFFFFFF;
                       const tagGUIVertex quad[4] = {
                           {X - 0.5f, 1.0f, Y + 0.5f, colour, 0, u0, v1},
                           {X + w - 0.5f, 1.0f, Y + 0.5f, colour, 0, u1, v1},
                           {X + w - 0.5f, 1.0f, Y + h + 0.5f, colour, 0, u1, v0},
                           {X - 0.5f, 1.0f, Y + h + 0.5f, colour, 0, u0, v0},
                       };
                       RE->SetTexture(0, texture);
                       RE->DrawPrimitive(kTriangleFan, kQuadFormat, quad, 4);
                       return true;
                   });
}

// ---- bitmap, animation, button, cursor, check box, slider --------------------------------------

CGUIBitmap::CGUIBitmap(Handle gui, Handle batch, DWORD type, DWORD mask) : CGUIObject(type, mask, gui, batch) {}

CGUIBitmap::~CGUIBitmap()
{
    Guarded([&] { CResourceManager::Instance().DestroyBitmap(m_iTexture); },
            [&] { RtsMessage(2, kSource, "Exception in CGUIBitmap::~GUIBitmap (\"%s\")", m_szName); });
}

// Swaps the image by giving the old reference back before asking for the new one. The id is set to
// -1 in between, so a failed or throwing load leaves the widget without an image instead of with
// an id it no longer owns. A null name just clears the image and succeeds; an empty name clears it
// too but returns false.
bool CGUIBitmap::SetBitmapFile(const char* file)
{
    return Guarded(
        [&]() -> bool
        {
            CResourceManager& cache = CResourceManager::Instance();
            cache.DestroyBitmap(m_iTexture);
            m_iTexture = -1;
            if (!file)
                return true;
            m_iTexture = cache.CreateBitmap(file);
            if (m_iTexture == -1)
                return false;
            if (RE)
            {
                RE->SetTextureFilter(m_iTexture, 1);
                RE->SetTextureWrap(m_iTexture, true, true);
                const DWORD w = RE->GetTextureWidth(m_iTexture), h = RE->GetTextureHeight(m_iTexture);
                // The inverses are kept because each draw multiplies by them. A reported size of
                // zero gives 0.0 instead of a division by zero.
                m_dInvWidth = w ? 1.0 / w : 0.0;
                m_dInvHeight = h ? 1.0 / h : 0.0;
            }
            return true;
        },
        [&]() -> bool
        {
            RtsMessage(2, kSource, "Exception in CGUIBitmap::SetBitmapFile for \"%s\"", m_szName);
            return false;
        });
}

bool CGUIBitmap::Draw(int, int, int guiWidth, int guiHeight, bool freeLook, bool)
{
    return Guarded(
        [&]() -> bool
        {
            if (!m_bVisible || (m_bFreeLookOnly && !freeLook))
                return true;
            return DrawBitmap(m_iTexture, m_dInvWidth, m_dInvHeight, m_TexRect[0], m_TexRect[1], m_TexRect[2],
                              m_TexRect[3], m_iX, m_iY, m_iWidth, m_iHeight, m_fOpacity, guiWidth, guiHeight);
        },
        [&]() -> bool
        {
            RtsMessage(2, kSource, "Exception in CGUIBitmap::Draw for \"%s\"", m_szName);
            return false;
        });
}

CGUIAnim::CGUIAnim(Handle gui, Handle batch, DWORD type, DWORD mask) : CGUIBitmap(gui, batch, type, mask) {}

// Does nothing unless there are images, a size and a frame time, so Advance does not run with a
// zero interval. The frame number and direction are kept, so a strip that stopped midway goes on
// from there.
void CGUIAnim::Start()
{
    if (!m_dwImages || !m_iWidth || !m_iHeight || !m_dwFrameTime)
        return;
    m_bRunning = true;
    m_dwFrameStart = Now();
    PlaySound(m_sSound.c_str());
}

// While the strip stands still, each update tries to start it, unless it is driven by the mouse or
// m_bNoAutoStart is set. Properties can therefore be filled in after construction, and the strip
// begins once Start finds them complete.
void CGUIAnim::Update(DWORD time)
{
    if (!m_bMouse && !m_bRunning && !m_bNoAutoStart)
        Start();
    CGUIBitmap::Update(time);
}

bool CGUIAnim::OnMessage(DWORD bits, DWORD value, int x, int y)
{
    if (m_bMouse && bits == 0x10)
        Start();
    else if (m_bMouse && bits == 0x20)
        Rewind();
    return CGUIObject::OnMessage(bits, value, x, y);
}

// Moves the strip by at most one image per draw. It returns false only when the animation has just
// ended and hidden the widget, which tells Draw to leave out this frame.
bool CGUIAnim::Advance()
{
    if (!m_bRunning)
        return true;
    const DWORD now = Now();
    // The unsigned difference stays right when the millisecond counter wraps. Late draws do not
    // catch up: with a frame time of 100 and a gap of 250 the strip moves one image and the next
    // interval counts from now.
    if (now - m_dwFrameStart < m_dwFrameTime)
        return true;
    m_dwFrameStart = now;
    const int last = int(m_dwImages) - 1;
    // A strip of one image has nowhere to turn.
    if (last <= 0)
    {
        m_iFrame = 0;
        if (!m_bLoop)
        {
            m_bRunning = false;
            if (m_bDeactivate)
            {
                m_bVisible = false;
                return false;
            }
        }
        return true;
    }
    if (m_bForward)
    {
        if (++m_iFrame > last)
        {
            if (m_bLoop)
            {
                // In a bouncing loop each end image is shown once per turn. Four images run 0, 1,
                // 2, 3, 2, 1, 0, 1: past image 3 the frame is set to 2, and below image 0 it is
                // set to 1.
                if (m_bBounce)
                    m_bForward = false, m_iFrame = last - 1;
                else
                    m_iFrame = 0;
            }
            else
            {
                // A bounce without loop plays one way per start. It stops on the last image with
                // the direction turned, so the next Start runs back to image 0, where the
                // direction turns forward again.
                if (m_bBounce)
                    m_bForward = false, m_iFrame = last;
                else
                    m_iFrame = 0;
                m_bRunning = false;
                if (m_bDeactivate)
                {
                    m_bVisible = false;
                    return false;
                }
            }
        }
    }
    else if (--m_iFrame < 0)
    {
        if (m_bLoop)
            m_bForward = true, m_iFrame = 1;
        else
        {
            if (m_bBounce)
                m_bForward = true;
            m_iFrame = 0;
            m_bRunning = false;
        }
    }
    return true;
}

bool CGUIAnim::DrawFrame(int guiWidth, int guiHeight)
{
    // A disabled widget shows the first image, while the running state underneath stays as it is.
    const int frame = m_bEnabled ? m_iFrame : 0;
    const int r0 = m_TexRect[0], r1 = m_TexRect[1], r2 = m_TexRect[2], r3 = m_TexRect[3];
    // The images lie side by side and the third texture value serves as the width of one image.
    // With a rectangle of 0, 0, 32, 32, frame 2 covers the pixels from 64 to 96. The top and
    // bottom values are the same for all frames.
    DrawBitmap(m_iTexture, m_dInvWidth, m_dInvHeight, frame * r2 + r0, r1, r2 * (frame + 1), r3, m_iX, m_iY, m_iWidth,
               m_iHeight, m_fOpacity, guiWidth, guiHeight);
    return true;
}

bool CGUIAnim::Draw(int, int, int guiWidth, int guiHeight, bool, bool)
{
    return Guarded(
        [&]() -> bool
        {
            if (!m_bVisible || m_iTexture == -1)
                return true;
            if (!Advance())
                return true;
            return DrawFrame(guiWidth, guiHeight);
        },
        [&]() -> bool
        {
            RtsMessage(2, kSource, "Exception in CGuiAnim::Draw for \"%s\"", m_szName);
            return true;
        });
}

// The mask 0x35 is 0x1, 0x4, 0x10 and 0x20: left press, left release, enter and leave go to the
// script. Right-button messages still reach registered receivers.
CGUIButton::CGUIButton(Handle gui, Handle batch) : CGUIAnim(gui, batch, eGUIOT_BUTTON, 0x35) {}

void CGUIButton::SetSounds(const char* click, const char* release, const char* rollOver)
{
    m_sClick = click ? click : "";
    m_sRelease = release ? release : "";
    m_sRollOver = rollOver ? rollOver : "";
}

// Goes straight to CGUIObject::OnMessage and past the animation's version, so a button animates on
// hover whether or not m_bMouse is set, and Start is not called twice. Start may play the
// animation's own sound after the roll-over sound.
bool CGUIButton::OnMessage(DWORD bits, DWORD value, int x, int y)
{
    if (bits == 0x1)
        PlaySound(m_sClick.c_str());
    else if (bits == 0x4)
        PlaySound(m_sRelease.c_str());
    else if (bits == 0x10)
    {
        PlaySound(m_sRollOver.c_str());
        Start();
    }
    else if (bits == 0x20)
        Rewind();
    return CGUIObject::OnMessage(bits, value, x, y);
}

CGUICursor::CGUICursor(Handle gui, Handle batch) : CGUIAnim(gui, batch, eGUIOT_CURSOR, 0x35) {}

void CGUICursor::GetHotSpot(int* x, int* y)
{
    if (x)
        *x = m_iHotX;
    if (y)
        *y = m_iHotY;
}

void CGUICursor::SetCursorRect(int left, int top, int right, int bottom, bool click)
{
    m_Cursor[0] = left, m_Cursor[1] = top, m_Cursor[2] = right, m_Cursor[3] = bottom;
    m_bClick = click;
}

void CGUICursor::GetCursorRect(int* left, int* top, int* right, int* bottom, bool* click)
{
    if (left)
        *left = m_Cursor[0];
    if (top)
        *top = m_Cursor[1];
    if (right)
        *right = m_Cursor[2];
    if (bottom)
        *bottom = m_Cursor[3];
    if (click)
        *click = m_bClick;
}

// A cursor does not go through TrackMouse. It takes the pointer's position and shows itself while
// the pointer is in its active rectangle, so moving it sends no enter or leave messages from here.
// The container ignores the result and sets the position again with its offset taken off.
bool CGUICursor::HandleMouse(int, int, tagMouseState* mouse)
{
    if (!m_bEnabled || !mouse)
        return true;
    m_iX = mouse->guiX;
    m_iY = mouse->guiY;
    if (Inside(m_Cursor[0], m_Cursor[1], m_Cursor[2], m_Cursor[3], *mouse))
    {
        if (!m_bRunning)
            Start();
        m_bVisible = true;
    }
    else
    {
        Stop();
        m_bVisible = false;
    }
    return true;
}

// Keeps visibility in step with the messages. A click cursor shows between a left press and its
// release while entered; an ordinary one shows as long as the pointer is inside. Visibility is
// settled before the message is passed on, so receivers see the new state.
bool CGUICursor::OnMessage(DWORD bits, DWORD value, int x, int y)
{
    switch (bits)
    {
    case 0x1:
        if (m_bClick)
            m_bVisible = m_bEntered;
        else if (!m_bEntered)
            m_bVisible = false;
        break;
    case 0x4:
        if (m_bClick)
            m_bVisible = false;
        else if (m_bEntered)
            m_bVisible = true;
        break;
    case 0x10:
        m_bEntered = true;
        m_bVisible = !m_bClick;
        break;
    case 0x20:
        m_bEntered = false;
        m_bVisible = false;
        break;
    default:
        break;
    }
    return CGUIObject::OnMessage(bits, value, x, y);
}

bool CGUICursor::Draw(int, int, int guiWidth, int guiHeight, bool freeLook, bool childGuiActive)
{
    return Guarded(
        [&]() -> bool
        {
            // The cursor disappears in free look and while a child GUI is active, but m_bVisible
            // is left alone, so it returns by itself afterwards.
            if (!m_bVisible || freeLook || childGuiActive || m_iTexture == -1)
                return true;
            if (m_bRunning && m_dwImages)
            {
                const DWORD now = Now();
                if (now - m_dwFrameStart >= m_dwFrameTime)
                {
                    m_dwFrameStart = now;
                    // A running cursor wraps from the last image to the first and does not look at
                    // the loop, bounce or deactivate settings that Advance obeys.
                    m_iFrame = (m_iFrame + 1) % int(m_dwImages);
                }
            }
            return DrawFrame(guiWidth, guiHeight);
        },
        [&]() -> bool
        {
            RtsMessage(2, kSource, "Exception in CGUICursor::Draw for \"%s\"", m_szName);
            return true;
        });
}

CGUICheckBox::CGUICheckBox(Handle gui, Handle batch) : CGUIBitmap(gui, batch, eGUIOT_CHECKBOX, 0x35) {}

void CGUICheckBox::SetCheckTexRect(int x0, int y0, int x1, int y1)
{
    m_Checked[0] = x0, m_Checked[1] = y0, m_Checked[2] = x1, m_Checked[3] = y1;
}

bool CGUICheckBox::OnMessage(DWORD bits, DWORD value, int x, int y)
{
    // Toggled before the message is passed on, so receivers and the script already see the new
    // state when they ask for it.
    if (bits == 0x4)
        m_bChecked = !m_bChecked;
    return CGUIObject::OnMessage(bits, value, x, y);
}

bool CGUICheckBox::Draw(int, int, int guiWidth, int guiHeight, bool, bool)
{
    return Guarded(
        [&]() -> bool
        {
            if (!m_bVisible)
                return true;
            const int* r = m_bChecked ? m_Checked : m_TexRect;
            return DrawBitmap(m_iTexture, m_dInvWidth, m_dInvHeight, r[0], r[1], r[2], r[3], m_iX, m_iY, m_iWidth,
                              m_iHeight, m_fOpacity, guiWidth, guiHeight);
        },
        [&]() -> bool
        {
            RtsMessage(2, kSource, "Exception in CGUICheckBox::Draw for \"%s\"", m_szName);
            return false;
        });
}

CGUISlider::CGUISlider(Handle gui, Handle batch) : CGUIBitmap(gui, batch, eGUIOT_SLIDER, 0x35) {}

void CGUISlider::SetHotRect(int xOffset, int yOffset, int width, int height)
{
    m_Hot[0] = xOffset, m_Hot[1] = yOffset, m_Hot[2] = width, m_Hot[3] = height;
}

void CGUISlider::SetSliderTexRect(int x0, int y0, int x1, int y1)
{
    m_Knob[0] = x0, m_Knob[1] = y0, m_Knob[2] = x1, m_Knob[3] = y1;
}

// The range setters refuse anything that would put the minimum above the maximum, which the clamp
// and the divisions in Draw depend on. The order of single calls matters: to go from 0..10 to
// 20..30, SetMax(30) must come before SetMin(20), or SetMin is ignored. SetRange changes both at
// once.
void CGUISlider::SetRange(int minimum, int maximum)
{
    if (maximum < minimum)
        return;
    m_iMin = minimum, m_iMax = maximum;
}

void CGUISlider::SetMin(int minimum)
{
    if (minimum <= m_iMax)
        m_iMin = minimum;
}

void CGUISlider::SetMax(int maximum)
{
    if (maximum >= m_iMin)
        m_iMax = maximum;
}

// A value outside the range is ignored, not clamped, so the range has to be set before the value.
void CGUISlider::SetValue(int value)
{
    if (value >= m_iMin && value <= m_iMax)
        m_iValue = value;
}

// Only the hot area reacts, not the whole widget. The value follows the pointer for as long as the
// button is held inside it, and the press and release hooks are switched off with the last
// argument of TrackMouse.
bool CGUISlider::HandleMouse(int offsetX, int offsetY, tagMouseState* mouse)
{
    if (!m_bVisible || !m_bEnabled || !mouse)
        return false;
    const int left = offsetX + m_iX + m_Hot[0], top = offsetY + m_iY + m_Hot[1];
    const bool inside = TrackMouse(left, top, left + m_Hot[2], top + m_Hot[3], mouse, false);
    // A hot area without width has no values to pick.
    if (inside && mouse->leftDown && m_Hot[2] > 0)
        m_iValue = int(double(m_iMax - m_iMin + 1) / m_Hot[2] * (mouse->guiX - left)) + m_iMin;
    return inside;
}

bool CGUISlider::Draw(int, int, int guiWidth, int guiHeight, bool, bool)
{
    return Guarded(
        [&]() -> bool
        {
            if (!m_bVisible)
                return true;
            if (!DrawBitmap(m_iTexture, m_dInvWidth, m_dInvHeight, m_TexRect[0], m_TexRect[1], m_TexRect[2],
                            m_TexRect[3], m_iX, m_iY, m_iWidth, m_iHeight, m_fOpacity, guiWidth, guiHeight))
                return false;
            // Changing the range leaves the value untouched, so it is pulled back into the range
            // here before the knob is placed.
            m_iValue = std::clamp(m_iValue, m_iMin, m_iMax);
            // The knob is drawn at the size of its texture rectangle, one GUI unit per texture
            // pixel. Half of kw comes off below so that the knob's middle sits on the computed
            // point.
            const int kw = m_Knob[2] - m_Knob[0], kh = m_Knob[3] - m_Knob[1];
            const int kx = int(double(m_Hot[2]) / (m_iMax - m_iMin + 1) * m_iValue) + m_Hot[0] + m_iX - kw / 2;
            const int ky = (m_iHeight - kh) / 2 + m_Hot[1] + m_iY;
            return DrawBitmap(m_iTexture, m_dInvWidth, m_dInvHeight, m_Knob[0], m_Knob[1], m_Knob[2], m_Knob[3], kx, ky,
                              kw, kh, m_fOpacity, guiWidth, guiHeight);
        },
        [&]() -> bool
        {
            RtsMessage(2, kSource, "Exception in CGUISlider::Draw for \"%s\"", m_szName);
            return false;
        });
}

// ---- text and hot key -------------------------------------------------------------------------

CGUIText::CGUIText(Handle gui, Handle batch, const char* textFile, DWORD type, DWORD mask)
    : CGUIObject(type, mask, gui, batch), m_pTextFile(textFile)
{
}

CGUIText::~CGUIText() = default;

void CGUIText::SetText(const char* text)
{
    m_szKey[0] = 0;
    CopyCut(m_szText, sizeof(m_szText), text);
}

// Stops after 255 units so that the terminator has a place at index 255. A null text leaves the
// wide text empty.
void CGUIText::SetTextW(const char16_t* text)
{
    m_szKey[0] = 0;
    size_t n = 0;
    for (; text && text[n] && n < 255; ++n)
        m_szTextW[n] = text[n];
    m_szTextW[n] = 0;
}

// Empties both text forms and the key before looking anything up, so a failed lookup does not
// leave the old text on screen. A null key simply clears the widget.
void CGUIText::SetTextByKey(const char* key)
{
    m_szKey[0] = 0;
    m_szTextW[0] = 0;
    m_szText[0] = 0;
    if (key)
        LoadTextByKey(key);
}

// Dropping the font makes the next Draw open the new face. The opening waits until then because
// the pixel height depends on the render target's size.
void CGUIText::SetFont(const char* face, int height)
{
    CopyCut(m_szFace, sizeof(m_szFace), face);
    m_iFontHeight = height;
    m_pFont.reset();
    m_iGdiHeight = 0;
}

bool CGUIText::HandleMouse(int offsetX, int offsetY, tagMouseState* mouse)
{
    return m_bClickable && CGUIObject::HandleMouse(offsetX, offsetY, mouse);
}

std::string CGUIText::DrawnText() const
{
    if (!m_szTextW[0])
        return m_szText;
    // The text path takes 8-bit text; characters beyond Latin-1 show as '?'.
    std::string out;
    for (const char16_t* p = m_szTextW; *p; ++p)
        out += *p < 0x100 ? char(*p) : '?';
    return out;
}

bool CGUIText::Draw(int, int offsetY, int guiWidth, int guiHeight, bool, bool)
{
    return Guarded(
        [&]() -> bool
        {
            if (!m_bVisible)
                return false;
            if (IsEmpty() || !RE)
                return true;
            HDC dc = RE->GetBackBufferDC();
            if (!dc)
                return true;
            // The device context only shows whether the back buffer can be drawn on at the moment.
            // It goes back at once, and nothing below draws through it.
            RE->ReleaseBackBufferDC(dc);
            std::uint32_t tw = 0, th = 0;
            RE->GetTargetSize(&tw, &th);
            // A GUI without a size keeps the target's scale.
            const double gw = guiWidth > 0 ? guiWidth : double(tw ? tw : 1);
            const double gh = guiHeight > 0 ? guiHeight : double(th ? th : 1);
            // Text is placed in target pixels, so font height and position are scaled from GUI
            // units. A font height of 16 in a GUI of 600 on a target of 1200 lines becomes 32
            // pixels. The font is opened again only when this number changes, as it does after a
            // resize.
            const int pixelHeight = int(m_iFontHeight / gh * th);
            if (pixelHeight != m_iGdiHeight || !m_pFont)
            {
                m_pFont = plat::Font::Open(m_szFace, pixelHeight > 0 ? pixelHeight : 1, true);
                // Stores the height as computed, not the one raised to 1 for opening. Otherwise a
                // result of 0 would differ from the stored value on each draw and reopen the font
                // every time.
                m_iGdiHeight = pixelHeight;
            }
            const std::string text = DrawnText();
            int x = int(tw * (m_iX / gw));
            const int y = int(th * (m_iY / gh) + th * (offsetY / gh));
            if (m_bCentred && m_pFont)
            {
                const int width = m_pFont->Render(plat::Font::FromCp1252(text.c_str())).width;
                // Half of the space left over goes in front of the text. A width of 200 in a GUI
                // of 800 on a target of 1600 is 400 pixels, so a text 100 pixels wide moves right
                // by 150. A text wider than its field moves left and sticks out on both sides.
                x += int((m_iWidth / gw * tw - width) / 2);
            }
            // The lowest byte of m_Color is the first component, so 0x0000FF gives 1, 0, 0. The
            // fourth is fixed at 1, so the widget's opacity has no effect on text.
            const float colour[4] = {float(m_Color & 0xFF) / 255.0f, float((m_Color >> 8) & 0xFF) / 255.0f,
                                     float((m_Color >> 16) & 0xFF) / 255.0f, 1.0f};
            // The handle parameter carries a plat::Font pointer in disguise, not a system font
            // handle. m_pFont keeps the ownership.
            RE->DrawText(reinterpret_cast<HFONT>(m_pFont.get()), colour, text.c_str(), x, y);
            return true;
        },
        [&]() -> bool
        {
            RtsMessage(2, kSource,
                       m_dwType == eGUIOT_HOTKEY ? "Exception in CGUIHotKey::Draw for \"%s\""
                                                 : "Exception in CGUIText::Draw for \"%s\"",
                       m_szName);
            return false;
        });
}

CGUIHotKey::CGUIHotKey(Handle gui, Handle batch, const char* textFile)
    : CGUIText(gui, batch, textFile, eGUIOT_HOTKEY, 0xF5)
{
    m_bClickable = true;
    SetText("???");
}

// Keeps the pointer and reads through it again on each Draw, so the watched value must live as
// long as the widget or be replaced by null first.
void CGUIHotKey::SetKeySource(DWORD* watched)
{
    m_pWatched = watched;
    Refresh();
}

void CGUIHotKey::Refresh()
{
    const int code = m_pWatched ? int(*m_pWatched) : -1;
    if (code == m_iShown)
        return;
    m_iShown = code;
    // No key-name table is filled in this system: every real key shows as unnamed.
    SetText(code == -1 ? "???" : "#ERR");
}

// Calls the script directly, so registered receivers get no message for keys. The result is false
// even when the script ran, so the key does not count as taken.
bool CGUIHotKey::HandleKey(DWORD key, bool up)
{
    CallScript(up ? 0x40 : 0x80, key, 0, 0);
    return false;
}

bool CGUIHotKey::Draw(int offsetX, int offsetY, int guiWidth, int guiHeight, bool freeLook, bool childGuiActive)
{
    m_bClickable = true;
    Refresh();
    return CGUIText::Draw(offsetX, offsetY, guiWidth, guiHeight, freeLook, childGuiActive);
}

// ---- container ---------------------------------------------------------------------------------

CGUIContainer::CGUIContainer(Handle gui, Handle batch) : CGUIObject(eGUIOT_CONTAINER, 0, gui, batch), m_Drag(gui, batch)
{
    m_Drag.SetOpacity(0.55f);
}

// The container owns what was added to it: children are deleted here and must not be deleted
// elsewhere.
CGUIContainer::~CGUIContainer()
{
    for (CGUIObject* child : m_Children)
        delete child;
}

// Takes ownership and keeps the list in rising Z. The stable sort leaves children of equal Z in
// the order they were added, so the later one is drawn on top. Sorting happens only here, so a
// widget needs its Z before it is added; a later change has no effect until the next Add.
void CGUIContainer::Add(CGUIObject* child)
{
    if (!child)
        return;
    m_Children.push_back(child);
    std::stable_sort(m_Children.begin(), m_Children.end(),
                     [](CGUIObject* a, CGUIObject* b) { return a->GetPosZ() < b->GetPosZ(); });
}

// Searches depth first and without regard to case, starting with the container itself, and returns
// the first match in drawing order. Where names repeat, the widget with the lower Z wins within
// one container.
CGUIObject* CGUIContainer::Find(const char* name)
{
    if (!name)
        return nullptr;
    if (strcasecmp(m_szName, name) == 0)
        return this;
    for (CGUIObject* child : m_Children)
    {
        if (child->GetType() == eGUIOT_CONTAINER)
        {
            // The cast rests on the type number alone, so eGUIOT_CONTAINER must not be given to
            // any class that is not a CGUIContainer.
            if (CGUIObject* found = static_cast<CGUIContainer*>(child)->Find(name))
                return found;
        }
        else if (strcasecmp(child->GetName(), name) == 0)
            return child;
    }
    return nullptr;
}

// Lists the whole tree, each container ahead of its own children. The pointers are borrowed, so
// the list must not be used after widgets are deleted.
void CGUIContainer::Walk(std::vector<CGUIObject*>& out)
{
    out.push_back(this);
    for (CGUIObject* child : m_Children)
    {
        if (child->GetType() == eGUIOT_CONTAINER)
            static_cast<CGUIContainer*>(child)->Walk(out);
        else
            out.push_back(child);
    }
}

// Looks at direct children only, in Z order. GetNextByGroup goes on from the widget returned last
// and takes the group from it; it gives null at the end or when that widget is not a child of this
// container. The pair for types works the same way.
IGUI_Object* CGUIContainer::GetFirstByGroup(DWORD group)
{
    for (CGUIObject* child : m_Children)
        if (child->GetObjectGroup() == group)
            return child;
    return nullptr;
}

IGUI_Object* CGUIContainer::GetNextByGroup(IGUI_Object* widget)
{
    auto it = std::find(m_Children.begin(), m_Children.end(), FromObject(widget));
    if (it == m_Children.end())
        return nullptr;
    const DWORD group = (*it)->GetObjectGroup();
    for (++it; it != m_Children.end(); ++it)
        if ((*it)->GetObjectGroup() == group)
            return *it;
    return nullptr;
}

IGUI_Object* CGUIContainer::GetFirstByType(eGUIOBJECTTYPE type)
{
    for (CGUIObject* child : m_Children)
        if (child->GetType() == type)
            return child;
    return nullptr;
}

IGUI_Object* CGUIContainer::GetNextByType(IGUI_Object* widget)
{
    auto it = std::find(m_Children.begin(), m_Children.end(), FromObject(widget));
    if (it == m_Children.end())
        return nullptr;
    const eGUIOBJECTTYPE type = (*it)->GetType();
    for (++it; it != m_Children.end(); ++it)
        if ((*it)->GetType() == type)
            return *it;
    return nullptr;
}

// Sets the image that travels with the cursor; a null bitmap hides it and releases its texture. If
// the file cannot be loaded the result is false and nothing is drawn, because the texture is then
// -1.
bool CGUIContainer::SetDragObject(Handle object, const char* bitmap)
{
    m_Drag.SetScript(object);
    m_Drag.SetVisible(bitmap != nullptr);
    return m_Drag.SetBitmapFile(bitmap);
}

void CGUIContainer::SetEnabled(bool enabled)
{
    CGUIObject::SetEnabled(enabled);
    for (CGUIObject* child : m_Children)
        child->SetEnabled(enabled);
}

void CGUIContainer::Update(DWORD time)
{
    if (!m_bEnabled)
        return;
    for (size_t i = 0; i < m_Children.size(); ++i)
        m_Children[i]->Update(time);
}

bool CGUIContainer::Draw(int offsetX, int offsetY, int guiWidth, int guiHeight, bool freeLook, bool childGuiActive)
{
    if (!m_bVisible || m_Children.empty())
        return false;
    for (CGUIObject* child : m_Children)
    {
        // The drag image is drawn just before a visible cursor and at its position, so it lies
        // under the pointer but above the widgets of lower Z.
        if (child->GetType() == eGUIOT_CURSOR && child->IsVisible() && !freeLook)
        {
            int x = 0, y = 0;
            child->GetPos(&x, &y);
            m_Drag.SetPos(x, y);
            m_Drag.Draw(offsetX, offsetY, guiWidth, guiHeight, false, childGuiActive);
        }
        child->Draw(offsetX, offsetY, guiWidth, guiHeight, freeLook, childGuiActive);
    }
    return true;
}

bool CGUIContainer::HandleMouse(int offsetX, int offsetY, tagMouseState* mouse)
{
    if (!m_bEnabled || m_Children.empty() || !mouse)
        return false;
    if (!Inside(offsetX + m_iX, offsetY + m_iY, offsetX + m_iWidth, offsetY + m_iHeight, *mouse))
        return false;
    bool taken = false, cursorShown = false;
    // Goes from the top down and asks each child even after one has taken the mouse. A covered
    // widget needs the call too, because it notices only there that the pointer has left. Children
    // get the offsets unchanged; the container's own position is not added.
    for (size_t i = m_Children.size(); i-- > 0;)
    {
        CGUIObject* child = m_Children[i];
        if (child->GetType() == eGUIOT_CURSOR)
        {
            child->HandleMouse(offsetX, offsetY, mouse);
            child->SetPos(mouse->guiX - offsetX, mouse->guiY - offsetY);
            // At most one cursor stays visible. The topmost that wants to show wins, and those
            // below it are hidden for this pass.
            if (cursorShown)
                child->SetVisible(false);
            else if (child->IsVisible())
                cursorShown = true;
            continue;
        }
        if (child->HandleMouse(offsetX, offsetY, mouse))
            taken = true;
    }
    return taken;
}

bool CGUIContainer::HandleKey(DWORD key, bool up)
{
    if (!m_bEnabled)
        return false;
    bool taken = false;
    // Key-up is 0x40 and key-down 0x80, the same bits CallScript expects. Children whose script
    // mask lacks the bit are passed over; nested containers have an empty mask and are let through
    // by type so that their own children are reached.
    const DWORD need = up ? 0x40 : 0x80;
    for (size_t i = 0; i < m_Children.size(); ++i)
    {
        CGUIObject* child = m_Children[i];
        if ((child->GetScriptMask() & need) || child->GetType() == eGUIOT_CONTAINER)
            taken |= child->HandleKey(key, up);
    }
    return taken;
}

bool CGUIContainer::RegisterCallback(DWORD mask, DWORD group, Handle receiver)
{
    bool any = CGUIObject::RegisterCallback(mask, group, receiver);
    // The compound assignment does not short-circuit, so each child is asked even after one has
    // accepted. Widgets added later do not get the receiver, which means registration has to
    // follow the building of the tree.
    for (CGUIObject* child : m_Children)
        any |= child->RegisterCallback(mask, group, receiver);
    return any;
}

bool CGUIContainer::UnRegisterCallback(DWORD mask, DWORD group, Handle receiver)
{
    bool any = CGUIObject::UnRegisterCallback(mask, group, receiver);
    for (CGUIObject* child : m_Children)
        any |= child->UnRegisterCallback(mask, group, receiver);
    return any;
}

// ---- making widgets ---------------------------------------------------------------------------

CGUIObject* NewWidget(DWORD type, Handle gui, Handle batch, const char* textFile)
{
    switch (type)
    {
    case eGUIOT_HOTKEY:
        return new CGUIHotKey(gui, batch, textFile);
    case eGUIOT_CONTAINER:
        return new CGUIContainer(gui, batch);
    case eGUIOT_BITMAP:
        return new CGUIBitmap(gui, batch);
    case eGUIOT_ANIM:
        return new CGUIAnim(gui, batch);
    case eGUIOT_CURSOR:
        return new CGUICursor(gui, batch);
    case eGUIOT_TEXT:
        return new CGUIText(gui, batch, textFile);
    case eGUIOT_BUTTON:
        return new CGUIButton(gui, batch);
    case eGUIOT_CHECKBOX:
        return new CGUICheckBox(gui, batch);
    case eGUIOT_SLIDER:
        return new CGUISlider(gui, batch);
    default:
        return nullptr;
    }
}

IGUI_Object* AsObject(CGUIObject* widget)
{
    return widget;
}

// The cast is unchecked, so the pointer must come from a widget made here. Null stays null, and
// the container's searches then simply find nothing.
CGUIObject* FromObject(IGUI_Object* object)
{
    // Every IGUI_Object handed out is the first base of a CGUIObject.
    return static_cast<CGUIObject*>(object);
}
