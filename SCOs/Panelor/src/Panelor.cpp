/*
 * Runs an in-game GUI: each frame Run updates the widget tree under m_pRoot, turns input events
 * into player records, widget calls and callback messages, and looks for the object under the
 * cursor. CheckInput prepares a record slot, passes the event to OnMouse or OnKey, then offers it
 * to the widgets and, if they decline it, to the receivers through SendGUIMsg. CheckRollOver
 * leaves its find in m_hRollOver, which later clicks act on. DrawGUI sets m_bChildGUIActive, which
 * suspends that search. AfterLoad imports the widgets, so the file names must be set by then, and
 * OnBeforeDelete gives back the held interfaces.
 */
#include "Panelor.h"
#include "GUIFileImport.h"

#include <IEingabor.h>
#include <ISCO_Camera.h>
#include <ISCO_GUIMsgCallBack.h>
#include <ISCO_ItemHandler.h>
#include <ISCO_LevelGfx.h>
#include <ISCO_Player.h>
#include <ISCO_RollOver.h>
#include <ISCO_Script.h>

#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_RtsObject.h>
#include <Pixelwerk.h>
#include <RETransform.h>
#include <RtsMessage.h>
#include <SCOInterfacePtr.h>
#include <SCOVersion.h>
#include <StoredField.h>

#include <plat/Clock.h>
#include <plat/Window.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <strings.h>
#include <type_traits>

namespace
{
constexpr const char* kSource = "Panelor";
const char* const s_Groups[] = {"Special", nullptr};

// The cast is unchecked, so the object must be a Panelor; the getters in this class's own
// attribute table rely on that.
Panelor* Self(RtsObject* object)
{
    return static_cast<Panelor*>(object);
}

// System clock in milliseconds. It is a different clock from GameTime, so a start and an end time
// must come from the same one: left-button holds use Now, while right-button holds, key holds and
// the roll-over timer use GameTime.
DWORD Now()
{
    return plat::Clock::Milliseconds();
}

// Gives 0 while there is no g_pRTS, so callers need no test of their own.
DWORD GameTime()
{
    return g_pRTS ? g_pRTS->GetTime() : 0;
}

// Ties one key code to one action number. Actions 1 to 16 change bits in the player's records, and
// 17 to 24 are handled one by one in OnKey when the key is released.
struct KeyBinding
{
    DWORD key, action;
};
// Key codes use the same numbering as s_ConsoleChars: code 17 types w in the console and is action
// 2 here, which s_ActionBits turns into bit 0x2. Several keys may share an action, but a key can
// have only one, because the constructor copies the rows into a map where a later row would
// replace an earlier one.
const KeyBinding s_KeyMap[] = {
    {17, 2}, {72, 2},  {31, 3},  {76, 3},  {30, 4},  {79, 4},  {32, 5},  {81, 5},   {75, 6},
    {77, 7}, {16, 12}, {71, 12}, {18, 13}, {73, 13}, {46, 9},  {78, 10}, {156, 11}, {42, 1},
    {57, 8}, {29, 17}, {56, 24}, {1, 21},  {41, 22}, {15, 23}, {19, 19}, {33, 20},  {47, 18},
};
// Actions 1..16 and the player bit each sets.
const DWORD s_ActionBits[17] = {0,      0x1,   0x2,   0x4,   0x8,   0x10,   0x20,   0x40,  0x80,
                                0x8000, 0x100, 0x200, 0x400, 0x800, 0x4000, 0x1000, 0x2000};

// One key the console can type. A shifted value of 0 means the key gives no character while shift
// is held, and ConsoleKey then ignores it.
struct ConsoleChar
{
    DWORD key;
    char plain, shifted;
};
const ConsoleChar s_ConsoleChars[] = {
    {30, 'a', 'A'}, {48, 'b', 'B'}, {46, 'c', 'C'}, {32, 'd', 'D'}, {18, 'e', 'E'}, {33, 'f', 'F'}, {34, 'g', 'G'},
    {35, 'h', 'H'}, {23, 'i', 'I'}, {36, 'j', 'J'}, {37, 'k', 'K'}, {38, 'l', 'L'}, {50, 'm', 'M'}, {49, 'n', 'N'},
    {24, 'o', 'O'}, {25, 'p', 'P'}, {16, 'q', 'Q'}, {19, 'r', 'R'}, {31, 's', 'S'}, {20, 't', 'T'}, {22, 'u', 'U'},
    {47, 'v', 'V'}, {17, 'w', 'W'}, {45, 'x', 'X'}, {21, 'y', 'Y'}, {44, 'z', 'Z'}, {11, '0', '='}, {2, '1', 0},
    {3, '2', 0},    {4, '3', 0},    {5, '4', 0},    {6, '5', 0},    {7, '6', 0},    {8, '7', 0},    {9, '8', 0},
    {10, '9', 0},   {57, ' ', 0},   {52, '.', 0},   {53, '-', '_'},
};

// Runs parallel to s_TemplateCodes: the same index must name and contain the same function, so a
// new template goes into both tables at the same place.
const char* const s_TemplateNames[] = {"function OnMouseMove",   "function OnMouseDown",   "function OnMouseUp",
                                       "function OnMouseButton", "function OnEnterObject", "function OnLeaveObject",
                                       "function OnKey"};
const char* const s_TemplateCodes[] = {
    "function void OnMouseMove(int x,int y)\nbegin\n\nend\n",
    "function void OnMouseDown()\nbegin\n\nend\n",
    "function void OnMouseUp()\nbegin\n\nend\n",
    ("function void OnMouseButton(String64 Object,Bool bMouseUp,Bool bRightButton,long MouseX,long "
     "MouseY)\nbegin\n\nend\n"),
    "function void OnEnterObject(String64 Object)\nbegin\n\nend\n",
    "function void OnLeaveObject(String64 Object)\nbegin\n\nend\n",
    "function void OnKey(Bool bKeyDown,DWORD dwKey)\nbegin\n\nend\n",
};

// Returns null when the handle is null or the object lacks the interface. A non-null result holds
// a reference that the caller must give back with ReleaseInterface. Nothing checks that T belongs
// to id; since the pointer travels through void*, a mismatched pair would compile and then call
// through the wrong type.
template <typename T> T* Query(const Handle& object, DWORD id)
{
    void* part = nullptr;
    if (object.IsNull() || !object.QueryInterface(id, &part))
        return nullptr;
    return static_cast<T*>(part);
}
} // namespace

