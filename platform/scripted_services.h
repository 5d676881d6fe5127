// Scripted services for tests: they answer from queues the test fills,
// record what the code asked for, and never block or touch the user's files.
// ScriptedServices installs all of them for the lifetime of one object.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/progress.h"
#include "platform/services.h"

class ScriptedMessageBoxes : public MessageBoxService {
public:
    int Show(const MessageRequest& request) override;
    std::vector<MessageRequest> m_shown;
    std::deque<int> m_answers;      // next answers; when empty: OK, or m_yesNoDefault for Yes/No
    int m_yesNoDefault = IDYES;
};

class ScriptedFileChooser : public FileChooserService {
public:
    bool Choose(const FileChoice& choice, std::string* path) override;
    std::vector<FileChoice> m_requests;
    std::deque<std::optional<std::string>> m_answers;  // nullopt or empty queue: cancelled
};

class MemorySettings : public SettingsStore {
public:
    std::string GetString(const std::string& section, const std::string& key, const std::string& fallback) override;
    int GetInt(const std::string& section, const std::string& key, int fallback) override;
    bool WriteString(const std::string& section, const std::string& key, const std::string& value) override;
    bool WriteInt(const std::string& section, const std::string& key, int value) override;
    bool WriteSection(const std::string& section,
                      const std::vector<std::pair<std::string, std::string>>& values) override;
    bool Has(const std::string& section, const std::string& key) const;
    std::string ReadFailure() const override { return m_readFailure; }
    std::map<std::string, std::map<std::string, std::string>> m_values;
    std::string m_readFailure;
    std::vector<std::string> m_reads;   // keys in the order they were read
    std::vector<std::string> m_writes;  // keys in the order they were written
    int m_sectionWrites = 0;            // WriteSection calls (each one change of the store)
};

class ScriptedClock : public ClockService {
public:
    std::time_t Now() override { return m_now; }
    uint64_t MonotonicMillis() override { return m_millis; }
    void Sleep(int milliseconds) override;
    std::time_t m_now = 0;
    uint64_t m_millis = 0;
    std::vector<int> m_sleeps;
};

// Records what the numerical code reports. Not part of ScriptedServices: a
// test installs it with ScopedService<ProgressService> where it checks the
// reports themselves rather than the application's progress dialog.
class RecordingProgress : public ProgressService {
public:
    void Steps(uint64_t count) override { m_steps += count; }
    void Percent(ProgressStage stage, int percent, unsigned value) override
    {
        m_percents[stage].push_back(percent);
        m_values[stage].push_back(value);
    }
    void Detail(const std::string& text) override { m_details.push_back(text); }
    // The percentages reported for one stage, in order.
    std::vector<int> Percents(ProgressStage stage) const
    {
        const auto found = m_percents.find(stage);
        return found == m_percents.end() ? std::vector<int>{} : found->second;
    }
    uint64_t m_steps = 0;
    std::map<ProgressStage, std::vector<int>> m_percents;
    std::map<ProgressStage, std::vector<unsigned>> m_values;
    std::vector<std::string> m_details;
};

class ScriptedFolder : public FolderService {
public:
    std::string CurrentFolder() override { return m_folder; }
    std::string m_folder = "/home/kalder/work";
};

class RecordingEditorLauncher : public EditorLauncher {
public:
    bool Open(const std::string& absolutePath) override;
    std::vector<std::string> m_opened;
    bool m_succeeds = true;
};

// Runs modal dialogs by script: each RunModal of a template takes the next
// script queued for that template and runs it after OnInitDialog (clicks,
// typed texts); a dialog that has not ended afterwards is cancelled.
class ScriptedDialogHost : public DialogHost {
public:
    using Script = std::function<void(CDialogEx&)>;
    void Expect(int templateId, Script script) { m_scripts[templateId].push_back(std::move(script)); }

    int RunModal(CDialogEx& dialog) override;
    bool CreateModeless(CDialogEx& dialog, CDialogEx* parent) override;
    void DestroyModeless(CDialogEx& dialog) override;
    void Refresh(CDialogEx& dialog, bool paintNow) override;
    void EndModal(CDialogEx&, int) override {}
    void SetBusyCursor(bool busy) override;
    void MessageBeep() override { ++m_beeps; }

    std::map<int, std::deque<Script>> m_scripts;
    std::vector<int> m_modalRuns;      // template ids in run order
    std::vector<int> m_created;        // template ids of modeless windows created
    std::vector<int> m_destroyed;
    int m_paints = 0;                  // repaints asked for at once
    int m_refreshes = 0;
    int m_busyChanges = 0;
    bool m_busy = false;
    int m_beeps = 0;
};

class ScriptedServices {
public:
    ScriptedServices();
    ScriptedMessageBoxes m_messages;
    ScriptedFileChooser m_files;
    MemorySettings m_settings;
    ScriptedClock m_clock;
    ScriptedFolder m_folder;
    RecordingEditorLauncher m_editor;
    ScriptedDialogHost m_dialogs;

private:
    ScopedService<MessageBoxService> m_installMessages;
    ScopedService<FileChooserService> m_installFiles;
    ScopedService<SettingsStore> m_installSettings;
    ScopedService<ClockService> m_installClock;
    ScopedService<FolderService> m_installFolder;
    ScopedService<EditorLauncher> m_installEditor;
    ScopedService<DialogHost> m_installDialogs;
};
