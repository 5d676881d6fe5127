// The help buttons of the configuration dialogs. The viewer lives in the
// application; it installs the opener at start-up (without one a help button
// does nothing).
#pragma once

using ConfigurationHelpOpener = void (*)(int topic);

// Returns the previous opener.
ConfigurationHelpOpener SetConfigurationHelpOpener(ConfigurationHelpOpener opener);
void OpenConfigurationHelp(int topic);

// OK and Cancel of the settings dialogs, and the help buttons.
constexpr int kOkIcon = 221;
constexpr int kCancelIcon = 222;
constexpr int kHelpIcon = 174;