Panelor::Panelor(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor), m_fSensitivity(2.0f), m_iGuiWidth(1024), m_iGuiHeight(768)
{
    m_pRoot = std::make_unique<CGUIContainer>(m_hSelf, Handle());
    m_pRoot->SetVisible(true);
    for (const KeyBinding& b : s_KeyMap)
        m_KeyMap[b.key] = b.action;
    m_Records[0].time = plat::Clock::TickCount();
    // Five rows of 24 units make up the 120 units that DrawGUI darkens behind the console. Row 3
    // later shows the result of a command and row 4 is the input line; change the row count or
    // height together with that shade.
    for (int i = 0; i < 5; ++i)
    {
        m_pConsole[i] = std::make_unique<CGUIText>(m_hSelf, Handle(), nullptr);
        m_pConsole[i]->SetRect(20, 24 * i, m_iGuiWidth - 40, 24);
        m_pConsole[i]->SetFont("Arial", 18);
        m_pConsole[i]->SetVisible(true);
    }
    m_pConsole[1]->SetText("Welcome to the GUI console. Type the command and press enter to execute.");
    m_pConsole[4]->SetText("> ");
}

// The player and item handler references are not given back here but in OnBeforeDelete.
Panelor::~Panelor()
{
    Guarded(kSource, "Panelor::~Panelor",
            [&]
            {
                ReleaseDragScript();
                m_pRoot.reset();
            });
}

// Can be called repeatedly, because the pointer is cleared after its reference is given back. A
// null m_pDragScript also means that no drag is in progress, which OnMouse tests.
void Panelor::ReleaseDragScript()
{
    if (m_pDragScript)
        m_pDragScript->ReleaseInterface();
    m_pDragScript = nullptr;
}

eRUNPRIORITY Panelor::GetRunPriority()
{
    return static_cast<eRUNPRIORITY>(-40);
}

// ---- frame -----------------------------------------------------------------------------------

DWORD Panelor::Run(DWORD now)
{
    m_pRoot->Update(now);
    // Input comes before the roll-over test so that the test uses the cursor position this frame's
    // mouse events produced.
    CheckInput();
    // A timer of 0 means the cursor has not been placed yet. CheckRollOver restarts the timer
    // after a search, so a resting cursor is tested again every m_dwRollOverTime and notices
    // objects that move under it. The unsigned difference stays right when the clock wraps.
    if (m_dwRollOverTimer != 0 && now - m_dwRollOverTimer >= m_dwRollOverTime)
        CheckRollOver(m_iCursorX, m_iCursorY);
    return 0;
}

// The GUI does a full frame while paused too, so widgets and input keep working.
void Panelor::Pause(DWORD now, DWORD)
{
    Run(now);
}

// Commits the slot at m_dwRecords, whose actions and time were filled in beforehand by CheckInput
// and perhaps changed by OnKey. Only the mouse travel is supplied here.
void Panelor::AppendRecord(int dx, int dy)
{
    tagCInputElement& r = m_Records[m_dwRecords];
    r.dx = dx;
    r.dy = dy;
    if (m_dwRecords < MaxRecords)
    {
        // The next record starts from this one's actions (the array has one spare record).
        ++m_dwRecords;
        m_Records[m_dwRecords] = {0, 0, r.actions, r.time};
        return;
    }
    // A frame with more input than records folds the rest into the last one, so that the
    // player still sees the frame's final actions and the whole mouse travel.
    tagCInputElement& last = m_Records[MaxRecords - 1];
    // Travel adds up while actions are replaced, because a record holds the complete action state
    // and not a change: a dx of 5 followed by 7 becomes 12, but only the newer bits remain.
    last.dx += dx;
    last.dy += dy;
    last.actions = r.actions;
    last.time = r.time;
}

void Panelor::CheckInput()
{
    // Without a device the records and the player's last input are left as they were.
    IEingabor* input = g_pRTS ? g_pRTS->GetInputDevice() : nullptr;
    if (!input)
        return;
    DWORD count = 0;
    const SInputEvent* events = input->GetEvents(GameTime(), &count);
    // Action bits change only on key events, so the last record's state is carried into the new
    // frame; otherwise a key held down would seem released. The top bit is taken off because it is
    // set anew on the frame's last record below.
    const DWORD previous = m_dwRecords ? m_Records[m_dwRecords - 1].actions & ~0x80000000u : 0;
    m_Records[0] = {0, 0, previous, Now()};
    // Record 0 is the carried-over state, so the player gets at least one record even in a frame
    // without events.
    m_dwRecords = 1;
    for (DWORD i = 0; events && i < count; ++i)
    {
        const SInputEvent& e = events[i];
        // Prepares the slot that OnMouse or OnKey may commit through AppendRecord. An event that
        // commits nothing, such as a mouse move in cursor mode, leaves m_dwRecords alone and the
        // next event prepares the same slot again. With the array full this is the spare record.
        m_Records[m_dwRecords] = {0, 0, m_Records[m_dwRecords - 1].actions, e.time};
        if (e.kind == INPUTKIND_MOUSE)
        {
            // OnMouse goes first because it brings m_Mouse up to date, which HandleMouse then
            // reads. Messages sent from inside OnMouse therefore go out whether or not a widget
            // takes the event.
            OnMouse(e.sub, e.data1, e.data2);
            if (m_bConsoleOpen)
                continue;
            TakeSystemCursor();
            if (!m_pRoot->HandleMouse(0, 0, &m_Mouse))
            {
                // Reached only when no widget took the event. Other mouse events map to 0 and send
                // nothing. Only message 0x4 carries extra data, the milliseconds since the last
                // left press.
                const DWORD bits = e.sub == 2 ? 0x1 : e.sub == 3 ? 0x4 : e.sub == 4 ? 0x2 : e.sub == 5 ? 0x8 : 0;
                if (bits)
                    SendGUIMsg(bits, m_hRollOver.ToSCO(), bits == 0x4 ? Now() - m_dwLeftDown : 0);
            }
        }
        else if (e.kind == INPUTKIND_KEY)
        {
            // The console takes its keys in OnKey; the widgets and the receivers see every key.
            const bool up = e.sub == INPUTSUB_KEYUP;
            OnKey(e.data1, up);
            if (!m_pRoot->HandleKey(e.data1, up))
                SendGUIMsg(up ? 0x40 : 0x80, tagSCO{}, e.data1);
        }
    }
    if (input->GetInputState())
    {
        // Marks the last record of the frame, after the events are folded in, so that the bit does
        // not spread to the records before it.
        m_Records[m_dwRecords ? m_dwRecords - 1 : 0].actions |= 0x80000000u;
        if (m_pPlayer)
            m_pPlayer->SetInputData(m_Records, m_dwRecords);
    }
    else
    {
        // A count of 0 tells the player there is no input to act on, although record 0 still holds
        // the marked, otherwise empty state.
        m_Records[0] = {0, 0, 0x80000000u, Now()};
        if (m_pPlayer)
            m_pPlayer->SetInputData(m_Records, 0);
    }
}

// Both sizes are 0 when there is no render engine, so code that divides by them has to test first.
void Panelor::TargetSize(DWORD& w, DWORD& h)
{
    std::uint32_t tw = 0, th = 0;
    if (RE)
        RE->GetTargetSize(&tw, &th);
    w = tw, h = th;
}

