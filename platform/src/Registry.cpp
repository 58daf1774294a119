// The registry held in memory as a tree of keys per hive, read from its hive file on first use and
// written back whole after every change. Write-through keeps the files current without anybody
// having to remember a flush, and registry writes are rare enough for it to cost nothing.
//
// Hive file format (text, one entry a line, every line ends with '\n'):
//   ludex-registry 1
//   [Software\Grauwolk\Game]            a key, by its full path from the hive's root
//   "Name"="text"                        REG_SZ
//   "Count"=dword:0000002a               REG_DWORD
//   "Data"=hex:0102ab                    REG_BINARY
//   end
// Names and strings are quoted with \\, \" and \xHH escapes, and key paths carry control bytes
// and '%' as %HH, so any byte survives a round trip.
// The closing "end" line tells a complete file from one cut short.
#include "plat/Registry.h"

#include "plat/Path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat
{
namespace
{
constexpr const char* kHeader = "ludex-registry 1";
constexpr const char* kTrailer = "end";

std::string Lower(std::string_view s)
{
    std::string out(s);
    // Folds ASCII only and ignores the locale, so the map keys made from a name are the same in
    // each process.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct Value
{
    std::string name; // as first written; lookups ignore case
    ValueType type = ValueType::None;
    std::vector<BYTE> data; // strings without their terminating NUL
};

struct Key
{
    std::string name;
    std::map<std::string, Value> values;              // by lower-case name
    // A key owns its subkeys, so erasing one entry removes the whole branch below it.
    std::map<std::string, std::unique_ptr<Key>> subs; // by lower-case name
};

// What tells one version of a hive file from another: each write replaces the file by rename.
struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;
    // The -1 remains when the file cannot be examined, so a missing file differs from an empty
    // one.
    off_t size = -1;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileId&) const = default;
};

struct HiveState
{
    Key root;
    bool loaded = false;
    // True while memory holds a change the file lacks. State then does not read the file again,
    // and Flush retries the write.
    bool dirty = false;
    FileId file; // the version held in memory
};

// Guards g_hives and all keys and values in it. It is recursive because Reload calls Flush while
// holding it.
std::recursive_mutex g_lock;
// Indexed by the numeric value of Hive, in State as well as in Flush; a further hive needs a
// larger array and a longer loop there.
HiveState g_hives[3];

const char* HiveFileName(Hive hive)
{
    switch (hive)
    {
    case Hive::CurrentUser:
        return "HKEY_CURRENT_USER.hive";
    case Hive::LocalMachine:
        return "HKEY_LOCAL_MACHINE.hive";
    case Hive::ClassesRoot:
        return "HKEY_CLASSES_ROOT.hive";
    }
    return "unknown.hive";
}

std::vector<std::string> SplitPath(const char* path)
{
    std::vector<std::string> parts;
    if (!path)
        return parts;
    std::string_view rest(path);
    while (!rest.empty())
    {
        std::size_t end = rest.find('\\');
        std::string_view part = rest.substr(0, end);
        // Empty parts are skipped, so "\A\\B\" names the same key as "A\B". A null or empty path
        // gives no parts, which means the hive's root.
        if (!part.empty())
            parts.emplace_back(part);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return parts;
}

// ---- text form --------------------------------------------------------------------------------

std::string Quote(std::string_view s)
{
    std::string out = "\"";
    for (unsigned char c : s)
    {
        // The quote and the backslash have to be escaped for Unquote to find the real end. A line
        // break becomes \x0a, which keeps each entry on one line.
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += static_cast<char>(c);
        }
        else if (c < 0x20 || c >= 0x7f)
        {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
        else
            out += static_cast<char>(c);
    }
    return out + '"';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted text at line[pos]; pos ends past the closing quote.
bool Unquote(const std::string& line, std::size_t& pos, std::string* out)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    ++pos;
    // The caller's text is emptied first and filled step by step, so it may hold a partial result
    // after a failure.
    out->clear();
    while (pos < line.size())
    {
        char c = line[pos++];
        if (c == '"')
            return true;
        if (c != '\\')
        {
            *out += c;
            continue;
        }
        if (pos >= line.size())
            return false;
        char e = line[pos++];
        // Exactly the escapes that Quote writes are accepted; an unknown one makes the entry
        // unreadable.
        if (e == '"' || e == '\\')
            *out += e;
        else if (e == 'x' && pos + 2 <= line.size() && HexDigit(line[pos]) >= 0 && HexDigit(line[pos + 1]) >= 0)
        {
            *out += static_cast<char>(HexDigit(line[pos]) * 16 + HexDigit(line[pos + 1]));
            pos += 2;
        }
        else
            return false;
    }
    return false;
}

bool ParseHex(std::string_view text, std::vector<BYTE>* out)
{
    // Each byte takes two digits, so an odd length cannot be right. Empty text is fine and gives
    // no bytes, as for an empty binary value.
    if (text.size() % 2 != 0)
        return false;
    out->clear();
    for (std::size_t i = 0; i < text.size(); i += 2)
    {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out->push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    return true;
}

std::string FormatValue(const Value& v)
{
    std::string line = Quote(v.name) + "=";
    switch (v.type)
    {
    case ValueType::String:
        return line + Quote(std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size()));
    case ValueType::Dword:
    {
        // The data of this type is four bytes in the machine's own order, put there by SetDword or
        // ParseValue. Copying avoids relying on their alignment, and the digits are written
        // highest first: 42 becomes dword:0000002a.
        DWORD d = 0;
        std::memcpy(&d, v.data.data(), sizeof d);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(d));
        return line + buf;
    }
    default:
    {
        line += "hex:";
        static const char digits[] = "0123456789abcdef";
        for (BYTE b : v.data)
        {
            line += digits[b >> 4];
            line += digits[b & 15];
        }
        return line;
    }
    }
}

bool ParseValue(const std::string& line, Value* v)
{
    std::size_t pos = 0;
    // Unquote leaves pos just past the closing quote, so an equals sign inside the name is not
    // mistaken for the separator.
    if (!Unquote(line, pos, &v->name) || pos >= line.size() || line[pos] != '=')
        return false;
    ++pos;
    std::string_view rest = std::string_view(line).substr(pos);
    if (!rest.empty() && rest[0] == '"')
    {
        std::string text;
        // The closing quote must be the last character; trailing text makes the entry invalid.
        if (!Unquote(line, pos, &text) || pos != line.size())
            return false;
        v->type = ValueType::String;
        v->data.assign(text.begin(), text.end());
        return true;
    }
    if (rest.starts_with("dword:"))
    {
        std::vector<BYTE> bytes;
        // The prefix has 6 characters and the number 8 digits, together 14. The length check also
        // guarantees the four bytes read below.
        if (rest.size() != 14 || !ParseHex(rest.substr(6), &bytes))
            return false;
        // Puts the bytes together highest first, then stores the number in the machine's order,
        // the form GetDword and FormatValue copy out again. 0000002a gives 42.
        DWORD d = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
        v->type = ValueType::Dword;
        v->data.resize(sizeof d);
        std::memcpy(v->data.data(), &d, sizeof d);
        return true;
    }
    if (rest.starts_with("hex:"))
    {
        v->type = ValueType::Binary;
        return ParseHex(rest.substr(4), &v->data);
    }
    return false;
}

std::string EscapeKeyPath(std::string_view path)
{
    std::string out;
    for (unsigned char c : path)
    {
        // The percent sign must be escaped because it introduces an escape itself: "50%" is
        // written as "50%25". The backslash stays, since it separates the parts of the path.
        if (c < 0x20 || c == '%' || c == 0x7f)
        {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02x", c);
            out += buf;
        }
        else
            out += static_cast<char>(c);
    }
    return out;
}

bool UnescapeKeyPath(std::string_view text, std::string* out)
{
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            *out += text[i];
            continue;
        }
        // Both digits must be present and valid, otherwise the whole path is refused. "%0a" at the
        // end of the text still fits, "%0" does not.
        if (i + 2 >= text.size() || HexDigit(text[i + 1]) < 0 || HexDigit(text[i + 2]) < 0)
            return false;
        *out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
        i += 2;
    }
    return true;
}

