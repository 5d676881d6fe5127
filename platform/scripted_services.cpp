/*
 * Test doubles that record each call in a vector and answer from a queue the test fills, with a
 * fixed answer once that queue is empty. MemorySettings keeps values in a map of sections to keys
 * and logs every key it reads or writes. The dialog host runs the next queued script for each
 * template.
 */
#include "platform/scripted_services.h"

int ScriptedMessageBoxes::Show(const MessageRequest& request)
{
    m_shown.push_back(request);
    if (!m_answers.empty()) {
        const int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    // With no queued answer, a Yes/No box gets m_yesNoDefault, and every other box, OkCancel
    // included, gets IDOK.
    return request.buttons == MessageButtons::YesNo ? m_yesNoDefault : IDOK;
}

bool ScriptedFileChooser::Choose(const FileChoice& choice, std::string* path)
{
    m_requests.push_back(choice);
    if (m_answers.empty()) return false;
    std::optional<std::string> answer = m_answers.front();
    m_answers.pop_front();
    // A queued nullopt is used up as a cancel and leaves *path as it was.
    if (!answer) return false;
    *path = *answer;
    return true;
}

std::string MemorySettings::GetString(const std::string& section, const std::string& key, const std::string& fallback)
{
    m_reads.push_back(key);
    auto s = m_values.find(section);
    if (s == m_values.end()) return fallback;
    auto k = s->second.find(key);
    return k == s->second.end() ? fallback : k->second;
}

int MemorySettings::GetInt(const std::string& section, const std::string& key, int fallback)
{
    m_reads.push_back(key);
    auto s = m_values.find(section);
    if (s == m_values.end()) return fallback;
    auto k = s->second.find(key);
    // A stored text that is not a number makes std::stoi throw.
    return k == s->second.end() ? fallback : std::stoi(k->second);
}

bool MemorySettings::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    m_writes.push_back(key);
    m_values[section][key] = value;
    return true;
}

bool MemorySettings::WriteInt(const std::string& section, const std::string& key, int value)
{
    // Stored as decimal text, so GetInt reads it back and m_writes logs the key once.
    return WriteString(section, key, std::to_string(value));
}

bool MemorySettings::WriteSection(const std::string& section,
                                  const std::vector<std::pair<std::string, std::string>>& values)
{
    ++m_sectionWrites;
    // The base writes each pair through WriteString, so every key also lands in m_writes while the
    // count rises by one.
    return SettingsStore::WriteSection(section, values);
}

bool MemorySettings::Has(const std::string& section, const std::string& key) const
{
    auto s = m_values.find(section);
    return s != m_values.end() && s->second.count(key) > 0;
}

void ScriptedClock::Sleep(int milliseconds)
{
    m_sleeps.push_back(milliseconds);
    // A zero or negative duration is recorded but does not move the clock.
    if (milliseconds > 0) m_millis += static_cast<uint64_t>(milliseconds);
}

bool RecordingEditorLauncher::Open(const std::string& absolutePath)
{
    m_opened.push_back(absolutePath);
    return m_succeeds;
}

int ScriptedDialogHost::RunModal(CDialogEx& dialog)
{
    const int id = dialog.Template().id;
    m_modalRuns.push_back(id);
    dialog.OnInitDialog();
    auto it = m_scripts.find(id);
    // If OnInitDialog already ended the dialog, the queued script stays for the next run.
    if (!dialog.HasEnded() && it != m_scripts.end() && !it->second.empty()) {
        Script script = std::move(it->second.front());
        it->second.pop_front();
        script(dialog);
    }
    if (!dialog.HasEnded()) dialog.EndDialog(IDCANCEL);
    return dialog.ModalResult();
}

bool ScriptedDialogHost::CreateModeless(CDialogEx& dialog, CDialogEx*)
{
    m_created.push_back(dialog.Template().id);
    dialog.OnInitDialog();
    return true;
}

void ScriptedDialogHost::DestroyModeless(CDialogEx& dialog) { m_destroyed.push_back(dialog.Template().id); }

void ScriptedDialogHost::Refresh(CDialogEx&, bool paintNow)
{
    ++m_refreshes;
    if (paintNow) ++m_paints;
}

void ScriptedDialogHost::SetBusyCursor(bool busy)
{
    ++m_busyChanges;
    m_busy = busy;
}

// The doubles are declared first, so they exist before installation, and the guards restore the
// previous services before the doubles are destroyed.
ScriptedServices::ScriptedServices()
    : m_installMessages(m_messages),
      m_installFiles(m_files),
      m_installSettings(m_settings),
      m_installClock(m_clock),
      m_installFolder(m_folder),
      m_installEditor(m_editor),
      m_installDialogs(m_dialogs)
{
}
