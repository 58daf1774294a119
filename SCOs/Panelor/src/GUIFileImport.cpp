/*
 * Builds a tree of GUI widgets from a description text made of bracketed sections with key=value
 * lines, and looks up wide strings for text widgets in a separate key=value file. Both paths load
 * the file through ReadWholeFile and split its lines with NextPair, which is a template so that it
 * serves bytes and UTF-16 alike. Import makes one pass: it gathers a section into a map, creates
 * the widget, fills in its properties and adds it to a parent. Because nothing is resolved later,
 * a container or the object groups must come before the sections that refer to them.
 */
#include "GUIFileImport.h"
#include "GUIWidgets.h"

#include <IAktenhof.h>
#include <IMFile.h>
#include <IRTS.h>
#include <RtsMessage.h>

#include <plat/Font.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <strings.h>
#include <utility>
#include <vector>

namespace
{
constexpr const char* kSource = "Panelor";

// The cast matters: a char above 127 may be negative, and std::tolower is undefined for such
// values other than EOF.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One key=value line of a section body, by the rules shared with the text file; the position is
// left at the start of the next line. False at a "[" (the section ends) or the end.
template <typename Char>
bool NextPair(const std::basic_string<Char>& text, size_t& pos, std::basic_string<Char>& key,
              std::basic_string<Char>& value)
{
    for (;;)
    {
        // Also swallows blank lines and indentation, so a "[" counts as a section start when it is
        // the first visible character of a line.
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
        if (pos >= text.size() || text[pos] == '[')
            return false;
        const size_t start = pos;
        // A "[" further along the key ends the scan without a "=", so a line like "ab[c]=1" is
        // dropped and the section goes on. A key may have up to 255 characters; with more, the
        // scan stops short of the "=" and the line is dropped too.
        while (pos < text.size() && pos - start < 255 && text[pos] != '=' && text[pos] != '[' && text[pos] != '\r' &&
               text[pos] != '\n' && text[pos] != 0)
            ++pos;
        const bool hasValue = pos < text.size() && text[pos] == '=';
        key.assign(text, start, pos - start);
        if (hasValue)
        {
            // The value may itself contain "=" or "[", and is cut at 255 characters. Blanks are
            // not trimmed on either side of the "=": "posz = 5" yields the key "posz " with a
            // trailing space, which a lookup of "posz" does not match.
            const size_t v = ++pos;
            while (pos < text.size() && pos - v < 255 && text[pos] != '\r' && text[pos] != '\n')
                ++pos;
            value.assign(text, v, pos - v);
        }
        // The rest of an overlong or keyless line is skipped.
        while (pos < text.size() && text[pos] != '\n')
            ++pos;
        if (hasValue && !key.empty())
            return true;
    }
}

struct Section
{
    std::map<std::string, std::string> keys; // lower-case key -> value

    // Flags are read by presence, not by value: "visible=0" still counts as visible, while a bare
    // "visible" without "=" never reaches the map. The lookup is exact, so callers must pass
    // lower-case names.
    bool Has(const char* key) const { return keys.count(key) != 0; }
    // Never null: a missing key gives an empty string. Otherwise the pointer refers to the map's
    // own string and is good only while the section lives and the entry is unchanged.
    const char* Get(const char* key) const
    {
        const auto it = keys.find(key);
        return it == keys.end() ? "" : it->second.c_str();
    }
    // A missing key or a value that doesn't start with a number gives 0.
    int Int(const char* key) const { return std::atoi(Get(key)); }
};

// "%ld,%ld,%ld,%ld" into ints (through longs: on this platform a long is 8 bytes).
void ExtractRect(const Section& s, const char* key, int out[4])
{
    // Cleared first, so that callers can pass uninitialised arrays and get zeros on every early
    // return.
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!s.Has(key))
        return;
    long v[4] = {};
    // Parsing goes into v, not out, to make it all or nothing: "10,20,30" converts three numbers,
    // is reported, and leaves the rectangle at 0,0,0,0 instead of half filled.
    if (std::sscanf(s.Get(key), "%ld,%ld,%ld,%ld", &v[0], &v[1], &v[2], &v[3]) != 4)
    {
        RtsMessage(2, kSource, "CGUIFileImport::ExtractRect - m_sKeyOptions='%s'", s.Get(key));
        return;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = int(v[i]);
}

// Follows the same rule as ExtractRect: both numbers or two zeros, with a message only when the
// key is there but malformed.
void ExtractPoint(const Section& s, const char* key, int out[2])
{
    out[0] = out[1] = 0;
    if (!s.Has(key))
        return;
    long v[2] = {};
    if (std::sscanf(s.Get(key), "%ld,%ld", &v[0], &v[1]) != 2)
    {
        RtsMessage(2, kSource, "CGUIFileImport::ExtractPoint - m_sKeyOptions='%s'", s.Get(key));
        return;
    }
    out[0] = int(v[0]), out[1] = int(v[1]);
}

// The numbers must agree with the eGUIOT_ constants, since Import uses the result both to create
// the widget and to pick the switch case that casts it. An unknown or missing word gives 0.
DWORD TypeOf(const char* word)
{
    static const std::pair<const char*, DWORD> types[] = {
        {"animation", 4}, {"bitmap", 3},   {"container", 2}, {"cursor", 5}, {"button", 7},
        {"text", 6},      {"checkbox", 8}, {"slider", 9},    {"hotkey", 1},
    };
    for (const auto& [name, type] : types)
        if (strcasecmp(word, name) == 0)
            return type;
    return 0;
}

// Keeps apart two cases that Get merges: "image=" yields an empty string, no image line at all
// yields null.
const char* OrNull(const Section& s, const char* key)
{
    return s.Has(key) ? s.Get(key) : nullptr;
}
} // namespace

