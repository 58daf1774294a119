// Every line goes to the console named after the current script object; without a feedback
// channel (the player) the dumps do nothing.
#include "RezitaDump.h"

#include "RezitaFrame.h"

#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_RtsObject.h>
#include <SCOInterfacePtr.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
const char* const Source = "Rezita.dll";
// Longest label, in characters, that the labelled dumps print; the precision in their formats cuts
// whatever is longer.
constexpr int LabelLength = 255;
constexpr int StringLineSize = 4096;
// A script's error text may fill most of the 1200 byte line in ErrorMessage, leaving 1199 - 900 -
// 3 = 296 characters for the console name in front of it.
constexpr int ErrorTextLength = 900;
constexpr DWORD LabelColour = 0x806000;

// Asked for again at each use, because SetVerbano can change the current script object between two
// dumps.
const char* ConsoleName()
{
    return GetObjectName(CurrentScriptObject());
}

// A missing value and a value without text both become the empty text, so the formats below never
// get a null pointer for %s.
const char* TextOf(const ScriptStringValue* value)
{
    return value && value->text ? value->text : "";
}

const char* TextOf(const char* text)
{
    return text ? text : "";
}

// Without a feedback channel the text is dropped; the channel is looked up at each call because
// InitRezita can set another one.
void Line(const char* text)
{
    if (ISCOFeedback* feedback = RezitaFeedback())
        feedback->PrintLine(ConsoleName(), text);
}

// The attribute makes the compiler check the arguments against the format. It stands on a
// declaration of its own because GCC does not take it in this position on a definition.
void LineF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LineF(const char* format, ...)
{
    // Tested before the formatting, so a dump costs next to nothing when nobody listens.
    if (!RezitaFeedback())
        return;
    char line[StringLineSize];
    va_list args;
    va_start(args, format);
    // vsnprintf ends the text within the buffer: output beyond 4095 characters is cut, never
    // written past the end.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Line(line);
}

// Compares the whole object byte by byte with a value-initialised one, without asking the runtime
// whether such an object exists.
bool IsNull(const tagSCO& object)
{
    const tagSCO null{};
    return std::memcmp(&object, &null, sizeof object) == 0;
}

// The object's own name; null when it does not answer as an object.
const char* NameOf(const tagSCO& object)
{
    CSCOInterfacePtr<ISCO_RtsObject> rtsObject{Handle(object)};
    if (!rtsObject)
        return nullptr;
    const char* name = nullptr;
    rtsObject->GetObjectName(&name);
    return name ? name : "";
}

// The console is opened anew, wide enough for the rows, before every vector and matrix.
void BeginBlock(ISCOFeedback* feedback, const char* label)
{
    const char* console = ConsoleName();
    feedback->CloseConsole(console);
    feedback->OpenConsole(console, 256, 64);
    if (!label)
        return;
    // The colour applies to the label alone; it is put back to 0 so that the number rows after it
    // print in the normal colour.
    feedback->SetTextColor(console, LabelColour);
    feedback->PrintLine(console, label);
    feedback->SetTextColor(console, 0);
}

void VectorDump(const float* v, const char* label)
{
    ISCOFeedback* feedback = RezitaFeedback();
    if (!feedback)
        return;
    BeginBlock(feedback, label);
    LineF("[Vector (x,y,z)] %f, %f, %f", v[0], v[1], v[2]);
}

// Expects nine floats, three to a row: row 2 prints m[6], m[7] and m[8].
void MatrixDump(const float* m, const char* label)
{
    ISCOFeedback* feedback = RezitaFeedback();
    if (!feedback)
        return;
    BeginBlock(feedback, label);
    for (int row = 0; row < 3; ++row)
        LineF("[Vector%d (x,y,z)] %f, %f, %f", row, m[row * 3], m[row * 3 + 1], m[row * 3 + 2]);
}

// Depends on the runtime alone, so script errors reach the log even when there is no feedback
// channel. At most length bytes of text are read, which lets callers pass a buffer without a
// terminator.
void ErrorMessage(const char* text, int length)
{
    IRTS* rts = RezitaRuntime();
    if (!rts)
        return;
    char line[1200];
    std::snprintf(line, sizeof line, "%s - %.*s", ConsoleName(), length, text);
    // The finished line goes through "%s", so a percent sign in a script's text is not taken as a
    // format.
    rts->Message(2, Source, "%s", line);
}

// The moment this library was built, in the form ctime gives.
void BuildTimeStamp(char* out, std::size_t size)
{
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    char month[4] = {};
    std::tm when{};
    // __DATE__ has the form "Mar  5 2024": a month name, a day padded with a blank and the full
    // year.
    std::sscanf(__DATE__, "%3s %d %d", month, &when.tm_mday, &when.tm_year);
    std::sscanf(__TIME__, "%d:%d:%d", &when.tm_hour, &when.tm_min, &when.tm_sec);
    const char* found = std::strstr(months, month);
    // Each name takes three letters, so the offset divided by three is the month counted from 0:
    // "Mar" is found at 6, which gives 2.
    when.tm_mon = found ? static_cast<int>(found - months) / 3 : 0;
    when.tm_year -= 1900;
    // A negative value leaves it to mktime to work out whether daylight saving time applies.
    when.tm_isdst = -1;
    std::mktime(&when); // fills in the weekday
    std::strftime(out, size, "%a %b %e %H:%M:%S %Y", &when);
}
} // namespace

