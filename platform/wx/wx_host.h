// The windowed dialog host and services (wxWidgets). Only platform/wx sees
// this header.
#pragma once

#include <wx/wx.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/dialog.h"
#include "platform/services.h"

class KalderWindow;

class WxDialogHost : public DialogHost {
public:
    int RunModal(CDialogEx& dialog) override;
    bool CreateModeless(CDialogEx& dialog, CDialogEx* parent) override;
    void DestroyModeless(CDialogEx& dialog) override;
    void Refresh(CDialogEx& dialog, bool paintNow) override;
    void EndModal(CDialogEx& dialog, int result) override;
    void SetBusyCursor(bool busy) override;
    void MessageBeep() override;

    // The window that new boxes and dialogs belong to.
    wxWindow* CurrentParent() const;

private:
    std::vector<KalderWindow*> m_modalStack;
    uint64_t m_lastYield = 0;
    int m_busyDepth = 0;
};

class WxMessageBoxes : public MessageBoxService {
public:
    explicit WxMessageBoxes(WxDialogHost& host) : m_host(host) {}
    int Show(const MessageRequest& request) override;

private:
    WxDialogHost& m_host;
};

class WxFileChooser : public FileChooserService {
public:
    explicit WxFileChooser(WxDialogHost& host) : m_host(host) {}
    bool Choose(const FileChoice& choice, std::string* path) override;

private:
    WxDialogHost& m_host;
};

// Draws the program's pictures (banner, side picture, splash, about box) and
// its window icon; they are drawn, not loaded, so the program needs no image
// files.
wxBitmap DrawResourceBitmap(int resource, const wxSize& size);
wxIcon DrawProgramIcon();
