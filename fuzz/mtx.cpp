// The phase transition matrix reads the input as a .mtx file through the file manager, as a
// motion object does, and answers the questions a motion object asks of every phase it names.
#include "FuzzRts.h"
#include "TransMatrix.h"

namespace
{
fuzz::FuzzRts* g_rts = nullptr;
// Volatile, so the compiler has to keep the reads of the phase lists that feed it.
volatile DWORD g_sink = 0;
// Stands in for a random source, so that the same input takes the same path on every run and a
// finding can be repeated.
int Zero()
{
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_rts = new fuzz::FuzzRts;
    g_rts->SetAsRuntime();
    CTransMatrix::SetRandomSource(&Zero);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const char* const kName = "Data\\Anim\\Fuzz.mtx";
    g_rts->Hold(kName, data, size);
    CTransMatrix matrix;
    matrix.SetSCOName("Fuzz");
    if (!matrix.Load(kName))
        return 0;
    std::vector<DWORD> phases;
    for (DWORD i = 0; i < matrix.GetPhaseCount() && i < 256; ++i)
        matrix.GetPhaseName(i);
    // Both ends are included: the loop asks for negative types and for StandardTypes itself as
    // well as for the types between them.
    for (int type = -2; type <= CTransMatrix::StandardTypes; ++type)
    {
        matrix.SupportStdPhase(type);
        phases.push_back(matrix.GetStandardPhaseID(type));
    }
    for (int i = 0; i < 4; ++i)
        phases.push_back(matrix.GetCombatPhaseID(i));
    for (int i = 0; i < matrix.GetEntryCount() && i < 64; ++i)
        if (const auto* row = matrix.GetEntry(i))
            for (DWORD v : row->pdwVariations)
                phases.push_back(v);
    phases.push_back(0);
    phases.push_back(0xFFFFFFFF);
    // The loops below try every ordered pair, so 48 phases already mean up to 48 * 48 = 2304
    // ChangePhase calls for one input.
    if (phases.size() > 48)
        phases.resize(48);
    for (DWORD from : phases)
    {
        matrix.FindMatrixIndexPhaseIndex(from);
        matrix.GetMotionType(from);
        for (int mode = 0; mode < 4; ++mode)
            matrix.CheckForVariation(from, static_cast<ePLAYMODE>(mode));
        for (DWORD to : phases)
        {
            int count = 0;
            DWORD* list = nullptr;
            // The list is read only after a successful call that also set the pointer, and only up
            // to the count it gave.
            if (matrix.ChangePhase(from, to, count, list) && list)
                for (int k = 0; k < count; ++k)
                    g_sink = g_sink + list[k];
        }
    }
    return 0;
}
