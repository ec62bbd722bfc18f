#include "ui/quillotron_app.h"

#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

#include "common/program_title.h"
#include "device/discovery.h"
#include "ui/main_frame.h"
#include "ui/narrow_text.h"
#include "ui/program_icon.h"
#include "ui/quillotron_doc.h"
#include "ui/quillotron_view.h"

namespace quillotron {

CQuillotronApp::CQuillotronApp(int& argc, char** argv) : QApplication(argc, argv) {
  setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
  setApplicationName(QStringLiteral("Quillotron"));
  setWindowIcon(ProgramIcon());
}

CQuillotronApp::~CQuillotronApp() = default;

bool CQuillotronApp::InitInstance(const QStringList& arguments) {
  if (arguments.size() > 1) {
    QMessageBox::critical(nullptr, QStringLiteral("Quillotron"),
                          QStringLiteral("Usage: quillotron [document]\nOnly one document can be opened."));
    return false;
  }

  document = std::make_unique<CQuillotronDoc>();
  frame = std::make_unique<CMainFrame>(*document);
  if (arguments.isEmpty()) {
    frame->OnFileNew();
  } else if (!frame->OpenDocumentFile(arguments.front())) {
    return false;
  }

  frame->show();
  frame->repaint();
  frame->setWindowTitle(FromNarrow(ProgramTitle()));
  if (document->Devices().suitable.empty()) frame->WarnWithoutSuitableDevice();
  return true;
}

int CQuillotronApp::Run() {
  const int status = exec();
  if (frame->View().RunInProgress() || frame->View().DeviceHung()) {
    // The worker still posts to the view and uses the OpenCL driver; tearing
    // either down under it would crash the process on its way out. After a
    // hang, releasing what the driver holds may wait for ever.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace quillotron