extern "C"
{
    void rz_DumpChar(rzChar value)
    {
        LineF("%c", static_cast<char>(value));
    }
    void rz_DumpText32(const char* text)
    {
        // The precision is one less than the buffer size, so a 32 byte text without a NUL is still
        // not read past its end. The 64 and 256 byte forms follow the same rule.
        LineF("%.31s", TextOf(text));
    }
    void rz_DumpText64(const char* text)
    {
        LineF("%.63s", TextOf(text));
    }
    void rz_DumpText256(const char* text)
    {
        LineF("%.255s", TextOf(text));
    }
    void rz_DumpString(const ScriptStringValue* value)
    {
        LineF("'%s'", TextOf(value));
    }
    void rz_DumpInt(rzInt value)
    {
        // Shows the same 32 bits twice: -1 prints as "-1 [0xffffffff]".
        LineF("%d [0x%08x]", value, static_cast<DWORD>(value));
    }
    void rz_DumpLong(rzInt value)
    {
        LineF("%d", value);
    }
    void rz_DumpDword(DWORD value)
    {
        LineF("%ul (0x%x)", value, value);
    }
    void rz_DumpFloat(float value)
    {
        LineF("%lf", static_cast<double>(value));
    }
    void rz_DumpBool(rzBool value)
    {
        Line(value ? "true" : "false");
    }

    void rz_DumpSCO(tagSCO object)
    {
        // Leaves before the object is asked for its name, since the answer could not be shown.
        if (!RezitaFeedback())
            return;
        if (IsNull(object))
            return Line("Dump: SCO-Value is NULL");
        const char* name = NameOf(object);
        if (!name)
        {
            // This failure goes to the runtime's log and leaves the console without a line; the
            // null object above is reported on the console instead.
            if (IRTS* rts = RezitaRuntime())
                rts->Message(2, Source, "%s", "ISCO_RtsObject-Failure in Dump_SCO");
            return;
        }
        Line(name);
    }

    void rz_DumpVector(const ScriptVector* v)
    {
        VectorDump(&v->x, nullptr);
    }
    void rz_DumpMatrix(const ScriptMatrix* m)
    {
        MatrixDump(m->m, nullptr);
    }

    void rz_DumpCoordSystem(const ScriptCoordSystem* cs)
    {
        // The twelve floats are an offset of three followed by a matrix of nine, hence the + 3 for
        // the second part.
        VectorDump(cs->c, "Offset->");
        MatrixDump(cs->c + 3, "Transform->");
    }

    void rz_DumpLabelFloat(const ScriptStringValue* label, float value)
    {
        LineF("%.*s %f", LabelLength, TextOf(label), static_cast<double>(value));
    }
    void rz_DumpLabelInt(const ScriptStringValue* label, rzInt value)
    {
        LineF("%.*s %d", LabelLength, TextOf(label), value);
    }
    void rz_DumpLabelDword(const ScriptStringValue* label, DWORD value)
    {
        LineF("%.*s %u", LabelLength, TextOf(label), value);
    }
    void rz_DumpLabelBool(const ScriptStringValue* label, rzBool value)
    {
        LineF("%.*s %s", LabelLength, TextOf(label), value ? "true" : "false");
    }
    void rz_DumpLabelString(const ScriptStringValue* label, const ScriptStringValue* value)
    {
        LineF("%.*s %s", LabelLength, TextOf(label), TextOf(value));
    }

    // An object that does not answer with its name shows as the name table does show it.
    void rz_DumpLabelSCO(const ScriptStringValue* label, tagSCO object)
    {
        // LineF makes the same test, but its arguments are worked out first, and NameOf would
        // already have called into the object.
        if (!RezitaFeedback())
            return;
        const char* name = IsNull(object) ? "SCO is NULL" : NameOf(object);
        LineF("%.*s %.63s", LabelLength, TextOf(label), name ? name : "unknown");
    }

    void rz_ErrorMessageString(const ScriptStringValue* text)
    {
        ErrorMessage(TextOf(text), ErrorTextLength);
    }
    void rz_ErrorMessageText(const char* text)
    {
        // One less than the 256 bytes of a script text buffer, so an unterminated one is not
        // overrun.
        ErrorMessage(TextOf(text), 255);
    }

    // Empties the current script object's console and puts the cursor back to the start, so the
    // next dump begins at the top.
    void rz_ClearDump()
    {
        if (ISCOFeedback* feedback = RezitaFeedback())
        {
            feedback->ClearConsole(ConsoleName());
            feedback->SetCursor(ConsoleName(), 0, 0);
        }
    }

    void rz_DumpTimeStamp()
    {
        ISCOFeedback* feedback = RezitaFeedback();
        if (!feedback)
            return;
        char stamp[64];
        BuildTimeStamp(stamp, sizeof stamp);
        feedback->Print(ConsoleName(), "TimeStamp of Rezita.dll: ");
        feedback->PrintLine(ConsoleName(), stamp);
    }
}

// Each REZITA_FUNCTION entry in the included list becomes an alias of its body; the result and
// parameter columns are not used in this expansion.
#define REZITA_FUNCTION(name, body, result, params) REZITA_ALIAS(name, body)
#include "DumpExports.def"
