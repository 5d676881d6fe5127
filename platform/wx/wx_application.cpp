#include "platform/wx/wx_application.h"

#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/wx.h>

#include <clocale>
#include <cstdio>

#include "platform/wx/wx_host.h"

namespace {

class KalderWxApp : public wxApp {
public:
    // No command-line parsing: the program takes no arguments.
    bool OnInit() override { return true; }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(KalderWxApp);

int RunWindowedApplication(int argc, char** argv, const std::function<int()>& body)
{
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "kalder: no display could be opened\n");
        return 1;
    }
    if (!wxTheApp || !wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return 1;
    }
    // GTK takes the user's locale; numbers must keep the decimal point and
    // the report's dates their English names.
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_TIME, "C");
    // A wx log message would otherwise open a modal box of its own.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxInitAllImageHandlers();

    int code = 0;
    {
        WxDialogHost host;
        WxMessageBoxes messages(host);
        WxFileChooser files(host);
        ScopedService<DialogHost> installHost(host);
        ScopedService<MessageBoxService> installMessages(messages);
        ScopedService<FileChooserService> installFiles(files);
        // The body runs outside any modal loop at first (the splash); an
        // active loop lets the host's yields repaint there too.
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        code = body();
    }
    wxEntryCleanup();
    return code;
}