// m_Mouse keeps one position in two scales: x and y in target pixels, guiX and guiY in the GUI's
// own units. Both have to be set together or the widgets and the cursor disagree.
void Panelor::CenterMouse()
{
    DWORD w = 0, h = 0;
    TargetSize(w, h);
    m_Mouse.x = int(w / 2);
    m_Mouse.y = int(h / 2);
    m_Mouse.guiX = int(m_iGuiWidth * 0.5);
    m_Mouse.guiY = int(m_iGuiHeight * 0.5);
}

// In the editor the GUI follows the system's cursor over the edit window rather than the mouse
// deltas; without an edit window (or outside edit mode) the mouse state stays as it is.
void Panelor::TakeSystemCursor()
{
    DWORD flags = 0;
    if (g_pRTS)
        g_pRTS->GetFlags(&flags);
    // The flags stay 0 without g_pRTS, so this test also guards the use of g_pRTS below.
    if (!(flags & 1))
        return;
    ISCOFeedback* feedback = g_pRTS->GetFeedback();
    const plat::Window* window = feedback ? plat::Window::FromHandle(feedback->GetViewWindow()) : nullptr;
    if (!window)
        return;
    int x = 0, y = 0;
    window->CursorPosition(x, y);
    m_Mouse.x = x;
    m_Mouse.y = y;
    DWORD w = 0, h = 0;
    TargetSize(w, h);
    // Scales from target to GUI units: with a GUI 1024 wide on a target 800 wide, x = 400 gives
    // guiX = 512.
    if (w && h)
    {
        m_Mouse.guiX = int(double(m_iGuiWidth) / w * x);
        m_Mouse.guiY = int(double(m_iGuiHeight) / h * y);
    }
}

// Free look and cursor mode exclude each other, and the choice comes from m_bCursorModeAvailable
// alone. This is not a toggle: calling it twice gives the same mode, and in free look it also puts
// the cursor back in the middle.
void Panelor::ApplyMode()
{
    m_bFreeLook = !m_bCursorModeAvailable;
    if (m_bFreeLook)
        CenterMouse();
}

void Panelor::OnMouse(DWORD sub, DWORD data1, DWORD data2)
{
    if (m_bConsoleOpen)
        return;
    switch (sub)
    {
    case INPUTSUB_MOVE:
    {
        const int dx = int(data1), dy = int(data2);
        // While a script is being dragged it receives the raw mouse deltas, and the player gets no
        // travel from them. The guard keeps an exception in the script from ending the input loop.
        if (m_pDragScript)
        {
            Guarded(kSource, "Panelor::OnMouse after calling Verbano::OnMouseMove",
                    [&]
                    {
                        if (void* f = m_pDragScript->FindRezitation("OnMouseMove"))
                        {
                            int x = dx, y = dy;
                            // The stack is cleared first so that leftovers from an earlier call
                            // are not taken for parameters; x is pushed before y, in the order the
                            // OnMouseMove template declares them.
                            m_pDragScript->StackReset();
                            m_pDragScript->StackPushParameter(DT_INT, 1, &x, true);
                            m_pDragScript->StackPushParameter(DT_INT, 1, &y, true);
                            m_pDragScript->RunRezitation("OnMouseMove", f, m_hSelf);
                        }
                    });
        }
        else if (m_bFreeLook)
            AppendRecord(dx, m_bInvertMouse ? -dy : dy);
        DWORD w = 0, h = 0;
        TargetSize(w, h);
        int cx, cy;
        // In free look the picking point is fixed at the middle of the target. Otherwise the delta
        // is scaled and added to the old position, then held between 0 and the target size, both
        // included: with sensitivity 2.0, a dx of 10 moves x from 100 to 120.
        if (m_bFreeLook)
            cx = int(w / 2), cy = int(h / 2);
        else
        {
            cx = std::max(0, std::min(int(m_fSensitivity * dx + m_Mouse.x), int(w)));
            cy = std::max(0, std::min(int(m_fSensitivity * dy + m_Mouse.y), int(h)));
            m_Mouse.x = cx, m_Mouse.y = cy;
            // A target without a size leaves the GUI position where it is.
            if (w && h)
            {
                m_Mouse.guiX = int(double(m_iGuiWidth) / w * cx);
                m_Mouse.guiY = int(double(m_iGuiHeight) / h * cy);
            }
        }
        // In free look the point stays the same, so comparing positions would not restart the
        // timer; each move restarts it instead. In cursor mode a move that changes nothing, for
        // example against the edge, lets the timer run on.
        if (m_bFreeLook || cx != m_iCursorX || cy != m_iCursorY)
        {
            m_dwRollOverTimer = GameTime();
            m_iCursorX = cx, m_iCursorY = cy;
        }
        break;
    }
    case INPUTSUB_LEFTDOWN:
    {
        m_Mouse.leftDown = true;
        m_dwLeftDown = Now();
        Handle target;
        // The click acts on what the last roll-over search found. If the object to activate has a
        // script, that script becomes the drag script and receives moves until the button is
        // released; otherwise the object is activated directly.
        if (auto* roll = Query<ISCO_RollOver>(m_hRollOver, ID_ISCO_RollOver))
        {
            target = roll->GetObjectToActivate();
            roll->ReleaseInterface();
            // A reference left from an earlier press must go back before the pointer is
            // overwritten.
            ReleaseDragScript();
            m_pDragScript = Query<ISCO_Script>(target, ID_ISCO_Script);
        }
        if (m_pDragScript)
        {
            // A script without OnMouseDown is kept, as it may still handle the move and the
            // release. One whose OnMouseDown fails is dropped, and the drag ends at once.
            if (void* f = m_pDragScript->FindRezitation("OnMouseDown"))
            {
                if (!(m_pDragScript->StackReset() && m_pDragScript->RunRezitation("OnMouseDown", f, m_hSelf)))
                    ReleaseDragScript();
            }
        }
        else if (g_pRTS && !target.IsNull())
            g_pRTS->Activate(m_hRollOver, target, true, true);
        break;
    }
    case INPUTSUB_LEFTUP:
        m_Mouse.leftDown = false;
        // Ending a drag takes the place of an ordinary click: message 0x1000 and the fresh search
        // are left out. The script is given back even when OnMouseUp throws, because the release
        // stands outside the guard.
        if (m_pDragScript)
        {
            Guarded(kSource, "Panelor::OnMouse after calling Verbano::OnMouseUp",
                    [&]
                    {
                        if (void* f = m_pDragScript->FindRezitation("OnMouseUp"))
                        {
                            m_pDragScript->StackReset();
                            m_pDragScript->RunRezitation("OnMouseUp", f, m_hSelf);
                        }
                    });
            ReleaseDragScript();
        }
        else
        {
            // Searches again before reporting, so the message names what is under the cursor now
            // and not what the last timed search found.
            CheckRollOver(m_iCursorX, m_iCursorY);
            SendGUIMsg(0x1000, m_hRollOver.ToSCO(), 0);
        }
        break;
    case INPUTSUB_RIGHTDOWN:
        m_Mouse.rightDown = true;
        m_dwRightDown = GameTime();
        break;
    case INPUTSUB_RIGHTUP:
        ApplyMode();
        m_Mouse.rightDown = false;
        // The press was stamped with GameTime, so the hold is measured on that clock too.
        SendThrowOrDrop(GameTime() - m_dwRightDown);
        break;
    case INPUTSUB_WHEEL:
        SendGUIMsg(int(data1) > 0 ? 0x2000 : 0x4000, tagSCO{}, 0);
        break;
    case INPUTSUB_MIDDLEDOWN:
        m_Mouse.middleDown = true;
        break;
    case INPUTSUB_MIDDLEUP:
        m_Mouse.middleDown = false;
        CheckRollOver(m_iCursorX, m_iCursorY);
        SendGUIMsg(0x800, m_hRollOver.ToSCO(), 0);
        break;
    default:
        break;
    }
}