void WriteKey(std::ostream& out, const Key& key, const std::string& path)
{
    // The root has no name and so no line of its own. Any other key gets its line even without
    // values, which is how an empty key survives being written and read.
    if (!path.empty())
    {
        out << '[' << EscapeKeyPath(path) << "]\n";
        for (const auto& [lower, value] : key.values)
            out << FormatValue(value) << '\n';
    }
    // Subkeys follow in the order of their lower-case names, each with its full path, so the
    // reader needs no nesting.
    for (const auto& [lower, sub] : key.subs)
        WriteKey(out, *sub, path.empty() ? sub->name : path + '\\' + sub->name);
}

Key* FindKey(Key& root, const std::vector<std::string>& parts, bool create)
{
    Key* key = &root;
    for (const std::string& part : parts)
    {
        // The lookup uses the lower-case name, while a new key keeps the spelling it was created
        // with.
        auto it = key->subs.find(Lower(part));
        if (it == key->subs.end())
        {
            // Without create a missing part ends the search and the tree is unchanged; with it,
            // missing parents are made on the way.
            if (!create)
                return nullptr;
            auto sub = std::make_unique<Key>();
            sub->name = part;
            it = key->subs.emplace(Lower(part), std::move(sub)).first;
        }
        key = it->second.get();
    }
    // The pointer is good only until the key is deleted or the hive is read again, so it must not
    // be kept beyond the lock.
    return key;
}

