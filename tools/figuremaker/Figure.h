// The figure description: a text file, one statement a line ('#' starts a comment), that names
// the meshes (Wavefront OBJ files) and textures (BMP or TGA files) of an animated figure and
// sorts its poses into categories, phases and cells; docs/figures.md describes it. The figure
// compiler turns it into a TANM animation file (".anp"). A motion table names, for the kinds of
// motion of the motion object, the phases of a figure that play them and the phases that lead
// from one to another; it becomes a phase transition matrix file (".mtx").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace figuremaker
{
// What a compiled figure holds, as the compiler counted it.
struct FigureSummary
{
    struct Phase
    {
        std::string name;
        std::uint32_t id = 0;     // category << 28 | phase << 16
        std::uint32_t length = 0; // ms, the last cell's end time
        std::vector<std::uint32_t> cellEnds;
    };
    struct Category
    {
        std::string name;
        std::vector<Phase> phases;
        std::vector<double> lodDistances;
    };
    std::vector<Category> categories;
    std::size_t textures = 0;
    std::size_t vertices = 0; // of each mesh, with a filler when the count is a multiple of 256
    std::size_t triangles = 0;
    float min[3] = {0, 0, 0}, max[3] = {0, 0, 0}; // of the first category's base mesh, model units
};

// Reads a figure description (its meshes and textures from files beside it) and compiles it;
// false with "file:line: reason" (or the mesh file's own line) in error.
bool CompileFigure(const std::string& path, std::vector<std::uint8_t>* anp, FigureSummary* summary, std::string* error);
// The same from the text of a description; files are looked up in folder.
bool CompileFigureText(const std::string& text, const std::string& name, const std::string& folder,
                       std::vector<std::uint8_t>* anp, FigureSummary* summary, std::string* error);

// Reads a motion table against the summary of its figure and compiles it into a transition
// matrix file; false with "file:line: reason" in error.
bool CompileMotionTable(const std::string& text, const std::string& name, const FigureSummary& figure,
                        std::vector<std::uint8_t>* mtx, std::string* error);

// Writes bytes to path through a file beside it, so that a failed run leaves no half file.
bool WriteWhole(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string* error);
bool ReadWhole(const std::string& path, std::string* text, std::string* error);
} // namespace figuremaker