void Panelor::SendThrowOrDrop(DWORD hold)
{
    // The hold time picks the message: up to and including m_dwMinThrow it is 0x8000, beyond that
    // 0x10000 with a power of at most 1. With m_dwMinThrow 200 and m_dwMaxThrow 1000, a hold of
    // 700 gives 0.5, and 1200 or more gives 1.
    if (hold > m_dwMinThrow)
    {
        // Equal throw times would divide by zero: the power is then full.
        float power = m_dwMaxThrow ? float(hold - m_dwMinThrow) / float(m_dwMaxThrow) : 1.0f;
        power = std::min(1.0f, power);
        // The message's extra field is a DWORD, so the float's bits are copied in unchanged. A
        // receiver has to copy them back the same way; a plain conversion from the integer would
        // give a wrong number.
        DWORD extra = 0;
        std::memcpy(&extra, &power, sizeof(extra));
        SendGUIMsg(0x10000, GetPlayer().ToSCO(), extra);
    }
    else
        SendGUIMsg(0x8000, GetPlayer().ToSCO(), 0);
}

void Panelor::OnKey(DWORD key, bool up)
{
    // Shift is followed before the console branch because ConsoleKey is called only for releases
    // and would miss the press.
    if (key == 42 || key == 54)
        m_bShift = !up;
    if (m_bConsoleOpen)
    {
        // The console acts on release, so one stroke gives one character. The return keeps typed
        // keys away from the player's action bits.
        if (up)
            ConsoleKey(key);
        return;
    }
    const auto it = m_KeyMap.find(key);
    if (it == m_KeyMap.end())
        return;
    DWORD hold = 0;
    // Remembers when the key went down, so that its release can tell how long it was held. A
    // release without a known press counts as a hold of 0.
    if (!up)
        m_KeyDown[key] = GameTime();
    else if (const auto down = m_KeyDown.find(key); down != m_KeyDown.end())
    {
        hold = GameTime() - down->second;
        m_KeyDown.erase(down);
    }
    const DWORD action = it->second;
    if (action >= 1 && action <= 16)
    {
        // Changes the slot CheckInput prepared and commits it as a record of its own, so the
        // player sees a quick press and release within one frame as two states.
        tagCInputElement& r = m_Records[m_dwRecords];
        if (up)
            r.actions &= ~s_ActionBits[action];
        else
            r.actions |= s_ActionBits[action];
        AppendRecord(0, 0);
        return;
    }
    // The remaining actions run once, on release.
    if (!up)
        return;
    switch (action)
    {
    case 17:
        // As with a mouse click, the search is repeated so that the message carries the object now
        // under the cursor.
        CheckRollOver(m_iCursorX, m_iCursorY);
        SendGUIMsg(0x1000, m_hRollOver.ToSCO(), 0);
        break;
    case 18:
        CheckRollOver(m_iCursorX, m_iCursorY);
        SendGUIMsg(0x800, m_hRollOver.ToSCO(), 0);
        break;
    case 19:
        SendGUIMsg(0x2000, tagSCO{}, 0);
        break;
    case 20:
        SendGUIMsg(0x4000, tagSCO{}, 0);
        break;
    case 21:
        SendGUIMsg(0x20000, tagSCO{}, 0);
        break;
    case 22:
        // Opening on release matters: if the press opened the console, the release of the same key
        // would reach ConsoleKey and close it again.
        m_bConsoleOpen = true;
        ShowConsole(true);
        break;
    case 23:
        ApplyMode();
        break;
    case 24:
        SendThrowOrDrop(hold);
        break;
    default:
        break;
    }
}

// Reaches only receivers registered with group 0; those of other groups are kept by the root
// container. A receiver is called when its mask shares at least one bit with bits.
void Panelor::SendGUIMsg(DWORD bits, tagSCO object, DWORD extra)
{
    if (!bits)
        return;
    // Goes by index and copies the entry because a receiver may register or unregister callbacks
    // while it is called, which would invalidate iterators and references into the vector.
    for (size_t i = 0; i < m_Callbacks.size(); ++i)
    {
        const Callback record = m_Callbacks[i];
        if (!(record.mask & bits))
            continue;
        // Each receiver has its own guard, so one that throws is reported and the following ones
        // still get the message.
        Guarded(
            [&]
            {
                // The holder gives the reference back also when the receiver throws.
                const CSCOInterfacePtr<ISCO_GUIMsgCallBack> receiver(record.receiver);
                if (!receiver)
                    return;
                tagGUIMsg message{bits, 0, 0, nullptr, object, extra};
                receiver->OnGuiMsg(&message);
            },
            [&] { RtsMessage(2, kSource, "Exception calling OnGUIMsg from Panelor in CheckRollOver"); });
    }
}

