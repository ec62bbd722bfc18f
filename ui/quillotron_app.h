#pragma once

#include <QApplication>

#include <memory>

namespace quillotron {

class CMainFrame;
class CQuillotronDoc;

class CQuillotronApp : public QApplication {
  Q_OBJECT

 public:
  CQuillotronApp(int& argc, char** argv);
  ~CQuillotronApp() override;

  // Start-up: the document, the main window and the command line's
  // arguments (at most a document name, after Qt has taken its own options).
  // False when the program should end without running.
  bool InitInstance(const QStringList& arguments);

  // Runs the event loop until the main window closes and gives the exit
  // status. A run still going on then ends with the process: the worker is
  // neither stopped nor waited for.
  int Run();

  CMainFrame* MainFrame() { return frame.get(); }
  CQuillotronDoc* Document() { return document.get(); }

 private:
  std::unique_ptr<CQuillotronDoc> document;
  std::unique_ptr<CMainFrame> frame;
};

}  // namespace quillotron
