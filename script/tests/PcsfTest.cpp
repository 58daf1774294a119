// The precompiled stream "PCSF", as a file of its own and embedded in a block, and the stored
// node form under it.
#include "Corpus.h"
#include "ScriptTestSupport.h"

#include <CByteStorage.h>
#include <CNode.h>
#include <CNodeOp2.h>
#include <CNodeTerminal.h>
#include <CScriptTrace.h>
#include <NodeFactory.h>
#include <ScriptLoading.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Calls Serialize on a storage opened for writing and returns the bytes it collected. A failed
// write is recorded by EXPECT_TRUE but does not stop the caller, which still gets whatever was
// written.
std::vector<BYTE> Precompiled(CCompiler& compiler)
{
    CByteStorage storage;
    storage.OpenWrite();
    EXPECT_TRUE(compiler.Serialize(&storage));
    return storage.GetBytes();
}

// The counterpart of Precompiled: the same Serialize call reads here, because the storage was
// opened for reading. The size is passed apart from the vector and must not exceed bytes.size(),
// since only the raw pointer is handed on.
bool ReadPrecompiled(CCompiler& compiler, const std::vector<BYTE>& bytes, size_t size)
{
    CByteStorage storage;
    storage.OpenRead(bytes.data(), static_cast<DWORD>(size));
    return compiler.Serialize(&storage) != 0;
}

// Sends the tree's dump through the global script trace into Dump.log and reads that file back as
// text. The trace has to be closed before the file is read. Two dumps in one comparison may share
// the file name because each call finishes before the other begins.
std::string DumpOf(CNode* root)
{
    CScriptTrace::Open("Dump.log");
    if (root)
        root->Dump(0);
    CScriptTrace::Close();
    return ReadWholeFile("Dump.log");
}
} // namespace

TEST(Pcsf, EveryCorpusTreeSurvivesByteForByte)
{
    for (const CorpusScript& script : Corpus())
    {
        CCompiler compiler;
        // The stream carries the source text as well as the tree, so the text is set here for the
        // GetSource check on the loaded compiler.
        compiler.SetSource(script.source);
        ASSERT_TRUE(compiler.Compile(script.source, TestGrammar())) << script.source;
        const std::vector<BYTE> stream = Precompiled(compiler);
        ASSERT_EQ(std::memcmp(stream.data(), "PCSF", 4), 0);

        CCompiler loaded;
        ASSERT_TRUE(ReadPrecompiled(loaded, stream, stream.size())) << script.source;
        EXPECT_STREQ(loaded.GetSource(), script.source);
        // Writing the loaded compiler out again and comparing bytes covers all that the stream
        // holds; the dumps then compare the two trees as they appear in the trace.
        EXPECT_EQ(Precompiled(loaded), stream) << script.source;
        EXPECT_EQ(DumpOf(loaded.GetRoot()), DumpOf(compiler.GetRoot())) << script.source;
    }
}

