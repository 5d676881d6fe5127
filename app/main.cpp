// The kalder program: the windowed services, then the application object's
// start-up. The program takes no command-line arguments.
#include "app/kalder_app.h"
#include "app/read_data_dialog.h"
#include "platform/wx/wx_application.h"

int main(int argc, char** argv)
{
    return RunWindowedApplication(argc, argv, [] {
        InstallReadDataDialogs();  // the Read Data, Solomon and target dialogs
        AfxGetApp()->InitInstance();
        return 0;
    });
}
