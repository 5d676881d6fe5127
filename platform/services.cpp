#include "platform/services.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "platform/dialog.h"
#include "platform/ini_settings.h"
#include "platform/spawn_editor.h"
#include "platform/utf8_text.h"

extern char** environ;

namespace {

// Without a window system a message box prints its text and takes the
// answer that stops an operation: OK, or No (Cancel) for a question.
class StderrMessageBoxes : public MessageBoxService {
public:
    int Show(const MessageRequest& request) override
    {
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        switch (request.buttons) {
        case MessageButtons::YesNo: return IDNO;
        case MessageButtons::OkCancel: return IDCANCEL;
        case MessageButtons::Ok: break;
        }
        return IDOK;
    }
};

class NoFileChooser : public FileChooserService {
public:
    bool Choose(const FileChoice&, std::string*) override { return false; }
};

class SystemClock : public ClockService {
public:
    std::time_t Now() override { return std::time(nullptr); }
    uint64_t MonotonicMillis() override
    {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void Sleep(int milliseconds) override
    {
        if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

class ProcessFolder : public FolderService {
public:
    std::string CurrentFolder() override
    {
        std::vector<char> buffer(4096);
        while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
            if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
            buffer.resize(buffer.size() * 2);
        }
        return buffer.data();
    }
};

// Runs modal dialogs without a window: the dialog initialises and is
// cancelled at once; modeless dialogs exist only as their tables.
class HeadlessDialogHost : public DialogHost {
public:
    int RunModal(CDialogEx& dialog) override
    {
        dialog.OnInitDialog();
        if (!dialog.HasEnded()) dialog.EndDialog(IDCANCEL);
        return dialog.ModalResult();
    }
    bool CreateModeless(CDialogEx& dialog, CDialogEx*) override
    {
        dialog.OnInitDialog();
        return true;
    }
    void DestroyModeless(CDialogEx&) override {}
    void Refresh(CDialogEx&, bool) override {}
    void EndModal(CDialogEx&, int) override {}
    void SetBusyCursor(bool) override {}
};

template <class S>
S*& Slot()
{
    static S* installed = nullptr;
    return installed;
}

// The installed service, else a process-wide headless default.
template <class S, class Default>
S& InstalledOr()
{
    static Default fallback;
    return Slot<S>() ? *Slot<S>() : fallback;
}

class DefaultSettings : public IniSettings {
public:
    DefaultSettings() : IniSettings(DefaultSettingsPath()) {}
};

}  // namespace

// clang-format off
template <> MessageBoxService& Service<MessageBoxService>() { return InstalledOr<MessageBoxService, StderrMessageBoxes>(); }
template <> FileChooserService& Service<FileChooserService>() { return InstalledOr<FileChooserService, NoFileChooser>(); }
template <> SettingsStore& Service<SettingsStore>() { return InstalledOr<SettingsStore, DefaultSettings>(); }
template <> ClockService& Service<ClockService>() { return InstalledOr<ClockService, SystemClock>(); }
template <> FolderService& Service<FolderService>() { return InstalledOr<FolderService, ProcessFolder>(); }
template <> EditorLauncher& Service<EditorLauncher>() { return InstalledOr<EditorLauncher, SpawnEditorLauncher>(); }
template <> DialogHost& Service<DialogHost>() { return InstalledOr<DialogHost, HeadlessDialogHost>(); }
// clang-format on

template <class S>
S* InstallService(S* service)
{
    S* previous = Slot<S>();
    Slot<S>() = service;
    return previous;
}

template MessageBoxService* InstallService<MessageBoxService>(MessageBoxService*);
template FileChooserService* InstallService<FileChooserService>(FileChooserService*);
template SettingsStore* InstallService<SettingsStore>(SettingsStore*);
template ClockService* InstallService<ClockService>(ClockService*);
template FolderService* InstallService<FolderService>(FolderService*);
template EditorLauncher* InstallService<EditorLauncher>(EditorLauncher*);
template DialogHost* InstallService<DialogHost>(DialogHost*);

bool SettingsStore::WriteSection(const std::string& section,
                                 const std::vector<std::pair<std::string, std::string>>& values)
{
    bool stored = true;
    for (const auto& [key, value] : values) stored = WriteString(section, key, value) && stored;
    return stored;
}

int ShowMessageBox(const std::string& text, MessageIcon icon, MessageButtons buttons, const std::string& caption)
{
    // A text that is not valid UTF-8 (a file name in Latin-1) would leave the
    // window system's box empty; every byte shows, a stray one as U+FFFD.
    return Service<MessageBoxService>().Show(MessageRequest{ValidUtf8(text), ValidUtf8(caption), icon, buttons});
}

namespace {

// Whether a line may break before byte k of `text`: between two UTF-8
// characters (no continuation byte, 10xxxxxx, follows the cut) and not
// before a combining mark, which is drawn on the character before it.
bool MayBreakBefore(const std::string& text, size_t k)
{
    return k >= text.size() || ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80 && !CombiningMarkAt(text, k));
}

// The longest start of `line`, ending inside its word [wordStart, wordEnd)
// at a character boundary, that fits `maxWidth`; one character of the word
// when none does, so that every line shows something. Widths grow with the
// length, so the longest is found by bisection.
size_t FittingPartOfWord(const std::string& line, size_t wordStart, size_t wordEnd, int maxWidth,
                         const std::function<int(const std::string&)>& widthOf)
{
    std::vector<size_t> cuts;
    for (size_t k = wordStart + 1; k < wordEnd; ++k)
        if (MayBreakBefore(line, k)) cuts.push_back(k);
    if (cuts.empty()) return wordEnd;
    size_t fits = 0, fails = cuts.size() + 1;  // cuts[fits - 1] fits, cuts[fails - 1] does not
    while (fails - fits > 1) {
        const size_t middle = (fits + fails) / 2;
        if (widthOf(line.substr(0, cuts[middle - 1])) <= maxWidth)
            fits = middle;
        else
            fails = middle;
    }
    return cuts[fits > 0 ? fits - 1 : 0];
}

}  // namespace

std::string WrapMessageText(const std::string& text, int maxWidth,
                            const std::function<int(const std::string&)>& widthOf)
{
    std::string wrapped;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        while (widthOf(line) > maxWidth) {
            // The longest part before a run of blanks that fits, or the
            // first word when even that one does not; blanks that open the
            // line (an indent) are kept with it.
            size_t cut = std::string::npos;
            for (size_t k = line.find(' ', line.find_first_not_of(' ')); k != std::string::npos;
                 k = line.find(' ', k + 1)) {
                if (line[k - 1] == ' ') continue;
                const bool fits = widthOf(line.substr(0, k)) <= maxWidth;
                if (fits || cut == std::string::npos) cut = k;
                if (!fits) break;
            }
            // A word wider than a line, as a long path is, is broken after
            // its last slash that leaves a part which fits; a word without
            // one that does (a long file name) wherever a character ends.
            const size_t wordEnd = std::min(cut, line.size());
            const size_t wordStart = line.find_first_not_of(' ');
            if (wordStart != std::string::npos && widthOf(line.substr(0, wordEnd)) > maxWidth) {
                size_t slash = line.rfind('/', wordEnd - 1);
                while (slash != std::string::npos && slash > wordStart && widthOf(line.substr(0, slash + 1)) > maxWidth)
                    slash = line.rfind('/', slash - 1);
                const bool atSlash = slash != std::string::npos && slash > wordStart && slash + 1 < wordEnd &&
                                     MayBreakBefore(line, slash + 1) && widthOf(line.substr(0, slash + 1)) <= maxWidth;
                const size_t part =
                    atSlash ? slash + 1 : FittingPartOfWord(line, wordStart, wordEnd, maxWidth, widthOf);
                if (part < wordEnd) {
                    wrapped += line.substr(0, part) + '\n';
                    line.erase(0, part);
                    continue;
                }
            }
            size_t next = cut == std::string::npos ? cut : line.find_first_not_of(' ', cut);
            if (next == std::string::npos) break;
            if (CombiningMarkAt(line, next)) --next;  // a mark on a blank begins the next line with its blank
            wrapped += line.substr(0, cut) + '\n';
            line.erase(0, next);
        }
        wrapped += line;
        if (end == text.size()) return wrapped;
        wrapped += '\n';
        start = end + 1;
    }
}

void OpenReportInEditor(const std::string& path)
{
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        std::string folder = Service<FolderService>().CurrentFolder();
        if (!folder.empty() && folder.back() != '/') folder += '/';
        absolute = folder + path;
    }
    if (!Service<EditorLauncher>().Open(absolute))
        ShowMessageBox("No text editor could be started to show the report.\n\nThe report is in the file:\n\n" + absolute,
                       MessageIcon::Exclamation);
}

void RequestAboveNormalPriority()
{
    // Refused without the privilege to raise priority; the program then runs
    // at the normal one.
    (void)::setpriority(PRIO_PROCESS, 0, -1);
}

BusyCursor::BusyCursor() { Service<DialogHost>().SetBusyCursor(true); }
BusyCursor::~BusyCursor() { Service<DialogHost>().SetBusyCursor(false); }