TEST(Pcsf, EmptyProgramIsMagicSourceAndMinusOne)
{
    CCompiler compiler;
    compiler.SetSource("ab");
    const std::vector<BYTE> stream = Precompiled(compiler);
    // After the magic comes the source length, low byte first. It is 3 for "ab" because the
    // closing zero is counted and stored. The four 0xFF bytes are -1 in the place of the root's
    // class id, meaning no tree: 4 + 4 + 3 + 4 = 15 bytes.
    const BYTE expected[] = {'P', 'C', 'S', 'F', 3, 0, 0, 0, 'a', 'b', 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(stream, std::vector<BYTE>(std::begin(expected), std::end(expected)));
    CCompiler loaded;
    // Gives the compiler a program first, so that the null root below shows that reading an empty
    // program removes the one already there.
    ASSERT_TRUE(loaded.Compile("x = 1", TestGrammar()));
    EXPECT_TRUE(ReadPrecompiled(loaded, stream, stream.size()));
    EXPECT_EQ(loaded.GetRoot(), nullptr);
    EXPECT_STREQ(loaded.GetSource(), "ab");
}

TEST(Pcsf, StoredFormOfATree)
{
    // A list node with a terminal and an empty position: count, ids (-1 for the hole), tails.
    CNode root(0, nullptr);
    root.AddChild(0, new CNodeTerminal(nullptr, "ab", 2));
    root.AddChild(1, nullptr);
    CByteStorage storage;
    storage.OpenWrite();
    ASSERT_TRUE(root.Serialize(&storage));
    // Each child's id is followed at once by that child's own content: count 2, then id 1 with
    // child count 0, text length 3 and "ab" with its zero, then -1 for the hole. The root's own
    // class id is not written, so the reader must already have a node of the right class, as copy
    // is below.
    const BYTE expected[] = {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(storage.GetBytes(), std::vector<BYTE>(std::begin(expected), std::end(expected)));

    CNode copy(0, nullptr);
    CByteStorage reader;
    reader.OpenRead(storage.GetBytes().data(), static_cast<DWORD>(storage.GetBytes().size()));
    ASSERT_TRUE(copy.Serialize(&reader));
    ASSERT_EQ(copy.GetChildCount(), 2);
    EXPECT_EQ(copy.GetChild(1), nullptr);
    ASSERT_NE(copy.GetChild(0), nullptr);
    EXPECT_STREQ(static_cast<CNodeTerminal*>(copy.GetChild(0))->GetText(), "ab");
    EXPECT_EQ(static_cast<CNodeTerminal*>(copy.GetChild(0))->GetCapacity(), 3u);
    // The parent is not part of the stored bytes, so reading has to link each child to the node it
    // is read into.
    EXPECT_EQ(copy.GetChild(0)->GetParent(), &copy);
}

TEST(Pcsf, TruncatedOrDamagedStreamsAreRefused)
{
    const char* source = Corpus()[1].source;
    CCompiler compiler;
    compiler.SetSource(source);
    ASSERT_TRUE(compiler.Compile(source, TestGrammar()));
    const std::vector<BYTE> stream = Precompiled(compiler);

    // Every cut short of the whole stream fails, and never reads past what it was given.
    for (size_t size = 0; size < stream.size(); ++size)
    {
        // The cut is copied into a vector of its own length instead of passing a smaller size with
        // the full stream, so a read past the cut would leave the vector's bytes and not quietly
        // find the real continuation.
        std::vector<BYTE> cut(stream.begin(), stream.begin() + static_cast<long>(size));
        CCompiler loaded;
        EXPECT_FALSE(ReadPrecompiled(loaded, cut, cut.size())) << size;
        EXPECT_EQ(loaded.GetRoot(), nullptr) << size;
    }
    // Counts and lengths that claim more than the stream holds, an unknown class and a bad magic.
    const DWORD sourceLength = static_cast<DWORD>(std::strlen(source) + 1);
    // The root's class id follows the 4 bytes of magic, the 4 of the length and the source with
    // its zero. The root's child count begins 4 bytes later.
    const size_t rootId = 8 + sourceLength;
    struct Damage
    {
        size_t offset;
        BYTE value;
    };
    // In order: the magic, the top byte of the source length, a class id that CreateNodeById does
    // not build, and twice the top byte of the root's child count. As numbers are stored low byte
    // first, 0x40 there makes the count at least 1073741824, and 0x80 sets its highest bit.
    const Damage damages[] = {{0, 'X'}, {7, 0x7F}, {rootId, 5}, {rootId + 4 + 3, 0x40}, {rootId + 4 + 3, 0x80}};
    for (const Damage& damage : damages)
    {
        std::vector<BYTE> bad = stream;
        bad[damage.offset] = damage.value;
        CCompiler loaded;
        EXPECT_FALSE(ReadPrecompiled(loaded, bad, bad.size())) << damage.offset;
        EXPECT_EQ(loaded.GetRoot(), nullptr);
    }
}

TEST(Pcsf, DeeplyNestedStoredFormIsRefused)
{
    // Each level: one child of class 0. Far deeper than any compiled tree.
    std::vector<BYTE> stream = {'P', 'C', 'S', 'F', 1, 0, 0, 0, 0, 0, 0, 0, 0};
    // Each pass adds a child count of 1 and that child's class id 0; the count of 0 after the loop
    // closes the innermost node. The stream is therefore complete and well formed, which leaves
    // its depth as the ground for refusal.
    for (int i = 0; i < 20000; ++i)
        stream.insert(stream.end(), {1, 0, 0, 0, 0, 0, 0, 0});
    stream.insert(stream.end(), {0, 0, 0, 0});
    CCompiler loaded;
    EXPECT_FALSE(ReadPrecompiled(loaded, stream, stream.size()));
}

TEST(Pcsf, ScriptFileIsReadPrecompiledOrCompiledAsText)
{
    CCompiler compiler;
    compiler.SetSource("x = 1");
    ASSERT_TRUE(compiler.Compile("x = 1", TestGrammar()));
    const std::vector<BYTE> stream = Precompiled(compiler);

    CCompiler fromStream;
    ASSERT_TRUE(LoadScriptFile(fromStream, stream.data(), static_cast<DWORD>(stream.size()), TestGrammar()));
    EXPECT_STREQ(fromStream.GetSource(), "x = 1");
    EXPECT_EQ(StoredForm(fromStream.GetRoot()), StoredForm(compiler.GetRoot()));

    // Begins with "PCSF" but is a script: compiled as text.
    const std::string text = "PCSF = 2";
    // Read as a stream, the four characters " = 2" after the magic would be a source length of
    // 0x32203D20, over 800 million, in a text of 8 bytes. That reading cannot succeed, and the
    // loader turns to the grammar.
    CCompiler fromText;
    ASSERT_TRUE(LoadScriptFile(fromText, reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()),
                               TestGrammar()));
    EXPECT_STREQ(fromText.GetSource(), "PCSF = 2");
    ASSERT_NE(fromText.GetRoot(), nullptr);

    const std::string junk = "PCSF\x10\x00\x00";
    CCompiler fromJunk;
    EXPECT_FALSE(LoadScriptFile(fromJunk, reinterpret_cast<const BYTE*>(junk.data()), static_cast<DWORD>(junk.size()),
                                TestGrammar()));
    EXPECT_EQ(fromJunk.GetRoot(), nullptr);
}

TEST(Pcsf, EmbeddedBlockIsCountAndStream)
{
    CCompiler compiler;
    compiler.SetSource(Corpus()[0].source);
    ASSERT_TRUE(compiler.Compile(Corpus()[0].source, TestGrammar()));
    const std::vector<BYTE> stream = Precompiled(compiler);
    const std::vector<BYTE> block = MakeEmbeddedBlock(compiler);
    ASSERT_EQ(block.size(), stream.size() + 4);
    DWORD count = 0;
    // Copied with memcpy because the block is a plain byte array with no promise of alignment for
    // a DWORD.
    std::memcpy(&count, block.data(), 4);
    EXPECT_EQ(count, stream.size());
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), block.begin() + 4));

    CCompiler loaded;
    std::string message;
    ASSERT_TRUE(LoadEmbeddedScript(loaded, block.data(), static_cast<DWORD>(block.size()), "Obj", &message));
    EXPECT_EQ(StoredForm(loaded.GetRoot()), StoredForm(compiler.GetRoot()));
    EXPECT_TRUE(message.empty());

    // A count beyond the block, a cut stream and a block too short for its count all fail.
    std::vector<BYTE> overlong = block;
    overlong[0] += 1;
    std::vector<BYTE> cut = block;
    cut.resize(block.size() - 1);
    const std::vector<BYTE> tiny = {1, 0};
    // The cut block keeps its old count, which now asks for one byte more than is left. The tiny
    // one has two bytes where the count alone needs four.
    const std::vector<BYTE>* const bads[] = {&overlong, &cut, &tiny};
    for (const std::vector<BYTE>* bad : bads)
    {
        CCompiler broken;
        // A program is compiled beforehand so that the null root afterwards shows that a failed
        // load drops the old program too.
        ASSERT_TRUE(broken.Compile("x = 1", TestGrammar()));
        message.clear();
        EXPECT_FALSE(LoadEmbeddedScript(broken, bad->data(), static_cast<DWORD>(bad->size()), "Obj", &message));
        EXPECT_EQ(message, "Error loading embedded script in 'Obj'");
        EXPECT_EQ(broken.GetRoot(), nullptr);
    }

    // A stream cut inside its tree, with a count that says so, fails without its program but
    // keeps the source text it gave.
    std::vector<BYTE> damaged = block;
    damaged.pop_back();
    // Lowering the count along with the removed byte keeps block and count in agreement, so the
    // load gets past the size check and fails only while reading the tree. The source stands
    // before the tree in the stream and has been taken over by then.
    const DWORD shorter = count - 1;
    std::memcpy(damaged.data(), &shorter, sizeof shorter);
    CCompiler broken;
    ASSERT_TRUE(broken.Compile("x = 1", TestGrammar()));
    message.clear();
    EXPECT_FALSE(LoadEmbeddedScript(broken, damaged.data(), static_cast<DWORD>(damaged.size()), "Obj", &message));
    EXPECT_EQ(message, "Error loading embedded script in 'Obj'");
    EXPECT_EQ(broken.GetRoot(), nullptr);
    EXPECT_STREQ(broken.GetSource(), Corpus()[0].source);
}

