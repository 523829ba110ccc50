// CHaulmarkApp: the micro-client's start-up (InitInstance) and exit
// (ExitInstance). Start-up registers the window class "Velmora", reads the
// codes in the program directory's name, parses the command line into the
// first game instance, chooses the home directory, starts GDI+, common
// controls and Winsock, and runs the program in its main window until it
// ends; exit tells the plug-in window "GameOver".
#pragma once

#include <windows.h>

#include <memory>

#include "common/time_record.h"
#include "haulmark/plugin_texts_win.h"
#include "haulmark/program_win.h"
#include "app/launch_records.h"

namespace hm {

class CHaulmarkApp {
 public:
  explicit CHaulmarkApp(HINSTANCE instance) : instance_(instance) {}
  // Start-up and the modal run; false: no message loop follows.
  bool InitInstance(const wchar_t* commandLine);
  int ExitInstance();

 private:
  void ReadDirectoryCodes();

  HINSTANCE instance_;
  ULONG_PTR graphicsToken_ = 0;
  bool dpFlag_ = false;
  AppValues values_;
  std::unique_ptr<GameInstance> firstInstance_;
  bool socketsStarted_ = false;
  // The texts for the plug-in window, from the first to "GameOver".
  PluginTexts pluginTexts_{[](const DualString& line) { RecordTime(line); }};
};

}  // namespace hm