void Report(const std::string& file, int line, const char* what)
{
    std::fprintf(stderr, "registry: %s line %d: %s; the values before it are kept\n", file.c_str(), line, what);
}

// Keeps a damaged hive file beside the hive, since the next write would replace it and what
// could not be read would be lost for good.
void KeepDamaged(const std::string& file)
{
    std::string copy = file + ".damaged";
    std::ifstream in(file, std::ios::binary);
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    std::fprintf(stderr, "registry: a copy of the damaged file is kept as %s\n", copy.c_str());
}

void ParseHive(std::istream& in, const std::string& file, Key& root)
{
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Key* current = nullptr;
    bool complete = false, damaged = false;
    int lineNo = 0;
    std::size_t pos = 0;
    // Reading stops at the closing line, so text after it is ignored.
    while (pos < text.size() && !complete)
    {
        std::size_t end = text.find('\n', pos);
        ++lineNo;
        // Each line ends with a line break, so a last line without one was cut off. It is dropped
        // even if it looks whole, since a value like hex:0102 could have lost digits.
        if (end == std::string::npos)
        {
            Report(file, lineNo, "the file ends inside a line");
            damaged = true;
            break;
        }
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (lineNo == 1)
        {
            // Without the right first line nothing of the file is taken over, and the root stays
            // as it was passed in.
            if (line != kHeader)
            {
                Report(file, lineNo, "not a hive file");
                damaged = true;
                break;
            }
            continue;
        }
        if (line == kTrailer)
            complete = true;
        else if (std::string path; line.size() >= 2 && line.front() == '[' && line.back() == ']' &&
                                   UnescapeKeyPath(std::string_view(line).substr(1, line.size() - 2), &path))
            current = FindKey(root, SplitPath(path.c_str()), true);
        else
        {
            // A value needs a key line before it. If a name occurs twice in one key, ignoring
            // case, the later entry replaces the earlier.
            Value v;
            if (current && ParseValue(line, &v))
                current->values[Lower(v.name)] = std::move(v);
            else
            {
                // One bad entry does not cost the rest of the file.
                Report(file, lineNo, "unreadable entry skipped");
                damaged = true;
            }
        }
    }
    // Every line was readable but the closing one never came. An empty file ends up here too.
    if (!complete && !damaged)
    {
        Report(file, lineNo, "the file is cut short");
        damaged = true;
    }
    if (damaged)
        KeepDamaged(file);
}

std::string HivePath(Hive hive)
{
    return Path::Join(Registry::Folder(), HiveFileName(hive));
}

