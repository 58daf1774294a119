// An input recording: the keyboard and mouse events of a run as a text file, one event a line,
// stamped with the milliseconds of game time since the first frame that asked for input. The
// input handler plays one in place of the devices (LUDEX_INPUT_PLAY) or writes one while a person
// plays (LUDEX_INPUT_RECORD); docs/input-recordings.md describes the lines.
#pragma once

#include "IEingabor.h"

#include <cstdio>
#include <string>
#include <vector>

// One recorded event: its stamp and the event as the frame hands it out (its time is the clock's
// at hand-out and not part of the recording).
struct SRecordedEvent
{
    DWORD stamp = 0;
    SInputEvent event{};
};

class CInputRecording
{
public:
    // Reads a recording; false with "file:line: reason" in error for a line that is not an event,
    // a stamp earlier than the line before, or a file that cannot be read.
    static bool Read(const std::string& path, std::vector<SRecordedEvent>* events, std::string* error);
    // Reads the text of a recording; name stands for the file in the error.
    static bool Parse(const std::string& text, const std::string& name, std::vector<SRecordedEvent>* events,
                      std::string* error);
    // One event as a line of a recording, without its line end; empty for an event that no
    // line can hold.
    static std::string Format(const SRecordedEvent& recorded);
    // The name of a DirectInput key code in a recording (the system's name of the key, or the
    // code in hexadecimal); 0 from KeyCode for a name that is neither.
    static std::string KeyName(DWORD dik);
    static DWORD KeyCode(const std::string& name);
};

// The writing side: a file opened once, a line appended for each event and flushed with every
// frame, so that a run that ends hard keeps what was played up to its last frame.
class CInputRecorder
{
public:
    CInputRecorder() = default;
    ~CInputRecorder() { Close(); }
    CInputRecorder(const CInputRecorder&) = delete;
    CInputRecorder& operator=(const CInputRecorder&) = delete;

    bool Open(const std::string& path, std::string* error);
    bool IsOpen() const { return m_file != nullptr; }
    void Write(const std::vector<SRecordedEvent>& events);
    void Close();

private:
    std::FILE* m_file = nullptr;
};
