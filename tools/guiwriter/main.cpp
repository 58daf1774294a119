// guiwriter <folder>: writes a small GUI description ("gui.ini") and its text file ("gui.txt").
#include "GuiWriter.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: guiwriter <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string ini = guiwriter::Description({
        {"ObjectGroups", {{"Label", "500"}}},
        {"Hello", {{"type", "text"}, {"rect", "100,50,300,24"}, {"visible", "1"}, {"textkey", "HELLO"},
                   {"ObjectGroup", "Label"}}},
        {"OkButton", {{"type", "button"}, {"rect", "400,600,128,32"}, {"visible", "1"}}},
    });
    const auto text = guiwriter::TextFile({{"HELLO", u"Hello"}});
    FILE* f = std::fopen((folder + "/gui.ini").c_str(), "wb");
    if (!f)
        return 1;
    std::fwrite(ini.data(), 1, ini.size(), f);
    std::fclose(f);
    f = std::fopen((folder + "/gui.txt").c_str(), "wb");
    if (!f)
        return 1;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return 0;
}
