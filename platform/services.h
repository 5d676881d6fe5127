// Services that stand in for the operating system's and the class library's
// facilities: message boxes, file choosers, the settings store, the clock,
// the current folder, the dialog host (windows and painting) and the editor
// launcher.
//
// The program installs the windowed implementations at start-up; a test
// installs scripted ones with ScopedService, which puts the previous one back
// when the test's scope ends. Without an installed implementation every
// service falls back to a headless default that never blocks.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CDialogEx;

// ---- message boxes ----
enum class MessageIcon { None, Hand, Exclamation, Question, Information };
enum class MessageButtons { Ok, YesNo, OkCancel };

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Caption of the program's own message boxes.
inline constexpr const char* kMessageCaption = "KALDER";

struct MessageRequest {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
};

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    // Shows the box modally; returns IDOK, IDCANCEL, IDYES or IDNO.
    virtual int Show(const MessageRequest& request) = 0;
};

// Shows the box with the text and caption made valid UTF-8 (platform/utf8_text.h).
int ShowMessageBox(const std::string& text, MessageIcon icon = MessageIcon::None,
                   MessageButtons buttons = MessageButtons::Ok, const std::string& caption = kMessageCaption);

// A message's text with its lines broken at blanks so that none is wider
// than `maxWidth` as `widthOf` measures it, for a window that shows each line
// as it stands. Its own line breaks and blank lines stay; a word wider than
// `maxWidth` is broken after a slash (a path) where it has one that leaves a
// part which fits, and otherwise wherever a UTF-8 character ends, so that
// every character shows. No line begins with a combining mark: a mark stays
// with the character it is drawn on.
std::string WrapMessageText(const std::string& text, int maxWidth,
                            const std::function<int(const std::string&)>& widthOf);

// ---- file choosers ----
struct FileChoice {
    bool save = false;           // a save dialog, else an open dialog
    std::string title;
    std::string defaultName;
    std::string filter;          // "Text files (*.txt)|*.txt|All files (*.*)|*.*"
    bool overwritePrompt = true; // a save dialog asks before replacing a file
};

class FileChooserService {
public:
    virtual ~FileChooserService() = default;
    // True with the chosen path; false when the user cancelled.
    virtual bool Choose(const FileChoice& choice, std::string* path) = 0;
};

// ---- settings store (in place of the registry) ----
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::string GetString(const std::string& section, const std::string& key,
                                  const std::string& fallback) = 0;
    virtual int GetInt(const std::string& section, const std::string& key, int fallback) = 0;
    // False when the value could not be stored.
    virtual bool WriteString(const std::string& section, const std::string& key, const std::string& value) = 0;
    virtual bool WriteInt(const std::string& section, const std::string& key, int value) = 0;
    // Writes the keys of one section, in order, as one change of the store,
    // so that no reader sees some of them new and the others old. False when
    // they could not be stored. The default writes them one by one.
    virtual bool WriteSection(const std::string& section,
                              const std::vector<std::pair<std::string, std::string>>& values);
    // The message that says why the stored values could not be read, with
    // its cause; empty when they were read or none are stored. Start-up
    // shows it.
    virtual std::string ReadFailure() const { return {}; }
};

// ---- clock ----
class ClockService {
public:
    virtual ~ClockService() = default;
    virtual std::time_t Now() = 0;
    // Milliseconds of a monotonic clock, for throttling and elapsed times.
    virtual uint64_t MonotonicMillis() = 0;
    virtual void Sleep(int milliseconds) = 0;
};

// ---- current folder ----
class FolderService {
public:
    virtual ~FolderService() = default;
    // The current working folder, without a trailing separator.
    virtual std::string CurrentFolder() = 0;
};

// ---- editor launcher ----
class EditorLauncher {
public:
    virtual ~EditorLauncher() = default;
    // Starts the desktop's text editor on the file without waiting for it.
    // False when nothing could be started.
    virtual bool Open(const std::string& absolutePath) = 0;
};

// Makes the path absolute, starts the editor on it and, when nothing can be
// started, tells the user where the report is.
void OpenReportInEditor(const std::string& path);

// ---- dialog host: windows, painting, cursor ----
class DialogHost {
public:
    virtual ~DialogHost() = default;
    // Runs the dialog modally: the host calls OnInitDialog, lets the user (or
    // the test's script) work, and returns the value given to EndDialog.
    virtual int RunModal(CDialogEx& dialog) = 0;
    // Creates a modeless window for the dialog (OnInitDialog included).
    virtual bool CreateModeless(CDialogEx& dialog, CDialogEx* parent) = 0;
    virtual void DestroyModeless(CDialogEx& dialog) = 0;
    // The dialog's control table changed: show it. With paintNow the window
    // is repainted before the call returns (it may be throttled by the host).
    virtual void Refresh(CDialogEx& dialog, bool paintNow) = 0;
    // A modal dialog ended with EndDialog.
    virtual void EndModal(CDialogEx& dialog, int result) = 0;
    virtual void SetBusyCursor(bool busy) = 0;
    // The short sound that tells the user a long task has ended.
    virtual void MessageBeep() {}
};

// ---- installation ----
template <class S>
S& Service();

template <class S>
S* InstallService(S* service);  // returns the previous one (null: default)

template <class S>
class ScopedService {
public:
    explicit ScopedService(S& service) : m_previous(InstallService<S>(&service)) {}
    ~ScopedService() { InstallService<S>(m_previous); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

private:
    S* m_previous;
};

// The wait cursor for the life of the object (a file read, a long check).
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Asks for an above-normal scheduling priority; silently keeps the normal one
// when the system refuses (an unprivileged process may not raise it).
void RequestAboveNormalPriority();
