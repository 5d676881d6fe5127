/*
 * Keeps one process-wide help opener: setting it returns the one it replaces, and opening a topic
 * calls the opener only when one is set.
 */
#include "config/config_help.h"

namespace {
ConfigurationHelpOpener g_opener = nullptr;
}

ConfigurationHelpOpener SetConfigurationHelpOpener(ConfigurationHelpOpener opener)
{
    ConfigurationHelpOpener previous = g_opener;
    g_opener = opener;
    return previous;
}

void OpenConfigurationHelp(int topic)
{
    if (g_opener) g_opener(topic);
}
