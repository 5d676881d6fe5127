// The kalder program: the windowed services, then the application object's
// start-up. The program takes no command-line arguments.
#include "app/kalder_app.h"
#include "platform/wx/wx_application.h"

int main(int argc, char** argv)
{
    return RunWindowedApplication(argc, argv, [] {
        AfxGetApp()->InitInstance();
        return 0;
    });
}