TEST(NodeBase, FactoriesSplicingAndSearch)
{
    EXPECT_EQ(CreateNodeById(5, nullptr), nullptr);
    EXPECT_EQ(CreateNodeById(29, nullptr), nullptr);
    EXPECT_EQ(CreateNodeById(-1, nullptr), nullptr);
    EXPECT_EQ(CreateNodeByName("CNodeNothing", nullptr), nullptr);
    const int built[] = {0, 1, 3, 4, 16, 17, 18, 19, 20, 26};
    for (int id : built)
    {
        CNode* node = CreateNodeById(id, nullptr);
        ASSERT_NE(node, nullptr) << id;
        EXPECT_EQ(node->GetClassId(), id);
        delete node;
    }
    CNode* list = CreateNodeByName("CNode", nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetClassId(), 0);

    // A list handed to a node dissolves into it, in order; the first match in pre-order wins.
    CNodeTerminal* first = new CNodeTerminal(nullptr, "f", 1);
    // Class 4, unlike the class 0 list around it, is not dissolved when handed on, so inner stays
    // one child and keeps its own "f" below it.
    CNode* inner = new CNode(4, nullptr);
    CNodeTerminal* second = new CNodeTerminal(nullptr, "f", 1);
    inner->AddChild(0, second);
    list->AddChild(0, first);
    list->AddChild(1, inner);
    CNode root(4, nullptr);
    root.AddChild(0, new CNodeTerminal(nullptr, "g", 1));
    root.AddChild(1, list);
    // The two children of the list take positions 1 and 2 behind "g", and the list itself is not
    // counted.
    ASSERT_EQ(root.GetChildCount(), 3);
    EXPECT_EQ(root.GetChild(1), first);
    EXPECT_EQ(root.GetChild(2), inner);
    // Both terminals hold "f", but first is a direct child ahead of inner, so pre-order reaches it
    // before second.
    EXPECT_EQ(root.FindNode(1, "f"), first);
    EXPECT_EQ(root.FindNode(1, "h"), nullptr);
    EXPECT_EQ(root.FindNode(1, nullptr), nullptr);
}

