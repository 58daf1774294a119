/*
 * Compiles script text against a grammar and serialises the compiler's result into a byte vector.
 * When a script does not compile, Precompile tries growing prefixes of it to find the line to
 * report. BuiltInGrammar loads the grammar from a resource and returns null if that cannot be
 * opened, which Precompile turns into a SourceError. EmbeddedBlock only wraps a finished stream.
 */
#include "PcsfWriter.h"

#include "Authoring.h"

#include <CByteStorage.h>
#include <CCompiler.h>
#include <CPatternStruct.h>
#include <CResourceStorage.h>
#include <plat/Resource.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace pcsfwriter
{
namespace
{
bool Compiles(const std::string& text, CPatternStruct* grammar)
{
    CCompiler compiler;
    return compiler.Compile(text.c_str(), grammar) && compiler.GetRoot();
}

bool Blank(const std::string& line)
{
    const std::string t = authoring::Trim(line);
    return t.empty() || t.rfind("//", 0) == 0;
}
} // namespace

std::vector<unsigned char> Precompile(const std::string& source, const std::string& file, CPatternStruct* grammar)
{
    if (!grammar)
        throw authoring::SourceError(file, 0, "the script grammar is not available");
    // The compiler is handed c_str(), where a zero byte would end the text early.
    if (source.find('\0') != std::string::npos)
        throw authoring::SourceError(file, 0, "a script is text: this file holds a zero byte");
    CCompiler compiler;
    compiler.SetSource(source.c_str());
    if (!Blank(source) && !(compiler.Compile(source.c_str(), grammar) && compiler.GetRoot()))
    {
        // The longest run of whole lines from the top that still reads as a program ends just
        // before the statement or function that does not.
        const std::vector<authoring::Line> lines = authoring::SplitLines(source);
        std::string prefix;
        std::size_t good = 0;
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            prefix += lines[i].text + "\n";
            if (!Blank(lines[i].text) && Compiles(prefix, grammar))
                good = i + 1;
        }
        std::size_t bad = good;
        while (bad < lines.size() && Blank(lines[bad].text))
            ++bad;
        const int line = bad < lines.size() ? lines[bad].number : static_cast<int>(lines.size());
        throw authoring::SourceError(file, line,
                                     "the script does not read as a program from here on (a statement or function "
                                     "starting on this line is not complete or not of the language)");
    }
    CByteStorage stream;
    stream.OpenWrite();
    if (!compiler.Serialize(&stream))
        throw authoring::SourceError(file, 0, "the compiled script cannot be stored");
    const std::vector<BYTE>& bytes = stream.GetBytes();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

std::vector<unsigned char> EmbeddedBlock(const std::vector<unsigned char>& stream)
{
    std::vector<unsigned char> block(4 + stream.size());
    const auto n = static_cast<std::uint32_t>(stream.size());
    // Low byte first: a stream of 300 bytes starts with 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        block[i] = static_cast<unsigned char>(n >> (8 * i));
    std::copy(stream.begin(), stream.end(), block.begin() + 4);
    return block;
}

CPatternStruct* BuiltInGrammar()
{
    // The static owns the grammar, so callers must not delete it. The initialiser runs once, and a
    // failed open is remembered as null rather than tried again.
    static std::unique_ptr<CPatternStruct> s_grammar = []
    {
        auto grammar = std::make_unique<CPatternStruct>();
        CResourceStorage storage;
        storage.SetContext(0);
        if (FAILED(storage.Open(plat::MakeIntResource(101), 1)))
            return std::unique_ptr<CPatternStruct>();
        // Reading the grammar lists its rules on the standard output; a tool's output is its own.
        std::fflush(stdout);
        const int saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, 1);
        grammar->Load(&storage);
        // The listing may still sit in the stdio buffer; it has to be flushed while descriptor 1
        // points at /dev/null, or it would come out after the restore.
        std::fflush(stdout);
        if (saved >= 0)
            ::dup2(saved, 1);
        if (null >= 0)
            ::close(null);
        if (saved >= 0)
            ::close(saved);
        storage.Close();
        return grammar;
    }();
    return s_grammar.get();
}
} // namespace pcsfwriter
