#include "platform/ini_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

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
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
    std::ifstream in(m_path);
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
    return Save();
}

bool IniSettings::WriteInt(const std::string& section, const std::string& key, int value)
{
    return WriteString(section, key, std::to_string(value));
}

// Written to a temporary file that replaces the old one in one rename, so a
// failure on the way never leaves a half-written settings file.
bool IniSettings::Save() const
{
    if (m_path.empty()) return false;
    const size_t slash = m_path.rfind('/');
    if (slash != std::string::npos && !MakeFolders(m_path.substr(0, slash))) return false;
    std::ostringstream text;
    for (const auto& [section, values] : m_sections) {
        text << '[' << section << "]\n";
        for (const auto& [key, value] : values) text << key << '=' << EscapeIniValue(value) << '\n';
        text << '\n';
    }
    // A name of its own beside the file (two programs saving at once never
    // share one), flushed to the disk before the rename makes it the file.
    std::string temporary = m_path + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) return false;
    ::fchmod(descriptor, 0644);
    FILE* f = ::fdopen(descriptor, "w");
    if (!f) {
        ::close(descriptor);
        std::remove(temporary.c_str());
        return false;
    }
    const std::string s = text.str();
    bool written = std::fwrite(s.data(), 1, s.size(), f) == s.size();
    written = written && std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), m_path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
