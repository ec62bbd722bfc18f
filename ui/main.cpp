#include "ui/quillotron_app.h"

int main(int argc, char** argv) {
  quillotron::CQuillotronApp app(argc, argv);
  if (!app.InitInstance(app.arguments().mid(1))) return 1;
  return app.Run();
}