namespace
{
// An operand that answers its preparation as told and remembers that it was asked.
struct PreparedProbe : CNode
{
    // Built as class 4 because a childless class 0 node would dissolve as an empty list when added
    // to the operator. The flag is only borrowed and must outlive the probe.
    PreparedProbe(bool answer, bool* asked) : CNode(4, nullptr), m_answer(answer), m_asked(asked) {}
    bool Prepare(CNode*, CCompiler*) override
    {
        *m_asked = true;
        return m_answer;
    }
    bool m_answer;
    bool* m_asked;
};
} // namespace

TEST(NodeBase, AnOperatorPreparesBothOperandsAndAnswersForTheRight)
{
    struct Case
    {
        int left;  // -1: none, else the answer
        int right; // the same
        bool result;
    };
    // {0, 1} succeeds although the left operand refuses, so the left answer is ignored when both
    // are present. A missing operand on either side gives false, even when the other one answers
    // true.
    const Case cases[] = {
        {0, 1, true}, {1, 0, false}, {0, 0, false}, {1, 1, true}, {-1, 1, false}, {1, -1, false},
    };
    for (const Case& c : cases)
    {
        bool leftAsked = false;
        bool rightAsked = false;
        CNode holder(0, nullptr);
        CNodeOp2* op = new CNodeOp2(&holder);
        holder.AddChild(0, op);
        // Positions 1 and 2 hold the left and right operands; position 0 stays unfilled here. With
        // -1 no probe is added, so its flag can only remain false.
        if (c.left >= 0)
            op->AddChild(1, new PreparedProbe(c.left == 1, &leftAsked));
        if (c.right >= 0)
            op->AddChild(2, new PreparedProbe(c.right == 1, &rightAsked));
        EXPECT_EQ(op->Prepare(&holder, nullptr), c.result) << c.left << " " << c.right;
        EXPECT_EQ(leftAsked, c.left >= 0);
        // Also holds for {-1, 1}: the right operand is asked even though the missing left one
        // already settles the result as false.
        EXPECT_EQ(rightAsked, c.right >= 0) << c.left << " " << c.right;
    }
}
