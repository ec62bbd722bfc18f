#pragma once

#include <QMainWindow>
#include <QString>

namespace quillotron {

class CQuillotronDoc;
class CQuillotronView;

// The main window: the menu, the document keys, and the test view as its
// whole client area. It cannot be resized or maximised; it shrinks to fit
// the form.
class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  explicit CMainFrame(CQuillotronDoc& document);

  CQuillotronView& View() { return *view; }

  // The document commands. Each shows what went wrong itself and reports
  // failure only for the caller to act on at start-up.
  void OnFileNew();
  bool OpenDocumentFile(const QString& path);
  void OnFileOpen();

  // Tells that no suitable device was found; where the machine has a
  // processor's OpenCL device, offers to list it instead.
  void WarnWithoutSuitableDevice();

 private:
  void CreateMenu();
  void CreatePlanMenu();
  void CreateRunMenu();
  void CreateDocumentKeys();
  void InitialUpdateView();
  void ShrinkToFitForm();
  void ShowDocumentTitle();
  void ShowLog(const QString& title, const QString& text);
  // Asks where to save, then saves with `save`; tells what went wrong.
  void SaveAs(const QString& title, const QString& filter, const QString& name,
              QString (CQuillotronView::*save)(const QString&) const);

  void OnRunOptions();
  // Lists the devices again with the view's choice of processor devices.
  void OfferDevicesAgain();
  void OnExecutionLog();
  void OnFaultMap();
  void OnDevicesLog();
  void OnAbout();
  void OnLicense();
  void OnHomepage();

  CQuillotronDoc& document;
  CQuillotronView* view;
};

}  // namespace quillotron