void Panelor::CheckRollOver(int x, int y)
{
    // While a child GUI is up the search is skipped, and m_hRollOver keeps its last value.
    if (m_bChildGUIActive)
        return;
    CGUIText* label = nullptr;
    // The first text widget in the label group serves as the label. There may be none, and the
    // search then still runs without showing a name.
    for (CGUIObject* child : m_pRoot->Children())
        if (child->GetType() == eGUIOT_TEXT && child->GetObjectGroup() == m_dwLabelGroup)
        {
            label = static_cast<CGUIText*>(child);
            break;
        }
    // Only text that was set by key is cleared. Text without a key was put there by other means
    // and is left standing.
    if (label && label->GetTextKey()[0])
        label->SetTextByKey(nullptr);
    // Cleared before the search, so each way out without a find leaves no object to click on.
    m_hRollOver = Handle();

    // The level is reached through the camera object, and the handles are kept so that the
    // interfaces can be queried from them.
    Handle camera = g_pRTS ? *g_pRTS->GetCamera() : Handle();
    auto* rts = Query<ISCO_RtsObject>(camera, ID_ISCO_RtsObject);
    if (!rts)
        return;
    const Handle levelHandle = rts->GetLevel();
    rts->ReleaseInterface();
    auto* level = Query<ISCO_LevelGfx>(levelHandle, ID_ISCO_LevelGfx);
    auto* cam = Query<ISCO_Camera>(camera, ID_ISCO_Camera);
    if (level && cam)
    {
        // Without a player the search reaches 3200 units, and the distance test below does not
        // apply.
        const float reach = m_pPlayer ? m_pPlayer->GetRollOverRange() : 3200.0f;
        CRECamera re = cam->GetRECamera();
        const int n = level->GetNumObjectsOnLine(re, _Point2<float>(float(x), float(y)), reach, true);
        Handle taken;
        // Takes the first clickable object in the order the level lists them and then stops.
        for (int i = 0; i < n && taken.IsNull(); ++i)
        {
            const Handle object = level->GetObjectOnLine(i);
            auto* roll = Query<ISCO_RollOver>(object, ID_ISCO_RollOver);
            if (!roll)
                continue;
            bool take = roll->IsClickable();
            if (take && m_pPlayer)
            {
                const float distance = level->GetDistanceOfObjectOnLine(i);
                // Being within either range is enough, so the larger of the two decides.
                take = distance <= m_pPlayer->GetClickRange() || distance <= m_pPlayer->GetRollOverRange();
            }
            if (take)
            {
                taken = object;
                const char* key = roll->GetKeyName();
                // Fills the label only when it is empty or shows a keyed text, so a message
                // another part of the game wrote into it is not overwritten.
                if (label && key && *key && (label->IsEmpty() || label->GetTextKey()[0]))
                    label->SetTextByKey(key);
            }
            roll->ReleaseInterface();
        }
        if (!taken.IsNull())
        {
            // Receivers run before m_hRollOver is set, so during the call they have to take the
            // object from the message.
            SendGUIMsg(0x400, taken.ToSCO(), 0);
            m_hRollOver = taken;
        }
        m_dwRollOverTimer = GameTime();
    }
    if (level)
        level->ReleaseInterface();
    if (cam)
        cam->ReleaseInterface();
}

// ---- console -----------------------------------------------------------------------------------

void Panelor::SetInputLine()
{
    // Room for the prompt, up to 255 characters of input, the trailing underscore and the
    // terminator, 259 bytes in all.
    char line[260];
    std::snprintf(line, sizeof(line), "> %s_", m_szConsoleInput);
    m_pConsole[4]->SetText(line);
}

void Panelor::ShowConsole(bool show)
{
    for (auto& line : m_pConsole)
        line->SetVisible(show);
}

void Panelor::ConsoleKey(DWORD key)
{
    // The toggle key is looked up through the key map, so it closes the console whichever key
    // action 22 is bound to, and is tested first so that it is not typed as text.
    const auto bound = m_KeyMap.find(key);
    if (bound != m_KeyMap.end() && bound->second == 22)
    {
        // Shift is reset with the toggle, so a shift state from before does not carry over into
        // the next typing.
        m_bShift = false;
        m_bConsoleOpen = !m_bConsoleOpen;
        ShowConsole(m_bConsoleOpen);
        m_szConsoleInput[0] = 0;
        SetInputLine();
        m_pConsole[3]->SetText(" ");
        return;
    }
    const size_t length = std::strlen(m_szConsoleInput);
    if (length > 254)
        return;
    if (key == 14)
    {
        if (length)
            m_szConsoleInput[length - 1] = 0;
        SetInputLine();
        return;
    }
    if (key == 28)
    {
        // The input has at most 254 characters here, so the longest message, a deactivation, needs
        // 289 bytes and fits.
        char line[300];
        Handle object;
        // The whole line is taken as an object name, and entering it flips the object: an active
        // one is deactivated, an inactive one activated.
        g_pRTS->GetObjectByName(&object, m_szConsoleInput);
        if (object.IsNull())
        {
            std::snprintf(line, sizeof(line), "ERROR: Object \"%s\" not found...!", m_szConsoleInput);
            m_pConsole[3]->SetColor(255);
        }
        else if (g_pRTS->IsActive(object))
        {
            g_pRTS->Deactivate(m_hSelf, object, true);
            std::snprintf(line, sizeof(line), "Success: Object \"%s\" deactivated...!", m_szConsoleInput);
            m_pConsole[3]->SetColor(65280);
        }
        else
        {
            g_pRTS->Activate(m_hSelf, object, true, true);
            std::snprintf(line, sizeof(line), "Success: Object \"%s\" activated...!", m_szConsoleInput);
            m_pConsole[3]->SetColor(65280);
        }
        m_pConsole[3]->SetText(line);
        m_szConsoleInput[0] = 0;
        SetInputLine();
        return;
    }
    for (const ConsoleChar& c : s_ConsoleChars)
        if (c.key == key)
        {
            const char ch = m_bShift ? c.shifted : c.plain;
            if (!ch)
                return;
            // The length is at most 254 here, so the terminator lands no further than index 255.
            m_szConsoleInput[length] = ch;
            m_szConsoleInput[length + 1] = 0;
            SetInputLine();
            m_pConsole[4]->SetVisible(true);
            return;
        }
}

// ---- drawing -------------------------------------------------------------------------------------

bool Panelor::DrawShade(float grey, int height)
{
    // The field order and sizes have to match the vertex format value passed to DrawPrimitive;
    // change both together.
    struct V
    {
        float x, y, z;
        DWORD diffuse, specular;
        float u, v;
    };
    // Adding 0.5 rounds to the nearest step: a grey of 0.35 gives 89 and the colour 0xFF595959, a
    // grey of 0.5 gives 128. The caller has already made sure that RE exists.
    const DWORD g = DWORD(grey * 255.0f + 0.5f);
    const DWORD colour = 0xFF000000u | g << 16 | g << 8 | g;
    const float w = float(m_iGuiWidth.Get()), top = float(m_iGuiHeight.Get()), bottom = top - float(height);
    // The strip spans the full GUI width and reaches from the GUI height down by height units. x
    // runs across, z runs up and y stays at 1.
    const V quad[4] = {{0, 1, bottom, colour, 0, 0, 0},
                       {w, 1, bottom, colour, 0, 1, 0},
                       {w, 1, top, colour, 0, 1, 1},
                       {0, 1, top, colour, 0, 0, 1}};
    RE->SetStageOperation(0, 0);
    RE->SetZBufferState(false, true, 1);
    RE->SetCullMode(0);
    // Source zero, destination source colour: what is already drawn is multiplied by the grey.
    RE->SetAlphaBlend(true, 0, 2);
    RE->DrawPrimitive(6, 0x1C2, quad, 4);
    return true;
}