// Leaves out untouched unless the whole read succeeds. An empty file is a success even if its base
// pointer is null.
bool ReadWholeFile(const char* name, std::string& out)
{
    IAktenhof* files = g_pRTS ? g_pRTS->GetFileManager() : nullptr;
    if (!name || !*name || !files)
        return false;
    IMFile* file = nullptr;
    if (FAILED(files->Open(name, 0, 0, &file)) || !file)
        return false;
    const char* base = nullptr;
    DWORD length = 0;
    const bool ok =
        SUCCEEDED(file->GetBaseMemPointer(&base)) && SUCCEEDED(file->GetLength(&length)) && (base || length == 0);
    // Copied before Close, because the bytes belong to the open file. The explicit length keeps
    // zero bytes, which UTF-16 text needs.
    if (ok)
        out.assign(base ? base : "", length);
    file->Close();
    return ok;
}

// False means only that the description could not be read. A malformed header, colour or font
// stops the import but still returns true, and the widgets added up to then stay in the tree. With
// a null root no widgets are made; the sections are just reported to the asset callback.
bool CGUIFileImport::Import(const char* descFile, const char* textFile, CGUIContainer* root, Handle gui, Handle batch,
                            AssetInfoCallback assets)
{
    std::string text;
    const bool read = Guarded([&] { return ReadWholeFile(descFile, text); },
                              [&]
                              {
                                  RtsMessage(2, kSource, "Exception on opening GUI Descfile");
                                  return false;
                              });
    if (!read)
        return false;
    // The buffer ends at its first zero byte, as a C string would.
    text.resize(std::strlen(text.c_str()));

    std::vector<std::pair<std::string, int>> groups;
    size_t pos = 0;
    for (;;)
    {
        // Anything ahead of the first "[" is ignored; after a section, NextPair has already
        // stopped on the next "[" or at the end.
        pos = text.find('[', pos);
        if (pos == std::string::npos)
            return true;
        const size_t nameStart = pos + 1;
        size_t end = nameStart;
        // Runs one character past the limit to tell a full name from one that is too long: 63
        // characters followed by "]" pass, 64 give a difference of 64 and fail the check below.
        while (end < text.size() && end - nameStart < 64 && text[end] != ']' && text[end] != '\r' && text[end] != '\n')
            ++end;
        if (end >= text.size() || text[end] != ']' || end == nameStart || end - nameStart > 63)
        {
            RtsMessage(2, kSource, "CGUIFileImport::ImportElement - Can't read objet name. m_dwCurPos=%u",
                       unsigned(pos));
            return true;
        }
        const std::string name = text.substr(nameStart, end - nameStart);
        pos = end + 1;

        Section s;
        std::string key, value;
        const bool isGroups = strcasecmp(name.c_str(), "ObjectGroups") == 0;
        while (NextPair(text, pos, key, value))
        {
            // The group name keeps its case here, as it is later compared without regard to case.
            if (isGroups && root)
                groups.emplace_back(key, std::atoi(value.c_str()));
            // A key repeated within a section overwrites the earlier value.
            s.keys[Lower(key)] = value;
        }

        // This branch precedes the group check, so an ObjectGroups section is reported as well. A
        // section without an image is passed on with an empty name.
        if (!root)
        {
            if (assets)
            {
                tagASSETINFO info{};
                info.dwKind = 6;
                std::snprintf(info.szName, sizeof(info.szName), "%s", s.Get("image"));
                assets(info);
            }
            continue;
        }
        if (isGroups)
            continue;

        // Colour and font are checked for every widget type, and before NewWidget, so a bad value
        // leaves no half-built widget behind. "255,128,0" becomes 255 + 128 * 256 + 0 = 33023
        // further down, with red in the lowest byte.
        int colour[3] = {};
        if (s.Has("textcolor") && std::sscanf(s.Get("textcolor"), "%d,%d,%d", &colour[0], &colour[1], &colour[2]) != 3)
        {
            RtsMessage(2, kSource, "CGUIFileImport::ImportElement - Can't read text color. m_sKeyOptions='%s'",
                       s.Get("textcolor"));
            return true;
        }
        char face[64] = {};
        int fontHeight = 0;
        // The width of 63 leaves room for the terminator in face. "Arial,14" gives the face
        // "Arial" and height 14; a face without a height converts one item and ends the import.
        if (s.Has("textfont") && std::sscanf(s.Get("textfont"), "%63[^,\n],%d", face, &fontHeight) != 2)
        {
            RtsMessage(2, kSource, "CGUIFileImport::ImportElement - Can't read text font. m_sKeyOptions='%s'",
                       s.Get("textfont"));
            return true;
        }

        // Falls back to the root when the named parent is absent, isn't a container, or is
        // "global".
        CGUIContainer* parent = root;
        const char* parentName = s.Get("container");
        if (*parentName && strcasecmp(parentName, "global") != 0)
        {
            CGUIObject* found = root->Find(parentName);
            if (found && found->GetType() == eGUIOT_CONTAINER)
                parent = static_cast<CGUIContainer*>(found);
        }
        const DWORD type = TypeOf(s.Get("type"));
        CGUIObject* widget = NewWidget(type, gui, batch, textFile);
        // A section for which no widget is created is skipped, and the import carries on with the
        // next one.
        if (!widget)
            continue;

        int rect[4], tex[4];
        ExtractRect(s, "rect", rect);
        ExtractRect(s, "texrect", tex);
        // Stays 0 when no group matches. The loop doesn't stop at a match, so of two groups with
        // the same name the later number wins.
        DWORD group = 0;
        for (const auto& [groupName, number] : groups)
            if (strcasecmp(groupName.c_str(), s.Get("objectgroup")) == 0)
                group = DWORD(number);
        widget->SetName(const_cast<char*>(name.c_str()));
        widget->SetRect(rect[0], rect[1], rect[2], rect[3]);
        widget->SetTexRect(tex[0], tex[1], tex[2], tex[3]);
        widget->SetPosZ(s.Int("posz"));
        widget->SetVisible(s.Has("visible"));
        widget->SetFreeLookOnly(s.Has("freelookonly"));
        widget->SetObjectID(DWORD(s.Int("objectid")));
        widget->SetObjectGroup(group);

        // The casts below are unchecked and rely on NewWidget having made the class that belongs
        // to this type.
        switch (type)
        {
        case eGUIOT_ANIM:
        {
            auto* a = static_cast<CGUIAnim*>(widget);
            a->SetFrameTime(DWORD(s.Int("animframetime")));
            a->SetLoop(s.Has("animloop"));
            a->SetBounce(s.Has("animbounce"));
            a->SetMouseAnim(s.Has("animmouse"));
            a->SetSound(OrNull(s, "animsound"));
            a->SetImageCount(DWORD(s.Int("animimagecount")));
            a->SetDeactivate(s.Has("animdeactivate"));
            a->SetNoAnimStart(s.Has("noanimstart"));
            a->SetBitmapFile(OrNull(s, "image"));
            break;
        }
        case eGUIOT_BITMAP:
            static_cast<CGUIBitmap*>(widget)->SetBitmapFile(OrNull(s, "image"));
            break;
        case eGUIOT_CURSOR:
        {
            auto* c = static_cast<CGUICursor*>(widget);
            int hot[2], cr[4];
            c->SetBitmapFile(OrNull(s, "image"));
            ExtractPoint(s, "cursorhotspot", hot);
            c->SetHotSpot(hot[0], hot[1]);
            c->SetFrameTime(DWORD(s.Int("animframetime")));
            c->SetImageCount(DWORD(s.Int("animimagecount")));
            ExtractRect(s, "cursorrect", cr);
            c->SetCursorRect(cr[0], cr[1], cr[2], cr[3], s.Has("cursorclick"));
            c->SetLoop(s.Has("animloop"));
            c->SetBounce(s.Has("animbounce"));
            break;
        }
        case eGUIOT_TEXT:
        {
            auto* t = static_cast<CGUIText*>(widget);
            t->SetCenter(s.Has("centertext"));
            // The section's record starts zeroed: a text without a colour is black.
            t->SetColor(COLORREF(colour[0] + colour[1] * 256 + colour[2] * 65536));
            t->SetClickable(s.Has("textclickable"));
            // A parsed font always has a non-empty face, so this test means "textfont was given";
            // otherwise the widget's font is left alone.
            if (face[0])
                t->SetFont(face, fontHeight);
            if (*s.Get("textkey"))
                t->SetTextByKey(s.Get("textkey"));
            break;
        }
        case eGUIOT_BUTTON:
        {
            auto* b = static_cast<CGUIButton*>(widget);
            b->SetFrameTime(DWORD(s.Int("animframetime")));
            b->SetSounds(OrNull(s, "buttonclicksound"), OrNull(s, "buttonreleasesound"),
                         OrNull(s, "buttonrolloversound"));
            b->m_bColorKey = s.Has("buttoncolorkey");
            // These three use Get instead of OrNull, so a missing key assigns an empty string and
            // not null.
            b->m_sClickAnim = s.Get("buttonclickanim");
            b->m_sTrigger1 = s.Get("animstarttrigger1");
            b->m_sTrigger2 = s.Get("animstarttrigger2");
            b->SetLoop(s.Has("animloop"));
            b->SetBounce(s.Has("animbounce"));
            b->SetMouseAnim(s.Has("animmouse"));
            b->SetSound(OrNull(s, "animsound"));
            b->SetImageCount(DWORD(s.Int("animimagecount")));
            b->SetBitmapFile(OrNull(s, "image"));
            break;
        }
        case eGUIOT_CHECKBOX:
        {
            auto* c = static_cast<CGUICheckBox*>(widget);
            int r[4];
            c->SetBitmapFile(OrNull(s, "image"));
            ExtractRect(s, "checktexrect", r);
            c->SetCheckTexRect(r[0], r[1], r[2], r[3]);
            break;
        }
        case eGUIOT_SLIDER:
        {
            auto* sl = static_cast<CGUISlider*>(widget);
            int knob[4], hot[4], range[2];
            sl->SetBitmapFile(OrNull(s, "image"));
            ExtractRect(s, "slidertexrect", knob);
            sl->SetSliderTexRect(knob[0], knob[1], knob[2], knob[3]);
            ExtractRect(s, "sliderhotrect", hot);
            sl->SetHotRect(hot[0], hot[1], hot[2], hot[3]);
            // A slider without a range or a step gets 0 for them, as the section's zeroed record has.
            ExtractPoint(s, "sliderrange", range);
            sl->SetRange(range[0], range[1]);
            sl->SetStep(s.Int("sliderstep"));
            break;
        }
        // Containers and hotkeys need nothing beyond the common properties set above.
        default:
            break;
        }
        // Added last, once fully set up; from then on later sections can name it as their
        // container.
        parent->Add(widget);
    }
}

