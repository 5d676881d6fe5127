// The settings store in place of the registry: one INI file, by default
// kalder/kalder.ini under the XDG config folder ($XDG_CONFIG_HOME when it is
// an absolute path, else ~/.config).
#pragma once

#include <map>
#include <string>

#include "platform/services.h"

class IniSettings : public SettingsStore {
public:
    explicit IniSettings(std::string path);

    std::string GetString(const std::string& section, const std::string& key, const std::string& fallback) override;
    int GetInt(const std::string& section, const std::string& key, int fallback) override;
    bool WriteString(const std::string& section, const std::string& key, const std::string& value) override;
    bool WriteInt(const std::string& section, const std::string& key, int value) override;

    const std::string& Path() const { return m_path; }

private:
    bool Save() const;

    std::string m_path;
    std::map<std::string, std::map<std::string, std::string>> m_sections;
};

// The default path of the settings file; empty when no home folder is known.
std::string DefaultSettingsPath();

// The INI text of values: one "[section]" line per section, then
// "key=value" lines. Backslashes, line breaks and carriage returns in values
// are escaped, so every value reads back exactly as it was written.
std::string EscapeIniValue(const std::string& value);
std::string UnescapeIniValue(const std::string& text);