bool Panelor::DrawGUI()
{
    return Guarded(kSource, "Panelor::DrawGUI", false,
                   [&]() -> bool
                   {
                       if (!RE)
                           return false;
                       // Worked out anew for each drawn frame. CheckRollOver and the widgets' Draw
                       // use it, so it has to be final before the root is drawn.
                       m_bChildGUIActive = false;
                       const int children = g_pRTS ? g_pRTS->GetChildCount(m_hSelf) : 0;
                       std::vector<GUID> kids(size_t(std::max(children, 0)));
                       if (children > 0)
                           g_pRTS->GetChildren(m_hSelf, kids.data(), children);
                       std::vector<ISCO_GUI*> childGuis;
                       for (const GUID& g : kids)
                       {
                           // Inactive children and those without a GUI interface are passed over.
                           // The references collected here are held until drawing is done.
                           const Handle child(g);
                           if (!g_pRTS->IsActive(child))
                               continue;
                           if (auto* gui = Query<ISCO_GUI>(child, ID_ISCO_GUI))
                           {
                               m_bChildGUIActive = true;
                               childGuis.push_back(gui);
                           }
                       }
                       const int w = m_iGuiWidth, h = m_iGuiHeight;
                       // Sets the whole starting state for the widgets, so that nothing left over
                       // from drawing the scene shows through in the GUI.
                       RE->SetWorldTransform(CRETransform());
                       RE->SetFrustumProjection(0.0f, float(w), 0.0f, float(h), 1.0f, 10.0f, 0.0f);
                       RE->SetZBufferState(false, true, 1);
                       RE->SetStageOperation(0, 3);
                       RE->SetStageOperation(1, 0);
                       RE->SetAlphaBlend(true, 4, 5);
                       RE->SetCullMode(0);
                       RE->SetFog(false, nullptr, 0.0f, 0.0f);
                       RE->SetStageTexCoordSet(0, 0);
                       bool ok = m_pRoot->Draw(0, 0, w, h, m_bFreeLook, m_bChildGUIActive);
                       if (ok)
                       {
                           // Drawing order is stacking order: the root's widgets, the shade over
                           // them, the console, and child GUIs on top. The shade darkens the full
                           // height behind an active child GUI, but only for the object named
                           // gloGUI.
                           const char* name = GetName();
                           if (m_bChildGUIActive && name && strcasecmp(name, "gloGUI") == 0)
                               DrawShade(0.5f, h);
                           if (m_bConsoleOpen)
                           {
                               DrawShade(0.35f, 120);
                               for (auto& line : m_pConsole)
                                   line->Draw(0, 0, w, h, m_bFreeLook, m_bChildGUIActive);
                           }
                           for (ISCO_GUI* gui : childGuis)
                               gui->DrawGUI();
                       }
                       // Runs also when the root failed to draw, since the references were taken
                       // before that.
                       for (ISCO_GUI* gui : childGuis)
                           gui->ReleaseInterface();
                       return ok;
                   });
}

// ---- ISCO_GUI --------------------------------------------------------------------------------

IGUI_Object* Panelor::GetObjectA(tagString64* name)
{
    if (!name)
        return nullptr;
    // The fixed-size name need not be terminated, so at most 63 characters are copied and a zero
    // is put behind them.
    char text[64];
    std::memcpy(text, name->text, 63);
    text[63] = 0;
    return m_pRoot->Find(text);
}

namespace
{
// The type value is checked first because the casts are not. The path goes down from the common
// object to the concrete widget class and up again to the wanted interface, so that the pointer is
// adjusted to that base's place in the widget.
template <typename I, typename C> I* OfType(IGUI_Object* object, DWORD type)
{
    if (!object || object->GetType() != type)
        return nullptr;
    return static_cast<I*>(static_cast<C*>(FromObject(object)));
}
} // namespace

IGUI_Anim* Panelor::GetAnim(tagString64* name)
{
    return OfType<IGUI_Anim, CGUIAnim>(GetObjectA(name), eGUIOT_ANIM);
}
IGUI_Bitmap* Panelor::GetBitmap(tagString64* name)
{
    return OfType<IGUI_Bitmap, CGUIBitmap>(GetObjectA(name), eGUIOT_BITMAP);
}
IGUI_Button* Panelor::GetButton(tagString64* name)
{
    return OfType<IGUI_Button, CGUIButton>(GetObjectA(name), eGUIOT_BUTTON);
}
IGUI_Container* Panelor::GetContainer(tagString64* name)
{
    // The name global stands for the root container, in upper or lower case, and is tested before
    // the search by name.
    if (name && strncasecmp(name->text, "global", 64) == 0)
        return m_pRoot.get();
    return OfType<IGUI_Container, CGUIContainer>(GetObjectA(name), eGUIOT_CONTAINER);
}
IGUI_Cursor* Panelor::GetCursor(tagString64* name)
{
    return OfType<IGUI_Cursor, CGUICursor>(GetObjectA(name), eGUIOT_CURSOR);
}
IGUI_Text* Panelor::GetText(tagString64* name)
{
    return OfType<IGUI_Text, CGUIText>(GetObjectA(name), eGUIOT_TEXT);
}

IGUI_Object* Panelor::CreateObject(eGUIOBJECTTYPE type, tagString64* parent, tagString64* name, int posZ)
{
    CGUIContainer* container = nullptr;
    // The parent is either the root under the name global or an existing container. If it is
    // missing or of another type, nothing is created and the result is null.
    if (parent && strncasecmp(parent->text, "global", 64) == 0)
        container = m_pRoot.get();
    else if (IGUI_Object* found = GetObjectA(parent); found && found->GetType() == eGUIOT_CONTAINER)
        container = static_cast<CGUIContainer*>(FromObject(found));
    if (!container)
        return nullptr;
    CGUIObject* widget = NewWidget(type, m_hSelf, m_hBatch, m_szTextFile);
    if (!widget)
    {
        RtsMessage(1, "PANELOR::CreateObject", "Unknown object type in ini-file: %d", int(type));
        return nullptr;
    }
    // Zero-filled, so a null name gives an empty one and a full 63-character copy is still
    // terminated.
    char text[64] = {};
    if (name)
        std::memcpy(text, name->text, 63);
    widget->SetName(text);
    widget->SetPosZ(posZ);
    container->Add(widget);
    return widget;
}

bool Panelor::RegisterCallback(DWORD mask, DWORD group, Handle receiver)
{
    // Group 0 means messages from this object itself; other groups belong to widgets. Registering
    // the same pair twice adds two entries, and the receiver is then called twice for each
    // message.
    if (group == 0)
    {
        m_Callbacks.push_back({mask, receiver});
        return true;
    }
    return m_pRoot->RegisterCallback(mask, group, receiver);
}

bool Panelor::UnRegisterCallback(DWORD mask, DWORD group, Handle receiver)
{
    if (group != 0)
        return m_pRoot->UnRegisterCallback(mask, group, receiver);
    // Removes one entry, and only when mask and receiver both match exactly: an entry made with
    // mask 0x3 is not found with 0x1.
    for (auto it = m_Callbacks.begin(); it != m_Callbacks.end(); ++it)
        if (it->mask == mask && it->receiver == receiver)
        {
            m_Callbacks.erase(it);
            return true;
        }
    return false;
}

