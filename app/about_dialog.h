// The two small windows of start-up and of the "About KALDER" button.
#pragma once

#include <string>

#include "platform/dialog.h"

constexpr int IDD_ABOUT = 149;
constexpr int IDC_ABOUT_DATE = 1000;
constexpr int IDC_ABOUT_RELEASE = 1001;
constexpr int IDD_LOADING = 154;

inline constexpr const char* kReleaseText = "Release 1.00.00 64bits";
inline constexpr const char* kReleaseDate = "March 2025";

class CAboutDialeg : public CDialogEx {
public:
    CAboutDialeg();
    void DoDataExchange(CDataExchange* dx) override;
    std::string m_releaseText;  // control 1001
    std::string m_dateText;     // control 1000
};

// The splash: a borderless picture shown while the main dialog opens.
class CDialegLoading : public CDialogEx {
public:
    CDialegLoading();
};
