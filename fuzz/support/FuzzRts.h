// The runtime a loader sees in a fuzz run: the test runtime's stubs, a file manager that holds the
// fuzzer's input as its one file, and a message channel that counts what it is told (and prints it
// when LUDEX_FUZZ_VERBOSE is set), so that millions of runs keep no growing log.
#pragma once

#include "FakeRts.h"
#include "MemFileManager.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz
{
class FuzzRts : public FakeRts
{
public:
    aktenhof_test::MemFileManager files;
    int refusals = 0; // messages of level 1 and 2 since the last Reset
    int messageCount = 0;

    FuzzRts() { m_bVerbose = std::getenv("LUDEX_FUZZ_VERBOSE") != nullptr; }

    // Puts the input in the file manager under `name`; no file of that name may be open.
    // Each input begins by holding its files: the feedback of the last one is dropped here.
    void Hold(const std::string& name, const std::uint8_t* data, std::size_t size)
    {
        files.Add(name, std::vector<std::uint8_t>(data, data + size));
        feedback.changes.clear();
        feedback.events.clear();
    }
    void Reset()
    {
        refusals = 0;
        messageCount = 0;
    }

    void Message(int level, const char* source, const char* format, ...) override
    {
        ++messageCount;
        if (level == 1 || level == 2)
            ++refusals;
        if (!m_bVerbose)
            return;
        char text[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format ? format : "", args);
        va_end(args);
        std::fprintf(stderr, "%d %s: %s\n", level, source ? source : "", text);
    }
    IAktenhof* GetFileManager() override { return &files; }

private:
    bool m_bVerbose = false;
};

// The input as a reader of little-endian pieces; past the end it gives zeros.
class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t U8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::uint32_t U32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(U8()) << (8 * i);
        return v;
    }
    const std::uint8_t* Rest() const { return m_data + m_pos; }
    std::size_t Left() const { return m_size - m_pos; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};
} // namespace fuzz