bool CGUIText::LoadTextByKey(const char* key)
{
    return Guarded(
        [&]() -> bool
        {
            if (!m_pTextFile || !*m_pTextFile || !key || !*key)
                return false;
            std::string bytes;
            if (!ReadWholeFile(m_pTextFile, bytes) || bytes.size() < 2)
                return false;
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
            // Only UTF-16 little-endian with its byte order mark FF FE is accepted.
            if (p[0] != 0xFF || p[1] != 0xFE)
                return false;
            std::u16string text;
            text.reserve(bytes.size() / 2);
            // Starts behind the mark and joins low byte and high byte: 41 00 becomes 0x0041, "A".
            // An odd byte at the end is dropped.
            for (size_t i = 2; i + 1 < bytes.size(); i += 2)
                text.push_back(char16_t(p[i] | (p[i + 1] << 8)));
            // Converted once so keys can be compared as UTF-16. Unlike the description's keys,
            // this match is case-sensitive.
            const std::u16string wanted = plat::Font::FromCp1252(key);
            std::u16string k, v;
            size_t pos = 0;
            // Brackets do not end a text file: a line starting with one is skipped.
            while (pos < text.size())
            {
                if (!NextPair(text, pos, k, v))
                {
                    // NextPair doesn't move past a "[", so without this skip the loop would never
                    // end.
                    while (pos < text.size() && text[pos] != u'\n')
                        ++pos;
                    continue;
                }
                // The scan continues after a match, so if a key occurs twice the last line is the
                // one applied.
                if (k == wanted)
                {
                    SetTextW(v.c_str());
                    std::snprintf(m_szKey, sizeof(m_szKey), "%s", key);
                }
            }
            return false;
        },
        [&]() -> bool
        {
            RtsMessage(2, kSource, "Exception in CGUIText::LoadTextByKey for %s", key ? key : "");
            return false;
        });
}