// Gives a null handle when the object set as player has no ISCO_Player interface, even though
// m_hPlayer remembers it.
Handle Panelor::GetPlayer()
{
    return m_pPlayer ? m_hPlayer : Handle();
}

bool Panelor::SetDragObject(Handle object, const char* bitmap)
{
    return m_pRoot->SetDragObject(object, bitmap);
}

IGUI_Object* Panelor::GetDragObject()
{
    return m_pRoot->GetDragObject();
}

IGUI_Object* Panelor::GetFirstObject(DWORD group)
{
    return m_pRoot->GetFirstByGroup(group);
}

IGUI_Object* Panelor::GetNextObject(IGUI_Object* previous)
{
    return m_pRoot->GetNextByGroup(previous);
}

// ---- life cycle ------------------------------------------------------------------------------

void Panelor::AfterLoad()
{
    RtsObject::AfterLoad();
    // The root gets the loaded GUI size before the import puts widgets into it.
    m_pRoot->SetRect(0, 0, m_iGuiWidth, m_iGuiHeight);
    // Without a description file the root stays empty and CreateObject can still fill it.
    if (m_szDescFile[0])
        CGUIFileImport::Import(m_szDescFile, m_szTextFile, m_pRoot.get(), m_hSelf, m_hBatch, nullptr);
    CenterMouse();
    m_bFreeLook = !m_bCursorModeAvailable;
    if (!g_pRTS)
        return;
    Guarded(kSource, "Panelor::AfterLoad (InitItemHandler)",
            [&]
            {
                const int count = g_pRTS->GetChildCount(m_hSelf);
                std::vector<GUID> kids(size_t(std::max(count, 0)));
                if (count > 0)
                    g_pRTS->GetChildren(m_hSelf, kids.data(), count);
                // The first child that has an item handler is used and the others are ignored. Its
                // reference is kept in m_pItemHandler until OnBeforeDelete, and one from an
                // earlier call is given back first.
                for (const GUID& g : kids)
                    if (auto* handler = Query<ISCO_ItemHandler>(Handle(g), ID_ISCO_ItemHandler))
                    {
                        if (m_pItemHandler)
                            m_pItemHandler->ReleaseInterface();
                        m_pItemHandler = handler;
                        m_hItemHandler = Handle(g);
                        handler->InitItemHandler(m_hSelf);
                        break;
                    }
            });
}

void Panelor::OnBeforeDelete()
{
    // Each pointer is cleared once its reference is given back, so later code that tests it finds
    // null. This happens before the base class does its own part of the deletion.
    if (m_pPlayer)
        m_pPlayer->ReleaseInterface();
    m_pPlayer = nullptr;
    ReleaseDragScript();
    if (m_pItemHandler)
        m_pItemHandler->ReleaseInterface();
    m_pItemHandler = nullptr;
    RtsObject::OnBeforeDelete();
}

int Panelor::Serialize(IClassStorage* storage)
{
    // The order of the fields is the storage format. Saving writes every current field, while
    // loading skips those the stored version did not have yet: a version 3 stream has the
    // roll-over time and cursor mode, but no throw times, which keep their present values.
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading() != 0;
    const int stored = version.GetVersion();
    if (loading && stored > Version)
        return 0;
    CDynString desc(m_szDescFile), text(m_szTextFile);
    if (!desc.Serialize(storage) || !text.Serialize(storage))
        return 0;
    // Streams before version 4 hold one more string at this place. It is read and thrown away so
    // that the following fields line up.
    if (loading && stored < 4)
    {
        CDynString dropped;
        if (!dropped.Serialize(storage))
            return 0;
    }
    Handle player = GetPlayer();
    if (!m_hBatch.Serialize(storage) || !player.Serialize(storage) || !m_hConfig.Serialize(storage) ||
        !m_fSensitivity.Serialize(storage) || !m_iGuiWidth.Serialize(storage) || !m_iGuiHeight.Serialize(storage))
        return 0;
    if ((!loading || stored > 1) && !Transfer(storage, m_dwRollOverTime))
        return 0;
    if (!loading || stored >= 3)
    {
        if (!Transfer(storage, m_bCursorModeAvailable))
            return 0;
    }
    else
        m_bCursorModeAvailable = true;
    if ((!loading || stored > 4) && !Transfer(storage, m_dwMinThrow))
        return 0;
    if ((!loading || stored > 5) && !Transfer(storage, m_dwMaxThrow))
        return 0;
    if (loading)
    {
        // A name of 256 characters or more does not fit and becomes empty instead of being cut to
        // the name of some other file.
        std::snprintf(m_szDescFile, sizeof(m_szDescFile), "%s",
                      std::strlen(desc.GetString()) < 256 ? desc.GetString() : "");
        std::snprintf(m_szTextFile, sizeof(m_szTextFile), "%s",
                      std::strlen(text.GetString()) < 256 ? text.GetString() : "");
        // The setter takes the 16 GUID bytes of an object reference, not a Handle object.
        _GUID playerGuid = player.Get();
        SetPlayer(&playerGuid);
        // The mode is derived and not stored, so it has to be set again from the loaded value.
        m_bFreeLook = !m_bCursorModeAvailable;
    }
    return RtsObject::Serialize(storage);
}

bool Panelor::OnCopyObject(Handle& copy)
{
    auto* rts = Query<ISCO_RtsObject>(copy, ID_ISCO_RtsObject);
    if (!rts)
        return false;
    auto* other = static_cast<Panelor*>(static_cast<RtsObject*>(rts));
    if (other->GetClassGUID() == GetClassGUID())
    {
        // Copies this class's own attributes through their getters and setters, leaving the base
        // attributes to RtsObject. Going through SetPlayer makes the copy query its own player
        // interface, where copying the pointer would leave two objects with one reference.
        Attribute row{};
        // Has to hold the largest attribute value; the file names need up to 256 bytes.
        char buffer[512];
        for (DWORD i = 0; ClassAttributes(this, i, &row, nullptr, false); ++i)
            if (row.get && row.set && row.get(this, buffer))
                row.set(other, buffer);
    }
    other->ReleaseInterface();
    return RtsObject::OnCopyObject(copy);
}

