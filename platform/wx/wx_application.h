// Runs the program's body with the windowed services installed: wxWidgets
// on GTK, message boxes, file choosers and the dialog host that maps every
// dialog's control table to real widgets. Includes no wx header.
#pragma once

#include <functional>

// Returns the body's exit code, or 1 when no display can be opened.
int RunWindowedApplication(int argc, char** argv, const std::function<int()>& body);
