#include "platform/ini_settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/file_access.h"
#include "platform/output_file.h"
#include "platform/replace_file.h"

namespace {

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// mkdir -p with owner-only permissions for the folders it creates.
bool MakeFolders(const std::string& folder)
{
    if (folder.empty()) return true;
    std::string partial;
    size_t pos = 0;
    while (pos <= folder.size()) {
        size_t next = folder.find('/', pos);
        if (next == std::string::npos) next = folder.size();
        partial = folder.substr(0, next);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        pos = next + 1;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
}

// Why the file `path` could not be opened for reading (`error`), as a
// sentence. A folder on the way that cannot be searched (mode 000) refuses
// the open with "Permission denied" whether the file exists or not: the
// folder is named, the first one from the top that refuses.
std::string UnreadableCause(const std::string& path, int error)
{
    if (error == EACCES) {
        for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            const std::string folder = path.substr(0, slash);
            if (::access(folder.c_str(), X_OK) != 0)
                return "The folder " + folder + " could not be opened: " + std::strerror(errno) + ".";
        }
    }
    return "The file could not be read: " + FileErrorText(error) + ".";
}

}  // namespace

std::string EscapeIniValue(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string UnescapeIniValue(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char n = text[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string DefaultSettingsPath()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return {};
        base = std::string(home) + "/.config";
    }
    return base + "/kalder/kalder.ini";
}

IniSettings::IniSettings(std::string path) : m_path(std::move(path))
{
    if (m_path.empty()) return;
    // A link that the save would not follow is not read either, and the
    // refusal is the cause: the file is reached as the save reaches it.
    int refusal = 0;
    const std::string target = ReplacedFile(m_path, &refusal);
    InputFile file;
    if (target.empty() || !file.Open(target, O_RDONLY | O_NOFOLLOW)) {
        // A file that was absent when it was opened is no file to keep, also
        // when another instance's save has made it since. A name that holds
        // no regular file has nothing to read; the save says what it holds.
        const int error = target.empty() ? refusal : file.Error();
        if (error != ENOENT && error != ENOTDIR && !IsNotRegularFileError(error))
            m_unreadable = UnreadableCause(m_path, error);
        return;
    }
    std::istream& in = file.Stream();
    std::string line, section;
    while (std::getline(in, line)) {
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.front() == '[' && t.back() == ']') {
            section = t.substr(1, t.size() - 2);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        if (!value.empty() && value.back() == '\r') value.pop_back();
        m_sections[section][Trim(line.substr(0, eq))] = UnescapeIniValue(value);
    }
}

std::string IniSettings::ReadFailure() const
{
    if (m_unreadable.empty()) return {};
    return "The settings of the last analysis could not be read from the file:\n\n" + m_path + "\n\n" + m_unreadable +
           "\n\nKALDER starts without them, and will not save its settings over that file.";
}

std::string IniSettings::GetString(const std::string& section, const std::string& key, const std::string& fallback)
{
    auto s = m_sections.find(section);
    if (s == m_sections.end()) return fallback;
    auto k = s->second.find(key);
    return k == s->second.end() ? fallback : k->second;
}

int IniSettings::GetInt(const std::string& section, const std::string& key, int fallback)
{
    const std::string text = Trim(GetString(section, key, ""));
    if (text.empty()) return fallback;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return fallback;
    return static_cast<int>(v);
}

bool IniSettings::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    m_sections[section][key] = value;
    m_written[section][key] = value;
    return Save();
}

bool IniSettings::WriteInt(const std::string& section, const std::string& key, int value)
{
    return WriteString(section, key, std::to_string(value));
}

bool IniSettings::WriteSection(const std::string& section,
                               const std::vector<std::pair<std::string, std::string>>& values)
{
    for (const auto& [key, value] : values) {
        m_sections[section][key] = value;
        m_written[section][key] = value;
    }
    return Save();
}

