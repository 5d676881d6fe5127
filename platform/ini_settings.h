// The settings store in place of the registry: one INI file, by default
// kalder/kalder.ini under the XDG config folder ($XDG_CONFIG_HOME when it is
// an absolute path, else ~/.config).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/services.h"

class IniSettings : public SettingsStore {
public:
    explicit IniSettings(std::string path);

    std::string GetString(const std::string& section, const std::string& key, const std::string& fallback) override;
    int GetInt(const std::string& section, const std::string& key, int fallback) override;
    bool WriteString(const std::string& section, const std::string& key, const std::string& value) override;
    bool WriteInt(const std::string& section, const std::string& key, int value) override;
    // The whole section in one save: one replace of the file.
    bool WriteSection(const std::string& section,
                      const std::vector<std::pair<std::string, std::string>>& values) override;
    std::string ReadFailure() const override;

    const std::string& Path() const { return m_path; }

private:
    bool Save();

    std::string m_path;
    std::map<std::string, std::map<std::string, std::string>> m_sections;
    // The values this process wrote: a save applies them to the file as it
    // is then, so comments and what another instance wrote stay.
    std::map<std::string, std::map<std::string, std::string>> m_written;
    // The file could not be read (or a folder on its way could not be
    // searched, which hides whether it exists): it is never overwritten.
    // Why, as a sentence.
    std::string m_unreadable;
    // A failed save is told once, until a save succeeds again.
    bool m_failureShown = false;
};

// The INI file text with `values` applied: a key's line takes the new value
// where the key stands, keys not yet in the file go to the end of their
// section (a new section at the end), and every other line (comments, blank
// lines, other keys) is kept as it was.
std::string MergeIniText(const std::string& text,
                         const std::map<std::string, std::map<std::string, std::string>>& values);

// The default path of the settings file; empty when no home folder is known.
std::string DefaultSettingsPath();

// The INI text of values: one "[section]" line per section, then
// "key=value" lines. Backslashes, line breaks and carriage returns in values
// are escaped, so every value reads back exactly as it was written.
std::string EscapeIniValue(const std::string& value);
std::string UnescapeIniValue(const std::string& text);
