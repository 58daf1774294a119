// The host's error texts read the input as "Ludex\ErrorMessages.txt" through the file manager,
// as the host does at start-up, and every error box text is then built from them.
#include "ErrorTexts.h"
#include "FuzzRts.h"

#include <string>

namespace
{
fuzz::FuzzRts* g_rts = nullptr;
volatile std::size_t g_sink = 0;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_rts = new fuzz::FuzzRts;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    g_rts->Hold("Ludex\\ErrorMessages.txt", data, size);
    CErrorTexts texts;
    texts.Load(&g_rts->files);
    for (int code = -1; code <= CErrorTexts::kLastCode + 1; ++code)
    {
        std::u16string box;
        if (texts.BoxText(code, &box))
            g_sink = g_sink + box.size() + CErrorTexts::ToUtf8(box.c_str()).size();
    }
    for (int i = 0; i < CErrorTexts::kEntryCount; ++i)
        if (const char16_t* entry = texts.Entry(i))
            g_sink = g_sink + CErrorTexts::ToUtf8(entry).size();
    return 0;
}