FileId Identify(const std::string& file)
{
    // If stat fails the defaults are returned, so a file that vanished after being read no longer
    // equals the remembered version.
    FileId id;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0)
    {
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.size = st.st_size;
        id.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return id;
}

// The hive as its file holds it now: another process may have written it since it was read.
// Changes that could not be written yet are kept rather than replaced.
HiveState& State(Hive hive)
{
    HiveState& state = g_hives[static_cast<int>(hive)];
    const std::string file = HivePath(hive);
    const FileId id = Identify(file);
    // Reads on first use, and again when the file on disk is another version than the one in
    // memory. Such a reload replaces the whole tree, so pointers into it from before this call may
    // be dead.
    if (!state.loaded || (!state.dirty && id != state.file))
    {
        state.root = Key();
        state.loaded = true;
        // The identity was taken before the file is opened. If another process replaces the file
        // in between, the older identity is remembered and the next call simply reads again.
        state.file = id;
        std::ifstream in(file, std::ios::binary);
        // A hive without a file is a valid empty hive and counts as loaded.
        if (in)
            ParseHive(in, file, state.root);
    }
    return state;
}

// Keeps other processes out of the hive files between reading a hive and writing it back, so
// that two processes that change one hive lose neither change.
class FolderLock
{
public:
    FolderLock()
    {
        const std::string folder = Registry::Folder();
        // On the very first use the folder may not exist yet, and the lock file could not be
        // created in it.
        Path::MakeFolders(folder);
        m_fd = ::open(Path::Join(folder, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd = -1;
};

bool WriteHiveFile(Hive hive, const HiveState& state)
{
    std::string folder = Registry::Folder();
    Path::MakeFolders(folder);
    std::string file = HivePath(hive);
    // The temporary file lies in the hive's own folder, because a rename is atomic only within one
    // file system. The process number keeps two processes from writing to the same one.
    std::string temp = file + ".tmp." + std::to_string(getpid());
    {
        std::ostringstream text;
        text << kHeader << '\n';
        WriteKey(text, state.root, "");
        text << kTrailer << '\n';
        const std::string data = text.str();
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        // A short write counts as a failure, so a truncated text never takes the hive's place.
        bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
        // Flushed before the rename, so the new name does not point at data that has not reached
        // the disk. The calls stand before "&& ok" so that sync and close still run after an
        // earlier failure.
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
        if (!ok)
        {
            ::unlink(temp.c_str());
            return false;
        }
    }
    // Readers see either the old file or the complete new one, which is why the read functions
    // need no folder lock.
    if (std::rename(temp.c_str(), file.c_str()) != 0)
    {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool WriteHive(Hive hive, HiveState& state)
{
    if (!WriteHiveFile(hive, state))
        return false;
    // Remembers the version just written; otherwise the next State would take it for a foreign
    // change and read it all again.
    state.file = Identify(HivePath(hive));
    return true;
}

void Changed(Hive hive)
{
    // Call this with the folder lock held since before the edit. State would read the hive again
    // if its file had changed, and the edit made in memory would be gone.
    HiveState& state = State(hive);
    state.dirty = true;
    // After a failed write the hive stays dirty. The change remains visible in this process, and
    // as a write covers the whole hive, the next change or Flush carries it along.
    if (WriteHive(hive, state))
        state.dirty = false;
    else
        std::fprintf(stderr, "registry: cannot write %s\n", HivePath(hive).c_str());
}

std::string ValueKey(const char* name)
{
    // A null name and an empty one both mean the key's unnamed value.
    return Lower(name ? name : "");
}

LONG SetValue(Hive hive, const char* path, const char* name, ValueType type, const void* data, DWORD size)
{
    // Null data is accepted only together with size 0, which stores an empty value.
    if (size && !data)
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    std::lock_guard guard(g_lock);
    // Taken after g_lock here and in the other functions that change a hive. With the order
    // reversed in one of them, two threads could each hold one lock and wait for the other.
    FolderLock folderLock;
    // Missing keys along the path are created, so CreateKey need not be called first.
    Key* key = FindKey(State(hive).root, SplitPath(path), true);
    Value& v = key->values[ValueKey(name)];
    v.name = name ? name : "";
    v.type = type;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    v.data.assign(bytes, bytes + size);
    Changed(hive);
    return ERROR_SUCCESS;
}

// Looks a value up; the lock must be held.
const Value* FindValue(Hive hive, const char* path, const char* name)
{
    Key* key = FindKey(State(hive).root, SplitPath(path), false);
    if (!key)
        return nullptr;
    auto it = key->values.find(ValueKey(name));
    // Points into the hive's tree, so the callers copy what they need before they release the
    // lock.
    return it == key->values.end() ? nullptr : &it->second;
}
} // namespace

LONG Registry::CreateKey(Hive hive, const char* path)
{
    std::lock_guard guard(g_lock);
    FolderLock folderLock;
    const auto parts = SplitPath(path);
    // An existing key is a success and causes no write.
    if (FindKey(State(hive).root, parts, false))
        return ERROR_SUCCESS;
    FindKey(State(hive).root, parts, true);
    Changed(hive);
    return ERROR_SUCCESS;
}

bool Registry::KeyExists(Hive hive, const char* path)
{
    std::lock_guard guard(g_lock);
    return FindKey(State(hive).root, SplitPath(path), false) != nullptr;
}

LONG Registry::DeleteKey(Hive hive, const char* path)
{
    std::lock_guard guard(g_lock);
    FolderLock folderLock;
    auto parts = SplitPath(path);
    // Also catches a null path and one made only of backslashes, since neither has any parts.
    if (parts.empty())
        return static_cast<LONG>(ERROR_ACCESS_DENIED); // a hive's root stays
    const std::string last = Lower(parts.back());
    parts.pop_back();
    Key* parent = FindKey(State(hive).root, parts, false);
    // Erasing the entry takes its subkeys and values along. A missing key is reported before
    // anything is written.
    if (!parent || parent->subs.erase(last) == 0)
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    Changed(hive);
    return ERROR_SUCCESS;
}

LONG Registry::DeleteValue(Hive hive, const char* path, const char* name)
{
    std::lock_guard guard(g_lock);
    FolderLock folderLock;
    Key* key = FindKey(State(hive).root, SplitPath(path), false);
    // The number of erased entries tells whether the value existed, so a failed delete does not
    // rewrite the file.
    if (!key || key->values.erase(ValueKey(name)) == 0)
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    Changed(hive);
    return ERROR_SUCCESS;
}

LONG Registry::SetString(Hive hive, const char* path, const char* name, const char* value)
{
    const char* text = value ? value : "";
    // The terminating NUL is not stored; QueryValue adds it again for its callers.
    return SetValue(hive, path, name, ValueType::String, text, static_cast<DWORD>(std::strlen(text)));
}

LONG Registry::SetDword(Hive hive, const char* path, const char* name, DWORD value)
{
    return SetValue(hive, path, name, ValueType::Dword, &value, sizeof value);
}

LONG Registry::SetBinary(Hive hive, const char* path, const char* name, const void* data, DWORD size)
{
    return SetValue(hive, path, name, ValueType::Binary, data, size);
}

LONG Registry::GetString(Hive hive, const char* path, const char* name, std::string* out)
{
    std::lock_guard guard(g_lock);
    const Value* v = FindValue(hive, path, name);
    if (!v)
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    // No conversion takes place: a number or binary value asked for as a string is an error. With
    // a null out the call just tests for a string of that name.
    if (v->type != ValueType::String)
        return static_cast<LONG>(ERROR_INVALID_DATA);
    if (out)
        out->assign(v->data.begin(), v->data.end());
    return ERROR_SUCCESS;
}

LONG Registry::GetDword(Hive hive, const char* path, const char* name, DWORD* out)
{
    std::lock_guard guard(g_lock);
    const Value* v = FindValue(hive, path, name);
    if (!v)
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    // The size is checked along with the type, because the copy below reads four bytes.
    if (v->type != ValueType::Dword || v->data.size() != sizeof(DWORD))
        return static_cast<LONG>(ERROR_INVALID_DATA);
    if (out)
        std::memcpy(out, v->data.data(), sizeof(DWORD));
    return ERROR_SUCCESS;
}

LONG Registry::GetBinary(Hive hive, const char* path, const char* name, std::vector<BYTE>* out)
{
    std::lock_guard guard(g_lock);
    const Value* v = FindValue(hive, path, name);
    if (!v)
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    // Returns the stored bytes whatever the type is; for a string that means without a terminating
    // NUL.
    if (out)
        *out = v->data;
    return ERROR_SUCCESS;
}

LONG Registry::QueryValue(Hive hive, const char* path, const char* name, ValueType* type, void* data, DWORD* size)
{
    // A buffer without its size is refused, since nothing would limit the copy.
    if (data && !size)
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    std::lock_guard guard(g_lock);
    const Value* v = FindValue(hive, path, name);
    if (!v)
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    if (type)
        *type = v->type;
    // As the system's registry does, a string's size counts its terminating NUL.
    const bool terminated = v->type == ValueType::String;
    // The string "abc" has 3 stored bytes and needs 4; a number needs 4 and binary data just its
    // own length.
    const DWORD needed = static_cast<DWORD>(v->data.size() + (terminated ? 1 : 0));
    if (!size)
        return ERROR_SUCCESS;
    // Nothing is copied into a buffer that is too small, but size tells the caller what to bring
    // next time. Without a buffer the call succeeds and gives only type and size.
    if (data && *size < needed)
    {
        *size = needed;
        return static_cast<LONG>(ERROR_MORE_DATA);
    }
    *size = needed;
    if (data)
    {
        // An empty value may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!v->data.empty())
            std::memcpy(data, v->data.data(), v->data.size());
        if (terminated)
            static_cast<BYTE*>(data)[v->data.size()] = 0;
    }
    return ERROR_SUCCESS;
}

std::vector<std::string> Registry::SubKeys(Hive hive, const char* path)
{
    std::lock_guard guard(g_lock);
    std::vector<std::string> names;
    // A missing key gives an empty list, just like one without subkeys. The names come in the
    // order of their lower-case form but in their stored spelling.
    if (Key* key = FindKey(State(hive).root, SplitPath(path), false))
        for (const auto& [lower, sub] : key->subs)
            names.push_back(sub->name);
    return names;
}

std::vector<std::string> Registry::ValueNames(Hive hive, const char* path)
{
    std::lock_guard guard(g_lock);
    std::vector<std::string> names;
    if (Key* key = FindKey(State(hive).root, SplitPath(path), false))
        for (const auto& [lower, value] : key->values)
            names.push_back(value.name);
    return names;
}

bool Registry::Flush()
{
    std::lock_guard guard(g_lock);
    FolderLock folderLock;
    bool ok = true;
    for (int i = 0; i < 3; ++i)
    {
        HiveState& state = g_hives[i];
        // Only hives with a change still unwritten are touched. One failure does not keep the
        // others from being written, but makes the result false.
        if (state.loaded && state.dirty)
        {
            if (WriteHive(static_cast<Hive>(i), state))
                state.dirty = false;
            else
                ok = false;
        }
    }
    return ok;
}

void Registry::Reload()
{
    std::lock_guard guard(g_lock);
    // Runs first because the reset below throws the trees away. Afterwards each hive is read from
    // its file on its next use.
    Flush();
    for (HiveState& state : g_hives)
        state = HiveState();
}

std::string Registry::Folder()
{
    // The first variable names the folder itself and is used as it is. Otherwise the configuration
    // folder is XDG_CONFIG_HOME, then .config under HOME, then the current folder, with two fixed
    // subfolders added. Variables that are set but empty count as missing.
    if (const char* dir = std::getenv("LUDEX_REGISTRY_DIR"); dir && *dir)
        return dir;
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        config = Path::Join(home, ".config");
    else
        config.push_back('.');
    return Path::Join(Path::Join(config, "Ludex"), "registry");
}
} // namespace plat
