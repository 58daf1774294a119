/*
 * Turns a line-based text into keyed binary records and writes them as one database file. Write
 * splits each line into words and passes them to a Builder, which encodes them by their first word
 * and collects the records in a map. Only when all lines are accepted are the records, with the
 * database GUID added, given to OldDatabaseFile::Build and the result written. The first bad line
 * ends the run before the output is opened, so an existing file is then left alone.
 */
#include "OldDBDescription.h"

#include "OldDatabaseFile.h"

#include <plat/Guid.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace OldDBDescription
{
namespace
{
constexpr size_t NameSlot = 64;

using Bytes = std::vector<BYTE>;

// Appends a slot of fixed size; a longer name is cut to 63 bytes so that a 0 always ends it.
void PutName(Bytes& out, const std::string& name)
{
    const size_t start = out.size();
    out.resize(start + NameSlot, 0);
    std::memcpy(out.data() + start, name.data(), name.size() < NameSlot - 1 ? name.size() : NameSlot - 1);
}

// Unlike PutName, the length follows the text: an empty one gives a single 0 byte.
Bytes Text(const std::string& text)
{
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

// Copies the value as it lies in memory, so T must be trivially copyable and the byte order is the
// host's.
template <typename T> void Put(Bytes& out, T value)
{
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

// Two digits make a byte: "0aff" gives 0A FF. An odd number of digits fails, an empty string
// succeeds with no bytes. On failure out may already hold the earlier bytes, so the caller must
// drop it.
bool ParseHex(const std::string& hex, Bytes* out)
{
    if (hex.size() % 2)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2)
    {
        char* end = nullptr;
        const std::string pair = hex.substr(i, 2);
        const long value = std::strtol(pair.c_str(), &end, 16);
        if (*end)
            return false;
        out->push_back(static_cast<BYTE>(value));
    }
    return true;
}

// Collects the records of one database. Line is called once per description line, then Entries
// once at the end.
class Builder
{
public:
    // w must hold at least the verb. A false return comes with a reason in *error, to which the
    // caller adds the line number.
    bool Line(const std::vector<std::string>& w, std::string* error)
    {
        const std::string& verb = w[0];
        // n counts the verb as well, while the message counts only the arguments: need(3) reports
        // 2.
        auto need = [&](size_t n)
        {
            if (w.size() >= n)
                return true;
            *error = "'" + verb + "' needs " + std::to_string(n - 1) + " arguments";
            return false;
        };
        if (verb == "guid")
            return need(2) && (plat::GuidFromRegistryString(w[1].c_str(), &m_Guid) || (*error = "bad GUID", false));
        if (verb == "object")
        {
            if (!need(3))
                return false;
            Bytes record;
            PutName(record, w[2]);
            GUID id{};
            // Each object gets a fresh GUID, so two runs over the same description give different
            // files.
            plat::CreateGuid(&id);
            Put(record, id);
            return Set(w[1], record);
        }
        if (verb == "deleted")
            return need(2) && Set(w[1], Bytes(40, 0));
        if (verb == "empty")
            return need(2) && Set(w[1], {});
        if (verb == "children")
        {
            if (!need(2))
                return false;
            Bytes record;
            // With no child named the loop adds nothing, and the container is stored as a record
            // of 0 bytes.
            for (size_t i = 2; i < w.size(); ++i)
                PutName(record, w[i]);
            return Set(w[1] + ":Container", record);
        }
        if (verb == "parent")
            return need(2) && Set(w[1] + ":ParentContainer", Text(w.size() > 2 ? w[2] : ""));
        if (verb == "level")
            return need(3) && Set(w[1] + ":MyLevel", Text(w[2]));
        if (verb == "nextrun")
        {
            if (!need(3))
                return false;
            Bytes record;
            // Base 0 takes the notation from the prefix: 0x10 is 16, and a leading 0 means octal,
            // so 010 is 8.
            Put(record, static_cast<DWORD>(std::strtoul(w[2].c_str(), nullptr, 0)));
            return Set(w[1] + ":NextRun", record);
        }
        if (verb == "ints" || verb == "floats")
        {
            if (!need(3))
                return false;
            Bytes record;
            for (size_t i = 3; i < w.size(); ++i)
            {
                if (verb == "ints")
                    Put(record, static_cast<int32_t>(std::strtol(w[i].c_str(), nullptr, 0)));
                else
                    Put(record, std::strtof(w[i].c_str(), nullptr));
            }
            return Set(w[1] + ":" + w[2], record);
        }
        if (verb == "ref")
        {
            if (!need(3))
                return false;
            Bytes record;
            PutName(record, w.size() > 3 ? w[3] : "");
            return Set(w[1] + ":" + w[2], record);
        }
        if (verb == "raw")
        {
            Bytes record;
            if (!need(2))
                return false;
            if (!ParseHex(w.size() > 2 ? w[2] : "", &record))
                return *error = "bad hex bytes", false;
            // The key is used as given, so raw can also replace a record such as NAME:NextRun that
            // an earlier line made.
            return Set(w[1], record);
        }
        *error = "expected guid, object, deleted, empty, children, parent, level, nextrun, ints, floats, ref or raw";
        return false;
    }

    std::vector<OldDatabaseFile::Entry> Entries()
    {
        // An all-zero GUID stands for "not given" and is replaced by a new one.
        if (m_Guid == GUID{})
            plat::CreateGuid(&m_Guid);
        Bytes id;
        Put(id, m_Guid);
        // Stored last, so it wins over a raw record with the same key.
        m_Records["#DB-GUID"] = id;
        return {m_Records.begin(), m_Records.end()};
    }

private:
    // A later record with the same key replaces the earlier one. The constant true lets Line
    // return the result directly after its argument check.
    bool Set(const std::string& key, const Bytes& bytes)
    {
        m_Records[key] = bytes;
        return true;
    }

    GUID m_Guid{};
    std::map<std::string, Bytes> m_Records;
};
} // namespace

bool Write(const std::string& description, const std::string& out, std::string* error)
{
    Builder builder;
    std::istringstream lines(description);
    std::string line;
    // Skipped lines are counted too, so the number in an error matches the text.
    for (int number = 1; std::getline(lines, line); ++number)
    {
        std::istringstream words(line);
        std::vector<std::string> w;
        // Words are split at white space and there is no quoting, so a name cannot contain a
        // space.
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty() || w[0][0] == '#')
            continue;
        std::string reason;
        if (!builder.Line(w, &reason))
        {
            *error = "line " + std::to_string(number) + ": " + reason;
            return false;
        }
    }
    const Bytes bytes = OldDatabaseFile::Build(builder.Entries());
    std::ofstream file(out + ".oi", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test below also catches a write that fails only then, as
    // well as a failed open.
    file.close();
    if (!file)
    {
        *error = "'" + out + ".oi' could not be written";
        return false;
    }
    return true;
}
} // namespace OldDBDescription