std::string MergeIniText(const std::string& text,
                         const std::map<std::string, std::map<std::string, std::string>>& values)
{
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
    }
    auto pending = values;
    std::string out, section;
    bool inSection = false;
    // The keys of a section still to be written go before its trailing blank
    // lines, or at its end.
    std::vector<std::string> blanks;
    const auto flushSection = [&]() {
        auto s = pending.find(section);
        if (inSection && s != pending.end()) {
            for (const auto& [key, value] : s->second) out += key + '=' + EscapeIniValue(value) + '\n';
            pending.erase(s);
        }
        for (const std::string& b : blanks) out += b + '\n';
        blanks.clear();
    };
    for (const std::string& line : lines) {
        const std::string t = Trim(line);
        if (t.empty()) {
            blanks.push_back(line);
            continue;
        }
        if (t.front() == '[' && t.back() == ']') {
            flushSection();
            section = t.substr(1, t.size() - 2);
            inSection = true;
            out += line + '\n';
            continue;
        }
        for (const std::string& b : blanks) out += b + '\n';
        blanks.clear();
        const size_t eq = line.find('=');
        if (t[0] != ';' && t[0] != '#' && eq != std::string::npos) {
            auto s = pending.find(section);
            if (s != pending.end()) {
                auto k = s->second.find(Trim(line.substr(0, eq)));
                if (k != s->second.end()) {
                    out += k->first + '=' + EscapeIniValue(k->second) + '\n';
                    s->second.erase(k);
                    continue;
                }
            }
        }
        out += line + '\n';
    }
    flushSection();
    for (const auto& [name, keys] : pending) {
        if (keys.empty()) continue;
        if (!out.empty() && out.back() == '\n' && out.size() > 1 && out[out.size() - 2] != '\n') out += '\n';
        out += '[' + name + "]\n";
        for (const auto& [key, value] : keys) out += key + '=' + EscapeIniValue(value) + '\n';
    }
    return out;
}

namespace {

// An exclusive lock on the settings folder while a save reads, merges and
// replaces the file, so two instances saving at once each keep their keys.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder) : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
    }
    ~FolderLock()
    {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd;
};

}  // namespace

// The file is read again and the values this process wrote are applied to
// it; the result replaces the file through an OutputFile (a new file is
// owner-only), so a failure on the way never leaves a half-written or empty
// settings file, the file keeps its mode, and a name that holds no regular
// file is never renamed over (a device, /dev/null for settings nobody
// wants kept, takes the text in place). A file that cannot be read is left
// alone. A failure is told once in a message box, with its cause.
bool IniSettings::Save()
{
    const auto fail = [&](const std::string& reason) {
        if (!m_failureShown) {
            m_failureShown = true;
            ShowMessageBox("The settings could not be saved in the file:\n\n" + m_path + "\n\n" + reason,
                           MessageIcon::Exclamation);
        }
        return false;
    };
    // Nothing is written over a file that could not be read, which would
    // lose what it holds.
    const auto unreadable = [&](const std::string& cause) {
        return fail(cause + " Nothing was written, so that no settings stored there are lost.");
    };
    if (m_path.empty()) return false;
    std::string refusal;
    const std::string target = ReplacedFile(m_path, nullptr, &refusal);
    if (target.empty()) return fail("The file could not be written: " + refusal + ".");
    if (!m_unreadable.empty()) return unreadable(m_unreadable);
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
    if (slash != std::string::npos && !MakeFolders(folder))
        return fail("The folder " + folder + " could not be created: " + std::strerror(errno) + ".");
    FolderLock lock(folder);

    std::string current;
    InputFile in;
    if (in.Open(target, O_RDONLY | O_NOFOLLOW)) {
        std::ostringstream text;
        text << in.Stream().rdbuf();
        if (in.Stream().bad()) return unreadable("The file could not be read to its end.");
        current = text.str();
    } else if (in.Error() != ENOENT && !IsNotRegularFileError(in.Error())) {
        return unreadable(UnreadableCause(target, in.Error()));
    }
    const std::string merged = MergeIniText(current, m_written);

    OutputFile out;
    if (out.Open(target, 0600)) std::fwrite(merged.data(), 1, merged.size(), out.Stream());
    if (!out.Close()) return fail("The file could not be written: " + out.ErrorText() + ".");
    m_failureShown = false;
    return true;
}