bool Panelor::QueryInterface(DWORD interfaceId, void** out)
{
    switch (interfaceId)
    {
    case ID_ISCO_GUI:
        // The cast comes before the conversion to void* because each interface base can lie at a
        // different address within the object, and Query turns the pointer straight back into the
        // interface type.
        return OfferInterface(static_cast<ISCO_GUI*>(this), out);
    case ID_ISCO_SzenarixFeedback:
        return OfferInterface(static_cast<ISCO_SzenarixFeedback*>(this), out);
    case ID_ISCO_AssetInfo:
        return OfferInterface(static_cast<ISCO_AssetInfo*>(this), out);
    case ID_ISCO_Pause:
        return OfferInterface(static_cast<ISCO_Pause*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void Panelor::ReleaseInterface()
{
    // Interfaces handed out by QueryInterface, ISCO_GUI among them, release through this one
    // function, so they share the object's single count.
    RtsObject::ReleaseInterface();
}

bool Panelor::GetAssetInfo(AssetInfoCallback callback)
{
    Guarded(kSource, "Panelor::GetAssetInfo",
            [&]
            {
                if (!callback)
                    return;
                tagASSETINFO info{};
                info.dwKind = 6;
                if (m_szDescFile[0])
                {
                    std::snprintf(info.szName, sizeof(info.szName), "%s", m_szDescFile);
                    callback(info);
                    // Gets the callback but no container, the reverse of the call in AfterLoad,
                    // which passes the root and no callback.
                    CGUIFileImport::Import(m_szDescFile, m_szTextFile, nullptr, m_hSelf, m_hBatch, callback);
                }
                if (m_szTextFile[0])
                {
                    std::snprintf(info.szName, sizeof(info.szName), "%s", m_szTextFile);
                    callback(info);
                }
            });
    return false;
}

const char* Panelor::GetDefaultScriptName(int index, char*)
{
    // An index outside the table gives an empty string, not null, so the result can be used
    // without a test.
    return index >= 0 && index < int(std::size(s_TemplateNames)) ? s_TemplateNames[index] : "";
}

const char* Panelor::GetDefaultScriptCode(int index, char*)
{
    return index >= 0 && index < int(std::size(s_TemplateCodes)) ? s_TemplateCodes[index] : "";
}

// ---- attributes --------------------------------------------------------------------------------

namespace
{
bool FileOut(void* value, const char* field)
{
    return CopyAttributeOut(value, field, 256);
}
// An overlong name is stored as the empty string and refused.
bool FileIn(char* field, void* value)
{
    if (!value)
        return false;
    const char* text = static_cast<const char*>(value);
    // At most 256 bytes are looked at, so an unterminated value is not read further. 255
    // characters are the longest that fit with the terminator.
    if (strnlen(text, 256) > 255)
    {
        field[0] = 0;
        return false;
    }
    std::snprintf(field, 256, "%s", text);
    return true;
}

bool GetTextFileX(RtsObject* o, void* v)
{
    return FileOut(v, Self(o)->m_szTextFile);
}
bool GetDescFileX(RtsObject* o, void* v)
{
    return FileOut(v, Self(o)->m_szDescFile);
}
bool GetPlayerX(RtsObject* o, void* v)
{
    return HandleOut(v, Self(o)->GetPlayer());
}
} // namespace

bool Panelor::SetTextFile(void* value)
{
    return FileIn(m_szTextFile, value);
}

bool Panelor::SetDescFile(void* value)
{
    return FileIn(m_szDescFile, value);
}

bool Panelor::SetPlayer(void* value)
{
    Handle h;
    // A value that cannot be read leaves the old player in place.
    if (!HandleIn(h, value))
        return false;
    if (m_pPlayer)
        m_pPlayer->ReleaseInterface();
    m_pPlayer = Query<ISCO_Player>(h, ID_ISCO_Player);
    // The handle is kept even when the query found no player interface, and the setter still
    // reports success. Code that needs the player tests m_pPlayer or calls GetPlayer.
    m_hPlayer = h;
    return true;
}

bool Panelor::SetCursorModeAvailable(void* value)
{
    if (!CopyAttributeIn(&m_bCursorModeAvailable, value, 1))
        return false;
    // Takes effect at once but, unlike ApplyMode, leaves the cursor where it is.
    m_bFreeLook = !m_bCursorModeAvailable;
    return true;
}

bool Panelor::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // OnCopyObject walks this table too, so a new row with a getter and a setter is also copied
    // between objects. Rows that name a member read or write it directly; those with a Set
    // function are for values that need a check or further updating, such as the player interface.
    static const Attribute table[] = {
        {DT_FILENAME, 1, "TextFile", true, true, true, GetTextFileX, SetRow<&Panelor::SetTextFile>},
        {DT_FILENAME, 1, "DescFile", true, true, true, GetDescFileX, SetRow<&Panelor::SetDescFile>},
        {DT_SCO, 1, "BatchMsgCallback", true, true, true, GetRow<&Panelor::m_hBatch>, SetRow<&Panelor::m_hBatch>},
        {DT_SCO, 1, "Player", true, true, true, GetPlayerX, NotifyRow<&Panelor::SetPlayer, "Player">},
        {DT_SCO, 1, "Config", true, true, true, GetRow<&Panelor::m_hConfig>, SetRow<&Panelor::m_hConfig>},
        {DT_DWORD, 1, "RollOverReactionTime", true, true, true, GetRow<&Panelor::m_dwRollOverTime>,
         SetRow<&Panelor::m_dwRollOverTime>},
        {DT_FLOAT, 1, "MouseMoveSensitivity", false, false, true, GetRow<&Panelor::m_fSensitivity>,
         SetRow<&Panelor::m_fSensitivity>},
        {DT_INT, 1, "GuiResX", false, false, true, GetRow<&Panelor::m_iGuiWidth>, SetRow<&Panelor::m_iGuiWidth>},
        {DT_INT, 1, "GuiResY", false, false, true, GetRow<&Panelor::m_iGuiHeight>, SetRow<&Panelor::m_iGuiHeight>},
        {DT_BOOL, 1, "CursorModeAvailable", true, true, true, GetRow<&Panelor::m_bCursorModeAvailable>,
         NotifyRow<&Panelor::SetCursorModeAvailable, "CursorModeAvailable">},
        {DT_DWORD, 1, "MinThrowTime", true, true, true, GetRow<&Panelor::m_dwMinThrow>, SetRow<&Panelor::m_dwMinThrow>},
        {DT_DWORD, 1, "MaxThrowTime", true, true, true, GetRow<&Panelor::m_dwMaxThrow>, SetRow<&Panelor::m_dwMaxThrow>},
    };
    // RtsObject's own attribute function is passed along for the case that withBases asks for the
    // inherited rows as well.
    return WalkAttributes(table, std::size(table), "Panelor", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Panelor::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Panelor::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Starts at the base class, so index 0 is the first inherited row and not TextFile.
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

// ---- the factory -----------------------------------------------------------------------------

PanelorFactory::PanelorFactory() : RtsObjectFactory("Panelor") {}

int PanelorFactory::Serialize(IClassStorage* storage)
{
    // Stores the class version only; the objects write their own data in Panelor::Serialize.
    CSCOVersion version(Panelor::Version);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* PanelorFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Returns null when there is no memory for the object itself. Allocations inside the
    // constructor can still throw.
    return new (std::nothrow) Panelor(objectGUID, classGUID, descriptor);
}

_GUID PanelorFactory::GetClassGUID()
{
    return CLSID_Panelor;
}

CSCOVersion PanelorFactory::GetSCOVersion()
{
    return CSCOVersion(Panelor::Version);
}

const char* PanelorFactory::GetSCOGroup(DWORD i)
{
    return GroupAt(s_Groups, i);
}
