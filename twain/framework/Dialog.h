// Dialogs from templates: modal (DialogBoxParam) or modeless (CreateDialogParam), from a template
// resource of the resource module or from a template in memory. Messages go through the same
// tables as CWindow; a handler that calls Default() leaves the message to the dialog manager.
#pragma once

#include <windows.h>
#include <prsht.h>

#include "twain/framework/Window.h"

class CDialog : public CWindow {
public:
    CDialog(UINT templateId, HWND parent) : templateId_(templateId), parent_(parent) {}
    // A template in memory (DLGTEMPLATE and what follows); the caller keeps it alive for the run.
    CDialog(const DLGTEMPLATE* dialogTemplate, HWND parent) : template_(dialogTemplate), parent_(parent) {}

    // Runs the dialog modally: the value given to EndDialog, or -1 when it could not be made.
    INT_PTR DoModal();
    // Makes the modeless window; true when it exists.
    bool CreateModeless();
    // Ends a modal run with the value; destroys a modeless window.
    void EndDialog(INT_PTR result);
    bool IsModal() const { return modal_; }

    UINT TemplateId() const { return templateId_; }
    const DLGTEMPLATE* Template() const { return template_; }
    HWND Parent() const { return parent_; }

    HWND Item(int id) const { return GetDlgItem(hwnd_, id); }
    void SetItemText(int id, const char* text) const { SetDlgItemTextA(hwnd_, id, text); }
    void ShowItem(int id, bool show) const { ShowWindow(Item(id), show ? SW_SHOW : SW_HIDE); }
    void EnableItem(int id, bool enable) const { EnableWindow(Item(id), enable ? TRUE : FALSE); }

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT Default() override;

    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    UINT templateId_ = 0;
    const DLGTEMPLATE* template_ = nullptr;
    HWND parent_ = nullptr;
    bool modal_ = false;
    bool leftToDialogManager_ = false;
};

// A page of a platform property sheet (PropertySheetA): the same tables and handlers as a dialog;
// the sheet owns the run, so a page never ends it itself.
class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT templateId) : CDialog(templateId, nullptr) {}
    CPropertyPage(const DLGTEMPLATE* dialogTemplate) : CDialog(dialogTemplate, nullptr) {}
    // The page record for the sheet: template, procedure and this object; the title (kept by the
    // caller for the sheet's life) replaces the template's caption when given.
    void FillPage(PROPSHEETPAGEA* page, const char* title = nullptr);

protected:
    // OK and Cancel of a page (its buttons, Enter, Escape) are the sheet's: they go to it.
    void OnOK() override;
    void OnCancel() override;
    static INT_PTR CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};
